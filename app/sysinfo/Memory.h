// Physical memory from the kernel's /proc/meminfo.
#pragma once

#include <QByteArray>

#include <cstdint>

struct MemoryFigures {
    uint64_t TotalBytes = 0; // MemTotal
    int32_t LoadPercent = 0; // share of MemTotal not in MemAvailable, rounded
};

// MemTotal and MemAvailable (kB) of a meminfo text.  A kernel without
// MemAvailable (before 3.14) counts MemFree + Buffers + Cached as
// available.  A text without MemTotal gives zeros.
MemoryFigures ParseMeminfo(const QByteArray& text);

// The figures of this machine (/proc/meminfo).
MemoryFigures ReadMemoryFigures();
