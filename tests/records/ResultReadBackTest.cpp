// Every result the program writes is read back by each command that shows
// it: results of extreme batteries written with WriteResultFile, then read
// as --last-result (the summary and the file), --runs (the entry and its
// table) and --compare (the run and its table) read them.
// Runs with TZ=CET-1 (CMakeLists.txt).
#include "records/Compare.h"
#include "records/LastRun.h"
#include "records/ResultFile.h"
#include "records/RunListing.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Builds run results with awkward figures, writes each to a folder of its own and passes that
// folder to the readers, so a figure the writer and a reader treat differently shows up as a
// failed comparison. A table test drives the whole chain for the builders' results; further tests
// cover the video and lab fields, a health that is not finite, and the choice between two report
// files. The folder must exist before the result is written, and a run must be recorded as the
// last one before LastResultCommand, which is given no folder. The tests share a fixture with a
// temporary directory and a redirected XDG_STATE_HOME.
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// The common ground of the results below: an ended run of ten minutes, so ElapsedMs (600000)
// agrees with Updated minus Started (600 s). Builders override only what their case is about; the
// start time stays, and the table test looks for it in each case.
RunResult Base()
{
    RunResult r;
    // A fixed offset of 3600 s makes the summary's time end in +01:00, and the 483 ms show whether
    // the fraction survives. Under the test's time zone the local time is 14:27 as well, which the
    // --runs table is searched for.
    r.Started = QDateTime(QDate(2027, 1, 2), QTime(14, 27, 8, 483), QTimeZone(3600));
    r.Updated = r.Started.addSecs(600);
    r.ElapsedMs = 600000;
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.04");
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    return r;
}

// Fills in the energies and derives the health from them, unrounded: 45000 of 50000 mWh gives 90.
// The design energy must not be 0 here; the test for that case sets the health itself. Slots count
// from 0, while the texts shown count from 1 (slot 0 is "Bat #1").
BatteryEnergyFigures Pack(int slot, uint32_t startMWh, uint32_t lastMWh, uint32_t fullMWh, uint32_t designMWh)
{
    BatteryEnergyFigures b;
    b.Slot = slot;
    b.StartMWh = startMWh;
    b.LastMWh = lastMWh;
    b.FullMWh = fullMWh;
    b.DesignMWh = designMWh;
    b.HealthPercent = 100.0 * double(fullMWh) / double(designMWh);
    return b;
}

// A pack whose design figure is wrong: 5000 %.
RunResult Health5000()
{
    // Only the battery gets figures; the run-wide ones stay at their defaults, which is why the
    // runtime at full charge is expected as "-".
    RunResult r = Base();
    r.Batteries.push_back({0, 50000, 49000, 98, {}, QStringLiteral("Cell")});
    EnergyFigures e;
    // 100 * 50000 / 1000 = 5000 %, which must come through without being capped at 100.
    BatteryEnergyFigures b = Pack(0, 50000, 49000, 50000, 1000);
    b.Cycles = 3;
    e.Batteries = {b};
    r.Energy = e;
    return r;
}

// energy_now above energy_full: the start and last energy above the full
// capacity, kept as read, and the library's life percent above 100.
RunResult AboveFull()
{
    // The figures agree with each other: 60000 - 58000 = 2000 mWh in ten minutes is 12000 mW. At
    // that rate the full 50000 mWh last 4 h 10 min (15000000 ms), and the 60000 mWh at the start
    // last 5 h (18000000 ms).
    RunResult r = Base();
    r.Batteries.push_back({0, 60000, 58000, 120, {}, QStringLiteral("Cell")});
    EnergyFigures e;
    e.Known = true;
    e.StartMWh = 60000;
    e.UsedMWh = 2000;
    e.AverageMW = 12000;
    e.RuntimeAtFullMs = 15000000;
    e.EstimateEnergyMs = 18000000;
    BatteryEnergyFigures b = Pack(0, 60000, 58000, 50000, 50000);
    b.UsedMWh = 2000;
    b.AverageMW = 12000;
    e.Batteries = {b};
    r.Energy = e;
    return r;
}

// Two batteries: one empty (0 mWh), the other full (100 %).
RunResult OneEmptyOneFull()
{
    // An energy of 0 is a known figure and has to come back as 0, not as unknown. The two healths,
    // 90 and 100, share one cell in --runs: "90.0/100.0".
    RunResult r = Base();
    r.Reason = QStringLiteral("empty");
    r.Batteries.push_back({0, 0, 0, 0, {}, QStringLiteral("Left")});
    r.Batteries.push_back({1, 50000, 50000, 100, {}, QStringLiteral("Right")});
    EnergyFigures e;
    e.StartMWh = 50000;
    e.Batteries = {Pack(0, 0, 0, 45000, 50000), Pack(1, 50000, 50000, 50000, 50000)};
    r.Energy = e;
    return r;
}

// Nothing known: every figure null, a run that died.
RunResult AllUnknown()
{
    RunResult r = Base();
    // Still marked as running and without a reason, the result has no recorded end; --runs is
    // expected to call it "died".
    r.Running = true;
    r.Reason.clear();
    // In these two energies the largest 32-bit value means unknown: the summary is expected to say
    // "start unknown, end unknown".
    r.Batteries.push_back({0, kMax32, kMax32, QV_UNKNOWN_PERCENT, {}, QString()});
    r.Energy = EnergyFigures{};
    // One battery with no figure set, rather than an empty list, so the readers have a battery
    // whose health and capacities they must show as "-".
    r.Energy->Batteries = {BatteryEnergyFigures{}};
    r.System = ResultSystem{};
    return r;
}

// Every counter and figure at the largest value its type holds.
RunResult Largest()
{
    // 4294967295 ms are 4294967 whole seconds, or 1193:02:47; the rest of 295 ms is dropped in the
    // text.
    RunResult r = Base();
    r.ElapsedMs = kMax32;
    r.EstimateMs = kMax32;
    r.Cycles = r.Memory = r.Disk = r.Render = kMax32;
    LoadRequest max;
    r.Load = ResultLoad{ResolveLoadSettings(max), kMax32, std::nullopt, std::nullopt};
    r.LoadWork = ResultLoadWork{kMax64, kMax64, kMax64, kMax64, kMax64};
    // One below the maximum, since the maximum itself means unknown here. It also shows in the
    // rounding: 4294967294 mWh prints as 4294967.29 Wh, while 4294967295 mWh prints as 4294967.30
    // Wh.
    r.Batteries.push_back({0, kMax32 - 1, kMax32 - 1, 254, {}, QStringLiteral("Cell")});
    EnergyFigures e;
    e.Known = true;
    e.StartMWh = e.UsedMWh = e.AverageMW = e.SlopeMW = kMax32;
    // The run takes the lowest signed value and its battery the highest, so both ends of the
    // signed range are written and read.
    e.ReportedMW = std::numeric_limits<int32_t>::min();
    // These 64-bit times must read back unchanged, yet the tables and the summary are expected to
    // show them as 1193:02:47, the same text as the largest 32-bit time.
    e.RuntimeAtFullMs = e.EstimateEnergyMs = kMax64;
    // A design of 1 mWh gives the largest health: 100 * 4294967295 / 1 = 429496729500 %. The
    // design itself then prints as 0.00 Wh.
    BatteryEnergyFigures b = Pack(0, kMax32, kMax32, kMax32, 1);
    b.UsedMWh = b.AverageMW = b.SlopeMW = b.Cycles = kMax32;
    b.ReportedMW = std::numeric_limits<int32_t>::max();
    e.Batteries = {b};
    r.Energy = e;
    // The largest 64-bit integer has no exact double, so a reader that took it through one would
    // change it; 1e300 in turn fits no integer type.
    r.Conditions = ResultConditions{{{"screen_width_px", "", std::numeric_limits<int64_t>::max()},
                                     {"screen_height_px", "", std::numeric_limits<int64_t>::min()},
                                     {"screen_refresh_hz", "", 1e300}},
                                    std::nullopt};
    return r;
}

// One result with the texts expected of each command. Summary is searched for as a part of the
// output, Runtime as a part of the --runs table but as a whole cell in --compare; State, Health
// and Battery must match in full.
struct Case {
    // Also names the run's folder, so the readers meet paths with spaces, commas and a percent
    // sign.
    const char* Name;
    RunResult Result;
    const char* Summary;  // in the --last-result summary
    const char* State;    // --runs' state
    const char* Health;   // --runs' health cell
    const char* Battery;  // in --compare's "Battery 1" row
    const char* Runtime;  // the runtime at full charge in both tables
};

// The figures of each kind read back as they were written.
void ExpectSameFigures(const RunResult& back, const RunResult& written)
{
    // An ASSERT in this helper ends only the helper: the test records the failure and goes on with
    // the other commands.
    EXPECT_EQ(back.ElapsedMs, written.ElapsedMs);
    EXPECT_EQ(back.EstimateMs, written.EstimateMs);
    EXPECT_EQ(back.Render, written.Render);
    EXPECT_EQ(back.Started, written.Started);
    // Two QDateTimes are equal when they mean the same instant, so 13:27 UTC would pass the line
    // above; the offset needs a check of its own.
    EXPECT_EQ(back.Started.offsetFromUtc(), written.Started.offsetFromUtc());
    // The loop indexes both lists by the same i, so the sizes have to agree first.
    ASSERT_EQ(back.Batteries.size(), written.Batteries.size());
    for (size_t i = 0; i < back.Batteries.size(); ++i) {
        EXPECT_EQ(back.Batteries[i].StartMWh, written.Batteries[i].StartMWh) << i;
        EXPECT_EQ(back.Batteries[i].LastMWh, written.Batteries[i].LastMWh) << i;
        EXPECT_EQ(back.Batteries[i].Percent, written.Batteries[i].Percent) << i;
    }
    // Whether the part is there must agree before either side is dereferenced; the same goes for
    // Energy below.
    ASSERT_EQ(bool(back.LoadWork), bool(written.LoadWork));
    if (back.LoadWork) {
        EXPECT_EQ(back.LoadWork->VectorPasses, written.LoadWork->VectorPasses);
        EXPECT_EQ(back.LoadWork->DiskBytesSynced, written.LoadWork->DiskBytesSynced);
        EXPECT_EQ(back.LoadWork->DiskBytesRead, written.LoadWork->DiskBytesRead);
        EXPECT_EQ(back.LoadWork->DiskBytesWritten, written.LoadWork->DiskBytesWritten);
    }
    ASSERT_EQ(bool(back.Energy), bool(written.Energy));
    if (back.Energy) {
        EXPECT_EQ(back.Energy->Batteries, written.Energy->Batteries);
        EXPECT_EQ(back.Energy->UsedMWh, written.Energy->UsedMWh);
        EXPECT_EQ(back.Energy->ReportedMW, written.Energy->ReportedMW);
        EXPECT_EQ(back.Energy->RuntimeAtFullMs, written.Energy->RuntimeAtFullMs);
        EXPECT_EQ(back.Energy->EstimateEnergyMs, written.Energy->EstimateEnergyMs);
    }
    // The fields read back are joined as "key=value;" and each written one is searched for in that
    // text. The order of the fields therefore does not matter, and further fields may be present.
    if (written.Conditions) {
        ASSERT_TRUE(back.Conditions);
        std::string text;
        for (const ConditionField& f : back.Conditions->Start)
            text += f.Key + "=" + ConditionValueText(f.Value) + ";";
        for (const ConditionField& f : written.Conditions->Start)
            EXPECT_NE(text.find(f.Key + "=" + ConditionValueText(f.Value) + ";"), std::string::npos) << text;
    }
}

// GoogleTest makes a new fixture for each test, so no test sees another's folders or last run.
class ResultReadBack : public ::testing::Test {
protected:
    // Sends state kept under XDG_STATE_HOME to the test's own directory instead of the user's. It
    // must be set before a run is recorded.
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state"))); }

    // Declared before dir_, so it is constructed first and destroyed last, after the temporary
    // directory is gone.
    RestoresProcessState restore_{"XDG_STATE_HOME", "HOME"};
    QTemporaryDir dir_ = MakeTestDir();
};

TEST_F(ResultReadBack, EveryCommandReadsWhatTheWriterWrites)
{
    const Case cases[] = {
        {"health 5000 %", Health5000(), "  Health:   [Bat #1] 5000.0 %, 3 cycles\n", "stopped (mains)", "5000.0",
         "Cell, design 1.00 Wh, full 50.00 Wh, health 5000.0 %", "-"},
        {"energy above full", AboveFull(),
         "[Bat #1] start 60.00 Wh, end 58.00 Wh (120%)\n"
         "  Energy:   12.0 W average, 2.00 Wh used, runtime at full charge 4:10:00s.\n",
         "stopped (mains)", "100.0", "Cell, design 50.00 Wh, full 50.00 Wh, health 100.0 %", "4:10:00s."},
        {"one battery empty, the other full", OneEmptyOneFull(),
         "Test run ended: the simulated battery ran empty\n", "stopped (empty)", "90.0/100.0",
         "Left, design 50.00 Wh, full 45.00 Wh, health 90.0 %", "-"},
        {"every figure unknown", AllUnknown(),
         "[Bat #1] start unknown, end unknown\n  Energy:   not yet known\n", "died", "-",
         "-, design -, full -, health -", "-"},
        {"the largest values", Largest(),
         "  Elapsed:  1193:02:47s.\n  Estimate: 1193:02:47s. (as if the run began at 100 %); from the energy used: "
         "1193:02:47s.\n  Load:     max, 4294967295 threads\n"
         "  [Bat #1] start 4294967.29 Wh, end 4294967.29 Wh (254%)\n"
         "  Energy:   4294967.3 W average, 4294967.30 Wh used, runtime at full charge 1193:02:47s.\n"
         "  Health:   [Bat #1] 429496729500.0 %, 4294967295 cycles\n",
         "stopped (mains)", "429496729500.0", "Cell, design 0.00 Wh, full 4294967.30 Wh, health 429496729500.0 %",
         "1193:02:47s."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString folder = dir_.path() + QLatin1Char('/') + QString::fromLatin1(c.Name);
        ASSERT_TRUE(QDir().mkpath(folder));
        // Writes the case once; what follows reads this one file and writes no result again.
        WriteResultFile(folder, c.Result);

        // --last-result: the checked result, the summary and the file as it is.
        const Expected<RunResult> back = ReadResultFile(folder);
        // Stops the whole test, as the lines below dereference the result.
        ASSERT_TRUE(back) << qPrintable(back.error().Text);
        ExpectSameFigures(*back, c.Result);
        // LastResultCommand takes no folder and finds the run through this record. Each pass
        // records its own folder, so the command shows the current case and not the one before.
        ASSERT_TRUE(RecordLastRun(folder));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are captured, since the command must succeed without a word on stderr. Each
        // capture has to be fetched before the same stream is captured again.
        EXPECT_EQ(LastResultCommand(false), 0);
        const std::string summary = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_NE(summary.find(c.Summary), std::string::npos) << summary;
        EXPECT_NE(summary.find("  Started:  2027-01-02T14:27:08.483+01:00\n"), std::string::npos) << summary;
        ::testing::internal::CaptureStdout();
        // With true the command prints the stored file itself, so the output is compared byte for
        // byte.
        EXPECT_EQ(LastResultCommand(true), 0);
        EXPECT_EQ(QByteArray::fromStdString(::testing::internal::GetCapturedStdout()),
                  ReadAll(ResultFilePath(folder)));

        // --runs
        const RunListEntry entry = ReadListEntry(folder);
        EXPECT_EQ(RunStateText(entry), QLatin1String(c.State));
        EXPECT_EQ(RunHealthText(entry.HealthPercent), QLatin1String(c.Health));
        const QString table = RunTable({entry});
        EXPECT_TRUE(table.contains(QStringLiteral("\n2027-01-02 14:27  "))) << qPrintable(table);
        // The two spaces on each side make the runtime a cell of its own; a bare "-" would already
        // be found in the date 2027-01-02.
        EXPECT_TRUE(table.contains(QStringLiteral("  %1  ").arg(QLatin1String(c.Runtime)))) << qPrintable(table);

        // --compare
        const Expected<CompareRun> run = ReadCompareRun(folder);
        ASSERT_TRUE(run) << qPrintable(run.error().Text);
        // The run is compared with itself, as that is enough to fill a table; the first column is
        // the one checked.
        const std::vector<CompareRow> rows = CompareTable({*run, *run});
        // Counts the two rows looked for. Without it a missing or renamed row would skip its check
        // and the test would still pass.
        int found = 0;
        for (const CompareRow& row : rows) {
            if (row.Label == QLatin1String("Battery 1")) {
                ++found;
                EXPECT_EQ(row.Cells.value(0), QLatin1String(c.Battery));
            }
            if (row.Label == QLatin1String("Runtime at full charge")) {
                ++found;
                EXPECT_EQ(row.Cells.value(0), QLatin1String(c.Runtime));
            }
        }
        EXPECT_EQ(found, 2);
    }
}

// The video profile's and a lab's fields: what the writer writes, every
// reader takes back and shows (a hostile clip name printed safely).
TEST_F(ResultReadBack, TheVideoAndTheLabsFieldsReadBackAndShow)
{
    RunResult r = Base();
    r.Reason = QStringLiteral("stop-at");
    LoadRequest video;
    video.Profile = LoadProfile::Video;
    // The line break stands in the path and in the clip name below; both are expected back with a
    // "?" in its place.
    video.VideoFile = "/clips/a\nb.mkv";
    video.Decoder = VideoDecoder::Software;
    r.Load = ResultLoad{ResolveLoadSettings(video), 0, VideoRecord{"a\nb.mkv", "H.264 (High Profile)", 1920, 1080,
                                                                   29.97, 8000000, "avdec_h264", false, "appsink", false}, std::nullopt};
    r.VideoWork = ResultVideoWork{17982, 3, 9};
    // The escape byte begins a terminal sequence that clears the screen. Only that byte is
    // replaced: "gone?[2J" is harmless text.
    r.Failure = QStringLiteral("video playback stopped: gone\x1b[2J");
    RunRules rules;
    rules.StopAtPercent = 20;
    // 90 minutes, shown as "1:30" in the rule line. Both rules are set, so the summary has to join
    // them with "or".
    rules.StopAfterMs = 90u * 60000u;
    r.Rules = rules;
    // 7 * 3600000 = 25200000 ms, the number looked for in the JSON list and shown as 7:00:00s. The
    // second figure is left out and must show as unknown at full charge.
    r.Extrapolated = RuntimeExtrapolation{uint64_t(7) * 3600000, std::nullopt};
    // One item of each state: false is written as "warn" and true as "ok". The end of this test
    // relies on the "warn".
    r.Checklist = std::vector<ChecklistItem>{{"charge", "82 % of full", false}, {"radios", "Wi-Fi on, Bluetooth off", true}};
    const QString folder = dir_.path() + QStringLiteral("/lab");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteResultFile(folder, r);
    const Expected<RunResult> back = ReadResultFile(folder);
    ASSERT_TRUE(back) << qPrintable(back.error().Text);
    ASSERT_TRUE(back->Load && back->Load->Video);
    // The expected record is the written one with only the clip name changed, so the comparison
    // also holds the other fields to their written values.
    VideoRecord printable = *r.Load->Video;
    printable.Clip = "a?b.mkv";
    EXPECT_EQ(*back->Load->Video, printable);
    EXPECT_EQ(back->Load->Settings.Decoder, VideoDecoder::Software);
    EXPECT_EQ(back->Load->Settings.VideoFile, "/clips/a?b.mkv");
    EXPECT_EQ(back->VideoWork, r.VideoWork);
    EXPECT_EQ(back->Failure, QStringLiteral("video playback stopped: gone?[2J"));
    EXPECT_EQ(back->Rules, r.Rules);
    EXPECT_EQ(back->Extrapolated, r.Extrapolated);
    ASSERT_TRUE(back->Checklist);
    ASSERT_EQ(back->Checklist->size(), 2u);
    EXPECT_EQ((*back->Checklist)[0].Name, "charge");
    EXPECT_FALSE((*back->Checklist)[0].Ok);
    EXPECT_TRUE((*back->Checklist)[1].Ok);

    // Made from the result read back, not from r, so a field lost on the way would be missing here
    // too.
    const QString summary = RunSummary(folder, *back);
    for (const char* part : {"Test run ended: the charge reached the --stop-at percent\n",
                             "  Rule:     stops at 20 % or after 1:30\n",
                             "  Extrapolated: 7:00:00s. to empty from the start, unknown at full charge "
                             "(extrapolated from the energy used over the run)\n",
                             "  Load:     video: a?b.mkv (H.264 (High Profile), 1920 x 1080, 29.97 fps, 8.0 Mbit/s), "
                             "decoder avdec_h264 (software), sink appsink, audio muted\n",
                             "  Video:    frames shown 17982, dropped 3, loops 9\n"})
        EXPECT_TRUE(summary.contains(QLatin1String(part))) << part << "\n" << qPrintable(summary);
    // --runs and --compare say the runtime is extrapolated.
    const RunListEntry entry = ReadListEntry(folder);
    EXPECT_TRUE(RunTable({entry}).contains(QStringLiteral("(extrapolated)"))) << qPrintable(RunTable({entry}));
    EXPECT_TRUE(RunListJson({entry}).contains("\"from_start_ms\": 25200000"));
    const Expected<CompareRun> run = ReadCompareRun(folder);
    ASSERT_TRUE(run);
    bool extrapolatedRow = false;
    for (const CompareRow& row : CompareTable({*run, *run}))
        extrapolatedRow |= row.Label == QLatin1String("Runtime from the start, extrapolated") &&
                           row.Cells.value(0) == QLatin1String("7:00:00s.");
    EXPECT_TRUE(extrapolatedRow);

    // A checklist state that is neither ok nor warn is no result of ours.
    QByteArray json = ResultToJson(r);
    // Changes the one "warn" item. The text must match the writer's spacing exactly; otherwise
    // nothing is replaced and the valid JSON is accepted, which fails the check below.
    json.replace("\"state\": \"warn\"", "\"state\": \"maybe\"");
    EXPECT_FALSE(ResultFromJson(json));
}

// A design capacity of 0 gives a health that is not finite: the file holds
// null, and every command shows it unknown.
TEST_F(ResultReadBack, AHealthThatIsNotFiniteIsUnknown)
{
    RunResult r = Health5000();
    r.Energy->Batteries[0].DesignMWh = 0;
    // Set by hand, because changing the design energy does not recompute the health: it would
    // still be 5000.
    r.Energy->Batteries[0].HealthPercent = std::numeric_limits<double>::infinity();
    const QString folder = dir_.path() + QStringLiteral("/design0");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteResultFile(folder, r);
    const Expected<RunResult> back = ReadResultFile(folder);
    ASSERT_TRUE(back) << qPrintable(back.error().Text);
    ASSERT_EQ(back->Energy->Batteries.size(), 1u);
    EXPECT_FALSE(back->Energy->Batteries[0].HealthPercent);
    // The design of 0 itself stays a known figure; only the health derived from it becomes
    // unknown.
    EXPECT_EQ(back->Energy->Batteries[0].DesignMWh, 0u);
    EXPECT_EQ(RunSummary(folder, *back).count(QStringLiteral("Health:   [Bat #1] unknown, 3 cycles\n")), 1);
    EXPECT_EQ(RunHealthText(ReadListEntry(folder).HealthPercent), "-");
    const Expected<CompareRun> run = ReadCompareRun(folder);
    ASSERT_TRUE(run) << qPrintable(run.error().Text);
    ASSERT_EQ(run->Batteries.size(), 1u);
    EXPECT_FALSE(run->Batteries[0].HealthPercent);
}

// Report.html and _Report.html are saved in turn: the summary (and so
// --last-result) names the newer one, whichever name it has.
TEST_F(ResultReadBack, TheSummaryNamesTheNewerReport)
{
    const QString folder = dir_.path() + QStringLiteral("/two-reports");
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteResultFile(folder, Base());
    const QString plain = QDir(folder).absoluteFilePath(QStringLiteral("Report.html"));
    const QString alternate = QDir(folder).absoluteFilePath(QStringLiteral("_Report.html"));
    // Writes a small report and sets its modification time, as files saved in quick succession
    // could carry the same one. The flush comes first: data written after the time was set would
    // move it to now.
    const auto save = [](const QString& path, const QDateTime& when) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    // Ten minutes back, so the later saves at 30 and 60 s still lie in the past.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-600);

    save(alternate, t0);
    EXPECT_EQ(NewestReport(folder), alternate);
    QString s = RunSummary(folder, Base());
    // With a single report the line ends at the path; the note about the newer of two appears only
    // once both exist.
    EXPECT_TRUE(s.endsWith(QStringLiteral("  Report:   ") + alternate + QStringLiteral("\n"))) << qPrintable(s);

    save(plain, t0.addSecs(30)); // the next save: the plain name is newer
    EXPECT_EQ(NewestReport(folder), plain);
    s = RunSummary(folder, Base());
    EXPECT_TRUE(s.endsWith(QStringLiteral("  Report:   ") + plain + QStringLiteral(" (the newer of the two)\n")))
        << qPrintable(s);

    // Saving over the first file turns the choice round again, which shows that the time decides
    // and not the name or which file was there first.
    save(alternate, t0.addSecs(60)); // and the one after it: the underscore name
    EXPECT_EQ(NewestReport(folder), alternate);
    s = RunSummary(folder, Base());
    EXPECT_TRUE(s.endsWith(QStringLiteral("  Report:   ") + alternate + QStringLiteral(" (the newer of the two)\n")))
        << qPrintable(s);
    // The older report must not be listed beside the newer one.
    EXPECT_EQ(s.count(QStringLiteral("Report:")), 1);
}

} // namespace
