/*
 * Loads memory and disk from a thread of idle priority while a second thread keeps direct reads
 * going. MemoryDraw::run makes the pump, drops its own priority, then calls Pass until it is told
 * to stop; Pass does the arithmetic and the buffer resize, then rewrites the load file itself or
 * leaves the disk to DeviceWork. DeviceWork makes the first synced rewrite, has StartReads build
 * the read file and hand it to the pump, and drops to plain rewrites through FallBack when reading
 * is not possible. The two threads share a raw file pointer, so Halt must come before the file is
 * destroyed.
 */
#include "load/MemoryLoad.h"

#include "core/Expected.h"
#include "core/qvVars.h"
#include "platform/Diag.h"
#include "platform/Paths.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <system_error>

#include <sched.h>

namespace {

// The load's pseudo-random generator, one a thread (the load thread and
// its read pump), each seeded from the clock.
std::mt19937& LoadRandom()
{
    thread_local std::mt19937 rng(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return rng;
}

// Uniform over 0 to bound - 1. The bound must be at least 1: with 0 the subtraction wraps and the
// range becomes the whole of uint32_t.
uint32_t RandomBelow(uint32_t bound)
{
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(LoadRandom());
}

// Keeps the compiler from dropping work whose results are never read.
inline void KeepAlive(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

// The steady clock in milliseconds.
uint64_t SteadyMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

// Ties go to the even count: 30000 gives q = 1 and r = 10000, and the odd q is raised to 2, while
// 50000 gives q = 2 with the same r and stays 2.
uint32_t MemoryWorkUnits(uint32_t n)
{
    uint32_t q = n / 20000u;
    const uint32_t r = n % 20000u;
    if (r > 10000u || (r == 10000u && (q & 1u)))
        ++q;
    return q;
}

// thread_ is the last member declared, so the mutex, the condition and the flags exist before Body
// can touch them.
ReadPump::ReadPump() : thread_([this] { Body(); }) {}

ReadPump::~ReadPump()
{
    {
        // Changed under the mutex, so the pump cannot test its condition, miss the notification
        // and then sleep for good. A read under way still finishes before join returns.
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        file_ = nullptr;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadPump::Start(DirectReadFile* file)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        file_ = file;
    }
    changed_.notify_all();
}

void ReadPump::Halt()
{
    file_.store(nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ drops only after Pump has returned, so this waits out the read in flight.
    changed_.wait(lock, [this] { return !busy_; });
}

void ReadPump::Body()
{
    policy_.store(sched_getscheduler(0));
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || file_.load(); });
        if (quit_)
            return;
        DirectReadFile* file = file_.load();
        busy_ = true;
        // The mutex is free during the read, and busy_ stands in for it; otherwise Start would
        // block for as long as the device takes.
        lock.unlock();
        const int64_t read = file->Pump([](size_t blocks) { return size_t(RandomBelow(uint32_t(blocks))); });
        if (read >= 0)
            SystemInfo.DiskBytesRead.add(uint64_t(read));
        lock.lock();
        busy_ = false;
        if (read < 0) {
            // Pump reports failure as a negative errno. Clearing the file sends the loop back to
            // sleep instead of repeating the failing read; DeviceWork finds the code through
            // Error().
            error_.store(int(-read));
            file_.store(nullptr);
        }
        changed_.notify_all();
    }
}

MemoryDraw::MemoryDraw(RewriteMode mode, QObject* parent) : QThread(parent), mode_(mode)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void MemoryDraw::Stop()
{
    stop_.store(true);
    requestInterruption();
}

std::optional<QString> MemoryDraw::TakeDiskLoadLine()
{
    const std::lock_guard<std::mutex> lock(linesMutex_);
    if (lines_.empty())
        return std::nullopt;
    QString line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void MemoryDraw::Say(const QString& line)
{
    Diag("%s", qPrintable(line));
    const std::lock_guard<std::mutex> lock(linesMutex_);
    lines_.push_back(line);
}

uint64_t MemoryDraw::Now() const
{
    return clock_ ? clock_() : SteadyMs();
}

void MemoryDraw::EndReads(Disk& disk)
{
    // The pump holds a bare pointer to the reader, so it has to let go before the reader is
    // destroyed.
    if (disk.Pump)
        disk.Pump->Halt();
    disk.Reader.reset();
}

// With Reader empty and ReadPending false, DeviceWork takes its budgeted rewrite branch from here
// on.
void MemoryDraw::FallBack(Disk& disk, const QString& what)
{
    EndReads(disk);
    disk.ReadPending = false;
    Say(QStringLiteral("the read file ") + disk.ReadPath + QLatin1Char(' ') + what +
        QStringLiteral("; the disk load rewrites the load file instead, synced, at most %1 bytes an hour")
            .arg(MaxDiskBytesPerHour));
}

// Runs on the load thread, inside the pass whose rewrite claimed the load file. Each early return
// goes through FallBack and destroys the local reader; disk.Reader is set only once the file is
// filled.
void MemoryDraw::StartReads(Disk& disk)
{
    disk.ReadPending = false;
    auto reader = std::make_unique<DirectReadFile>(disk.ReadPath, readBytes_);
    if (direct_)
        reader->SetDirectSwitch(direct_);
    if (writer_)
        reader->SetWriter(writer_);
    const auto cannot = [&](const char* what) {
        return QStringLiteral("cannot be ") + QLatin1String(what) + QStringLiteral(" (") + reader->Why() +
               (reader->Made() ? QStringLiteral("): removed") : QStringLiteral("): nothing written"));
    };
    switch (reader->Prepare()) {
    case DirectReadFile::Result::Ready:
        break;
    case DirectReadFile::Result::NotOurs:
        return FallBack(disk, reader->Why() + QStringLiteral(": left alone"));
    case DirectReadFile::Result::Refused:
        return FallBack(disk, cannot("read past the page cache"));
    case DirectReadFile::Result::NoRoom:
    case DirectReadFile::Result::Failed:
        return FallBack(disk, cannot("written"));
    }
    // The whole size is charged before a byte is filled in. DiskBurstBytes is ReadFileBytes plus
    // SteadyWriteBytes, which allows for the steady write made just before.
    if (!disk.Budget.Take(reader->Bytes(), Now())) {
        reader->Remove();
        return FallBack(disk, QStringLiteral("is larger than the disk load's budget of %1 bytes at once: removed")
                                  .arg(disk.Budget.BurstBytes()));
    }
    const DirectReadFile::Result filled = reader->Fill();
    // Counted before the result is looked at, so a fill that broke off still reports what it
    // wrote.
    SystemInfo.DiskBytesWritten.add(reader->Written());
    if (filled != DirectReadFile::Result::Ready)
        return FallBack(disk, cannot("written"));
    // Read through its descriptor alone from now on: its room goes back
    // to the file system when the descriptor closes, however the program
    // ends (a signal, a kill, a crash), and nothing of it is left behind.
    reader->Unname();
    disk.Reader = std::move(reader);
    if (disk.Pump)
        disk.Pump->Start(disk.Reader.get());
}

TLoadFile::Result MemoryDraw::Pass(Disk& disk)
{
    for (float& f : WorkFloats)
        f = float(RandomBelow(10000000u));
    // Works in place: up to i = 63 the mirror element is still a fresh random number, from i = 64
    // it is one already replaced. The last step, i = 127, uses the new element 0.
    for (int i = 0; i < 128; ++i) {
        const double x = double(WorkFloats[127 - i]) / 20.0 * double(WorkFloats[i]);
        WorkFloats[i] = float(std::sin(x) + std::cos(x));
    }
    KeepAlive(WorkFloats);

    // 0 to 249999 doubles, so at most 1999992 bytes; 0 is possible and leaves an empty buffer. A
    // resize that cannot get memory throws, which run catches.
    const uint32_t n = RandomBelow(250000u);
    LoadBuffer.resize(n);
    SystemInfo.MemoryWork.add(MemoryWorkUnits(n));
    passes_.fetch_add(1);
    if (!disk.File)
        return TLoadFile::Result::Written;
    if (device_)
        return DeviceWork(disk);
    SystemInfo.DiskWrites.add(1);
    return disk.File->Rewrite(LoadBuffer.data(), LoadBuffer.size() * sizeof(double));
}

// Written also means that nothing was due or the budget was short: to run it says "carry on", not
// that bytes reached the file.
TLoadFile::Result MemoryDraw::DeviceWork(Disk& disk)
{
    if (disk.Reader) {
        int error = 0;
        if (disk.Pump) {
            error = disk.Pump->Error();
        } else { // no pump thread: a pass's share of the reads
            const int64_t read = disk.Reader->Pump([](size_t blocks) { return size_t(RandomBelow(uint32_t(blocks))); });
            if (read >= 0)
                SystemInfo.DiskBytesRead.add(uint64_t(read));
            else
                error = int(-read);
        }
        // FallBack empties disk.Reader, so this same pass goes on into the rewrite branch below.
        if (error != 0)
            FallBack(disk, QStringLiteral("cannot be read (") + SystemMessage(error) + QStringLiteral("): removed"));
    }
    // With the read file (or before it is made), the steady small write;
    // without it, the pass's rewrite as long as the budget lasts.
    static const char zeros[SteadyWriteBytes] = {};
    const uint64_t now = Now();
    const void* data = zeros;
    size_t bytes = SteadyWriteBytes;
    if (disk.Reader || disk.ReadPending) {
        // The time is tested first, so a pass that comes too early takes nothing from the budget.
        if (now < disk.NextWriteMs || !disk.Budget.Take(bytes, now))
            return TLoadFile::Result::Written;
        // Counted from now, not from the previous due time: a write due at 1000 but made at 5000
        // puts the next at 6000, with no burst to catch up.
        disk.NextWriteMs = now + SteadyWriteIntervalMs;
    } else {
        data = LoadBuffer.data();
        bytes = LoadBuffer.size() * sizeof(double);
        if (!disk.Budget.Take(bytes, now))
            return TLoadFile::Result::Written;
    }
    SystemInfo.DiskWrites.add(1);
    const TLoadFile::Result r = disk.File->Rewrite(data, bytes);
    if (r != TLoadFile::Result::Written)
        return r;
    SystemInfo.DiskBytesSynced.add(bytes);
    SystemInfo.DiskBytesWritten.add(bytes);
    if (disk.ReadPending)
        StartReads(disk); // the load file is ours: the read file beside it may be made
    return r;
}

void MemoryDraw::run()
{
    // The read pump keeps this thread's priority: made before it drops.
    std::unique_ptr<ReadPump> pump;
    if (device_) {
        try {
            pump = std::make_unique<ReadPump>();
        } catch (const std::system_error&) {
            // no thread to be had: the passes read themselves
        }
    }
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    // Read back rather than assumed, since the call above may have been refused.
    policy_.store(sched_getscheduler(0));

    const QString path = qvpaths::LoadFilePath();
    qvpaths::EnsureParentDir(path);
    TLoadFile file(path, mode_);
    file.SetSyncToDevice(device_);
    if (writer_)
        file.SetWriter(writer_);
    // NextWriteMs starts at this moment, so the first device pass is already due to write and can
    // claim the load file.
    Disk disk(Now());
    disk.File = &file;
    disk.ReadPath = ReadFilePath(path);
    disk.ReadPending = device_;
    disk.Pump = std::move(pump);
    try {
        // The flags are looked at between passes, so a stop waits for the current pass, including
        // a read file being filled.
        while (!stop_.load() && !isInterruptionRequested()) {
            const TLoadFile::Result r = Pass(disk);
            if (r == TLoadFile::Result::NotOurs) {
                Diag("the load file %s %s: left alone, no disk load in this run", qPrintable(path),
                     qPrintable(file.Why()));
                break;
            }
            if (r == TLoadFile::Result::Failed) {
                // The memory work goes on; the disk load stops, once.
                EndReads(disk);
                disk.ReadPending = false;
                Say(StopDiskLoad(path, file.Why()));
                // With no file, Pass returns before its disk part and later passes do memory work
                // alone.
                disk.File = nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        // out of memory while resizing: end quietly as well
    }
    EndReads(disk); // the read file goes with the run
    // clear alone keeps the capacity; shrink_to_fit asks for the memory back.
    LoadBuffer.clear();
    LoadBuffer.shrink_to_fit();
}
