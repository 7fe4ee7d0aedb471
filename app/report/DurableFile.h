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

} // namespace qvdurable
