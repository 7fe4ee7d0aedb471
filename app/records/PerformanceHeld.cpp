/*
 * Adds up work over a time window and compares the pace at the end of a run with the pace at its
 * start.
 */
#include "records/PerformanceHeld.h"

#include <algorithm>
#include <cmath>

double WorkBetween(const std::vector<WorkRow>& rows, uint32_t fromMs, uint32_t toMs)
{
    double work = 0;
    uint32_t begin = 0; // a row's span is from the row before it
    for (const WorkRow& r : rows) {
        if (r.ElapsedMs <= begin)
            continue;
        // A row that spans minutes 4 to 6 with 100 units gives 50 to a window ending at minute 5.
        const uint32_t lo = std::max(begin, fromMs), hi = std::min(r.ElapsedMs, toMs);
        if (hi > lo)
            work += double(r.Work) * double(hi - lo) / double(r.ElapsedMs - begin);
        begin = r.ElapsedMs;
    }
    return work;
}

std::optional<int> PerformanceHeldPercent(const std::vector<WorkRow>& rows)
{
    uint32_t last = 0;
    for (const WorkRow& r : rows)
        last = std::max(last, r.ElapsedMs);
    if (last < kHeldShortestRunMs)
        return std::nullopt;
    const double first = WorkBetween(rows, 0, kHeldFirstWindowMs) / kHeldFirstWindowMs;
    // The length check above keeps this subtraction from wrapping and the two windows from
    // overlapping.
    const double end = WorkBetween(rows, last - kHeldLastWindowMs, last) / kHeldLastWindowMs;
    if (!(first > 0))
        return std::nullopt;
    const double percent = end / first * 100.0;
    if (!std::isfinite(percent) || percent > 1e9)
        return std::nullopt;
    return int(std::llround(percent));
}
