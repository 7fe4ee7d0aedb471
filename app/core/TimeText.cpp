#include "core/TimeText.h"

QString TimeText(uint32_t ms)
{
    const uint32_t h = ms / 3600000u;
    const uint32_t m = (ms / 60000u) % 60u;
    const uint32_t s = (ms / 1000u) % 60u;
    return QStringLiteral("%1:%2:%3s.")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}
