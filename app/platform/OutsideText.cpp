/*
 * Both functions end in the same cleaning step, so a bus error is cut to 300 bytes like other
 * text.
 */
#include "platform/OutsideText.h"

#include <QDBusMessage>

#include "PowerSupplySysfs.h"

std::string OutsideText(std::string_view text)
{
    return qvsysfs::SanitizeText(text, kOutsideTextBytes);
}

QString BusErrorText(const QDBusMessage& reply)
{
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return QString::fromStdString(OutsideText(text.toStdString()));
}
