// A run's work as its profile counts it, from the Samples.csv rows: which
// counter of the rows is the profile's work, its rate's name and unit, and
// the rows PerformanceHeldPercent takes.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/LoadProfile.h"
#include "records/EnergySample.h"
#include "records/PerformanceHeld.h"

// The rows' counter that is a profile's work.
enum class WorkCounter {
    Frames,       // render frames (heavy, light); the video profile: frames shown
    Pages,        // web pages loaded
    VectorPasses, // the companions' vector passes (max)
};

// The counter of `profile`: video frames shown, vector passes for max,
// render frames for heavy, light and any profile not named here.
WorkCounter WorkCounterOf(LoadProfile profile);

// A row's count of that work since the row before; none where the row
// does not carry it (an older file, another profile's row).  Frames are
// in every row: a row counts them when it counts any (non-zero).
std::optional<uint32_t> SampleWork(const EnergySample& sample, WorkCounter counter);

// A profile's work measure over a run.
struct WorkMeasure {
    WorkCounter Counter = WorkCounter::Frames;
    QString Name;       // "frames shown", "render frames", "pages loaded", "vector passes"
    QString Unit;       // "frames/s", "pages/min", "vector passes/s"
    double UnitMs = 0;  // the rate's time unit: 1000 (per second) or 60000 (per minute)
    // The rows that carry the work (PerformanceHeldPercent); empty when no
    // row counts it.
    std::vector<WorkRow> Rows;
};

// The name, unit and time unit of a counter's rate.
WorkMeasure WorkMeasureNamed(WorkCounter counter);

// The measure of `profile` over `samples`: a row without the work is left
// out (the next row's span then reaches back over it).
WorkMeasure WorkMeasureOf(const std::vector<EnergySample>& samples, LoadProfile profile);

// Merges the rows that lie wholly between the end of the first 5 minutes
// and the start of the last 10 (the last row's time) into one, so a long
// run's rows stay few while PerformanceHeldPercent gives the same answer.
// Rows are kept in order; called with rows as they come, at any time.
void CompactWorkRows(std::vector<WorkRow>& rows);

// The span the charts' work rate is taken over: a tick's count alone
// jumps (a light run's one frame a second falls into one tick or the
// next), a minute's reads as the pace.
inline constexpr uint32_t kWorkRateWindowMs = 60 * 1000;

// The work rate over the latest `windowMs` of the rows as they come: at
// each row the work of the fewest latest rows whose spans together reach
// `windowMs` (all rows so far before that), over those spans; whole rows
// only, so a row longer than the window is its own rate.  Rows whose time
// does not move on are left out.  Holds at most the rows of one window.
class WorkRateWindow {
public:
    explicit WorkRateWindow(uint32_t windowMs = kWorkRateWindowMs);
    // The rate per ms at the row; none for a row left out.
    std::optional<double> Add(const WorkRow& row);

private:
    uint32_t window_;
    std::vector<WorkRow> rows_; // the window's rows, oldest first
    uint32_t start_ = 0;        // the start of the oldest row's span
    uint32_t last_ = 0;         // the time of the latest row
    uint64_t work_ = 0;         // the work of rows_
};

// The work rate of the rows in `unitMs` (work per second: 1000) at each
// row, over the latest `windowMs` (WorkRateWindow), each point at the
// row's time.
struct WorkRate {
    uint32_t ElapsedMs = 0;
    double Rate = 0;
};
std::vector<WorkRate> WorkRates(const std::vector<WorkRow>& rows, double unitMs,
                                uint32_t windowMs = kWorkRateWindowMs);

// The rate of the first 5 minutes (of the whole run when it is shorter)
// per ms; none when that part did no work.
std::optional<double> FirstWindowRate(const std::vector<WorkRow>& rows);

// The "Performance held" text: "93 % of its first 5 minutes"; "not known
// (the run is shorter than 15 minutes)"; "not known (the samples count no
// work)" when no row carries the work; "not known (its first 5 minutes
// did no work)".
QString PerformanceHeldText(const std::vector<WorkRow>& rows);
