#pragma once

#include <QString>

#include <cstdint>

// A duration in ms as "H:MM:SSs." (hours without leading zeros).
QString TimeText(uint32_t ms);
// The same of a longer duration, capped at the largest uint32_t ms
// (1193:02:47s.).
QString TimeText(uint64_t ms);

class QDateTime;
class QLocale;

// A point in time as ISO 8601 with milliseconds and its UTC offset,
// "2027-01-02T14:27:08.483+01:00" ("+00:00" in UTC, never "Z"): the time
// of Result.json's "started" and "updated", of --runs --json and of the
// summary.  Empty for an invalid time.
QString IsoTimeText(const QDateTime& time);
// Back from such a text: "YYYY-MM-DDTHH:MM:SS", optional milliseconds
// (".483"), then "+HH:MM", "-HH:MM" or "Z"; a text without an offset (a
// file written before the offset was) is local time.  Invalid for
// anything else.
QDateTime IsoTimeFromText(const QString& text);
// The plain tables' compact form in local time, "2027-01-02 14:27"; "-"
// for an invalid time.
QString LocalMinuteText(const QDateTime& time);

// The locale's long time format without its time-zone fields (the "t"
// tokens outside quotes, and the blanks that joined them), so a time reads
// "5:07:09 AM" or "05:07:09".
QString LongTimeFormat(const QLocale& locale);
// The same rule on a format string.
QString WithoutTimeZone(const QString& format);
