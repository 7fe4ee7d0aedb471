// The memory and disk load thread of a test run, and the load file it
// rewrites.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Work units of a pass that resized the buffer to n elements:
// n / 20000 rounded to the nearest integer, ties to even (0..12).
uint32_t MemoryWorkUnits(uint32_t n);

// The load file holds n x 8 zero bytes, n below 250000.
constexpr size_t MaxLoadFileBytes = 8 * (250000 - 1);

// A load file is ours when the load created it: a regular file (looked at
// without following a link) whose device, inode and birth time are those
// written, when the load created it, into the record beside it
// (LoadFileRecordPath), and which holds nothing but zero bytes.  Anything
// else at that path is the user's and is never removed nor written.
QString LoadFileRecordPath(const QString& path); // path + ".quorvel"

enum class LoadFileState { Absent, Own, NotOwn };
// What is at `path`; for NotOwn, `why` says what it is ("is a FIFO", ...).
// Never blocks on a FIFO or a device.
LoadFileState CheckLoadFile(const QString& path, QString* why = nullptr);

// Removes the load file at `path` and its record when the file is ours.
// True when it was removed or nothing is there; false, with the reason in
// `why`, when something not ours is there, which is left as it is.
bool RemoveOwnLoadFile(const QString& path, QString* why);

// How a pass replaces the load file's bytes: in place (write from offset
// 0, then cut the file to the new length, so only a shrinking tail is
// freed), or by cutting it to 0 first and writing it anew (every block
// freed and allocated again, what opening with O_TRUNC does).
enum class RewriteMode { InPlace, Truncate };

// The load thread's hold on its file.  The first rewrite creates the file
// (and its record) when nothing is at the path, or takes it over when it
// is ours; every rewrite opens the path without following a link and
// without blocking, and writes only when it finds the same file again.
class TLoadFile {
public:
    enum class Result { Written, Failed, NotOurs };

    explicit TLoadFile(QString path, RewriteMode mode = RewriteMode::InPlace);

    // One pass: the file afterwards holds exactly `size` bytes of `bytes`.
    // Failed: an input/output error (no folder, no space, no permission),
    // Why() the system's message; a write cut short may leave the file
    // partly written.  NotOurs: something not ours is at the path; Why()
    // says what.
    Result Rewrite(const void* bytes, size_t size);
    const QString& Why() const { return why_; }

    // How the bytes reach the open file: every byte of data at the file
    // position, the errno value of a failure, else 0 (durable::WriteAll
    // unless set; tests give a full file system this way).
    using Writer = int (*)(int fd, std::string_view data);
    void SetWriter(Writer writer) { writer_ = writer; }

    // With sync on, each rewrite also reaches the device (fdatasync before
    // the file is closed); a failed sync is Failed.  Off by default.
    void SetSyncToDevice(bool on) { sync_ = on; }

    struct Identity {
        uint64_t Device = 0, Inode = 0;
        int64_t BornSec = 0; // 0 where the file system keeps no birth time
        uint32_t BornNsec = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    Result Claim();
    Result Create();

    Result Failure(int error);

    QString path_;
    RewriteMode mode_;
    Writer writer_;
    bool sync_ = false;
    bool claimed_ = false;
    Identity id_;
    QString why_;
};

// What the load does when a rewrite of its file at `path` failed (a full
// file system, say): removes the file when it is still the one the load
// created (CheckLoadFile; a partly written one included), and gives the
// line that tells it, e.g. "the load file F cannot be written (No space
// left on device): removed; the run goes on without disk load".
QString StopDiskLoad(const QString& path, const QString& why);

// Floating-point work, buffer resize and load-file rewrite, pass after
// pass at idle priority until Stop() or an interruption request; counts
// SystemInfo.DiskWrites and SystemInfo.MemoryWork, and with
// SyncEachRewrite(true) SystemInfo.DiskBytesSynced.  A failed rewrite
// stops the disk load alone (StopDiskLoad; its line once on stderr and
// for the run's log through TakeDiskLoadStop) and the passes go on
// without it; a load file that is not ours ends the thread with one line
// on stderr saying why.  Deletes itself once finished.
class MemoryDraw : public QThread {
    Q_OBJECT
public:
    explicit MemoryDraw(RewriteMode mode = RewriteMode::InPlace, QObject* parent = nullptr);

    // Asks the thread to end after its current pass (as interruption
    // does); unlike the interruption flag, Stopping() stays true once the
    // thread has ended.  Any thread.
    void Stop();
    bool Stopping() const { return stop_.load(); }

    // Whether each rewrite of the load file is synced to the device (off
    // by default); set before start().
    void SyncEachRewrite(bool on) { sync_ = on; }

    // The scheduling policy the thread ended up with (SCHED_IDLE on Linux
    // when it could set it), -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

    // The passes done so far.  Any thread.
    uint64_t Passes() const { return passes_.load(); }

    // The line of StopDiskLoad once the disk load has stopped, handed out
    // once (then nullopt).  The thread that owns the run's log only (the
    // main thread, at its poll).
    std::optional<QString> TakeDiskLoadStop();

    // The writer of the load file's bytes (TLoadFile::SetWriter); set
    // before start().
    void SetWriter(TLoadFile::Writer writer) { writer_ = writer; }

protected:
    void run() override;

private:
    TLoadFile::Result Pass(TLoadFile* file); // file null: no disk load

    RewriteMode mode_;
    bool sync_ = false;
    TLoadFile::Writer writer_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> passes_{0};
    // Written once by the load thread before diskStopped_ is set (release),
    // read by the log's thread after it sees it set (acquire).
    QString diskStopLine_;
    std::atomic<bool> diskStopped_{false};
    bool diskStopTaken_ = false;
    float WorkFloats[128] = {};
    std::vector<double> LoadBuffer;
    std::atomic<int> policy_{-1};
};
