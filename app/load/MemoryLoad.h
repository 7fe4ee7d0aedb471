// The memory and disk load thread of a test run and the read pump that
// keeps its direct reads in flight; the files it works on: LoadFile.h.
#pragma once

#include "load/DiskBudget.h"
#include "load/LoadFile.h"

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
#include <thread>
#include <vector>

// Work units of a pass that resized the buffer to n elements:
// n / 20000 rounded to the nearest integer, ties to even (0..12).
uint32_t MemoryWorkUnits(uint32_t n);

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
constexpr size_t SteadyWriteBytes = size_t(64) << 10;
constexpr uint64_t SteadyWriteIntervalMs = 1000;
constexpr uint64_t DiskBurstBytes = ReadFileBytes + SteadyWriteBytes;
static_assert(DiskBurstBytes + SteadyWriteBytes * (MsPerHour / SteadyWriteIntervalMs) <= MaxDiskBytesPerHour,
              "the read file and an hour of steady writes fit in the hourly cap");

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
