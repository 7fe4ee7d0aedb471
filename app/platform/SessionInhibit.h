// Refusals while the main window exists: a logind "block" inhibitor lock
// against sleep, shut-down, the lid switch and the suspend key (system
// bus), an inhibition of log-out and suspend through the desktop portal
// (session bus), and, under X11 session management, a cancelled end of the
// session.  The lock is a descriptor: the kernel releases it if the program
// dies.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QSessionManager;

class SessionInhibit : public QObject {
    Q_OBJECT
public:
    static const char* const What; // "sleep:shutdown:handle-lid-switch:handle-suspend-key"
    static const char* const Who;  // "Quorvel"
    static const char* const Why;

    // Uses the system and session buses.
    SessionInhibit();
    // Uses the given connections (either may be disconnected).
    SessionInhibit(const QDBusConnection& systemBus, const QDBusConnection& sessionBus);
    ~SessionInhibit() override;
    SessionInhibit(const SessionInhibit&) = delete;
    SessionInhibit& operator=(const SessionInhibit&) = delete;

    // Takes what can be taken; a missing bus or service is one line on
    // stderr each.  Also answers the session manager's requests from now on.
    void Acquire();
    // Gives everything back (closes the lock, closes the portal request).
    void Release();

    // The session manager's question before the session ends: the end is
    // cancelled while the refusal is held.
    void CommitDataRequest(QSessionManager& manager);

private:
    bool AcquireSleepLock();
    bool AcquirePortal();

    QDBusConnection system_;
    QDBusConnection session_;
    int lockFd_ = -1;
    QString portalHandle_;
    bool answering_ = false;
    QMetaObject::Connection commitConnection_;
};
