#include "platform/SessionInhibit.h"

#include "core/Diag.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QSessionManager>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

const char* const SessionInhibit::What = "sleep:shutdown:handle-lid-switch:handle-suspend-key";
const char* const SessionInhibit::Who = "Quorvel";
const char* const SessionInhibit::Why = "A battery-life test is measuring this machine";

namespace {

constexpr int kCallTimeoutMs = 3000;

// Portal inhibit flags.
constexpr uint kPortalLogout = 1;
constexpr uint kPortalSuspend = 4;

QString ErrorOf(const QDBusMessage& reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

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
    answering_ = true;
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
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QString::fromLatin1(What) << QString::fromLatin1(Who) << QString::fromLatin1(Why)
         << QStringLiteral("block");
    const QDBusMessage reply = system_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        DiagDetail("sleep and shut-down inhibitor lock not available", qPrintable(ErrorOf(reply)));
        return false;
    }
    const QDBusUnixFileDescriptor fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        DiagDetail("sleep and shut-down inhibitor lock not available", "no descriptor in the reply");
        return false;
    }
    // The reply's descriptor closes with it; keep a copy of our own.
    lockFd_ = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0) {
        DiagDetail("sleep and shut-down inhibitor lock not available", "descriptor could not be kept");
        return false;
    }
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
    call << QString() << (kPortalLogout | kPortalSuspend) << options;
    const QDBusMessage reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        DiagDetail("log-out inhibition through the desktop portal not available", qPrintable(ErrorOf(reply)));
        return false;
    }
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
    if (manager.allowsInteraction())
        manager.cancel();
}
