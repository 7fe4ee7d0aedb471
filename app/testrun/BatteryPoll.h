// The battery poll: every 2.5 s, for as long as the main window lives,
// presence and status of both bays and their energy counters, and during a
// run every 10 s the estimate tick's full reading (TickReading).  The
// readings are taken on a thread of their own at absolute deadlines
// (deadline n = start + n x 2.5 s on CLOCK_BOOTTIME, so nothing the main
// thread does delays them and nothing drifts), each stamped with when it
// was taken, and handed to the main thread in the order taken, where the
// main window and the run control consume them.
//
// The battery library keeps nothing between calls and opens the reading
// scope of a call per thread (qvsupply::CallScope), so its calls here run
// beside the main thread's own; the class folder is named by the
// environment, set before the main window (and the poll) exists.
#pragma once

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "QVbattery.h"
#include "records/Energy.h"
#include "records/EnergySample.h"
#include "testrun/TickReading.h"

// One poll's reading.
struct PollReading {
    uint64_t Index = 0;      // the deadline it was taken for (1, 2, ...); 0 when taken by hand
    uint64_t DeadlineNs = 0; // that deadline, CLOCK_BOOTTIME
    uint64_t TakenNs = 0;    // when the reading began, CLOCK_BOOTTIME
    uint32_t Tick = 0;       // the same moment as GetTickCount32 counts it
    // The run it was taken for (TRunControl::RunNumber); 0 for none.
    uint32_t Run = 0;
    uint8_t Present[EnergySample::kSlots] = {0, 0};
    // QV_GetBatteryStatus of a present battery, and its result.
    BatteryStatus Status[EnergySample::kSlots]{};
    int32_t StatusResult[EnergySample::kSlots] = {QV_OK, QV_OK};
    MeterReading Meter[EnergySample::kSlots]{};
    // The estimate tick's reading, when it fell due at this deadline (its
    // counters are Meter).
    std::optional<TickReading> Estimate;
};

// A reading now, for `run`: presence, the status of each present battery
// and the counters, and with `estimate` the tick's full reading.
PollReading ReadPoll(uint32_t run, bool estimate);

// --- the schedule (pure) -----------------------------------------------------

constexpr uint32_t kPollIntervalMs = 2500;
constexpr uint32_t kEstimateIntervalMs = 10000;

// Deadline n of a schedule that starts at `startNs`.
constexpr uint64_t PollDeadlineNs(uint64_t startNs, uint64_t intervalNs, uint64_t n)
{
    return startNs + n * intervalNs;
}

// The deadline to take after deadline `done`, at `nowNs`: the next one,
// unless later ones have passed too (a suspend, a wake-up that came very
// late), whose newest is then taken at once and the others skipped.
uint64_t NextPollIndex(uint64_t startNs, uint64_t intervalNs, uint64_t done, uint64_t nowNs);

// The estimate falls due at the first poll deadline at or after
// runStart + k x 10 s (k = 1, 2, ...); after one taken at `deadlineNs`,
// the next mark.
uint64_t NextEstimateNs(uint64_t runStartNs, uint64_t intervalNs, uint64_t deadlineNs);

// CLOCK_BOOTTIME in ns (the clock of the schedule and of GetTickCount32).
uint64_t BootNs();

// The poll's thread.  Readings reach `deliver` on the thread that created
// the poll (queued, in order); none after the poll is stopped or gone.
// The intervals are the program's unless a test gives shorter ones.
class BatteryPoll : public QObject {
    Q_OBJECT
public:
    using Delivery = std::function<void(const PollReading&)>;
    explicit BatteryPoll(Delivery deliver, QObject* parent = nullptr, uint32_t intervalMs = kPollIntervalMs,
                         uint32_t estimateIntervalMs = kEstimateIntervalMs);
    ~BatteryPoll() override;

    // The thread starts: deadline n is now + n x the interval.  Once.
    void Start();
    // The thread ends after the reading it may be taking and a write handed
    // over; readings posted and not yet delivered are dropped.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    uint32_t IntervalMs() const { return intervalMs_; }
    // The schedule's start (CLOCK_BOOTTIME ns); 0 before Start.
    uint64_t StartNs() const { return startNs_; }

    // The run readings are taken for from now on (0: none); with a run,
    // the estimate's reading falls due every 10 s (its interval) from now.
    void SetRun(uint32_t run);

    // A durable write handed over to the thread (Result.json's), made
    // there at once, after the reading it may be taking.  Only the newest
    // counts: one handed over before it and not yet begun is dropped.
    // Without a running thread it is made here and now.
    void HandOver(std::function<void()> write);
    // Waits for a handed-over write in progress and drops one not yet
    // begun, so that a write the caller makes now comes last.
    void Settle();

private:
    void Body();
    // The deadlines, until stopped or an error.
    void Poll();
    // The handed-over write, if any (on the thread).
    void RunWrite();

    Delivery deliver_;
    const uint32_t intervalMs_, estimateIntervalMs_;
    std::thread thread_;
    int timer_ = -1; // timerfd, CLOCK_BOOTTIME, absolute deadlines
    int wake_ = -1;  // eventfd: a write handed over, or stop
    uint64_t startNs_ = 0;
    bool delivering_ = false; // the creating thread's: readings are delivered

    std::mutex mutex_; // guards what follows
    bool stop_ = false;
    uint32_t run_ = 0;
    uint64_t runStartNs_ = 0;
    std::function<void()> write_; // handed over, not yet begun
    bool writing_ = false;
    bool ended_ = false; // the thread is past its last write
    std::condition_variable written_;
};
