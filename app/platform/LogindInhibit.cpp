/*
 * Makes one blocking Inhibit call and turns the answer into a descriptor that the caller owns and
 * must close. On each failure fd is negative and error holds the reason.
 */
#include "platform/LogindInhibit.h"
#include "platform/OutsideText.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariant>

#include <fcntl.h>

LogindLock TakeLogindLock(const QDBusConnection& systemBus, const QString& what, const QString& who,
                          const QString& why, int timeoutMs)
{
    LogindLock lock;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << what << who << why << QStringLiteral("block");
    const QDBusMessage reply = systemBus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        lock.error = BusErrorText(reply);
        return lock;
    }
    const QDBusUnixFileDescriptor fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    // A first argument that is not a descriptor converts to an invalid one and ends here.
    if (!fd.isValid()) {
        lock.error = QStringLiteral("no descriptor in the reply");
        return lock;
    }
    // The reply's descriptor closes with it; keep a copy of our own.
    lock.fd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // The copy can fail when the process has no descriptors left. It is close-on-exec because a
    // child program that inherited it would keep the lock held after our own close.
    if (lock.fd < 0)
        lock.error = QStringLiteral("descriptor could not be kept");
    return lock;
}
