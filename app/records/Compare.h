// quorvel --compare RUN RUN [RUN...]: two or more runs side by side, a
// table on stdout and Compare.html (the same table and the runs' percent
// and power against elapsed time as inline SVG charts).
//
// Plain functions over checked results: CompareRunOf takes one run,
// CompareTable lays the runs out as rows, CompareText and ComparePage
// format them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/Expected.h"
#include "core/LoadProfile.h"
#include "records/PerformanceChart.h"
#include "records/PerformanceHeld.h"
#include "records/RunListing.h"
#include "records/SamplesFile.h"

// One point of a chart: the elapsed time and the value.
struct ComparePoint {
    uint32_t ElapsedMs = 0;
    double Value = 0;
};

// The most buckets of a run's curve as its samples are read: at most twice
// as many points a curve, whatever the run's length.
constexpr size_t kCompareCurveBuckets = 2048;

// A curve reduced as its points come (in any order of time): the points
// fall into buckets of one time span each, and a bucket keeps its lowest
// and its highest point (each with its time, the first of equal ones).
// When a point would need more than `buckets` buckets, the span doubles
// and neighbouring buckets merge, so it holds at most `buckets` buckets.
class ReducedCurve {
public:
    explicit ReducedCurve(size_t buckets = kCompareCurveBuckets, uint64_t spanMs = 1);
    void Add(uint32_t elapsedMs, double value);
    // The points kept, in order of time: a bucket's lowest and highest (one
    // point when they are the same).
    std::vector<ComparePoint> Points() const;

private:
    struct Bucket {
        ComparePoint Low, High;
        bool Used = false;
        void Add(const ComparePoint& p);
    };
    size_t most_;
    uint64_t span_;
    std::vector<Bucket> buckets_;
};

struct CompareBattery {
    int Slot = 0;
    QString Model;
    std::optional<double> DesignMWh, FullMWh, HealthPercent;
};

// A condition at the start of a run: its "key" (a backlight's "key.NAME"),
// its label and its text as the report's Conditions section gives them
// ("CPU governor", "Backlight intel_backlight"; "40 %"), the text empty
// when unknown, and its place in the order the report lists the fields
// (a key the program does not know after them all).
struct CompareCondition {
    QString Key;
    QString Label;
    QString Text;
    size_t Order = 0;
};

// One run as the comparison shows it.  Unknown values are empty / nullopt.
struct CompareRun {
    RunListEntry Entry; // folder, state and reason, started, machine, profile, elapsed, ...
    int Version = 0;
    std::optional<double> Threads;
    QString Load; // "light, 1 thread" (LoadRecordText); empty when unknown
    std::vector<CompareBattery> Batteries;
    // The conditions in the order the report lists them.
    std::vector<CompareCondition> Conditions;
    std::optional<double> UsedMWh;
    // The work of the load's own counters: the render loop's frames, the
    // load thread's memory work and disk writes, and the companions' and
    // the device's work (none in a file of an older version).  The clock
    // thread's loop count is not among them: it runs at idle priority, so
    // it counts the time the machine had to spare, not work.
    std::optional<double> Render, Memory, Disk;
    std::optional<ResultLoadWork> LoadWork;
    // The curves, each reduced (ReducedCurve) to at most
    // 2 x kCompareCurveBuckets points.
    std::vector<ComparePoint> Percent; // the batteries' mean percent
    std::vector<ComparePoint> PowerW;  // the batteries' discharge power in W
    // The profile's work (WorkMeasureOf) from Samples.csv: its rate over
    // the latest minute (WorkRateWindow) in % of the rate of the run's
    // first 5 minutes (of the whole run when shorter),
    // reduced as the curves are, and the rows PerformanceHeldPercent
    // takes, merged as they come (CompactWorkRows) so they stay few.  Both
    // empty when the rows count no work.
    std::vector<ComparePoint> WorkPercent;
    std::vector<WorkRow> WorkRows;
};

// A run's percent and power curves made from its Samples.csv rows as they
// are read, one row at a time: the power from the rows' slope column, or,
// when no row has one (a file of an earlier version), the batteries'
// reported rates.
//
// The work is the counter of the run's profile (WorkCounterOf); a profile
// the program does not know (or none) counts render frames.
class CompareSampler {
public:
    explicit CompareSampler(std::optional<LoadProfile> profile = std::nullopt);
    void Add(const EnergySample& sample);
    // Replaces the run's percent and power with the curves.
    void TakeInto(CompareRun* run) const;

private:
    ReducedCurve percent_, slope_, rate_;
    bool slopes_ = false;
    int counter_ = 0; // the WorkCounter of the profile
    ReducedCurve work_; // the work per ms at each row (WorkRateWindow)
    WorkRateWindow window_;
    std::vector<WorkRow> workRows_;
    size_t compactAt_ = 4096; // the rows' count at which they are merged next
    bool worked_ = false;     // a row counted some work
};

// A run from its checked result (`live`: the run lock is held for the
// folder); a version-1 result's percent from its own samples.
CompareRun CompareRunOf(const QString& folder, const RunResult& result, bool live);
// The same from a Result.json's text (ResultFromJson); ResultFromJson's
// failure for an empty or garbled text, a foreign file or a newer version.
Expected<CompareRun> CompareRunFromJson(const QString& folder, const QByteArray& json, bool live);
// The run's percent, power and work from its Samples.csv rows (replacing
// those of the result), through a CompareSampler of the run's profile.
void TakeSamples(CompareRun* run, const std::vector<EnergySample>& samples);
// The run of a folder: its Result.json (ReadResultFile), its Samples.csv
// when there (read row by row into a CompareSampler, never held whole), its
// run lock.  A failure (naming the file) when it is refused.
Expected<CompareRun> ReadCompareRun(const QString& folder);

// One row of the comparison: a label and one cell per run.  A number's cell
// after the first run's carries its difference against the first run.
// The rows: the run's number (as the charts' legends give it), folder,
// started, machine, each battery, the load, the conditions at the start
// (in the report's order), elapsed, state, runtime at full charge, average
// power, energy used, then each work rate that at least one run did, and
// "Performance held" (PerformanceHeldText of each run's work rows).
struct CompareRow {
    QString Label;
    QStringList Cells;
    bool Differs = false; // a conditions row whose values are not all the same
};

std::vector<CompareRow> CompareTable(const std::vector<CompareRun>& runs);
// The table as text: columns aligned, "*" before a row that differs.
QString CompareText(const std::vector<CompareRow>& rows);
// The name of a run in a chart's legend: "2026-12-20 19:05, LENOVO X1,
// heavy, 2 threads (FOLDER)", the folder's last part; "-" for what is
// unknown.
QString CompareRunName(const CompareRun& run);
// A chart of each run's series (`percent`: the percent, else the power),
// each run in its own colour with a legend of its number and its name
// (CompareRunName); each series
// reduced to the lowest and highest point of each pixel column, so the
// chart's size does not grow with the runs' length.
QString CompareChartSvg(const std::vector<CompareRun>& runs, bool percent);
// The same chart of each run's work rate in % of its first 5 minutes
// (CompareRun::WorkPercent), so runs of different profiles compare.
QString CompareWorkChartSvg(const std::vector<CompareRun>& runs);
// The whole Compare.html page; every text from a result escaped.
QByteArray ComparePage(const std::vector<CompareRun>& runs);

// Writes the page of `runs` at `path` (replaced atomically; anything
// there but a regular file is refused and left alone); a failure is the
// one line that says why it is not written.
Expected<void> WriteComparePage(const std::vector<CompareRun>& runs, const QString& path);

// The run before `folder` in `history` (newest first, as ReadRunHistory
// gives it); nullopt when `folder` is not there or is the oldest.
std::optional<QString> PreviousRun(const QStringList& history, const QString& folder);

// quorvel --compare: resolves each reference (ResolveRunReference), reads
// the runs, prints the table and writes the page at `output` (empty:
// Compare.html in the current folder; nothing but a regular file there is
// replaced).  Each refused run is one stderr line.  Returns 0, or 2 when a
// run was refused (the others are still compared when two remain), or 1
// when the page could not be written.
int CompareCommand(const QStringList& references, const QString& output);
