// How well the load's work rate held up over a run (a throttling machine
// slows down as it warms): the rate over the run's last 10 minutes against
// its rate over the first 5.
//
// The rows are the ticks' counts of work (frames, passes, or both summed)
// each since the row before it; the first row's since the run's start
// (elapsed 0).  A row's work is taken as spread evenly over its span, so a
// missing tick (a longer span in the next row) counts right.  Rows whose
// time does not move on from the row before are left out (a row at 0 too).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct WorkRow {
    uint32_t ElapsedMs = 0; // the run's elapsed time at the tick
    uint64_t Work = 0;      // work done since the row before
};

inline constexpr uint32_t kHeldFirstWindowMs = 5 * 60 * 1000;
inline constexpr uint32_t kHeldLastWindowMs = 10 * 60 * 1000;
inline constexpr uint32_t kHeldShortestRunMs = 15 * 60 * 1000;

// The work done between `fromMs` and `toMs`, each row's work taken as
// spread evenly over its span.
double WorkBetween(const std::vector<WorkRow>& rows, uint32_t fromMs, uint32_t toMs);

// "Performance held N % of its first 5 minutes": the work rate over the
// last 10 minutes (up to the last row) over the rate over the first 5, x
// 100, rounded.  None when the rows span less than 15 minutes or the first
// 5 minutes did no work.
std::optional<int> PerformanceHeldPercent(const std::vector<WorkRow>& rows);
