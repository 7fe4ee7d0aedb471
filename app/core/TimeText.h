#pragma once

#include <QString>

#include <cstdint>

// A duration in ms as "H:MM:SSs." (hours without leading zeros).
QString TimeText(uint32_t ms);

class QLocale;

// The locale's long time format without its time-zone fields (the "t"
// tokens outside quotes, and the blanks that joined them), so a time reads
// "5:07:09 AM" or "05:07:09".
QString LongTimeFormat(const QLocale& locale);
// The same rule on a format string.
QString WithoutTimeZone(const QString& format);
