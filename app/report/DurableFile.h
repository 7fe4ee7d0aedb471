// Files that reach stable storage before the call returns.
//
// A benchmark run usually ends with the battery running flat: whatever the
// last save left on disk is the result.  Closing a file does not put it on
// disk, so every write here is: write all bytes, fdatasync, close.  When the
// call created the file, the folder's entry is synced as well (once, at
// creation), so the name survives a power loss together with the data.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>

// The error of every reporting operation (log, graph, report, durable
// files): the failed step, the path and the system's message.  Code() is
// the errno value (0 when the failure did not come from the system).
//
// Callers on the main thread (timer handlers, button handlers) catch it
// right there:
//     try { RunLog->WriteError(text); } catch (const QVError& e) { ... }
// An exception must never leave a Qt slot or event handler.
class QVError : public std::runtime_error {
public:
    QVError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

namespace qvdurable {

// Replace the contents of path with data (the file is created when it does
// not exist).  Throws QVError.
void WriteFile(const QString& path, const QByteArray& data);

// Append data to path (created when it does not exist).  Throws QVError.
void AppendFile(const QString& path, const QByteArray& data);

// Delete path; a missing file is not an error.  Throws QVError.
void RemoveFile(const QString& path);

// Create the folder path and any missing parents (mode 0777 less umask);
// the entry of every folder created is synced in its parent.  An existing
// folder is left as it is.  Throws QVError.
void MakeFolder(const QString& path);

// fsync the folder itself (its list of names).  Throws QVError.
void SyncFolder(const QString& path);

// "<step> "<path>": <system message>"
std::string ErrorText(const char* step, const QString& path, int err);

} // namespace qvdurable
