// The folder each run writes to.
#pragma once

#include <QString>

#include <optional>

#include "core/Expected.h"

// Whether `folder` holds a run (its "Log.txt" or "Result.json" exists,
// whatever kind of entry it is).
bool FolderHoldsRun(const QString& folder);

// `dated` itself when nothing is at that name or it is a real folder (no
// link) that holds no run, else the first of `dated` + " (2)", " (3)", ...
// that is, so a run of this or an earlier program start is never
// overwritten and a file, FIFO or link at a name is never used as a run
// folder.  Touches no file.
QString ChooseRunFolder(const QString& dated);

// The folder a run takes: its path, and the folder held open, or why none
// could be made (the path is then the chosen name, which does not exist).
struct TakenRunFolder {
    QString Path;
    // O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC; the caller closes it.
    Expected<int> Held = -1;
};

// Takes the folder ChooseRunFolder names for a new run: creates it (one
// level, its parent must exist) or checks that the existing entry is a real
// folder (lstat, then opened with O_NOFOLLOW | O_DIRECTORY), going on to the
// next name when another program took it in between.  The folder taken is
// held open: a link or anything else put at a new folder's name before it
// is opened means the next name.  When none can be made, Held is the
// system's reason.
TakenRunFolder TakeRunFolder(const QString& dated);

// A real folder's identity (device and inode, by lstat: a link has none).
struct FolderIdentity {
    unsigned long long Device = 0, Inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> RealFolderIdentity(const QString& path);
// The same of an open folder (fstat).
std::optional<FolderIdentity> RealFolderIdentity(int folderFd);

// Removes the temporary files the durable saves leave in `folder` when a
// power cut or a kill stops them: regular files ".NAME.PID-N.tmp", NAME one
// of a run's files, whose process PID is gone.  Returns how many.
int RemoveStaleTempFiles(const QString& folder);
// The same in an open folder (the descriptor stays open).
int RemoveStaleTempFiles(int folderFd);
