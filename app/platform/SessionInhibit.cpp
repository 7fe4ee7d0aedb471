/*
 * Holds off sleep, shut-down and the end of the session by three independent means and gives them
 * back together. Acquire tries the logind lock, then the desktop portal, then starts answering
 * Qt's session-management request; a failure of one is reported and does not stop the next.
 * lockFd_ and portalHandle_ each say whether their part is held, so a repeated Acquire retries
 * just what is not held. Release, which the destructor also runs, undoes all three.
 */
#include "platform/SessionInhibit.h"

#include "platform/Diag.h"
#include "platform/LogindInhibit.h"
#include "platform/OutsideText.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QSessionManager>
#include <QVariantMap>

#include <unistd.h>

const char* const SessionInhibit::What = "sleep:shutdown:handle-lid-switch:handle-suspend-key";
const char* const SessionInhibit::Who = "Quorvel";
const char* const SessionInhibit::Why = "A battery-life test is measuring this machine";

namespace {

constexpr int kCallTimeoutMs = 3000;

// Portal inhibit flags.
constexpr uint kPortalLogout = 1;
constexpr uint kPortalSuspend = 4;

} // namespace

SessionInhibit::SessionInhibit() : SessionInhibit(QDBusConnection::systemBus(), QDBusConnection::sessionBus()) {}

SessionInhibit::SessionInhibit(const QDBusConnection& systemBus, const QDBusConnection& sessionBus)
    : system_(systemBus), session_(sessionBus)
{
}

SessionInhibit::~SessionInhibit()
{
    Release();
}

void SessionInhibit::Acquire()
{
    if (lockFd_ < 0)
        AcquireSleepLock();
    if (portalHandle_.isEmpty())
        AcquirePortal();
    // Set even when neither the lock nor the portal request was obtained, because cancelling the
    // end of the session needs neither bus.
    answering_ = true;
    // The signal belongs to QGuiApplication, so a program with a plain QCoreApplication makes no
    // connection. The check of commitConnection_ keeps a second Acquire from connecting twice.
    if (!commitConnection_ && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        commitConnection_ = connect(qGuiApp, &QGuiApplication::commitDataRequest, this,
                                    [this](QSessionManager& m) { CommitDataRequest(m); });
}

bool SessionInhibit::AcquireSleepLock()
{
    if (!system_.isConnected()) {
        Diag("no system bus, sleep and shut-down are not held off");
        return false;
    }
    const LogindLock lock = TakeLogindLock(system_, QString::fromLatin1(What), QString::fromLatin1(Who),
                                           QString::fromLatin1(Why), kCallTimeoutMs);
    if (lock.fd < 0) {
        DiagDetail("sleep and shut-down inhibitor lock not available", qPrintable(lock.error));
        return false;
    }
    lockFd_ = lock.fd;
    return true;
}

bool SessionInhibit::AcquirePortal()
{
    if (!session_.isConnected()) {
        Diag("no session bus, log-out is not held off through the desktop portal");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    QVariantMap options;
    options.insert(QStringLiteral("reason"), QString::fromLatin1(Why));
    // The empty string stands for the parent window: the request is tied to none.
    call << QString() << (kPortalLogout | kPortalSuspend) << options;
    const QDBusMessage reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        DiagDetail("log-out inhibition through the desktop portal not available", qPrintable(BusErrorText(reply)));
        return false;
    }
    // The path names the portal's Request object for this inhibition; Release needs it to call
    // Close.
    portalHandle_ = reply.arguments().first().value<QDBusObjectPath>().path();
    if (portalHandle_.isEmpty()) {
        DiagDetail("log-out inhibition through the desktop portal not available", "no request handle");
        return false;
    }
    return true;
}

void SessionInhibit::Release()
{
    answering_ = false;
    if (commitConnection_)
        disconnect(commitConnection_);
    commitConnection_ = {};
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
    if (!portalHandle_.isEmpty()) {
        // Without the session bus there is nobody to send Close to. The handle is cleared either
        // way, so that a later Acquire asks the portal again.
        if (session_.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                               portalHandle_,
                                                               QStringLiteral("org.freedesktop.portal.Request"),
                                                               QStringLiteral("Close"));
            session_.call(call, QDBus::Block, kCallTimeoutMs);
        }
        portalHandle_.clear();
    }
}

void SessionInhibit::CommitDataRequest(QSessionManager& manager)
{
    if (!answering_)
        return;
    // When the session manager grants no interaction with the user, the request is not cancelled
    // and the session may end.
    if (manager.allowsInteraction())
        manager.cancel();
}
