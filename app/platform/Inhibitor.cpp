/*
 * Holds two independent locks: a cookie from the screen saver service and a descriptor from
 * logind. Acquire asks for whichever is not held, Release gives back whichever is, and haveCookie_
 * and lockFd_ record the state between them. The bus calls block the calling thread, each for at
 * most 3 seconds.
 */
#include "platform/Inhibitor.h"

#include "platform/Diag.h"
#include "platform/LogindInhibit.h"
#include "platform/OutsideText.h"

#include <QDBusMessage>
#include <QVariant>

#include <unistd.h>

namespace {

constexpr int kCallTimeoutMs = 3000;

const QString kAppName = QStringLiteral("Quorvel");
const QString kReason = QStringLiteral("Battery benchmark running");

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// The standard object path first, then the older one
// some desktops still serve only.
const char* const kScreenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

} // namespace

IdleInhibitor::IdleInhibitor()
    : IdleInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus())
{
}

IdleInhibitor::IdleInhibitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
    : session_(sessionBus), system_(systemBus)
{
}

IdleInhibitor::~IdleInhibitor()
{
    Release();
}

bool IdleInhibitor::Acquire()
{
    if (!haveCookie_)
        AcquireScreenSaver();
    if (lockFd_ < 0)
        AcquireIdleLock();
    // One lock is enough for success; a later call tries again for the one that is lacking.
    return haveCookie_ || lockFd_ >= 0;
}

bool IdleInhibitor::AcquireScreenSaver()
{
    if (!session_.isConnected()) {
        Diag("no session bus, the screen saver is not held off");
        return false;
    }
    QString error;
    for (const char* path : kScreenSaverPaths) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, QString::fromLatin1(path),
                                                           kScreenSaverInterface, QStringLiteral("Inhibit"));
        call << kAppName << kReason;
        const QDBusMessage reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            const uint cookie = reply.arguments().first().toUInt(&ok);
            // Any unsigned number is accepted, 0 included, so haveCookie_ and not the value of
            // cookie_ tells whether an inhibition is held.
            if (ok) {
                cookie_ = cookie;
                haveCookie_ = true;
                return true;
            }
            // The service did answer on this path, so the other one is not tried.
            error = QStringLiteral("unexpected reply");
            break;
        }
        error = BusErrorText(reply);
        // Only a missing object or method is worth trying the other path.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownObject") &&
            reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            break;
    }
    // When both paths fail, the text is that of the last one tried.
    DiagDetail("screen saver inhibition not available", qPrintable(error));
    return false;
}

bool IdleInhibitor::AcquireIdleLock()
{
    if (!system_.isConnected()) {
        Diag("no system bus, no idle inhibitor lock taken");
        return false;
    }
    const LogindLock lock = TakeLogindLock(system_, QStringLiteral("idle"), kAppName, kReason, kCallTimeoutMs);
    if (lock.fd < 0) {
        DiagDetail("idle inhibitor lock not available", qPrintable(lock.error));
        return false;
    }
    // LogindLock does not close its descriptor, so from here on Release has to.
    lockFd_ = lock.fd;
    return true;
}

void IdleInhibitor::Release()
{
    if (haveCookie_) {
        // Cleared before the calls, so a withdrawal that fails is reported once and not repeated
        // by a later Release or the destructor.
        haveCookie_ = false;
        bool done = false;
        if (session_.isConnected()) {
            // Acquire does not record which path answered, so the same search runs again: if
            // /org/freedesktop/ScreenSaver is an unknown object, the cookie goes to /ScreenSaver.
            for (const char* path : kScreenSaverPaths) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    kScreenSaverService, QString::fromLatin1(path), kScreenSaverInterface, QStringLiteral("UnInhibit"));
                call << cookie_;
                const QDBusMessage reply = session_.call(call, QDBus::Block, kCallTimeoutMs);
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    done = true;
                    break;
                }
                if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownObject") &&
                    reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
                    break;
            }
        }
        if (!done)
            Diag("screen saver inhibition could not be withdrawn");
        cookie_ = 0;
    }
    if (lockFd_ >= 0) {
        // Closing the descriptor is what ends the logind lock. The reset to -1 keeps a second
        // Release from closing a number the process may have reused by then.
        close(lockFd_);
        lockFd_ = -1;
    }
}
