#include "testrun/ClockThread.h"

#include "core/qvVars.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sched.h>

QPointer<GlobalTimer> ClockThread;

GlobalTimer::GlobalTimer(std::function<void()> update, QObject* parent) : QThread(parent), update_(std::move(update))
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void GlobalTimer::run()
{
    // Written here once, before the first update is handed over; the
    // blocking hand-over orders it before the main thread reads it.
    LastEstimateTick = GetTickCount32();
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    policy_.store(sched_getscheduler(0));

    QCoreApplication* app = QCoreApplication::instance();
    while (app && !isInterruptionRequested()) {
        SystemInfo.ClockCycles.add(1);
        bool failed = false;
        QMetaObject::invokeMethod(
            app,
            [this, &failed] {
                try {
                    if (!isInterruptionRequested() && update_)
                        update_();
                } catch (...) {
                    failed = true;
                }
            },
            Qt::BlockingQueuedConnection);
        if (failed)
            break; // a worker thread ends quietly on an error
    }
}

void StopClockThread()
{
    if (ClockThread)
        ClockThread->requestInterruption();
}

bool WaitForClockThread(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (ClockThread && !ClockThread->isFinished()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ClockThread)
            ClockThread->wait(2);
    }
    return true;
}
