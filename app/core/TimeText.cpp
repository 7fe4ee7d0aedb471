/*
 * Formats a duration as text and removes the time-zone fields from a locale's time format, leaving
 * the locale's own order and separators as they are.
 */
#include "core/TimeText.h"

#include <QLocale>

QString TimeText(uint32_t ms)
{
    // Integer division drops the remainder: 3725999 ms gives 1 hour, 62 % 60 = 2 minutes and 3725
    // % 60 = 5 seconds, shown as "1:02:05s.".
    const uint32_t h = ms / 3600000u;
    const uint32_t m = (ms / 60000u) % 60u;
    const uint32_t s = (ms / 1000u) % 60u;
    return QStringLiteral("%1:%2:%3s.")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

QString WithoutTimeZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            // Drop the token and the blanks before it; a zone that leads
            // the format takes the blanks after it instead.
            while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t'))
                ++i;
            // Nothing but blanks so far means the zone leads: "t h:mm" becomes "h:mm", while "h:mm
            // t" loses the blank already copied.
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
