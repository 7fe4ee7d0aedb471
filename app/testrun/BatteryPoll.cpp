#include "testrun/BatteryPoll.h"

#include "core/qvVars.h"
#include "platform/Diag.h"

#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

uint64_t BootNs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t NextPollIndex(uint64_t startNs, uint64_t intervalNs, uint64_t done, uint64_t nowNs)
{
    if (intervalNs == 0 || nowNs < startNs)
        return done + 1;
    const uint64_t passed = (nowNs - startNs) / intervalNs; // the newest deadline at or before now
    return passed > done + 1 ? passed : done + 1;
}

uint64_t NextEstimateNs(uint64_t runStartNs, uint64_t intervalNs, uint64_t deadlineNs)
{
    if (intervalNs == 0)
        return deadlineNs + 1;
    const uint64_t marks = deadlineNs < runStartNs ? 0 : (deadlineNs - runStartNs) / intervalNs;
    return runStartNs + (marks + 1) * intervalNs;
}

namespace {

// The time slice this thread asks the scheduler for (EEVDF's request of a
// fair-class task): short, so that at a deadline it runs at once beside
// busy load threads, without a priority of its own or more of the CPU.
// Policy and nice stay as they are; a kernel that does not know the
// request ignores it.
constexpr uint64_t kPollSliceNs = 200000;

// The kernel's struct sched_attr (its first version, 48 bytes); the
// header that has it clashes with the C library's sched.h.
struct SchedAttr {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
};
static_assert(sizeof(SchedAttr) == 48, "SCHED_ATTR_SIZE_VER0");

void AskForAShortSlice()
{
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return;
    attr.size = sizeof attr;
    attr.sched_flags = 0;
    attr.sched_runtime = kPollSliceNs;
    syscall(SYS_sched_setattr, 0, &attr, 0);
}

} // namespace

PollReading ReadPoll(uint32_t run, bool estimate)
{
    PollReading r;
    r.TakenNs = BootNs();
    r.Tick = GetTickCount32();
    r.Run = run;
    for (uint32_t n = 0; n < uint32_t(EnergySample::kSlots); ++n) {
        QV_GetBatteryPresence(n, &r.Present[n]);
        if (r.Present[n])
            r.StatusResult[n] = QV_GetBatteryStatus(n, &r.Status[n]);
    }
    if (estimate) {
        r.Estimate = ReadBatteriesOnce();
        for (int n = 0; n < EnergySample::kSlots; ++n)
            r.Meter[n] = r.Estimate->Meter[n];
    } else {
        ReadMeters(r.Meter);
    }
    return r;
}

BatteryPoll::BatteryPoll(Delivery deliver, QObject* parent, uint32_t intervalMs, uint32_t estimateIntervalMs)
    : QObject(parent), deliver_(std::move(deliver)), intervalMs_(intervalMs), estimateIntervalMs_(estimateIntervalMs)
{
}

BatteryPoll::~BatteryPoll()
{
    Stop();
}

void BatteryPoll::Start()
{
    if (thread_.joinable() || startNs_ != 0)
        return;
    timer_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ < 0 || wake_ < 0) {
        Diag("the battery poll cannot start its timer: %s", strerror(errno));
        Stop();
        return;
    }
    startNs_ = BootNs();
    delivering_ = true;
    thread_ = std::thread([this] { Body(); });
}

void BatteryPoll::Stop()
{
    delivering_ = false;
    if (thread_.joinable()) {
        // A write handed over is made before the thread ends.
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // The eventfd's counter cannot overflow with one write; the
            // thread sees stop_ at its next deadline anyway.
        }
        thread_.join();
    }
    for (int* fd : {&timer_, &wake_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void BatteryPoll::SetRun(uint32_t run)
{
    std::lock_guard lock(mutex_);
    run_ = run;
    runStartNs_ = BootNs();
}

void BatteryPoll::HandOver(std::function<void()> write)
{
    if (!write)
        return;
    {
        std::unique_lock lock(mutex_);
        if (thread_.joinable() && !ended_) {
            write_ = std::move(write);
            write = nullptr;
        }
    }
    if (write) {
        write(); // no thread to make it
        return;
    }
    const uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // Only a counter at its maximum refuses, and then the thread is
        // woken already.
    }
}

void BatteryPoll::Settle()
{
    std::unique_lock lock(mutex_);
    write_ = nullptr;
    written_.wait(lock, [this] { return !writing_; });
}

void BatteryPoll::RunWrite()
{
    std::function<void()> write;
    {
        std::lock_guard lock(mutex_);
        if (!write_)
            return;
        write = std::move(write_);
        write_ = nullptr;
        writing_ = true;
    }
    try {
        write();
    } catch (...) {
        // The write says its own failure; nothing leaves the thread.
    }
    {
        std::lock_guard lock(mutex_);
        writing_ = false;
    }
    written_.notify_all();
}

void BatteryPoll::Body()
{
    pthread_setname_np(pthread_self(), "qv-battery-poll");
    AskForAShortSlice();
    Poll();
    // Stopped, or ended on an error: a write handed over is made, and any
    // later one is made by the caller.
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    RunWrite();
}

void BatteryPoll::Poll()
{
    const uint64_t interval = uint64_t(intervalMs_) * 1000000u;
    const uint64_t estimateInterval = uint64_t(estimateIntervalMs_) * 1000000u;
    uint64_t index = 1;
    uint32_t lastRun = 0;
    uint64_t nextEstimate = 0;
    for (;;) {
        const uint64_t deadline = PollDeadlineNs(startNs_, interval, index);
        itimerspec at{};
        at.it_value.tv_sec = time_t(deadline / 1000000000u);
        at.it_value.tv_nsec = long(deadline % 1000000000u);
        if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            return; // a worker thread ends quietly on an error
        pollfd fds[2] = {{timer_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        bool stop = false;
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wake_, &count, sizeof count) < 0) {
                // Nothing to drain: another read took it.
            }
        }
        uint32_t run = 0;
        uint64_t runStart = 0;
        {
            std::lock_guard lock(mutex_);
            stop = stop_;
            run = run_;
            runStart = runStartNs_;
        }
        if (stop)
            return;
        uint64_t expirations = 0;
        // The reading first, a write handed over after it.
        if ((fds[0].revents & POLLIN) && read(timer_, &expirations, sizeof expirations) > 0) {
            if (run != lastRun) {
                lastRun = run;
                nextEstimate = NextEstimateNs(runStart, estimateInterval, runStart);
            }
            const bool estimate = run != 0 && deadline >= nextEstimate;
            if (estimate)
                nextEstimate = NextEstimateNs(runStart, estimateInterval, deadline);
            PollReading r = ReadPoll(run, estimate);
            r.Index = index;
            r.DeadlineNs = deadline;
            QMetaObject::invokeMethod(
                this,
                [this, r] {
                    if (delivering_ && deliver_)
                        deliver_(r);
                },
                Qt::QueuedConnection);
            index = NextPollIndex(startNs_, interval, index, BootNs());
        }
        // (A timer that was not yet due after all, a clock change, waits again.)
        RunWrite();
    }
}
