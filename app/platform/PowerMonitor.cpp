/*
 * Turns udev events and polled differences in the power state into calls of one handler. Both
 * sources refresh last_ and end in Changed, which marks a change as pending and starts a
 * single-shot timer; Deliver clears the mark and calls the handler when that timer fires. The
 * timers and the notifier need a running event loop. SetHandler may come before or after Start,
 * because a pending change waits for a handler.
 */
#include "platform/PowerMonitor.h"

#include "platform/Diag.h"
#include "platform/PowerStatus.h"

#include "QVbattery.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <exception>

#include <libudev.h>
#include <sys/stat.h>

PowerSignature ReadPowerSignature()
{
    PowerSignature s;
    const QVPowerStatus status = ReadPowerStatus();
    s.ACLineStatus = status.ACLineStatus;
    s.BatteryFlag = status.BatteryFlag;
    // An absent battery, or a status that cannot be read, keeps its default fields, so old values
    // never linger in the comparison.
    for (uint32_t n = 0; n < 2; ++n) {
        QV_GetBatteryPresence(n, &s.Present[n]);
        if (!s.Present[n])
            continue;
        BatteryStatus bs{};
        if (QV_GetBatteryStatus(n, &bs) == QV_OK)
            s.PowerState[n] = bs.PowerState;
        QV_GetBatteryLifePercent(n, &s.Percent[n]);
    }
    return s;
}

int PollIntervalFrom(const char* seconds)
{
    // Five digits are enough for 86400 and keep the sum below far from int overflow. "30" gives
    // 30000, while "0", "1.5" and "90000" give the default.
    if (!seconds || !*seconds || std::strlen(seconds) > 5)
        return PowerMonitor::PollIntervalMs;
    int value = 0;
    for (const char* p = seconds; *p; ++p) {
        if (*p < '0' || *p > '9')
            return PowerMonitor::PollIntervalMs;
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= 86400 ? value * 1000 : PowerMonitor::PollIntervalMs;
}

bool UdevdRunning(const char* runFolder)
{
    struct stat st{};
    return ::stat(runFolder, &st) == 0 && S_ISDIR(st.st_mode);
}

PowerMonitor::PowerMonitor(QObject* parent, int coalesceMs) : QObject(parent)
{
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(PollIntervalFrom(std::getenv("QUORVEL_POWER_POLL_SECONDS")));
    connect(&poll_, &QTimer::timeout, this, &PowerMonitor::Poll);
    coalesce_.setSingleShot(true);
    coalesce_.setTimerType(Qt::PreciseTimer);
    coalesce_.setInterval(coalesceMs);
    connect(&coalesce_, &QTimer::timeout, this, &PowerMonitor::Deliver);
}

PowerMonitor::~PowerMonitor()
{
    // The notifier watches a descriptor that the monitor owns, so it has to go before the monitor
    // is released.
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void PowerMonitor::Start()
{
    // Taken before the poll starts, so that the state already present at start-up is not reported
    // as a change.
    last_ = ReadPowerSignature();
    const int pollSeconds = poll_.interval() / 1000;
    // The monitor is opened also without udevd: it costs nothing, and a
    // udevd started later (or a test bed) reaches it.
    if (qEnvironmentVariableIsEmpty("QVBATTERY_POWER_SUPPLY_DIR") && !monitor_) {
        if (!StartUdev())
            Diag("no udev monitor of power_supply: power changes are found by the %d s poll", pollSeconds);
        else if (!UdevdRunning())
            Diag("udevd is not running (no /run/udev): power changes are found by the %d s poll", pollSeconds);
    }
    poll_.start();
}

bool PowerMonitor::StartUdev()
{
    udev_ = udev_new();
    if (!udev_)
        return false;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "power_supply", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        if (monitor_)
            udev_monitor_unref(monitor_);
        // UsesUdev and the check in Start read this pointer, so after a failure it must be null; a
        // later Start can then try again.
        monitor_ = nullptr;
        udev_unref(udev_);
        udev_ = nullptr;
        return false;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &PowerMonitor::OnUevent);
    return true;
}

void PowerMonitor::SetHandler(std::function<void()> handler)
{
    handler_ = std::move(handler);
    // Goes through the coalescing timer, so the handler runs from the event loop and not inside
    // this call.
    if (handler_ && pending_)
        Changed();
}

void PowerMonitor::Nudge()
{
    Poll();
}

void PowerMonitor::OnUevent()
{
    // Drain what is queued; each uevent is a broadcast (coalesced below).
    while (udev_device* d = udev_monitor_receive_device(monitor_))
        udev_device_unref(d);
    // Refreshing the signature keeps the next poll from reporting the same change again. The
    // broadcast follows even if nothing in the signature differs.
    last_ = ReadPowerSignature();
    Changed();
}

void PowerMonitor::Poll()
{
    // Catches here so that no exception leaves a timer slot. If the read throws, last_ keeps its
    // old value and the next poll still finds the difference.
    try {
        const PowerSignature now = ReadPowerSignature();
        if (now == last_)
            return;
        last_ = now;
    } catch (const std::exception& e) {
        Diag("power poll: %s", e.what());
        return;
    }
    Changed();
}

void PowerMonitor::Changed()
{
    pending_ = true;
    // A running timer is not restarted, so a steady stream of events cannot postpone the
    // broadcast. With a 100 ms window, changes at 0, 40 and 90 ms give one call at about 100 ms.
    if (handler_ && !coalesce_.isActive())
        coalesce_.start();
}

void PowerMonitor::Deliver()
{
    if (!handler_ || !pending_)
        return;
    // Cleared before the call, so a change noticed while the handler runs is kept and gets its own
    // broadcast.
    pending_ = false;
    ++broadcasts_;
    try {
        handler_();
    } catch (const std::exception& e) {
        Diag("power broadcast: %s", e.what());
    }
}
