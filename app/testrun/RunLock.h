// The advisory lock a test run holds for its whole life: flock on
// "run.lock" in the state folder (beside the last-run record), the file
// holding the holder's process id and run folder.  A "running" result
// whose lock is held is a live run; one whose lock is free ended without a
// stop.  One run at a time per user: a second program starts none while
// the lock is held.
#pragma once

#include <QString>

#include <optional>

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
// at each start it refuses.
QString RunInProgressText(const RunLockHolder& holder);

class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock() { Release(); }

    // Takes the lock for a run.  False when another holds it (`other` gets
    // the holder); true, without a lock, when it cannot be made (no home
    // folder, a read-only state folder: `why` says so).
    bool Take(std::optional<RunLockHolder>* other, QString* why);
    // Writes this process and the run's folder into the held lock's file.
    void Describe(const QString& folder);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
