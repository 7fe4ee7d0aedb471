// quorvel --compare: runs read from results of each version, the table and
// its differences, the charts and the page's escaping, and the command's
// exit statuses through the program on fixture folders.
// Runs with TZ=CET-1 (CMakeLists.txt): started times show in local time.
#include "records/Compare.h"

#include "report/DurableFile.h"
#include "core/TimeText.h"
#include "records/ResultFile.h"
#include "records/SamplesFile.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include "platform/SignalQuit.h"

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace {

// A version-1 result: one battery with two percent samples.
QByteArray Version1(bool running, uint32_t elapsedMs)
{
    RunResult r;
    r.Started = IsoTimeFromText(QStringLiteral("2026-12-20T18:05:00.000Z"));
    r.Updated = r.Started.addMSecs(elapsedMs);
    r.ElapsedMs = elapsedMs;
    r.Running = running;
    r.Reason = running ? QString() : QStringLiteral("mains");
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.0");
    // Over the 60000 ms most tests pass in, 6000 frames are the 100.00 frames per second expected
    // in the table. The memory and disk counters stay unset and read 0.00.
    r.Render = 6000;
    r.Cycles = 120;
    r.Batteries.push_back({0, 50000, 40000, 80, {}});
    // What an earlier program wrote: version 1, its samples in the file,
    // none of version 2's objects.
    QJsonObject o = QJsonDocument::fromJson(ResultToJson(r)).object();
    o.insert(QStringLiteral("version"), 1);
    for (const char* key : {"energy", "conditions", "system"})
        o.remove(QLatin1String(key));
    // The JSON containers hand out copies, so the array and its first battery are taken out,
    // changed, and put back with replace and insert below. Without those two steps the samples
    // would be lost.
    QJsonArray batteries = o.value(QStringLiteral("batteries")).toArray();
    QJsonObject battery = batteries.at(0).toObject();
    battery.insert(QStringLiteral("samples"),
                   QJsonArray{QJsonObject{{"elapsed_ms", 0}, {"percent", 100}},
                              QJsonObject{{"elapsed_ms", 60000}, {"percent", 99}}});
    batteries.replace(0, battery);
    o.insert(QStringLiteral("batteries"), batteries);
    return QJsonDocument(o).toJson();
}

// A version-2 result with the given machine, profile, average power and
// one condition, as the program writes it.
QByteArray Version2(const char* model, const char* profile, double averageMw, const char* governor,
                    const char* state = "stopped")
{
    RunResult r;
    r.Started = IsoTimeFromText(QStringLiteral("2026-12-20T18:05:00.000Z"));
    r.Updated = r.Started.addMSecs(7200000);
    r.ElapsedMs = 7200000;
    // The state "running" with no lock held is how a died run looks in its file; such a run has no
    // reason for its end yet.
    r.Running = QByteArray(state) == "running";
    r.Reason = r.Running ? QString() : QStringLiteral("mains");
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.0");
    // The counters give round rates over the two hours: 240 memory steps in 120 minutes are 2.00 a
    // minute, 120 disk writes are 1.00 a minute, and 432000 frames in 7200 s are 60.00 a second.
    r.Cycles = 240;
    r.Memory = 240;
    r.Disk = 120;
    r.Render = 432000;
    LoadRequest request;
    request.Profile = ParseLoadProfile(profile);
    r.Load = ResultLoad{ResolveLoadSettings(request), 2, std::nullopt, std::nullopt};
    r.System = ResultSystem{QStringLiteral("LENOVO"), QString::fromUtf8(model), QStringLiteral("desk")};
    EnergyFigures e;
    e.Known = true;
    e.StartMWh = 50000;
    e.UsedMWh = 20000;
    // Cut to whole milliwatts; 10000 shows as 10.0 W in the table.
    e.AverageMW = uint32_t(averageMw);
    e.RuntimeAtFullMs = 36000000;
    BatteryEnergyFigures b;
    b.Slot = 0;
    b.HealthPercent = 95;
    b.Cycles = 10;
    b.FullMWh = 47500;
    b.DesignMWh = 50000;
    e.Batteries.push_back(b);
    r.Energy = e;
    // "governor" is not a key the report has a label for (that is "cpu_governor"), so its row is
    // found under the raw key, while "kernel" becomes "Kernel release".
    r.Conditions = ResultConditions{{{"governor", "", std::string(governor)}, {"kernel", "", std::string("6.12")}},
                                    std::nullopt};
    r.Batteries.push_back({0, 50000, 30000, 60, {}, QStringLiteral("5B10W")});
    return ResultToJson(r);
}

// Parses a result that the test expects to be good. A refusal is recorded as a failure and an
// empty run returned, so the test goes on without reading a missing value. `live` tells whether
// the run's lock counts as held.
CompareRun Read(const QString& folder, const QByteArray& json, bool live = false)
{
    const Expected<CompareRun> run = CompareRunFromJson(folder, json, live);
    EXPECT_TRUE(run) << run.error().Text.toStdString();
    return run.Optional().value_or(CompareRun{});
}

// Returns a reference into `rows`, so the table must outlive it. A missing label is a recorded
// failure, not a crash: the caller gets an empty static row, whose comparisons then fail too.
const CompareRow& Row(const std::vector<CompareRow>& rows, const char* label)
{
    for (const CompareRow& r : rows)
        if (r.Label == QLatin1String(label))
            return r;
    ADD_FAILURE() << "no row " << label;
    static const CompareRow none;
    return none;
}

// Builds a table of two runs for each case and checks one row of it. Figures in the second column
// carry the difference and its percentage against the first run: 12000 mW against 10000 mW reads
// "12.0 (+2.0, +20.0%)", and one minute against two hours is -1:59:00, or -99.2%.
TEST(CompareTable, ShowsEachRunAndItsDifferenceAgainstTheFirst)
{
    struct Case {
        const char* Name;
        std::vector<QByteArray> Results;
        const char* Label;
        QStringList Cells;
        // Marks a differing condition. Unequal figures, machines and states leave it false, as the
        // cases show.
        bool Differs;
    };
    const std::vector<Case> cases = {
        {"same machine, two profiles: the load", {Version2("X1", "heavy", 10000, "powersave"), Version2("X1", "light", 12000, "powersave")},
         "Load", {"heavy, 2 threads", "light, 2 threads"}, false},
        {"the average power with its difference", {Version2("X1", "heavy", 10000, "powersave"), Version2("X1", "light", 12000, "powersave")},
         "Average power (W)", {"10.0", "12.0 (+2.0, +20.0%)"}, false},
        {"a lower figure", {Version2("X1", "heavy", 10000, "powersave"), Version2("X1", "light", 7500, "powersave")},
         "Average power (W)", {"10.0", "7.5 (-2.5, -25.0%)"}, false},
        {"two machines", {Version2("X1", "heavy", 10000, "powersave"), Version2("T14", "heavy", 10000, "powersave")},
         "Machine", {"LENOVO X1", "LENOVO T14"}, false},
        {"a condition that differs is marked", {Version2("X1", "heavy", 10000, "powersave"), Version2("X1", "heavy", 10000, "performance")},
         "governor", {"powersave", "performance"}, true},
        {"a condition that is the same is not", {Version2("X1", "heavy", 10000, "powersave"), Version2("X1", "heavy", 10000, "performance")},
         "Kernel release", {"6.12", "6.12"}, false},
        {"frames per second from the render counter", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Frames per second (render loop)", {"60.00", "100.00 (+40.00, +66.7%)"}, false},
        {"the load thread's memory work", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Memory work per minute (load thread)", {"2.00", "0.00 (-2.00, -100.0%)"}, false},
        {"the load thread's disk writes", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Disk writes per minute (load thread)", {"1.00", "0.00 (-1.00, -100.0%)"}, false},
        {"a version-1 result has no energy", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Energy used (Wh)", {"20.00", "-"}, false},
        {"a dead run is not an unfinished one", {Version1(false, 60000), Version2("X1", "heavy", 10000, "a", "running")},
         "State", {"stopped (mains power came back)", "died"}, false},
        {"elapsed as times", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Elapsed", {"2:00:00s.", "0:01:00s. (-1:59:00s., -99.2%)"}, false},
        {"the battery", {Version2("X1", "heavy", 10000, "a"), Version1(false, 60000)},
         "Battery 1", {"5B10W, design 50.00 Wh, full 47.50 Wh, health 95.0 %", "-"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<CompareRun> runs;
        // The folder is just a text here, since the JSON is passed in directly; nothing is read
        // from disk. The "Folder" check below expects the same names.
        for (size_t i = 0; i < c.Results.size(); ++i)
            runs.push_back(Read(QStringLiteral("/runs/%1").arg(i), c.Results[i]));
        const std::vector<CompareRow> rows = CompareTable(runs);
        const CompareRow& row = Row(rows, c.Label);
        EXPECT_EQ(row.Cells, c.Cells);
        EXPECT_EQ(row.Differs, c.Differs);
        EXPECT_EQ(Row(rows, "Folder").Cells, (QStringList{"/runs/0", "/runs/1"}));
        EXPECT_EQ(Row(rows, "Run").Cells, (QStringList{"1", "2"}));
    }
}

// An unknown condition and one a run does not have both read "-" and do
// not differ; each backlight is a row of its own.
TEST(CompareTable, ConditionsAsTheReportShowsThem)
{
    // The results are parsed first and their conditions extended in memory, as Version2 takes no
    // argument for these.
    Expected<RunResult> a = ResultFromJson(Version2("X1", "heavy", 10000, "powersave"));
    Expected<RunResult> b = ResultFromJson(Version2("X1", "heavy", 10000, "powersave"));
    ASSERT_TRUE(a && b);
    // An empty variant is a condition that was asked for but not known. The second run has no such
    // entry at all, and both must read the same.
    a->Conditions->Start.push_back({"wifi", "", std::monostate()});
    a->Conditions->Start.push_back({"backlight_percent", "intel_backlight", int64_t(40)});
    a->Conditions->Start.push_back({"simulated_battery", "", true});
    b->Conditions->Start.push_back({"backlight_percent", "intel_backlight", int64_t(100)});
    b->Conditions->Start.push_back({"simulated_battery", "", true});
    const std::vector<CompareRow> rows = CompareTable({CompareRunOf("/a", *a, false), CompareRunOf("/b", *b, false)});
    EXPECT_EQ(Row(rows, "Wi-Fi").Cells, (QStringList{"-", "-"}));
    EXPECT_FALSE(Row(rows, "Wi-Fi").Differs);
    EXPECT_EQ(Row(rows, "Backlight intel_backlight").Cells, (QStringList{"40 %", "100 %"}));
    EXPECT_TRUE(Row(rows, "Backlight intel_backlight").Differs);
    EXPECT_EQ(Row(rows, "Simulated battery").Cells, (QStringList{"yes", "yes"}));
    // Catches a key shown without a label, such as "backlight_percent". "governor" passes, having
    // no underscore, and so does "Backlight intel_backlight", which starts with a capital.
    for (const CompareRow& row : rows) {
        EXPECT_FALSE(row.Label.contains(QRegularExpression(QStringLiteral("^[a-z]+_"))))
            << "a raw key: " << row.Label.toStdString();
    }
}

// A run of `profile` for ten minutes with the work its counters did.
CompareRun WorkRun(const char* folder, const char* profile, uint32_t threads, uint32_t cycles, uint32_t frames,
                   uint32_t memory, uint32_t disk, std::optional<ResultLoadWork> work)
{
    // Starts from a complete version-2 result and overwrites what the rates are made of. At 600000
    // ms, per-second rates divide by 600 and per-minute rates by 10.
    Expected<RunResult> r = ResultFromJson(Version2("X1", profile, 10000, "powersave"));
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(r);
    r->ElapsedMs = 600000;
    r->Load->Threads = threads;
    r->Cycles = cycles;
    r->Render = frames;
    r->Memory = memory;
    r->Disk = disk;
    r->LoadWork = work;
    return CompareRunOf(QString::fromLatin1(folder), *r, false);
}

// Each profile's own counters are compared as rates; the clock thread's
// idle-priority loop count is not (it rises when the machine idles); a
// rate that no run did has no row.
TEST(CompareTable, ComparesTheWorkOfEachProfilesOwnCounters)
{
    const CompareRun light = WorkRun("/light", "light", 1, 2895840, 600, 0, 0, ResultLoadWork{0, 0, 0, 0, 0});
    // Chosen for round rates over ten minutes: 36000 frames are 60 a second, 6000 memory steps 600
    // a minute, 1200000 passes 2000 a second. 62914560000 bytes are 60000 MiB, so 100 MiB a
    // second; 31457280 bytes are 30 MiB, so 3 a minute; 10485760 bytes are 10 MiB, so 1 a minute.
    const CompareRun max = WorkRun("/max", "max", 16, 49310, 36000, 6000, 3000,
                                   ResultLoadWork{1200000, 62914560000, 31457280, 10485760, 31457280});
    const std::vector<CompareRow> rows = CompareTable({light, max});
    EXPECT_EQ(Row(rows, "Load").Cells, (QStringList{"light, 1 thread", "max, 16 threads"}));
    EXPECT_EQ(Row(rows, "Frames per second (render loop)").Cells, (QStringList{"1.00", "60.00 (+59.00, +5900.0%)"}));
    // With 0.00 in the first run there is nothing to divide by, so the difference stands without a
    // percentage.
    EXPECT_EQ(Row(rows, "Memory work per minute (load thread)").Cells, (QStringList{"0.00", "600.00 (+600.00)"}));
    EXPECT_EQ(Row(rows, "Disk writes per minute (load thread)").Cells, (QStringList{"0.00", "300.00 (+300.00)"}));
    EXPECT_EQ(Row(rows, "MiB synced to disk per minute (load thread)").Cells, (QStringList{"0.00", "3.00 (+3.00)"}));
    EXPECT_EQ(Row(rows, "MiB read from disk per minute (load thread)").Cells, (QStringList{"0.00", "1.00 (+1.00)"}));
    EXPECT_EQ(Row(rows, "Vector passes per second (companion threads)").Cells,
              (QStringList{"0.00", "2000.00 (+2000.00)"}));
    EXPECT_EQ(Row(rows, "MiB of memory swept per second (companion threads)").Cells,
              (QStringList{"0.00", "100.00 (+100.00)"}));
    // The light run's cycle count must show up neither raw, as 2895840, nor as a rate: over ten
    // minutes it would be 289584 a minute.
    const QString text = CompareText(rows);
    EXPECT_FALSE(text.contains(QStringLiteral("Work per minute"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("2895840"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("289584"))) << text.toStdString();

    // Two light runs: no load thread, no companions, no rows of theirs; a
    // file without the companions' counters reads "-".
    const CompareRun older = WorkRun("/older", "light", 1, 100, 600, 0, 0, std::nullopt);
    const std::vector<CompareRow> lights = CompareTable({light, older});
    for (const CompareRow& row : lights) {
        EXPECT_FALSE(row.Label.contains(QStringLiteral("load thread")) || row.Label.contains(QStringLiteral("companion")))
            << row.Label.toStdString();
    }
    EXPECT_EQ(Row(lights, "Frames per second (render loop)").Cells, (QStringList{"1.00", "1.00 (+0.00, +0.0%)"}));
    const std::vector<CompareRow> mixed = CompareTable({older, max});
    // The first run has no figure to compare with, so the second shows its value alone, without a
    // difference.
    EXPECT_EQ(Row(mixed, "Vector passes per second (companion threads)").Cells, (QStringList{"-", "2000.00"}));
}

// The conditions in the order the report lists them (Result.json holds
// them in the order of their keys' letters), each under the report's
// label; a key the program does not know comes after them.
TEST(CompareTable, ConditionsInTheReportsOrderUnderItsLabels)
{
    Expected<RunResult> a = ResultFromJson(Version2("X1", "heavy", 10000, "powersave"));
    Expected<RunResult> b = ResultFromJson(Version2("X1", "heavy", 10000, "powersave"));
    ASSERT_TRUE(a && b);
    // The two lists hold different keys in a jumbled order, so the expected order can't come from
    // either of them. A key that one run lacks still gets a row, with "-" for that run.
    a->Conditions->Start = {{"a_later_key", "", std::string("x")},
                            {"screen_refresh_hz", "", 59.95},
                            {"cpu_governor", "", std::string("powersave")},
                            {"kernel", "", std::string("6.12")}};
    b->Conditions->Start = {{"wifi", "", std::string("soft-blocked")},
                            {"cpu_governor", "", std::string("performance")},
                            {"backlight_percent", "intel_backlight", int64_t(40)},
                            {"kernel", "", std::string("6.12")}};
    const std::vector<CompareRow> rows = CompareTable({CompareRunOf("/a", *a, false), CompareRunOf("/b", *b, false)});
    QStringList labels;
    for (const CompareRow& row : rows)
        labels << row.Label;
    // The rows before the conditions don't matter here: six labels are compared from "Kernel
    // release" on. The assertion stops the test when that label is missing, as a position of -1
    // would make the slice meaningless.
    const qsizetype kernel = labels.indexOf(QStringLiteral("Kernel release"));
    ASSERT_GE(kernel, 0) << labels.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(labels.mid(kernel, 6), (QStringList{"Kernel release", "CPU governor", "Backlight intel_backlight",
                                                  "Screen refresh rate", "Wi-Fi", "a_later_key"}));
    EXPECT_EQ(Row(rows, "CPU governor").Cells, (QStringList{"powersave", "performance"}));
    EXPECT_TRUE(Row(rows, "CPU governor").Differs);
    EXPECT_EQ(Row(rows, "Screen refresh rate").Cells, (QStringList{"59.95 Hz", "-"}));
    // The value in the file is "soft-blocked"; the table shows the report's wording for it.
    EXPECT_EQ(Row(rows, "Wi-Fi").Cells, (QStringList{"-", "off (blocked by software)"}));
}

TEST(CompareTable, TextMarksTheRowsThatDiffer)
{
    const std::vector<CompareRun> runs = {Read("/a", Version2("X1", "heavy", 10000, "powersave")),
                                          Read("/b", Version2("X1", "heavy", 10000, "performance"))};
    const QString text = CompareText(CompareTable(runs));
    // A row that differs starts with "* ". The multiline option lets ^ and $ match at each line of
    // the text, so the pattern pins a whole row but not the width of the padding.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^\\* governor +powersave +performance$"),
                                                 QRegularExpression::MultilineOption)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^Kernel release "), QRegularExpression::MultilineOption)));
    // The result says 18:05 UTC; in the zone the test runs in, one hour ahead, that is 19:05.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^Started +2026-12-20 19:05 "),
                                                 QRegularExpression::MultilineOption)));
}

TEST(CompareRuns, AreReadFromEachVersionAndOthersRefused)
{
    // The last argument says that the lock is held, which keeps the state "running". The table
    // test reads the same state without a lock and gets "died".
    const CompareRun v1 = Read("/a", Version1(true, 60000), true);
    EXPECT_EQ(v1.Version, 1);
    EXPECT_EQ(v1.Entry.State, "running"); // its lock is held
    ASSERT_EQ(v1.Percent.size(), 2u);
    EXPECT_EQ(v1.Percent[1].ElapsedMs, 60000u);
    EXPECT_EQ(v1.Percent[1].Value, 99.0);
    // The samples inside a version-1 file hold a percentage but no rate, so there is no power
    // curve to draw.
    EXPECT_TRUE(v1.PowerW.empty());

    const CompareRun v2 = Read("/b", Version2("X1", "heavy", 10000, "a"));
    EXPECT_EQ(v2.Version, 2);
    EXPECT_EQ(v2.Entry.Reason, "mains");
    EXPECT_EQ(v2.UsedMWh, 20000.0);

    // Each input with a part of the message it must give. Cut-off JSON and a valid array both fail
    // as not being an object; an object without a version is taken for another program's; a later
    // version, an unknown state and a field of the wrong type are each named.
    const std::vector<std::pair<QByteArray, const char*>> refused = {
        {"", "not a JSON object"},
        {"{\"version\": 1", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {"{\"name\": \"someone else's file\"}", "not a Quorvel result"},
        {"{\"version\": 3, \"state\": \"stopped\"}", "version 3 is newer"},
        {"{\"version\": 2, \"state\": \"paused\"}", "state"},
        {"{\"version\": 2, \"state\": \"stopped\", \"elapsed_ms\": \"long\"}", "elapsed_ms"},
    };
    for (const auto& [json, why] : refused) {
        const Expected<CompareRun> refused = CompareRunFromJson("/c", json, false);
        EXPECT_FALSE(refused) << json.toStdString();
        EXPECT_TRUE(refused.error().Text.contains(QLatin1String(why))) << refused.error().Text.toStdString();
    }
}

TEST(CompareRuns, TakePercentAndPowerFromSamples)
{
    // The file brings two percent points of its own. TakeSamples replaces them: three are expected
    // afterwards, not five.
    CompareRun run = Read("/a", Version1(false, 60000));
    std::vector<EnergySample> samples(3);
    for (int i = 0; i < 3; ++i) {
        samples[size_t(i)].ElapsedMs = uint32_t(i) * 1000;
        // Discharge is a negative rate and is drawn as positive power. In the first row 8000 and
        // 2000 mW add up to 10.0 W, and 90 % and 70 % give their plain mean of 80; weighted by the
        // 40000 and 20000 beside them it would be 83.3.
        samples[size_t(i)].Battery[0] = {true, uint8_t(90 - i), 40000, -8000 - 1000 * i, {}, {}, {}, {}, {}, {}};
        samples[size_t(i)].Battery[1] = {true, uint8_t(70 - i), 20000, -2000, {}, {}, {}, {}, {}, {}};
    }
    samples[1].Battery[0].RateMW = 0; // unknown: the other battery's rate alone
    samples[2].Battery[1] = {};       // removed
    TakeSamples(&run, samples);
    ASSERT_EQ(run.Percent.size(), 3u);
    EXPECT_EQ(run.Percent[0].Value, 80.0);
    // With the second battery gone, the last row rests on the first alone: 88 % and 10000 mW.
    EXPECT_EQ(run.Percent[2].Value, 88.0);
    ASSERT_EQ(run.PowerW.size(), 3u);
    EXPECT_EQ(run.PowerW[0].Value, 10.0);
    EXPECT_EQ(run.PowerW[1].Value, 2.0);
    EXPECT_EQ(run.PowerW[2].Value, 10.0);
}

TEST(CompareRuns, TakeThePowerFromTheSlopeColumnWhereTheRunWroteIt)
{
    // A firmware whose power_now is a current: the rate says 1 W, the
    // slope 12 W; the row before the slope is known draws nothing.
    CompareRun run = Read("/a", Version1(false, 60000));
    std::vector<EnergySample> samples(3);
    for (int i = 0; i < 3; ++i) {
        samples[size_t(i)].ElapsedMs = uint32_t(i + 1) * 10000;
        BatterySample& b = samples[size_t(i)].Battery[0];
        b.Present = true;
        b.Percent = uint8_t(90 - i);
        b.RateMW = -1000;
        // The first row is left without a slope, for the battery as well as for the whole sample.
        if (i > 0)
            b.SlopeMW = samples[size_t(i)].SlopeMW = 12000;
    }
    TakeSamples(&run, samples);
    // Two points from three rows: once a run has slopes, a row without one is left out and not
    // filled in from the rate, which would have drawn 1 W at 10000 ms.
    ASSERT_EQ(run.PowerW.size(), 2u);
    EXPECT_EQ(run.PowerW[0].ElapsedMs, 20000u);
    EXPECT_EQ(run.PowerW[0].Value, 12.0);
    EXPECT_EQ(run.PowerW[1].Value, 12.0);
}

TEST(ComparePage, DrawsEachRunAndEscapesEveryText)
{
    // Holds a tag, an ampersand, quotes and backslashes. It goes in as the machine's model and as
    // a condition's value, and the folder below has markup of its own, so several ways into the
    // page are tried.
    const char* hostile = "<script>alert(\\\"x\\\")</script>&";
    CompareRun a = Read("/runs/<b>&\"a", Version2(hostile, "heavy", 10000, hostile));
    CompareRun b = Read("/runs/b", Version1(false, 60000));
    TakeSamples(&a, {EnergySample{1000, {{true, 90, 1, -9000, {}, {}, {}, {}, {}, {}}, {}}, 0, 0, {}, {}, {}, {}, {}, {}},
                     EnergySample{2000, {{true, 89, 1, -9500, {}, {}, {}, {}, {}, {}}, {}}, 0, 0, {}, {}, {}, {}, {}, {}}});
    const std::vector<CompareRun> runs = {a, b};

    // The second argument picks the chart: true draws the percentage, false the power.
    const QString percent = CompareChartSvg(runs, true);
    EXPECT_EQ(percent.count(QStringLiteral("<polyline")), 2);
    // Either escaped form of the double quote is accepted.
    EXPECT_TRUE(percent.contains(QStringLiteral("(&lt;b&gt;&amp;&quot;a)")) ||
                percent.contains(QStringLiteral("(&lt;b&gt;&amp;&#34;a)")))
        << percent.toStdString();
    EXPECT_TRUE(percent.contains(QStringLiteral("1: 2026-12-20 19:05, LENOVO &lt;script&gt;"))) << percent.toStdString();
    const QString power = CompareChartSvg(runs, false);
    // The run without power still gets its legend entry, marked "no samples", but no line.
    EXPECT_EQ(power.count(QStringLiteral("<polyline")), 1); // version 1: no power
    EXPECT_TRUE(power.contains(QStringLiteral("2: 2026-12-20 19:05, -, - (b), no samples"))) << power.toStdString();
    EXPECT_TRUE(power.contains(QStringLiteral(">10 W<"))) << power.toStdString(); // the scale reaches 9.5 W

    const QString page = QString::fromUtf8(ComparePage(runs));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_FALSE(page.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("class=\"differs\"")));
    EXPECT_EQ(page.count(QStringLiteral("<svg")), 3); // percent, power, work
}

namespace {

// A run of `profile` with `minutes` of rows a second apart: `frames` and
// `vectors` a row, each falling to 90 % of it after the first half.
CompareRun WorkedRun(const char* folder, const char* machine, const char* profile, int minutes, uint32_t frames,
                     std::optional<uint32_t> vectors)
{
    CompareRun run;
    run.Entry.Folder = QString::fromUtf8(folder);
    run.Entry.Machine = QString::fromUtf8(machine);
    run.Entry.Profile = QString::fromUtf8(profile);
    std::vector<EnergySample> samples;
    // A row a second, so 20 minutes are 1200 rows and the fall starts at row 601. In each test
    // that uses this the first five minutes, 300 rows, are at the full rate.
    const int rows = minutes * 60;
    for (int i = 1; i <= rows; ++i) {
        EnergySample s;
        s.ElapsedMs = uint32_t(i) * 1000;
        const bool late = i > rows / 2;
        // Whole-number division: 60 frames fall to 54, which is 90 %, but 5 fall to 4, which is 80
        // %. The max run below has 5 frames and 2000 passes and is still expected to hold 90 %, so
        // its measure must come from the passes.
        s.Frames = late ? frames * 9 / 10 : frames;
        if (vectors)
            s.VectorPasses = late ? *vectors * 9 / 10 : *vectors;
        samples.push_back(s);
    }
    // Fills the curves and work rows the way a samples file does; a run built here has no result
    // file behind it.
    TakeSamples(&run, samples);
    return run;
}

} // namespace

TEST(ComparePerformance, EachRunsWorkAgainstItsFirstFiveMinutes)
{
    const char* hostile = "<script>alert(1)</script>&";
    const std::vector<CompareRun> runs = {
        WorkedRun("/runs/heavy", hostile, "heavy", 20, 60, std::nullopt),
        WorkedRun("/runs/max", "X1", "max", 30, 5, 2000),
        // A max run of a file without the companions' counts: no measure.
        WorkedRun("/runs/older-max", "X1", "max", 20, 60, std::nullopt),
        WorkedRun("/runs/short", "X1", "light", 10, 10, std::nullopt),
    };
    // The short run does fall to 90 %, but ten minutes are too few for a verdict. Its curve is
    // drawn all the same, as the loop below checks.
    EXPECT_EQ(Row(CompareTable(runs), "Performance held").Cells,
              (QStringList{"90 % of its first 5 minutes", "90 % of its first 5 minutes",
                           "not known (the samples count no work)", "not known (the run is shorter than 15 minutes)"}));
    // The work in % of the first 5 minutes: 100, then 90.
    for (size_t n : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(runs[n].WorkPercent.empty());
        EXPECT_NEAR(runs[n].WorkPercent.front().Value, 100.0, 0.01);
        EXPECT_NEAR(runs[n].WorkPercent.back().Value, 90.0, 0.01);
    }
    EXPECT_TRUE(runs[2].WorkPercent.empty());

    const QString svg = CompareWorkChartSvg(runs);
    // Four runs but three lines: the older max run has no measured work and appears in the legend
    // alone.
    EXPECT_EQ(svg.count(QStringLiteral("<polyline")), 3);
    EXPECT_TRUE(svg.contains(QStringLiteral("(older-max), no work counted"))) << svg.toStdString();
    EXPECT_TRUE(svg.contains(QStringLiteral(">100 %<"))) << svg.toStdString();
    EXPECT_FALSE(svg.contains(QStringLiteral("<script")));
    EXPECT_TRUE(svg.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;&amp;")));
    const QString page = QString::fromUtf8(ComparePage(runs));
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_TRUE(page.contains(QStringLiteral("Work rate over elapsed time (100 % = its first 5 minutes)")));
}

TEST(ComparePerformance, TenHourRunKeepsFewRowsAndPoints)
{
    // 600 minutes are 36000 rows, far more than the bound on the kept rows, so they have to be
    // merged on the way.
    const CompareRun run = WorkedRun("/runs/long", "X1", "heavy", 600, 60, std::nullopt);
    EXPECT_LE(run.WorkRows.size(), 4096u);
    EXPECT_LE(run.WorkPercent.size(), 2 * kCompareCurveBuckets);
    // The merging must not shift the result: it is the same 90 % as for the short runs.
    EXPECT_EQ(PerformanceHeldPercent(run.WorkRows), std::optional<int>(90));
    const QString svg = CompareWorkChartSvg({run, run});
    EXPECT_LT(svg.size(), 60000);
}

TEST(CompareCurve, KeepsEachBucketsLowestAndHighestPointWithinItsBound)
{
    // A slow fall with a short dip and a short peak: whatever the number of
    // points, the curve holds at most 2 x its buckets, in order of time, and
    // the dip and the peak stay.
    struct Case {
        // 10 points fit into 16 buckets without merging, while the other cases force it. The last
        // one runs to nearly 4000000000 ms, just within the range of a 32-bit time.
        uint32_t Points, StepMs;
        size_t Buckets;
    } const cases[] = {{10, 1000, 16}, {5000, 1000, 16}, {1000000, 1000, 2048}, {2000000, 2000, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Points);
        // The curve learns its number of buckets but not how many points will come, so it has to
        // make room while they are added.
        ReducedCurve curve(c.Buckets);
        const uint32_t dip = c.Points / 3, peak = 2 * c.Points / 3;
        for (uint32_t i = 0; i < c.Points; ++i) {
            // Computed in floating point, so the fall is smooth from 100 towards 50; the dip at 1
            // and the peak at 120 lie outside it and must win their buckets.
            double v = 100.0 - 50.0 * i / c.Points;
            if (i == dip)
                v = 1.0;
            if (i == peak)
                v = 120.0;
            curve.Add(i * c.StepMs, v);
        }
        const std::vector<ComparePoint> points = curve.Points();
        EXPECT_LE(points.size(), 2 * c.Buckets);
        // With no more points than buckets, nothing may be dropped.
        if (c.Points <= c.Buckets) {
            EXPECT_EQ(points.size(), size_t(c.Points));
        }
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                                   [](const ComparePoint& a, const ComparePoint& b) { return a.ElapsedMs < b.ElapsedMs; }));
        // Exact comparison is meant here: the curve must keep points as they were added, not
        // averages of them.
        const auto has = [&](uint32_t ms, double v) {
            return std::any_of(points.begin(), points.end(),
                               [&](const ComparePoint& p) { return p.ElapsedMs == ms && p.Value == v; });
        };
        EXPECT_TRUE(has(dip * c.StepMs, 1.0));
        EXPECT_TRUE(has(peak * c.StepMs, 120.0));
        EXPECT_TRUE(has(0, 100.0)); // the first point is its bucket's highest
        EXPECT_EQ(points.back().ElapsedMs, (c.Points - 1) * c.StepMs); // the last, its bucket's lowest
    }
}

TEST(CompareRuns, ALongRunKeepsABoundedCurveAndPage)
{
    // A run of 200000 rows (a Samples.csv of about 20 MB) is read row by
    // row into curves of at most 2 x kCompareCurveBuckets points; the page
    // of eight of them stays small.
    QTemporaryDir dir = MakeTestDir();
    const QString folder = dir.path() + QStringLiteral("/long");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The inner scope closes the file, which writes out Qt's buffer, before ReadCompareRun
        // opens it. The samples file below is handled the same way.
        QFile f(folder + QStringLiteral("/Result.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Version2("X1", "heavy", 10000, "powersave"));
    }
    // At 10 s a row the run reaches 1999990000 ms, which still fits the 32-bit time.
    constexpr uint32_t kRows = 200000;
    {
        QFile f(folder + QLatin1Char('/') + SamplesFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        std::string text = SamplesHeader();
        for (uint32_t i = 0; i < kRows; ++i) {
            EnergySample s;
            s.ElapsedMs = i * 10000;
            s.Battery[0].Present = true;
            s.Battery[0].Percent = uint8_t(100 - uint64_t(i) * 100 / kRows);
            // One row in the middle draws 99 W among rows of 7.0 to 7.1 W. An average over a
            // bucket would hide it; the lowest and highest point of each bucket keep it.
            s.SlopeMW = i == kRows / 2 ? 99000 : 7000 + i % 100;
            text += SampleRow(s);
        }
        f.write(text.data(), qint64(text.size()));
    }
    const Expected<CompareRun> run = ReadCompareRun(folder);
    ASSERT_TRUE(run) << qPrintable(run.error().Text);
    EXPECT_LE(run->Percent.size(), 2 * kCompareCurveBuckets);
    EXPECT_LE(run->PowerW.size(), 2 * kCompareCurveBuckets);
    // A lower bound as well, so that a curve merged down to a handful of points doesn't pass.
    EXPECT_GT(run->PowerW.size(), kCompareCurveBuckets / 2);
    const auto highest = std::max_element(run->PowerW.begin(), run->PowerW.end(),
                                          [](const ComparePoint& a, const ComparePoint& b) { return a.Value < b.Value; });
    EXPECT_EQ(highest->Value, 99.0); // the one peak is kept
    EXPECT_EQ(highest->ElapsedMs, kRows / 2 * 10000);
    const std::vector<CompareRun> runs(8, *run);
    const QByteArray page = ComparePage(runs);
    // The limit is 1 MiB for all eight runs together.
    EXPECT_LT(page.size(), 1 << 20) << page.size();
    EXPECT_TRUE(page.contains(">100 W<")) << "the power axis reaches the peak";
}

// The list is newest first, so the run before is the next entry, and the last entry has none. A
// slash at the end of the asked folder makes no difference.
TEST(ComparePreviousRun, IsTheRunBeforeInTheHistory)
{
    const QStringList history = {"/runs/c", "/runs/b", "/runs/a"}; // newest first
    EXPECT_EQ(PreviousRun(history, "/runs/c"), std::optional<QString>("/runs/b"));
    EXPECT_EQ(PreviousRun(history, "/runs/b/"), std::optional<QString>("/runs/a"));
    EXPECT_EQ(PreviousRun(history, "/runs/a"), std::nullopt); // the oldest
    EXPECT_EQ(PreviousRun(history, "/runs/x"), std::nullopt); // not in the history
    EXPECT_EQ(PreviousRun({}, "/runs/c"), std::nullopt);
}

// The program's --compare on fixture folders, with a history of its own.
class CompareCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        Folder("v1", Version1(false, 60000));
        Folder("v2", Version2("X1", "heavy", 10000, "powersave"));
        // Valid JSON, but without a version, so it is refused as not being a result.
        Folder("foreign", "{\"name\": \"another program's file\"}");
        QDir().mkpath(Path("state/quorvel"));
        QFile history(Path("state/quorvel/runs"));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        // The history file has one folder a line with the newest at the end, so @1 is the last
        // line and @2 the one above it.
        history.write((Path("v1") + "\n" + Path("v2") + "\n").toUtf8()); // @1 is v2
    }

    QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }

    // An assertion that fails in here leaves just this function; SetUp goes on with the next
    // folder.
    void Folder(const QString& name, const QByteArray& result)
    {
        QDir().mkpath(Path(name));
        QFile f(Path(name) + QStringLiteral("/Result.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(result);
    }

    struct Outcome {
        // -1 stands for a program that crashed or was killed; a normal exit gives 0 to 255.
        int Status = -1;
        QString Out, Err;
    };

    // Runs the real program with --compare and collects its exit status and both outputs. The
    // state folder points to the fixture's history instead of the user's, and the offscreen
    // platform needs no display.
    Outcome Run(const QStringList& args)
    {
        QProcess p;
        // Lets the tests pass names such as "v1" and "rest.html" and keeps the pages inside the
        // temporary folder.
        p.setWorkingDirectory(dir_.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), Path("state"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QV_QUORVEL_PROGRAM), QStringList{"--compare"} + args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir dir_ = MakeTestDir();
};

TEST_F(CompareCommandTest, ComparesHistoryReferencesAndFolders)
{
    const Outcome o = Run({"@2", "@1"});
    EXPECT_EQ(o.Status, 0) << o.Err.toStdString();
    EXPECT_TRUE(o.Err.isEmpty()) << o.Err.toStdString();
    // The columns follow the arguments: @2 is the older v1 and comes first. The paths are escaped,
    // since they are plain text and not patterns.
    const QRegularExpression folders(QStringLiteral("^Folder +") + QRegularExpression::escape(Path("v1")) +
                                         QStringLiteral(" +") + QRegularExpression::escape(Path("v2")) + QLatin1Char('$'),
                                     QRegularExpression::MultilineOption);
    EXPECT_TRUE(o.Out.contains(folders)) << o.Out.toStdString();
    // Without --output the page goes to Compare.html in the working directory.
    const QByteArray page = ReadAll(Path("Compare.html"));
    EXPECT_TRUE(page.contains("<svg"));

    // A run may be named by its Result.json as well as by its folder.
    const Outcome json = Run({Path("v2/Result.json"), Path("v1"), "--output", Path("out.html")});
    EXPECT_EQ(json.Status, 0) << json.Err.toStdString();
    EXPECT_TRUE(QFile::exists(Path("out.html")));
}

TEST_F(CompareCommandTest, RefusesEachBadRunAndComparesTheRest)
{
    // Two good runs among two bad ones: the page is still written from the good ones, but the
    // status is 2, and the error output has one line for each refused run in the order of the
    // arguments.
    const Outcome o = Run({"v1", "foreign", "v2", "@9", "--output", "rest.html"});
    EXPECT_EQ(o.Status, 2);
    const QStringList lines = o.Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << o.Err.toStdString();
    EXPECT_TRUE(lines[0].contains(Path("foreign/Result.json"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("@9"))) << lines[1].toStdString();
    EXPECT_TRUE(QFile::exists(Path("rest.html")));

    // One run is left after the refusal, too few to compare, so no page may appear.
    const Outcome one = Run({"v1", "foreign", "--output", "none.html"});
    EXPECT_EQ(one.Status, 2);
    EXPECT_FALSE(QFile::exists(Path("none.html")));

    const Outcome single = Run({"v1"});
    EXPECT_EQ(single.Status, 2); // the command line needs two
}

// Turns the file size signal into a SIGTERM to the process itself. It does nothing more, as a
// handler that interrupts a write may call just a few system functions.
extern "C" void TerminateOnFileSizeSignal(int)
{
    ::kill(::getpid(), SIGTERM);
}

TEST_F(CompareCommandTest, ASignalDuringThePagesWriteLeavesNoTemporaryFile)
{
    // A child process compares the runs as --compare does; the page's write
    // passes a file size limit, whose signal sends SIGTERM at that moment:
    // the temporary file beside the page is being written then.
    const QString out = Path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // A process of its own, because it is meant to die from the signal, and because the file size
    // limit must not reach the tests that follow.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        EndCommandOnSignal();
        // The handler is in place before the limit is set: by default the file size signal would
        // end the child itself, and the SIGTERM under test would not be sent.
        struct sigaction sa {};
        sa.sa_handler = TerminateOnFileSizeSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGXFSZ, &sa, nullptr);
        // Writing past 1024 bytes of a file raises the signal. The page is larger than that, so
        // the signal falls in the middle of its write.
        const struct rlimit limit = {1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Expected not to return. If it does, the exit below ends the child without running the
        // test program's exit handlers, and the parent sees a normal exit and fails.
        CompareCommand({Path("v1"), Path("v2")}, out + QStringLiteral("/Compare.html"));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must end by SIGTERM itself and not by an exit status, so that whoever started it
    // can tell it was terminated.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    // Hidden and system entries are listed too, as a temporary file may have a dot name. The list
    // must be empty, so a partly written Compare.html would fail here as well.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList())
        << "the signal left a file behind";
}

TEST_F(CompareCommandTest, LeavesWhatIsNoRegularFileAtTheOutput)
{
    // Opening a FIFO for writing normally blocks until a reader comes, so a program that opened it
    // without looking would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(Path("v1/Result.json"), Path("link.html")));
    for (const char* name : {"fifo", "link.html", "v2"}) {
        SCOPED_TRACE(name);
        // The link points to a run's own result, so its content is kept for comparison: writing
        // through the link would destroy it. For the FIFO and the folder there is no content, and
        // the empty value skips that check.
        const QByteArray before = name == QByteArray("link.html") ? ReadAll(Path("v1/Result.json")) : QByteArray();
        const Outcome o = Run({"v1", "v2", "--output", QString::fromLatin1(name)});
        EXPECT_NE(o.Status, 0);
        EXPECT_TRUE(o.Err.contains(QStringLiteral("not a regular file"))) << o.Err.toStdString();
        if (!before.isEmpty()) {
            EXPECT_EQ(ReadAll(Path("v1/Result.json")), before);
        }
    }
}

} // namespace
