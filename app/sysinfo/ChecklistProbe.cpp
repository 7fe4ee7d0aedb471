/*
 * Asks UPower over the given bus for its critical action in one blocking call, and gives nothing
 * unless a non-empty text comes back. The overload without arguments runs the same query on the
 * system bus.
 */
#include "sysinfo/ChecklistProbe.h"

#include <QDBusMessage>
#include <QVariant>

#include "PowerSupplySysfs.h"

std::optional<std::string> UPowerCriticalAction(const QDBusConnection& systemBus, int timeoutMs)
{
    if (!systemBus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("/org/freedesktop/UPower"),
        QStringLiteral("org.freedesktop.UPower"), QStringLiteral("GetCriticalAction"));
    call.setAutoStartService(false);
    const QDBusMessage reply = systemBus.call(call, QDBus::Block, timeoutMs);
    // An error reply or a timeout comes back as another message type, so both end here.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant v = reply.arguments().first();
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    std::string s = qvsysfs::SanitizeText(v.toString().toStdString(), 64);
    if (s.empty())
        return std::nullopt;
    return s;
}

std::optional<std::string> UPowerCriticalAction()
{
    return UPowerCriticalAction(QDBusConnection::systemBus());
}
