// The advisory lock a test run holds for its whole life: flock on
// "run.lock" in the state folder (beside the last-run record), the file
// holding the holder's process id and run folder.  A "running" result
// whose lock is held is a live run; one whose lock is free ended without a
// stop.  One run at a time per user: a second program starts none while
// the lock is held.
#pragma once

#include <QString>

#include <optional>

#include "core/Expected.h"

struct RunLockHolder {
    long long Pid = 0;
    QString Folder; // absolute
};

// The lock file's path; empty when there is no home folder.
QString RunLockPath();

// Who holds the lock; nullopt when it is free or there is no lock file.
std::optional<RunLockHolder> HeldRunLock();
// The holder when it runs `folder` (a live run there), else nullopt.
std::optional<RunLockHolder> LiveRunIn(const QString& folder);

// "a test run is in progress in process N (FOLDER): this program starts no
// run while it goes on": the line of a second program, at its start and
// at each start it refuses; without the folder when the holder has not
// written it, and naming the lock file when the holder wrote nothing.
QString RunInProgressText(const RunLockHolder& holder);

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() { Release(); }

    // Takes the lock for a run and writes this process into its file.  The
    // lock file is opened read-write, else read-only (flock takes either);
    // a link, FIFO, folder or anything but a regular file at its name is
    // never opened.  A failure when another holds it (RunInProgressText of
    // the holder, who is waited for a moment when it has not yet written
    // itself; `other`, when given, gets the holder), or when no lock can be
    // had (no home folder, a state folder where no lock file can be made,
    // something else at the name): the one line that names the path.
    Expected<void> Take(std::optional<RunLockHolder>* other = nullptr);
    // Writes this process and the run's folder into the held lock's file
    // (a read-only one keeps none: the holder is then unnamed).
    void Describe(const QString& folder);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
