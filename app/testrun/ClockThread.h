// The run clock's thread.
#pragma once

#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

// Sets LastEstimateTick, drops to idle priority, then, until interruption
// is requested, counts one ClockCycles pass and has `update` run on the
// main thread, waiting for it (no pause between passes).  Deletes itself
// once finished.
class GlobalTimer : public QThread {
    Q_OBJECT
public:
    explicit GlobalTimer(std::function<void()> update, QObject* parent = nullptr);

    // The scheduling policy the body runs with (SCHED_IDLE once started).
    int SchedulingPolicy() const { return policy_.load(); }

protected:
    void run() override;

private:
    std::function<void()> update_;
    std::atomic<int> policy_{-1};
};

// The clock thread of the current run; null when none runs.
extern QPointer<GlobalTimer> ClockThread;

// Asks the clock thread to end after its current pass.
void StopClockThread();
// Waits, while serving the main thread's events (the thread may be waiting
// for its update), until the clock thread has ended or `timeoutMs` passed;
// true when it has ended.
bool WaitForClockThread(int timeoutMs);
