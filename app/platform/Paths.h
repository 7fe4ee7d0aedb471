// Where the program's files are.
#pragma once

#include <QString>

namespace qvpaths {

// The data folder: "Data" under the current directory when it exists,
// else the installed one beside the executable (../share/quorvel/Data).
QString DataDir();
// A file of the data folder, e.g. DataFile("language.ini").
QString DataFile(const QString& name);

// The user's home folder: $HOME when it is an absolute path other than
// "/", else the one of the password database; empty when neither is.
QString HomeDir();

// The configuration file "qv2003.ini": in Data/ of the current directory
// when that is the data folder, it is writable and the file there, if any,
// is writable too; else $XDG_CONFIG_HOME/quorvel/qv2003.ini (empty when
// there is no home folder to put it in).  The installed data folder never
// holds it.
QString ConfigFile();

// The program's state folder: $XDG_STATE_HOME/quorvel (default
// ~/.local/state/quorvel), which holds the last-run record, the history of
// runs and the run lock; empty when there is no home folder to put it in.
QString StateDir();

// The load thread's scratch file: $XDG_CACHE_HOME/quorvel/delete.me
// (default ~/.cache/quorvel/delete.me) unless overridden; empty when there
// is no home folder to put it in.
QString LoadFilePath();
// The web profile's browser folder (its storage and cache, emptied at
// each run's start): $XDG_CACHE_HOME/quorvel/web; empty without a home.
QString WebCacheDir();
void SetLoadFilePath(const QString& path); // --load-file; empty resets

// Make sure the parent folder of a path exists (mode 0700 for folders
// we create); false when it cannot be created.
bool EnsureParentDir(const QString& filePath);

} // namespace qvpaths
