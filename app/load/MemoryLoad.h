// The memory and disk load thread of a test run, the load file it
// rewrites and the read file it reads past the page cache.
#pragma once

#include "load/DiskBudget.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

// The max profile's disk load keeps the device busy with reads that pass
// the page cache by: the read file, written once when the load starts,
// ReadFileBytes (more than a drive's own cache holds) read in
// DirectReadBytes blocks at random block offsets with O_DIRECT, one
// after the other (a read pump, ReadPump, woken the moment one is done,
// has the next on the device within microseconds, so the device stays
// busy, and the machine's other input and output, the load's synced
// write included, never queues behind more than one of them); and a
// small synced rewrite of the
// load file, SteadyWriteBytes every SteadyWriteIntervalMs, so the write
// path works too.  A DiskBudget with DiskBurstBytes keeps all of it
// within MaxDiskBytesPerHour.
constexpr size_t ReadFileBytes = size_t(256) << 20;
constexpr size_t DirectReadBytes = size_t(1) << 20;
constexpr size_t SteadyWriteBytes = size_t(64) << 10;
constexpr uint64_t SteadyWriteIntervalMs = 1000;
constexpr uint64_t DiskBurstBytes = ReadFileBytes + SteadyWriteBytes;
static_assert(DiskBurstBytes + SteadyWriteBytes * (MsPerHour / SteadyWriteIntervalMs) <= MaxDiskBytesPerHour,
              "the read file and an hour of steady writes fit in the hourly cap");

// The read file beside the load file at `loadFile`: loadFile + ".read".
// It is ours under the same rule as the load file (its own record,
// LoadFileRecordPath of it), and holds nothing but the load's pattern.
QString ReadFilePath(const QString& loadFile);
LoadFileState CheckReadFile(const QString& path, QString* why = nullptr);
// RemoveOwnLoadFile for the read file.
bool RemoveOwnReadFile(const QString& path, QString* why);

// The load's hold on its read file, kept open from its creation to its
// removal, so that the reads go to the file the load wrote whatever is
// put at its path meanwhile.  Removed (with its record) when destroyed,
// when it is still the file at the path.
class DirectReadFile {
public:
    enum class Result {
        Ready,
        NotOurs, // something not ours is at the path, left alone
        Refused, // the file system does not take O_DIRECT
        NoRoom,  // not room enough for it beside what the disk holds
        Failed,  // another input/output error
    };

    // `bytes`: the file's size, rounded down to whole DirectReadBytes
    // blocks (one at least).
    explicit DirectReadFile(QString path, size_t bytes = ReadFileBytes);
    ~DirectReadFile();
    DirectReadFile(const DirectReadFile&) = delete;
    DirectReadFile& operator=(const DirectReadFile&) = delete;

    // Creates the empty file and its record (a left-over file of ours at
    // the path makes way), switches it to direct input/output and
    // reserves its room.  Nothing is written yet.
    Result Prepare();
    // Writes the pattern into the prepared file, block by block through
    // the writer, and syncs it.  Written() counts what was written, a
    // failed write included.
    Result Fill();
    // One direct read of block `index` (< Blocks()): 0, else the errno.
    int Read(size_t index);
    // One Read of the block `pick` gives (below Blocks()): the bytes
    // read, else -errno.
    using Pick = size_t (*)(size_t blocks);
    int64_t Pump(Pick pick);

    size_t Bytes() const { return bytes_; }
    size_t Blocks() const { return bytes_ / DirectReadBytes; }
    uint64_t Written() const { return written_; }
    // Whether Prepare created the file (which may be gone again).
    bool Made() const { return made_; }
    const QString& Why() const { return why_; }
    // Removes the file and its record now when they are still ours.
    void Remove();
    // Removes its name and record (when still ours) and keeps it open:
    // the reads go on, and its room goes back to the file system when it
    // is closed, at the latest when the program ends, however it ends.
    void Unname();

    // How the open file is switched to direct input/output: 0, else the
    // errno (fcntl F_SETFL O_DIRECT unless set; tests refuse it this way).
    using DirectSwitch = int (*)(int fd);
    void SetDirectSwitch(DirectSwitch s) { direct_ = s; }
    using Writer = int (*)(int fd, std::string_view data);
    void SetWriter(Writer writer) { writer_ = writer; }

private:
    Result Fail(Result r, int error);

    QString path_;
    size_t bytes_;
    DirectSwitch direct_;
    Writer writer_;
    int fd_ = -1;
    bool created_ = false; // and not removed yet
    bool made_ = false;
    TLoadFile::Identity id_;
    uint64_t written_ = 0;
    void* block_ = nullptr; // DirectReadBytes, aligned for O_DIRECT
    QString why_;
};

// The thread that keeps a DirectReadFile's reads in flight (Pump, block
// after block at random) beside the load thread.  It mostly waits for the
// device and takes almost no processor time, but it runs at the priority
// of the thread that made it, not at the load's idle priority: a read that
// completes is followed by the next at once, however busy the processors
// are with the load's idle threads, so the device never waits for a
// processor.  Make it before the maker drops to idle priority.
class ReadPump {
public:
    ReadPump();
    ~ReadPump(); // Halt, then the thread ends
    ReadPump(const ReadPump&) = delete;
    ReadPump& operator=(const ReadPump&) = delete;

    // Reads `file` from now on until Halt; it must outlive the reading.
    void Start(DirectReadFile* file);
    // Stops the reading; once it returns the thread no longer touches the
    // file (a read in flight is waited for).
    void Halt();
    // The errno of the read that failed and ended the reading, else 0.
    int Error() const { return error_.load(); }
    // The scheduling policy the thread runs with, -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

private:
    void Body();

    std::mutex mutex_;
    std::condition_variable changed_;
    // The file to read: set under mutex_; cleared by Halt without it, so
    // that the pump, which takes mutex_ back after every Pump at a higher
    // priority than the load thread's, lets go of it at once.
    std::atomic<DirectReadFile*> file_{nullptr};
    bool busy_ = false; // a Pump under way; guarded by mutex_
    bool quit_ = false;
    std::atomic<int> error_{0};
    std::atomic<int> policy_{-1};
    std::thread thread_;
};

// What the load does when a rewrite of its file at `path` failed (a full
// file system, say): removes the file when it is still the one the load
// created (CheckLoadFile; a partly written one included), and gives the
// line that tells it, e.g. "the load file F cannot be written (No space
// left on device): removed; the run goes on without disk load".
QString StopDiskLoad(const QString& path, const QString& why);

// Floating-point work, buffer resize and disk work, pass after pass at
// idle priority until Stop() or an interruption request; counts
// SystemInfo.DiskWrites (load-file rewrites) and SystemInfo.MemoryWork.
// The disk work of a pass is a rewrite of the load file (page cache
// only), or with SetDeviceLoad(true) work that reaches the device:
// once the load file is claimed the read file is written and then read
// by a ReadPump the thread makes before it drops to idle priority (where
// no thread can be made, a block each pass), and the load file rewritten with SteadyWriteBytes,
// synced, every SteadyWriteIntervalMs; where the read file cannot be
// had (no O_DIRECT, no room, not ours) the passes rewrite the load file
// synced instead, as long as the hourly budget lasts (said once, on
// stderr and for the run's log).  Device work counts
// SystemInfo.DiskBytesRead, DiskBytesWritten (read file included) and
// DiskBytesSynced (load file only).  A failed rewrite stops the disk load
// alone (StopDiskLoad, the read file removed too; its line once on
// stderr and for the run's log) and the passes go on without it; a load
// file that is not ours ends the thread with one line on stderr saying
// why.  The read file's name goes once it is written (DirectReadFile::
// Unname); the file itself when the thread ends.  Deletes itself once
// finished.
class MemoryDraw : public QThread {
    Q_OBJECT
public:
    explicit MemoryDraw(RewriteMode mode = RewriteMode::InPlace, QObject* parent = nullptr);

    // Asks the thread to end after its current pass (as interruption
    // does); unlike the interruption flag, Stopping() stays true once the
    // thread has ended.  Any thread.
    void Stop();
    bool Stopping() const { return stop_.load(); }

    // Whether the disk work reaches the device (off by default); set
    // before start().
    void SetDeviceLoad(bool on) { device_ = on; }

    // The scheduling policy the thread ended up with (SCHED_IDLE on Linux
    // when it could set it), -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

    // The passes done so far.  Any thread.
    uint64_t Passes() const { return passes_.load(); }

    // The disk load's lines for the run's log (a fall-back from the read
    // file, the line of StopDiskLoad), oldest first, each handed out once;
    // nullopt when there is none.  Any thread.
    std::optional<QString> TakeDiskLoadLine();

    // The writer of the load file's and the read file's bytes
    // (TLoadFile::SetWriter); set before start().
    void SetWriter(TLoadFile::Writer writer) { writer_ = writer; }

    // The load's clock in milliseconds, never going back (the steady
    // clock unless set; tests drive the budget with their own); set
    // before start().
    using Clock = uint64_t (*)();
    void SetClock(Clock clock) { clock_ = clock; }
    // The read file's size (ReadFileBytes unless set) and how it is
    // switched to direct input/output; set before start().
    void SetReadFileBytes(size_t bytes) { readBytes_ = bytes; }
    void SetDirectSwitch(DirectReadFile::DirectSwitch s) { direct_ = s; }

protected:
    void run() override;

private:
    // The disk work of one pass.  The load thread's state of it.
    struct Disk {
        explicit Disk(uint64_t nowMs) : Budget(DiskBurstBytes, nowMs), NextWriteMs(nowMs) {}
        TLoadFile* File = nullptr; // null: no disk load
        QString ReadPath;
        std::unique_ptr<DirectReadFile> Reader;
        std::unique_ptr<ReadPump> Pump; // reads Reader once it is filled
        bool ReadPending = false; // the read file is still to be made
        DiskBudget Budget;
        uint64_t NextWriteMs;
    };
    uint64_t Now() const;
    TLoadFile::Result Pass(Disk& disk);
    TLoadFile::Result DeviceWork(Disk& disk);
    void StartReads(Disk& disk);
    static void EndReads(Disk& disk); // the pump halted, the read file removed
    void FallBack(Disk& disk, const QString& what);
    void Say(const QString& line); // stderr and the run's log

    RewriteMode mode_;
    bool device_ = false;
    TLoadFile::Writer writer_ = nullptr;
    Clock clock_ = nullptr;
    size_t readBytes_ = ReadFileBytes;
    DirectReadFile::DirectSwitch direct_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> passes_{0};
    std::mutex linesMutex_;
    std::deque<QString> lines_;
    float WorkFloats[128] = {};
    std::vector<double> LoadBuffer;
    std::atomic<int> policy_{-1};
};
