// Where the program learns that the power state changed: the kernel's
// uevents of the power_supply subsystem (a libudev monitor on the main
// thread's event loop) and a poll every 2 s that compares the mains state
// and each battery's status, capacity level and percent.  Every change and
// every uevent becomes one power broadcast; several within the coalescing
// window (100 ms in the program) are one.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "QVbattery.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// What the poll compares.
struct PowerSignature {
    uint8_t ACLineStatus = 0;
    uint8_t BatteryFlag = 0;
    uint8_t Present[2] = {0, 0};
    uint32_t PowerState[2] = {0, 0};
    uint8_t Percent[2] = {QV_UNKNOWN_PERCENT, QV_UNKNOWN_PERCENT};
    bool operator==(const PowerSignature&) const = default;
};
// Read through the power status reader and the battery library.
PowerSignature ReadPowerSignature();

// The poll's interval in ms: PollIntervalMs, or the whole seconds (1 to
// 86400) of QUORVEL_POWER_POLL_SECONDS, which the tests of the udev path
// raise so that only uevents can find a change.  Anything else there is
// ignored.
int PollIntervalFrom(const char* seconds);

// Whether udevd runs: its run-time folder (/run/udev) exists.  Without it
// the kernel's uevents reach no libudev monitor.
bool UdevdRunning(const char* runFolder = "/run/udev");

class PowerMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 2000;
    static constexpr int CoalesceMs = 100;

    // Changes noticed within `coalesceMs` of the first become one broadcast.
    explicit PowerMonitor(QObject* parent = nullptr, int coalesceMs = CoalesceMs);
    ~PowerMonitor() override;

    // Takes the present state as the one to compare with and starts the
    // poll; the udev monitor too when the power-supply tree is the kernel's
    // (QVBATTERY_POWER_SUPPLY_DIR unset).  Without udev, or without udevd,
    // one line on stderr says that the poll finds the changes.
    void Start();
    // The handler of the broadcasts (main thread).  A change noticed before
    // there was a handler is delivered right after it is set.
    void SetHandler(std::function<void()> handler);
    // Something that knows the tree changed (the simulated battery) asks
    // for a poll now.
    void Nudge();

    bool UsesUdev() const { return monitor_ != nullptr; }
    // Broadcasts delivered so far.
    uint64_t Broadcasts() const { return broadcasts_; }
    // Whether a change waits for its broadcast.
    bool Pending() const { return pending_; }

private:
    void Poll();
    void OnUevent();
    void Changed();
    void Deliver();
    bool StartUdev();

    std::function<void()> handler_;
    bool pending_ = false;
    PowerSignature last_;
    QTimer poll_;
    QTimer coalesce_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    uint64_t broadcasts_ = 0;
};
