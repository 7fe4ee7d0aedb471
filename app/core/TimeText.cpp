/*
 * Formats durations and points in time, and reads the ISO form back. Both duration overloads end
 * in the 32-bit one, and the ISO reader accepts the form the ISO writer produces. The long time
 * format is the locale's own, passed through a small scanner that removes the zone tokens.
 */
#include "core/TimeText.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

QString TimeText(uint32_t ms)
{
    // 3723004 ms gives 1, 02 and 03, so "1:02:03s."; the rest below a second is dropped.
    const uint32_t h = ms / 3600000u;
    const uint32_t m = (ms / 60000u) % 60u;
    const uint32_t s = (ms / 1000u) % 60u;
    return QStringLiteral("%1:%2:%3s.")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

QString TimeText(uint64_t ms)
{
    // The minimum must come before the cast, which would otherwise wrap a long duration to a short
    // one. The cast also selects the 32-bit overload; without it the function would call itself.
    return TimeText(uint32_t(std::min<uint64_t>(ms, UINT32_MAX)));
}

QString IsoTimeText(const QDateTime& time)
{
    if (!time.isValid())
        return QString();
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the parts come from the absolute value: -12600 s is 210
    // minutes, giving "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime IsoTimeFromText(const QString& text)
{
    // The pattern checks only the shape; a month of 13 passes it and is left to fromString, which
    // returns an invalid time.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:\\.\\d{1,3})?)(Z|[+-]\\d{2}:\\d{2})?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return QDateTime();
    // Without an offset Qt reads the text as local time.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString LocalMinuteText(const QDateTime& time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-");
}

QString WithoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            // A doubled quote, the escape for a literal one, toggles twice and leaves the state as
            // it was.
            quoted = !quoted;
            out += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            // Drop the token and the blanks before it; a zone that leads
            // the format takes the blanks after it instead.
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t'))
                ++i;
            // "HH:mm:ss tttt" becomes "HH:mm:ss" through the else branch; "t HH:mm" becomes
            // "HH:mm" through this one.
            if (out.trimmed().isEmpty()) {
                while (i + 1 < format.size() && format[i + 1] == QLatin1Char(' '))
                    ++i;
                out.clear();
            } else {
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
            }
            continue;
        }
        out += c;
    }
    return out;
}

QString LongTimeFormat(const QLocale& locale)
{
    return WithoutTimeZone(locale.timeFormat(QLocale::LongFormat));
}
