/*
 * Puts several runs side by side, as a text table on stdout and as an HTML page with the same
 * table and three charts. CompareCommand resolves each reference and ReadCompareRun loads the
 * result, then passes the sample rows one by one to a CompareSampler, whose curves keep a limited
 * number of points however long the run is. The resulting CompareRun values feed CompareTable,
 * whose rows both CompareText and ComparePage print, and the chart functions. The first run is the
 * base of the differences, so the order of the runs matters.
 */
#include "records/Compare.h"
#include "core/RunFiles.h"

#include "core/FigureText.h"
#include "core/QVError.h"
#include "core/TimeText.h"
#include "platform/Diag.h"
#include "report/ConditionsSection.h"
#include "report/DurableFile.h"
#include "report/Report.h"
#include "records/PerformanceChart.h"
#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"
#include "records/SvgChart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <variant>

namespace {

// Stands for a missing and for an unknown value alike, so two runs that both lack a condition
// count as equal, while a known value beside it counts as a difference.
const QString kUnknown = QStringLiteral("-");

QString Number2(double v) { return QString::number(v, 'f', 2); }
QString Number1(double v) { return QString::number(v, 'f', 1); }
QString Watts(double mw) { return WattsNumber(std::llround(mw)); }
QString WattHours(double mwh) { return WattHoursNumber(std::llround(mwh)); }

// TimeText of a duration held as a double, capped before the cast (the
// largest uint64_t is 2^64 as a double).
QString Duration(double ms)
{
    // The sign is dropped here, since the cast to an unsigned type cannot carry it; SignedTime
    // puts it back in front. Durations above 4294967295 ms, a little over 49 days, show as that
    // cap.
    return TimeText(uint64_t(std::min(std::fabs(ms), 4294967295.0)));
}

QString SignedTime(double ms)
{
    // A difference of exactly zero takes the plus sign.
    return (ms < 0 ? QStringLiteral("-") : QStringLiteral("+")) + Duration(ms);
}

QString OrUnknown(const QString& t) { return t.isEmpty() ? kUnknown : t; }

// A stopped run's state with its reason in words ("stopped (mains power
// came back)"); any other as RunStateText gives it.
QString StateText(const RunListEntry& e)
{
    const std::optional<LoadProfile> profile = ParseLoadProfile(e.Profile.toStdString());
    // An unknown profile is passed on as empty. If the reason has no text, the state falls through
    // to RunStateText, so that no empty brackets appear.
    if (const QString text = e.Reason.isEmpty() ? QString() : StopEndText(e.Reason, profile); !text.isEmpty())
        return e.State + QStringLiteral(" (") + text + QLatin1Char(')');
    return RunStateText(e);
}

QString BatteryText(const CompareBattery& b)
{
    QStringList parts;
    // Each part keeps its place and reads "-" when unknown, so the texts of two batteries can be
    // compared part by part.
    parts << OrUnknown(b.Model);
    parts << QStringLiteral("design ") + (b.DesignMWh ? WattHoursText(*b.DesignMWh) : kUnknown);
    parts << QStringLiteral("full ") + (b.FullMWh ? WattHoursText(*b.FullMWh) : kUnknown);
    parts << QStringLiteral("health ") + (b.HealthPercent ? HealthText(*b.HealthPercent) : kUnknown);
    return parts.join(QStringLiteral(", "));
}

// A row of numbers: each run's value in `format`, the later runs' with
// their difference against the first run ("+1.20, +10.0%").
CompareRow NumberRow(const QString& label, const std::vector<std::optional<double>>& values,
                     const std::function<QString(double)>& format,
                     const std::function<QString(double)>& formatDifference)
{
    CompareRow row;
    row.Label = label;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i]) {
            row.Cells << kUnknown;
            continue;
        }
        QString cell = format(*values[i]);
        // The base is the first run and no other: if its value is unknown, the later runs show
        // their values without a difference.
        if (i > 0 && values[0]) {
            const double d = *values[i] - *values[0];
            cell += QStringLiteral(" (") + formatDifference(d);
            // A base of zero has no percentage, so only the absolute difference is shown.
            // Otherwise, with 12.00 in the first run and 13.20 in a later one, d is 1.20 and the
            // cell reads "13.20 (+1.20, +10.0%)". A negative number brings its own minus sign, so
            // only the plus is added by hand.
            if (*values[0] != 0)
                cell += QStringLiteral(", %1%2%").arg(d < 0 ? QString() : QStringLiteral("+")).arg(Number1(d / *values[0] * 100.0));
            cell += QLatin1Char(')');
        }
        row.Cells << cell;
    }
    return row;
}

QString SignedNumber(double d) { return (d < 0 ? QString() : QStringLiteral("+")) + Number2(d); }
QString SignedWatts(double mw) { return (mw < 0 ? QString() : QStringLiteral("+")) + Watts(mw); }
QString SignedWattHours(double mwh) { return (mwh < 0 ? QString() : QStringLiteral("+")) + WattHours(mwh); }

// Run n takes colour n modulo 8, so a ninth run is drawn in the first run's colour; the numbers in
// the legend still tell them apart.
const QString kColors[] = {QStringLiteral("#D22"), QStringLiteral("#22A"), QStringLiteral("#2A2"),
                           QStringLiteral("#E90"), QStringLiteral("#A2A"), QStringLiteral("#0AA"),
                           QStringLiteral("#666"), QStringLiteral("#840")};

// The place of a condition's key in the order the report lists the
// fields (ConditionFields); a key the program does not know comes last.
size_t ConditionOrder(const std::string& key)
{
    // Built once, from conditions that are empty but for one backlight, which is added so that the
    // keys of the backlight fields get a place too. A key that is not found gets the size of the
    // list. All such keys share that place, and the stable sorts that use it leave them in the
    // order they came.
    static const std::vector<std::string> order = [] {
        RunConditions all;
        all.Backlights.push_back({});
        std::vector<std::string> keys;
        for (const ConditionField& f : ConditionFields(all))
            keys.push_back(f.Key);
        return keys;
    }();
    return size_t(std::find(order.begin(), order.end(), key) - order.begin());
}

// A section of the page as the report's (ReportSection), as wide as its
// table needs: the labels' column and a column of about 280 px a run, at
// least the report's 600 px.
void CompareSection(QStringList& lines, const QString& name, size_t runs)
{
    // Two runs give 300 + 560 = 860 px; one run would give 580 and is raised to 600. The second
    // table opened below stays open for the caller's rows, and ComparePage ends each section with
    // ReportSectionEnd.
    const QString width = QString::number(std::max<size_t>(600, 300 + 280 * runs));
    lines << QStringLiteral("<table width=\"%1\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
                            "bgcolor=\"#3399FF\">")
                 .arg(width)
          << QStringLiteral("<tr>")
          << QStringLiteral("<td><div align=\"center\"><strong>") + HtmlEscape(name) +
                 QStringLiteral("</strong></div></td>")
          << QStringLiteral("</tr>") << QStringLiteral("</table>")
          << QStringLiteral("<table width=\"%1\" border=\"0\" cellspacing=\"1\" cellpadding=\"1\">").arg(width);
}

} // namespace

// Keeps just the lowest and the highest point of a stretch of time, so that peaks survive the
// reduction, which an average would flatten. Between equal values the earlier point wins, so the
// result does not depend on the order in which points are added; the merge in ReducedCurve::Add
// relies on that when it adds a Low and then a High. From (10 ms, 5), (20 ms, 3), (30 ms, 8) and
// (40 ms, 3) it keeps (20 ms, 3) and (30 ms, 8).
void ReducedCurve::Bucket::Add(const ComparePoint& p)
{
    if (!Used) {
        Low = High = p;
        Used = true;
        return;
    }
    const auto earlier = [](const ComparePoint& a, const ComparePoint& b) { return a.ElapsedMs < b.ElapsedMs; };
    if (p.Value < Low.Value || (p.Value == Low.Value && earlier(p, Low)))
        Low = p;
    if (p.Value > High.Value || (p.Value == High.Value && earlier(p, High)))
        High = p;
}

// Both values are raised to at least 1: a span of 0 would divide by zero in Add and could never
// grow by doubling.
ReducedCurve::ReducedCurve(size_t buckets, uint64_t spanMs) : most_(std::max<size_t>(buckets, 1)), span_(std::max<uint64_t>(spanMs, 1)) {}

// Needs no length in advance: when a time falls beyond the last allowed bucket, the span doubles
// until it fits. With 4 buckets of 100 ms, a point at 900 ms would be in bucket 9; at 200 ms it is
// in bucket 4, still one too far, and at 400 ms it lands in bucket 2.
void ReducedCurve::Add(uint32_t elapsedMs, double value)
{
    while (elapsedMs / span_ >= most_) {
        // Twice the span: each pair of buckets becomes one.
        span_ *= 2;
        // Buckets start at time 0, so old buckets 2i and 2i + 1 cover exactly the new bucket i.
        // The size is rounded up, so that the last bucket of an odd count is kept.
        std::vector<Bucket> merged((buckets_.size() + 1) / 2);
        for (size_t i = 0; i < buckets_.size(); ++i)
            if (buckets_[i].Used) {
                merged[i / 2].Add(buckets_[i].Low);
                merged[i / 2].Add(buckets_[i].High);
            }
        buckets_ = std::move(merged);
    }
    const size_t at = size_t(elapsedMs / span_);
    // A pause in the samples leaves unused buckets in between, which Points skips.
    if (at >= buckets_.size())
        buckets_.resize(at + 1);
    buckets_[at].Add({elapsedMs, value});
}

// Gives at most two points a bucket, in order of time within the bucket and from one bucket to the
// next, so the result can be drawn as a line without sorting.
std::vector<ComparePoint> ReducedCurve::Points() const
{
    std::vector<ComparePoint> out;
    for (const Bucket& b : buckets_) {
        if (!b.Used)
            continue;
        const bool lowFirst = b.Low.ElapsedMs <= b.High.ElapsedMs;
        out.push_back(lowFirst ? b.Low : b.High);
        // A bucket with a single sample, or with samples of one value, has the same point as Low
        // and High and must give it once.
        if (b.Low.ElapsedMs != b.High.ElapsedMs || b.Low.Value != b.High.Value)
            out.push_back(lowFirst ? b.High : b.Low);
    }
    return out;
}

// A profile that is absent or not known to the program is measured by its frames.
CompareSampler::CompareSampler(std::optional<LoadProfile> profile)
    : counter_(int(profile ? WorkCounterOf(*profile) : WorkCounter::Frames))
{
}

void CompareSampler::Add(const EnergySample& s)
{
    if (const std::optional<uint32_t> work = SampleWork(s, WorkCounter(counter_))) {
        // For frames, a count of zero is no sign of work, so a run whose rows are all zero ends up
        // without a work curve. For any other counter a row that has a value is enough, even if
        // that value is zero.
        worked_ = worked_ || WorkCounter(counter_) != WorkCounter::Frames || *work > 0;
        workRows_.push_back({s.ElapsedMs, *work});
        if (const std::optional<double> rate = window_.Add(workRows_.back()))
            work_.Add(s.ElapsedMs, *rate);
        // The rows are thinned out from time to time to limit memory. The next limit is twice what
        // is left: if 3000 rows remain, compaction comes again at 6000. With a fixed limit, a list
        // that stays near it could be compacted again at almost every row.
        if (workRows_.size() >= compactAt_) {
            CompactWorkRows(workRows_);
            compactAt_ = std::max<size_t>(4096, 2 * workRows_.size());
        }
    }

    double percent = 0, power = 0;
    int percents = 0, rates = 0;
    for (const BatterySample& b : s.Battery) {
        if (!b.Present)
            continue;
        // The curve shows the plain mean of the present batteries that report a percent, not
        // weighted by their size: 80 and 60 give 70. The power below is a sum instead.
        if (b.Percent) {
            percent += *b.Percent;
            ++percents;
        }
        // A rate of 0 is taken as not reported. A negative rate is a discharge and a positive one
        // a charge, which counts as no power drawn but still gives a point: -8000 and +3000 mW
        // together make 8 W.
        if (b.RateMW != 0) {
            power += b.RateMW < 0 ? -double(b.RateMW) : 0.0;
            ++rates;
        }
    }
    if (percents > 0)
        percent_.Add(s.ElapsedMs, percent / percents);
    // The power is the rows' slope where the run wrote it (the firmware's
    // rate may be a current, or updated once a minute); rows of an older
    // file give only the rate as reported.
    if (s.SlopeMW) {
        // From the first slope on, reported rates are no longer collected, and TakeInto then uses
        // the slopes alone. The two kinds are never mixed in one curve.
        slopes_ = true;
        slope_.Add(s.ElapsedMs, *s.SlopeMW / 1000.0);
    } else if (rates > 0 && !slopes_) {
        rate_.Add(s.ElapsedMs, power / 1000.0);
    }
}

// Replaces the sample-based fields of the run, Percent included, even where this sampler holds no
// points. It must therefore run only after the rows have really been read, as ReadCompareRun takes
// care to do.
void CompareSampler::TakeInto(CompareRun* run) const
{
    run->Percent = percent_.Points();
    run->PowerW = slopes_ ? slope_.Points() : rate_.Points();
    run->WorkPercent.clear();
    run->WorkRows.clear();
    // Leaves both work fields empty, which the chart's legend shows as "no work counted".
    if (!worked_)
        return;
    run->WorkRows = workRows_;
    // Each rate becomes a percentage of the run's own first window, so that machines of different
    // speed can share a chart: with a base of 50 a second, a later rate of 45 is drawn at 90 %.
    // Without a first window there is no curve, though the rows are kept for the "Performance
    // held" row.
    if (const std::optional<double> base = FirstWindowRate(workRows_))
        for (ComparePoint p : work_.Points()) {
            p.Value = p.Value / *base * 100.0;
            run->WorkPercent.push_back(p);
        }
}

// Fills everything that the result itself holds. The power and work curves stay empty until a
// CompareSampler adds them from the sample rows.
CompareRun CompareRunOf(const QString& folder, const RunResult& r, bool live)
{
    CompareRun run;
    run.Entry = ListEntryOf(folder, r, live);
    run.Version = r.Version;
    // The percent of the first battery from the result's own samples (a
    // version-1 result; version 2 keeps them in Samples.csv).
    if (!r.Batteries.empty()) {
        ReducedCurve percent;
        for (const ResultSample& s : r.Batteries.front().Samples)
            if (s.Percent != QV_UNKNOWN_PERCENT)
                percent.Add(s.ElapsedMs, double(s.Percent));
        run.Percent = percent.Points();
    }
    if (r.Load) {
        run.Threads = double(r.Load->Threads);
        run.Load = QString::fromStdString(
            LoadRecordText(r.Load->Settings.Profile, r.Load->Threads, r.Load->Video ? &*r.Load->Video : nullptr,
                           r.Load->Web ? &*r.Load->Web : nullptr));
    }
    if (r.Energy) {
        // Turns an optional number of any type into an optional double and keeps "unknown" as
        // unknown rather than as 0.
        const auto known = [](const auto& v) { return v ? std::optional<double>(double(*v)) : std::nullopt; };
        run.UsedMWh = known(r.Energy->UsedMWh);
        for (const BatteryEnergyFigures& b : r.Energy->Batteries) {
            CompareBattery c;
            c.Slot = b.Slot;
            // The name is in the result's own battery entry of the slot.
            for (const BatteryResult& named : r.Batteries)
                if (named.Slot == b.Slot)
                    c.Model = named.Model.trimmed();
            c.DesignMWh = known(b.DesignMWh);
            c.FullMWh = known(b.FullMWh);
            c.HealthPercent = b.HealthPercent;
            run.Batteries.push_back(c);
        }
    }
    if (r.Conditions)
        for (const ConditionField& f : r.Conditions->Start) {
            CompareCondition c;
            c.Key = QString::fromStdString(f.Key);
            // The member is made part of the key because CompareTable matches conditions by key:
            // without it, the same field of two members would fall into one row. The order below
            // uses the bare key, so the members stay next to each other.
            if (!f.Member.empty())
                c.Key += QLatin1Char('.') + QString::fromStdString(f.Member);
            c.Label = PrintableText(ConditionLabel(f.Key, f.Member));
            c.Order = ConditionOrder(f.Key);
            // Unknown reads "-", as a condition the run does not have.
            if (!std::holds_alternative<std::monostate>(f.Value))
                c.Text = PrintableText(ConditionDisplayText(f.Key, f.Value));
            run.Conditions.push_back(c);
        }
    // Result.json holds them as the members of an object, in the order of
    // their keys' letters.
    std::stable_sort(run.Conditions.begin(), run.Conditions.end(),
                     [](const CompareCondition& a, const CompareCondition& b) { return a.Order < b.Order; });
    run.Render = double(r.Render);
    run.Memory = double(r.Memory);
    run.Disk = double(r.Disk);
    run.LoadWork = r.LoadWork;
    return run;
}

// For a result that is already in memory. No sample file is read, so the caller adds the curves
// with TakeSamples if it has the rows.
Expected<CompareRun> CompareRunFromJson(const QString& folder, const QByteArray& json, bool live)
{
    const Expected<RunResult> r = ResultFromJson(json);
    if (!r)
        return r.error();
    return CompareRunOf(folder, *r, live);
}

// The run's profile by its name; none when the program does not know it.
static std::optional<LoadProfile> ProfileOf(const CompareRun& run)
{
    return ParseLoadProfile(run.Entry.Profile.toStdString());
}

// The counterpart of the file path in ReadCompareRun for rows held in memory; both go through the
// same sampler and give the same curves for the same rows.
void TakeSamples(CompareRun* run, const std::vector<EnergySample>& samples)
{
    CompareSampler sampler(ProfileOf(*run));
    for (const EnergySample& s : samples)
        sampler.Add(s);
    sampler.TakeInto(run);
}

Expected<CompareRun> ReadCompareRun(const QString& folder)
{
    const Expected<RunResult> r = ReadResultFile(folder);
    // The message names the file, and the original error code is passed on for the caller.
    if (!r)
        return Fail(QStringLiteral("%1: refused: %2").arg(PrintableText(ResultFilePath(folder)), PrintableText(r.error().Text)),
                    r.error().Code);
    // The result's own Running mark is not enough to count as live: LiveRunIn must find a run in
    // the folder as well. It is asked only when the mark is set.
    CompareRun run = CompareRunOf(folder, *r, r->Running && LiveRunIn(folder).has_value());
    CompareSampler sampler(ProfileOf(run));
    // A sample file that cannot be read is no error. Whatever the sampler got before the failure
    // is dropped, and the run keeps the percent curve from the result, if it has one.
    if (ReadSamplesFileRows(folder + QLatin1Char('/') + SamplesFileName(),
                            [&sampler](const EnergySample& s) { sampler.Add(s); }))
        sampler.TakeInto(&run);
    return run;
}

// Builds the rows in the order they are shown. Each row gets exactly one cell a run, in the order
// of `runs`, with "-" where there is no value; CompareText and ComparePage depend on this to keep
// the columns aligned. Only the rows of conditions can be marked as different, since measured
// figures nearly always differ.
std::vector<CompareRow> CompareTable(const std::vector<CompareRun>& runs)
{
    std::vector<CompareRow> rows;
    const auto textRow = [&](const QString& label, const std::function<QString(const CompareRun&)>& cell) {
        CompareRow row;
        row.Label = label;
        for (const CompareRun& r : runs)
            row.Cells << OrUnknown(cell(r));
        rows.push_back(row);
    };
    const auto numbers = [&](const std::function<std::optional<double>(const CompareRun&)>& value) {
        std::vector<std::optional<double>> out;
        for (const CompareRun& r : runs)
            out.push_back(value(r));
        return out;
    };
    // The run's number, as the charts' legends name it.
    CompareRow number;
    number.Label = QStringLiteral("Run");
    for (size_t n = 0; n < runs.size(); ++n)
        number.Cells << QString::number(n + 1);
    rows.push_back(number);
    textRow(QStringLiteral("Folder"), [](const CompareRun& r) { return PrintableText(r.Entry.Folder); });
    textRow(QStringLiteral("Started"), [](const CompareRun& r) { return LocalMinuteText(r.Entry.Started); });
    textRow(QStringLiteral("Machine"), [](const CompareRun& r) { return r.Entry.Machine; });
    // The run with the most batteries sets the number of rows. Batteries are matched by their
    // position in the list, not by slot, and a run with fewer shows "-".
    size_t batteries = 0;
    for (const CompareRun& r : runs)
        batteries = std::max(batteries, r.Batteries.size());
    for (size_t b = 0; b < batteries; ++b)
        textRow(QStringLiteral("Battery %1").arg(b + 1), [b](const CompareRun& r) {
            return b < r.Batteries.size() ? BatteryText(r.Batteries[b]) : QString();
        });
    textRow(QStringLiteral("Load"), [](const CompareRun& r) { return r.Load; });
    // Each condition of any run, in the report's order; of the same place
    // (the backlights, unknown keys) the first run's, then those only a
    // later run has.
    std::vector<const CompareCondition*> conditions;
    // The collected pointers refer into `runs`, which must stay unchanged until the rows are
    // built. If run 1 has conditions a and c and run 2 has a, b and c, the loop collects a, c, b,
    // and the sort then puts b in its place.
    std::set<QString> seen;
    for (const CompareRun& r : runs)
        for (const CompareCondition& c : r.Conditions)
            if (seen.insert(c.Key).second)
                conditions.push_back(&c);
    std::stable_sort(conditions.begin(), conditions.end(),
                     [](const CompareCondition* a, const CompareCondition* b) { return a->Order < b->Order; });
    for (const CompareCondition* condition : conditions) {
        CompareRow row;
        row.Label = condition->Label;
        for (const CompareRun& r : runs) {
            const auto it = std::find_if(r.Conditions.begin(), r.Conditions.end(),
                                         [&](const CompareCondition& c) { return c.Key == condition->Key; });
            row.Cells << (it == r.Conditions.end() ? kUnknown : OrUnknown(it->Text));
        }
        // Counts how many cells equal the first one: "on", "on", "off" gives 2 of 3, so the row
        // differs. front() is valid because a condition can only come from a run, so there is at
        // least one cell.
        row.Differs = row.Cells.count(row.Cells.front()) != row.Cells.size();
        rows.push_back(row);
    }
    const auto time = [](double ms) { return Duration(ms); };
    rows.push_back(NumberRow(QStringLiteral("Elapsed"), numbers([](const CompareRun& r) {
                                 return r.Entry.ElapsedMs ? std::optional<double>(*r.Entry.ElapsedMs) : std::nullopt;
                             }),
                             time, SignedTime));
    textRow(QStringLiteral("State"), [](const CompareRun& r) { return StateText(r.Entry); });
    rows.push_back(NumberRow(QStringLiteral("Runtime at full charge"),
                             numbers([](const CompareRun& r) { return r.Entry.RuntimeAtFullMs; }), time, SignedTime));
    // Runs stopped by their rule: the runtimes scaled to the charge they
    // did not use, labelled as extrapolated.
    const auto extrapolated = [&](std::optional<uint64_t> RuntimeExtrapolation::*member) {
        // Two things can be missing, the extrapolation as a whole and the one figure in it; either
        // gives "-".
        return numbers([member](const CompareRun& r) {
            return r.Entry.Extrapolated && (*r.Entry.Extrapolated.*member)
                       ? std::optional<double>(double(*(*r.Entry.Extrapolated.*member)))
                       : std::nullopt;
        });
    };
    // Without any extrapolated run both rows are left out, instead of showing only dashes.
    if (std::any_of(runs.begin(), runs.end(), [](const CompareRun& r) { return r.Entry.Extrapolated.has_value(); })) {
        rows.push_back(NumberRow(QStringLiteral("Runtime from the start, extrapolated"),
                                 extrapolated(&RuntimeExtrapolation::FromStartMs), time, SignedTime));
        rows.push_back(NumberRow(QStringLiteral("Runtime at full charge, extrapolated"),
                                 extrapolated(&RuntimeExtrapolation::AtFullMs), time, SignedTime));
    }
    rows.push_back(NumberRow(QStringLiteral("Average power (W)"), numbers([](const CompareRun& r) { return r.Entry.AverageMw; }),
                             Watts, SignedWatts));
    rows.push_back(NumberRow(QStringLiteral("Energy used (Wh)"), numbers([](const CompareRun& r) { return r.UsedMWh; }),
                             WattHours, SignedWattHours));
    const auto perElapsed = [](const std::optional<double>& count, const CompareRun& r, double unitMs) {
        // An elapsed time of zero gives an unknown rate, not a division by zero.
        if (!count || !r.Entry.ElapsedMs || *r.Entry.ElapsedMs == 0)
            return std::optional<double>();
        // The time is first turned into units: 1200 frames in 60000 ms at a unit of 1000 ms are
        // 1200 / 60 = 20 a second. At a unit of 60000 ms the same count is 1200 a minute.
        return std::optional<double>(*count / (*r.Entry.ElapsedMs / unitMs));
    };
    // The work of the load's own counters, each a rate over the run's
    // elapsed time; a rate no run did (every value zero or unknown) has
    // no row.
    const auto workRow = [&](const QString& label, double unitMs,
                             const std::function<std::optional<double>(const CompareRun&)>& count) {
        const std::vector<std::optional<double>> values =
            numbers([&](const CompareRun& r) { return perElapsed(count(r), r, unitMs); });
        if (std::any_of(values.begin(), values.end(), [](const std::optional<double>& v) { return v && *v != 0; }))
            rows.push_back(NumberRow(label, values, Number2, SignedNumber));
    };
    const auto work = [](const CompareRun& r, uint64_t ResultLoadWork::*counter) {
        return r.LoadWork ? std::optional<double>(double((*r.LoadWork).*counter)) : std::nullopt;
    };
    const auto mib = [](std::optional<double> bytes) {
        return bytes ? std::optional<double>(*bytes / 1048576.0) : std::nullopt;
    };
    workRow(QStringLiteral("Frames per second (render loop)"), 1000.0, [](const CompareRun& r) { return r.Render; });
    workRow(QStringLiteral("Memory work per minute (load thread)"), 60000.0,
            [](const CompareRun& r) { return r.Memory; });
    workRow(QStringLiteral("Disk writes per minute (load thread)"), 60000.0,
            [](const CompareRun& r) { return r.Disk; });
    workRow(QStringLiteral("MiB synced to disk per minute (load thread)"), 60000.0,
            [&](const CompareRun& r) { return mib(work(r, &ResultLoadWork::DiskBytesSynced)); });
    workRow(QStringLiteral("MiB read from disk per minute (load thread)"), 60000.0, [&](const CompareRun& r) {
        // Not read through `work`, because this counter is optional in itself while `work` takes
        // plain counters; bytes that were never counted must read "-" and not 0.
        return r.LoadWork && r.LoadWork->DiskBytesRead ? mib(double(*r.LoadWork->DiskBytesRead)) : std::nullopt;
    });
    workRow(QStringLiteral("Vector passes per second (companion threads)"), 1000.0,
            [&](const CompareRun& r) { return work(r, &ResultLoadWork::VectorPasses); });
    workRow(QStringLiteral("MiB of memory swept per second (companion threads)"), 1000.0,
            [&](const CompareRun& r) { return mib(work(r, &ResultLoadWork::MemoryBytes)); });
    textRow(QStringLiteral("Performance held"), [](const CompareRun& r) { return PerformanceHeldText(r.WorkRows); });
    return rows;
}

QString CompareText(const std::vector<CompareRow>& rows)
{
    if (rows.empty())
        return QString();
    // The first row sets the number of columns, with width[0] for the labels. The rows must all
    // have the same number of cells, as CompareTable makes them.
    std::vector<qsizetype> width(size_t(rows.front().Cells.size()) + 1, 0);
    const auto label = [](const CompareRow& r) { return (r.Differs ? QStringLiteral("* ") : QString()) + r.Label; };
    for (const CompareRow& r : rows) {
        // The width includes the "* " of a differing row, so that marked labels stay within their
        // column.
        width[0] = std::max(width[0], label(r).size());
        for (qsizetype i = 0; i < r.Cells.size() && size_t(i + 1) < width.size(); ++i)
            width[size_t(i) + 1] = std::max(width[size_t(i) + 1], r.Cells[i].size());
    }
    QString out;
    for (const CompareRow& r : rows) {
        QString line = label(r).leftJustified(width[0]);
        // The last cell is not padded, so that lines do not end in spaces.
        for (qsizetype i = 0; i < r.Cells.size(); ++i)
            line += QStringLiteral("  ") + (i + 1 == r.Cells.size() ? r.Cells[i] : r.Cells[i].leftJustified(width[size_t(i) + 1]));
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString CompareRunName(const CompareRun& run)
{
    // Cleaning the path removes a trailing slash, so "/data/runs/a/" still gives "a" as the last
    // part. For "/" itself nothing follows the slash, and the whole path is shown.
    const QString folder = QDir::cleanPath(run.Entry.Folder);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return QStringLiteral("%1, %2, %3 (%4)")
        .arg(LocalMinuteText(run.Entry.Started), OrUnknown(run.Entry.Machine),
             OrUnknown(run.Load), PrintableText(slash >= 0 && slash + 1 < folder.size() ? folder.mid(slash + 1) : folder));
}

namespace {

enum class CompareSeries { Percent, Power, Work };

const std::vector<ComparePoint>& SeriesOf(const CompareRun& r, CompareSeries series)
{
    switch (series) {
    case CompareSeries::Percent:
        return r.Percent;
    case CompareSeries::Power:
        return r.PowerW;
    case CompareSeries::Work:
        break;
    }
    return r.WorkPercent;
}

// The work rate's scale: past 100 % to its peak, at most to 250 % (a
// first tick's burst above is drawn at the top).
constexpr double kWorkScaleMostPercent = 250.0;

// Draws one series of all runs on shared axes, so that the curves can be compared directly: the
// longest run sets the time axis, and for power and work the highest value of any run sets the
// scale. Below the plot follows one legend line a run, for which the height grows by 14 px each.
QString CurvesChartSvg(const std::vector<CompareRun>& runs, CompareSeries series)
{
    const bool percent = series == CompareSeries::Percent;
    const int width = 720, height = 314 + 14 * int(runs.size());
    const double left = 50, top = 16, plotW = 640, plotH = 240;
    // Starts at 1, not 0, because the positions below are divided by it; this matters when no run
    // has a point. `highest` likewise starts at 1 W or 100 %, which gives an empty or very low
    // series a usable scale.
    uint32_t last = 1;
    double highest = series == CompareSeries::Power ? 1.0 : 100.0;
    for (const CompareRun& r : runs)
        for (const ComparePoint& p : SeriesOf(r, series)) {
            last = std::max(last, p.ElapsedMs);
            if (!percent)
                highest = std::max(highest, p.Value);
        }
    // The percent on a fixed scale, the power and work on one that reaches
    // their peak.
    const SvgScale scale = percent                           ? SvgScale{25.0, 100.0}
                           : series == CompareSeries::Power ? NiceScale(highest * 1.05)
                                                            : NiceScale(std::min(highest, kWorkScaleMostPercent) * 1.05);
    const double high = scale.High;

    const SvgPlot plot{left, top, plotW, plotH};
    const QString title = percent                           ? QStringLiteral("Percent over time")
                          : series == CompareSeries::Power ? QStringLiteral("Power over time")
                                                           : QStringLiteral("Work rate over time");
    QString svg = SvgChartOpening(width, height, title, plot);
    svg += SvgValueGrid(plot, high, scale.Step, series == CompareSeries::Power ? QStringLiteral(" W") : QStringLiteral(" %"));
    svg += SvgTimeAxis(plot, 0, last);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">elapsed (%3)</text>\n")
               .arg(left + plotW / 2.0)
               .arg(top + plotH + 28)
               .arg(TimeAxisUnit(0, last));
    for (size_t n = 0; n < runs.size(); ++n) {
        const QString& color = kColors[n % std::size(kColors)];
        // The lowest and highest point of each pixel column.
        ReducedCurve columns(size_t(plotW) + 1, (uint64_t(last) + uint64_t(plotW) - 1) / uint64_t(plotW));
        // The span of a column is the time range divided by 640 and rounded up. For 3600000 ms it
        // is 5625 ms, and the very last point then falls into bucket 640, the 641st; that is what
        // the extra bucket is for. The span therefore never doubles here and a bucket stays one
        // pixel wide.
        for (const ComparePoint& p : SeriesOf(runs[n], series))
            columns.Add(p.ElapsedMs, p.Value);
        const std::vector<ComparePoint> points = columns.Points();
        if (!points.empty()) {
            QString line;
            line.reserve(points.size() * 14);
            for (const ComparePoint& p : points) {
                // SVG counts y from the top, so the value is subtracted from the bottom edge: 50
                // on a scale to 100 gives 16 + 240 - 120 = 136. The clamp keeps values beyond the
                // scale on the edge of the plot.
                line += QString::number(left + double(p.ElapsedMs) / last * plotW, 'f', 1) + QLatin1Char(',') +
                        QString::number(top + plotH - std::clamp(p.Value / high, 0.0, 1.0) * plotH, 'f', 1) +
                        QLatin1Char(' ');
            }
            // Removes the space after the last point.
            line.chop(1);
            svg += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"1.5\" points=\"%2\"/>\n")
                       .arg(color, line);
        }
        // A run without points gets its line too, so that numbers and colours stay in step with
        // the table's "Run" row.
        const double y = top + plotH + 48 + 14 * double(n);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"10\" height=\"3\" fill=\"%3\"/>\n")
                   .arg(left)
                   .arg(y - 4)
                   .arg(color);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">%3</text>\n")
                   .arg(left + 14)
                   .arg(y)
                   .arg(HtmlEscape(QStringLiteral("%1: %2%3")
                                       .arg(n + 1)
                                       .arg(CompareRunName(runs[n]))
                                       .arg(!points.empty()                   ? QString()
                                            : series == CompareSeries::Work ? QStringLiteral(", no work counted")
                                                                            : QStringLiteral(", no samples"))));
    }
    svg += QStringLiteral("</svg>");
    return svg;
}

} // namespace

QString CompareChartSvg(const std::vector<CompareRun>& runs, bool percent)
{
    return CurvesChartSvg(runs, percent ? CompareSeries::Percent : CompareSeries::Power);
}

QString CompareWorkChartSvg(const std::vector<CompareRun>& runs)
{
    return CurvesChartSvg(runs, CompareSeries::Work);
}

QByteArray ComparePage(const std::vector<CompareRun>& runs)
{
    QStringList lines;
    ReportHeader(lines, QStringLiteral("Quorvel: %1 runs compared").arg(runs.size()));
    CompareSection(lines, QStringLiteral("Runs"), runs.size());
    for (const CompareRow& row : CompareTable(runs)) {
        // A differing row is marked by colour and also by the " *" after its label, so the mark
        // does not depend on colour alone.
        lines << (row.Differs ? QStringLiteral("<tr bgcolor=\"#CC3300\" class=\"differs\">") : QStringLiteral("<tr bgcolor=\"#0066FF\">"));
        lines << QStringLiteral("<td width=\"300\">") + HtmlEscape(row.Label + (row.Differs ? QStringLiteral(" *") : QString())) +
                     QStringLiteral("</td>");
        // The cells come as plain text, shared with CompareText, and are escaped here. The charts
        // further down are inserted as they are, since they are markup and have escaped their own
        // names.
        for (const QString& cell : row.Cells)
            lines << QStringLiteral("<td>") + HtmlEscape(cell) + QStringLiteral("</td>");
        lines << QStringLiteral("</tr>");
    }
    ReportSectionEnd(lines);
    for (const bool percent : {true, false}) {
        CompareSection(lines, percent ? QStringLiteral("Percent over elapsed time") : QStringLiteral("Power over elapsed time"),
                       runs.size());
        lines << QStringLiteral("<tr bgcolor=\"#FFFFFF\"><td>") + CompareChartSvg(runs, percent) + QStringLiteral("</td></tr>");
        ReportSectionEnd(lines);
    }
    CompareSection(lines, QStringLiteral("Work rate over elapsed time (100 % = its first 5 minutes)"), runs.size());
    lines << QStringLiteral("<tr bgcolor=\"#FFFFFF\"><td>") + CompareWorkChartSvg(runs) + QStringLiteral("</td></tr>");
    ReportSectionEnd(lines);
    ReportFooter(lines);
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

Expected<void> WriteComparePage(const std::vector<CompareRun>& runs, const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused too, not written through. A path
    // that does not exist makes lstat fail and is accepted as a new file.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return Fail(QStringLiteral("%1 is not a regular file; it is left as it is").arg(PrintableText(path)));
    try {
        qvdurable::WriteFile(path, ComparePage(runs), durable::Target::RunFile);
    } catch (const QVError& e) {
        // The writer reports failure by an exception; it is turned into an error value here, so
        // that the caller has a single way to check.
        return Fail(QString::fromUtf8(e.what()), e.Code());
    }
    return {};
}

std::optional<QString> PreviousRun(const QStringList& history, const QString& folder)
{
    // The history is searched by text, so the folder is first made absolute and cleaned. Symbolic
    // links are not resolved.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const qsizetype at = history.indexOf(clean);
    // The list is taken as newest first, so the previous run is the next entry: from c, b, a,
    // asking for b gives a. The oldest run and a folder that is not listed have none.
    if (at < 0 || at + 1 >= history.size())
        return std::nullopt;
    return history[at + 1];
}

// Returns 0 when every reference was compared, 1 when the page could not be written, and 2 when
// fewer than two runs were readable or some reference was refused.
int CompareCommand(const QStringList& references, const QString& output)
{
    // The history is read only if some reference starts with "@"; plain folders do not need it.
    const bool needHistory = std::any_of(references.begin(), references.end(),
                                         [](const QString& r) { return r.startsWith(QLatin1Char('@')); });
    const QStringList history = needHistory ? RunHistory() : QStringList();
    std::vector<CompareRun> runs;
    int refused = 0;
    for (const QString& reference : references) {
        const Expected<QString> folder = ResolveRunReference(reference, history);
        Expected<CompareRun> run = folder ? ReadCompareRun(*folder) : Expected<CompareRun>(folder.error());
        if (!run) {
            // A refused run is reported and skipped, and the others are still compared. The
            // numbers in the table count the accepted runs, so the base is the first readable one.
            Diag("%s", run.error().Text.toLocal8Bit().constData());
            ++refused;
            continue;
        }
        runs.push_back(std::move(*run));
    }
    if (runs.size() < 2) {
        Diag("--compare needs at least two readable runs; nothing is written");
        return 2;
    }
    const QString path = output.isEmpty() ? QDir::current().absoluteFilePath(runfiles::Name(runfiles::kCompare)) : output;
    const QByteArray out = CompareText(CompareTable(runs)).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Flushed before the page is written, so that the table is out ahead of any message about a
    // failure to write.
    std::fflush(stdout);
    if (const Expected<void> written = WriteComparePage(runs, path); !written) {
        Diag("%s", written.error().Text.toLocal8Bit().constData());
        return 1;
    }
    std::printf("The comparison: %s\n", PrintableText(path).toLocal8Bit().constData());
    std::fflush(stdout);
    // With three references of which one was refused, the table and the page of the other two are
    // complete, but the status is still 2, so that a script notices.
    return refused > 0 ? 2 : 0;
}
