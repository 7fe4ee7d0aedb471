// Keeps the desktop from blanking the screen or going idle while the
// program runs: a screen-saver inhibition on the session bus and a logind
// "idle" inhibitor lock on the system bus.
#pragma once

#include <QDBusConnection>
#include <QString>

#include <cstdint>

class IdleInhibitor {
public:
    // Uses the session and system buses.
    IdleInhibitor();
    // Uses the given connections (either may be disconnected).
    IdleInhibitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus);
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    // Take both inhibitors (those already held are kept).  A missing bus or
    // service is reported with one line on stderr each; true when at least
    // one of them is held afterwards.
    bool Acquire();
    // Give back what is held (UnInhibit, close the lock's descriptor).
    void Release();

    bool HoldsScreenSaver() const { return haveCookie_; }
    bool HoldsIdleLock() const { return lockFd_ >= 0; }
    uint32_t Cookie() const { return cookie_; }

private:
    bool AcquireScreenSaver();
    bool AcquireIdleLock();

    QDBusConnection session_;
    QDBusConnection system_;
    bool haveCookie_ = false;
    uint32_t cookie_ = 0;
    int lockFd_ = -1;
};
