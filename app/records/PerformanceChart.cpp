/*
 * Turns a run's samples into rows of one kind of work and derives rates and a text from them. The
 * load profile picks the counter, the counter picks the name and unit, and a row pairs a sample's
 * time with its work. CompactWorkRows shortens such a list without changing what
 * PerformanceHeldPercent gets from it, while WorkRates feeds the rows one by one through a
 * WorkRateWindow, which keeps a running sum. Rows have to come in time order, since a span begins
 * at the row before.
 */
#include "records/PerformanceChart.h"

#include <algorithm>

WorkCounter WorkCounterOf(LoadProfile profile)
{
    switch (profile) {
    case LoadProfile::Web:
        return WorkCounter::Pages;
    case LoadProfile::Max:
        return WorkCounter::VectorPasses;
    case LoadProfile::Video: // frames shown are in the frames column
    case LoadProfile::Heavy:
    case LoadProfile::Light:
        return WorkCounter::Frames;
    }
    return WorkCounter::Frames;
}

std::optional<uint32_t> SampleWork(const EnergySample& s, WorkCounter counter)
{
    switch (counter) {
    case WorkCounter::Pages:
        return s.Pages;
    case WorkCounter::VectorPasses:
        return s.VectorPasses;
    case WorkCounter::Frames:
        break;
    }
    return s.Frames;
}

WorkMeasure WorkMeasureNamed(WorkCounter counter)
{
    WorkMeasure m;
    m.Counter = counter;
    switch (counter) {
    case WorkCounter::Pages:
        m.Name = QStringLiteral("pages loaded");
        m.Unit = QStringLiteral("pages/min");
        m.UnitMs = 60000;
        break;
    case WorkCounter::VectorPasses:
        m.Name = QStringLiteral("vector passes");
        m.Unit = QStringLiteral("vector passes/s");
        m.UnitMs = 1000;
        break;
    case WorkCounter::Frames:
        m.Name = QStringLiteral("frames");
        m.Unit = QStringLiteral("frames/s");
        m.UnitMs = 1000;
        break;
    }
    return m;
}

WorkMeasure WorkMeasureOf(const std::vector<EnergySample>& samples, LoadProfile profile)
{
    WorkMeasure m = WorkMeasureNamed(WorkCounterOf(profile));
    if (m.Counter == WorkCounter::Frames)
        m.Name = profile == LoadProfile::Video ? QStringLiteral("frames shown") : QStringLiteral("render frames");
    // Pages and vector passes count as known as soon as one row carries the value, even a zero;
    // frames need a row above zero.
    bool any = false;
    for (const EnergySample& s : samples) {
        const std::optional<uint32_t> work = SampleWork(s, m.Counter);
        if (!work)
            continue;
        // Frames are in every row (0 in a file without the column): they
        // count only when some row counts one.
        any = any || m.Counter != WorkCounter::Frames || *work > 0;
        m.Rows.push_back({s.ElapsedMs, *work});
    }
    if (!any)
        m.Rows.clear();
    return m;
}

void CompactWorkRows(std::vector<WorkRow>& rows)
{
    if (rows.size() < 3)
        return;
    uint32_t last = 0;
    for (const WorkRow& r : rows)
        last = std::max(last, r.ElapsedMs);
    // The times are unsigned, so with less than 10 minutes the subtraction below would wrap
    // around.
    if (last < kHeldLastWindowMs)
        return;
    const uint32_t lastStart = last - kHeldLastWindowMs;
    // Row i spans (rows[i-1].ElapsedMs, rows[i].ElapsedMs]: a run of rows
    // whose spans lie in [first window end, last window start] becomes its
    // last row, carrying their work.
    std::vector<WorkRow> out;
    out.reserve(rows.size());
    uint32_t before = 0; // the time of the row before, as PerformanceHeld counts spans
    bool merging = false;
    for (const WorkRow& r : rows) {
        // With a last row at 20 minutes and one row a minute, lastStart is 10 minutes, and the
        // five rows at 6 to 10 minutes become one at 10.
        const bool inside = before >= kHeldFirstWindowMs && r.ElapsedMs <= lastStart && r.ElapsedMs > before;
        if (inside && merging) {
            // Taking over the later time keeps the start of the next row's span where it was.
            out.back().ElapsedMs = r.ElapsedMs;
            out.back().Work += r.Work;
        } else {
            out.push_back(r);
        }
        merging = inside;
        if (r.ElapsedMs > before)
            before = r.ElapsedMs;
    }
    rows = std::move(out);
}

WorkRateWindow::WorkRateWindow(uint32_t windowMs) : window_(windowMs) {}

std::optional<double> WorkRateWindow::Add(const WorkRow& row)
{
    // Leaving such rows out also keeps the divisor of the rate above zero.
    if (row.ElapsedMs <= last_)
        return std::nullopt;
    // Only the first accepted row finds the list empty, because the loop below keeps at least one
    // row.
    if (rows_.empty())
        start_ = last_;
    rows_.push_back(row);
    work_ += row.Work;
    last_ = row.ElapsedMs;
    // Drop the oldest row while the rows after it still span the window.
    size_t drop = 0;
    // With a 60 s window and rows at 25, 50, 75 and 100 s, the last one drops the row at 25 s (25
    // + 60 <= 100) and keeps the others, which span 75 s. The 64-bit sum cannot wrap.
    while (drop + 1 < rows_.size() && uint64_t(rows_[drop].ElapsedMs) + window_ <= last_) {
        work_ -= rows_[drop].Work;
        start_ = rows_[drop].ElapsedMs;
        ++drop;
    }
    if (drop > 0)
        rows_.erase(rows_.begin(), rows_.begin() + std::ptrdiff_t(drop));
    return double(work_) / double(last_ - start_);
}

std::vector<WorkRate> WorkRates(const std::vector<WorkRow>& rows, double unitMs, uint32_t windowMs)
{
    std::vector<WorkRate> out;
    out.reserve(rows.size());
    WorkRateWindow window(windowMs);
    for (const WorkRow& r : rows)
        if (const std::optional<double> rate = window.Add(r))
            out.push_back({r.ElapsedMs, *rate * unitMs});
    return out;
}

std::optional<double> FirstWindowRate(const std::vector<WorkRow>& rows)
{
    uint32_t last = 0;
    for (const WorkRow& r : rows)
        last = std::max(last, r.ElapsedMs);
    // A run of 3 minutes is measured over its 3 minutes. An end of 0 means no row moved past the
    // start, and the division below needs it excluded.
    const uint32_t end = std::min(last, kHeldFirstWindowMs);
    if (end == 0)
        return std::nullopt;
    const double rate = WorkBetween(rows, 0, end) / end;
    if (!(rate > 0))
        return std::nullopt;
    return rate;
}

QString PerformanceHeldText(const std::vector<WorkRow>& rows)
{
    if (rows.empty())
        return QStringLiteral("not known (the samples count no work)");
    if (const std::optional<int> held = PerformanceHeldPercent(rows))
        return QStringLiteral("%1 % of its first 5 minutes").arg(*held);
    // The percent is unknown at this point, so the run's length is worked out again to choose the
    // reason.
    uint32_t last = 0;
    for (const WorkRow& r : rows)
        last = std::max(last, r.ElapsedMs);
    if (last < kHeldShortestRunMs)
        return QStringLiteral("not known (the run is shorter than 15 minutes)");
    return QStringLiteral("not known (its first 5 minutes did no work)");
}
