/*
 * Picks single lines out of the kernel's meminfo text and computes the total in bytes and the used
 * share in percent.
 */
#include "sysinfo/Memory.h"

#include <QFile>
#include <QList>

#include <optional>

namespace {

// "MemTotal:       16318152 kB" -> 16318152 for the key "MemTotal".
std::optional<uint64_t> Field(const QList<QByteArray>& lines, const char* key)
{
    // The colon makes the match cover the whole key, not just the start of a longer one.
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray& line : lines) {
        if (!line.startsWith(k))
            continue;
        QByteArray v = line.mid(k.size()).trimmed();
        if (v.endsWith(" kB"))
            v.chop(3);
        bool ok = false;
        const uint64_t n = v.trimmed().toULongLong(&ok);
        if (ok)
            return n;
        // The first line with the key decides; an unreadable number there is not looked for
        // further down.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

MemoryFigures ParseMeminfo(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    MemoryFigures m;
    const auto total = Field(lines, "MemTotal");
    if (!total || *total == 0)
        return m;
    uint64_t available = 0;
    if (const auto a = Field(lines, "MemAvailable"))
        available = *a;
    else
        available = Field(lines, "MemFree").value_or(0) + Field(lines, "Buffers").value_or(0) +
                    Field(lines, "Cached").value_or(0);
    // The subtraction below is unsigned and would wrap if available exceeded the total.
    if (available > *total)
        available = *total;
    m.TotalBytes = *total * 1024u;
    const uint64_t used = *total - available;
    // Adding half the divisor rounds to nearest: total 1000 and used 665 give 67000 / 1000 = 67.
    m.LoadPercent = int32_t((used * 100u + *total / 2) / *total);
    return m;
}

MemoryFigures ReadMemoryFigures()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseMeminfo(f.readAll());
}
