// Files that reach stable storage before the call returns: the Qt-facing
// form (QString paths, QVError) of durable/Durable.h, which says how.
//
// A replaced file is never torn: the new content is written to a temporary
// file in the same folder, synced, and renamed over the old one.  A link at
// the path is replaced, never written through; appends refuse a link.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

#include "core/QVError.h"
#include "durable/Durable.h"

namespace qvdurable {

// Replace the contents of path with data (the file is created when it does
// not exist).  A pipe or terminal (e.g. /dev/stdout) is written directly,
// without sync; a FIFO that nobody reads is refused.  A run folder's file
// (target RunFile) is written only as a regular file.  Throws QVError.
void WriteFile(const QString& path, const QByteArray& data, durable::Target target = durable::Target::Result);

// Append data to path (created when it does not exist; a link or anything
// but a regular file is refused).  Throws QVError.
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

// A folder held open for as long as the object lives (a run's folder): its
// files are made by name relative to the descriptor, so they stay in this
// folder whatever is later put at its path.
class FolderHandle {
public:
    // Opens path as a real folder (durable::OpenFolder: a link at its last
    // step or anything but a folder is refused).  Throws QVError.
    explicit FolderHandle(const QString& path);
    // Takes over fd, a folder opened by path (closed with the object).
    FolderHandle(int fd, const QString& path) : fd_(fd), path_(path) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int Fd() const { return fd_; }
    // The path it was opened by (what messages name).
    const QString& Path() const { return path_; }
    // Path() + "/" + name, for messages.
    QString Shown(const QString& name) const;

private:
    int fd_;
    QString path_;
};

// The At forms of durable/Durable.h: `name` (no '/') in the held folder,
// messages naming the folder's path and the name.  Throw QVError.
void WriteFileAt(const FolderHandle& folder, const QString& name, const QByteArray& data,
                 durable::Target target = durable::Target::RunFile);
void AppendFileAt(const FolderHandle& folder, const QString& name, const QByteArray& data);
void RemoveFileAt(const FolderHandle& folder, const QString& name);

} // namespace qvdurable
