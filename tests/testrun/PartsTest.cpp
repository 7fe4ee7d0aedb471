// The run's plain parts: clock arithmetic, the run folder's choice,
// Result.json, the summary and the latest-run record.
#include "testrun/LastRun.h"
#include "testrun/ResultFile.h"
#include "testrun/RunClock.h"
#include "testrun/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void Touch(const QString& path, const QByteArray& data = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(data);
}

struct SuspendCase {
    uint32_t boot, mono;
    std::optional<uint32_t> want;
};

TEST(RunClock, SuspensionShowsOnlyBeyondTwoSeconds)
{
    const SuspendCase cases[] = {
        {16, 16, std::nullopt},          // an ordinary update
        {2000, 0, std::nullopt},         // exactly 2 s is not yet a suspend
        {2001, 0, 2001u},
        {3600000 + 40, 40, 3600000u},    // an hour asleep
        {10, 50, std::nullopt},          // monotonic ahead (rounding): nothing
    };
    for (const SuspendCase& c : cases)
        EXPECT_EQ(SuspendedMs(c.boot, c.mono), c.want) << c.boot << " " << c.mono;
}

TEST(RunClock, TickDeltaSurvivesOneWrap)
{
    EXPECT_EQ(TickDelta(0xFFFFFF00u, 0x00000100u), 0x200u);
    EXPECT_EQ(TickDelta(1000, 1500), 500u);
}

TEST(RunFolderChoice, AnEarlierStartsRunIsNeverReused)
{
    QTemporaryDir dir;
    const QString dated = dir.filePath("20-12-2026");
    // No folder yet, or a folder without a run: the date itself.
    EXPECT_EQ(ChooseRunFolder(dated), dated);
    ASSERT_TRUE(QDir().mkdir(dated));
    Touch(dated + "/Report.html");
    EXPECT_EQ(ChooseRunFolder(dated), dated) << "a report alone is no run";

    struct Case {
        const char* holder; // what marks the run
    };
    for (const Case c : {Case{"Log.txt"}, Case{"Result.json"}}) {
        QTemporaryDir d;
        const QString base = d.filePath("day");
        ASSERT_TRUE(QDir().mkdir(base));
        Touch(base + "/" + c.holder);
        EXPECT_EQ(ChooseRunFolder(base), base + " (2)") << c.holder;
        ASSERT_TRUE(QDir().mkdir(base + " (2)"));
        Touch(base + " (2)/Log.txt");
        EXPECT_EQ(ChooseRunFolder(base), base + " (3)") << c.holder;
    }

    // A dangling link named Log.txt still marks the folder as taken.
    QTemporaryDir d;
    const QString base = d.filePath("day");
    ASSERT_TRUE(QDir().mkdir(base));
    ASSERT_EQ(symlink("/nonexistent/quorvel", QFile::encodeName(base + "/Log.txt").constData()), 0);
    EXPECT_EQ(ChooseRunFolder(base), base + " (2)");
}

RunResult SampleResult()
{
    RunResult r;
    r.Started = QDateTime(QDate(2026, 12, 20), QTime(8, 0, 0, 125), Qt::OffsetFromUTC, 3600);
    r.Updated = r.Started.addSecs(75);
    r.ElapsedMs = 73123;
    r.EstimateMs = 5400000;
    BatteryResult b;
    b.Slot = 0;
    b.StartMWh = 49818;
    b.LastMWh = 48000;
    b.Percent = 91;
    b.Samples = {{10000, 95}, {20001, 94}};
    r.Batteries.push_back(b);
    BatteryResult b2;
    b2.Slot = 1;
    b2.Percent = 255;
    r.Batteries.push_back(b2);
    r.Cycles = 1;
    r.Memory = 2;
    r.Disk = 3;
    r.Render = 4294967295u;
    r.Os = QStringLiteral("Debian GNU/Linux 12 \"bookworm\"");
    r.Library = QStringLiteral("0.98b");
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    return r;
}

TEST(ResultJson, RoundTripKeepsEveryField)
{
    const RunResult r = SampleResult();
    const std::optional<RunResult> back = ResultFromJson(ResultToJson(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Started, r.Started);
    EXPECT_EQ(back->ElapsedMs, 73123u);
    EXPECT_EQ(back->EstimateMs, 5400000u);
    ASSERT_EQ(back->Batteries.size(), 2u);
    EXPECT_EQ(back->Batteries[0].StartMWh, 49818u);
    EXPECT_EQ(back->Batteries[0].LastMWh, 48000u);
    EXPECT_EQ(back->Batteries[0].Percent, 91);
    ASSERT_EQ(back->Batteries[0].Samples.size(), 2u);
    EXPECT_EQ(back->Batteries[0].Samples[1].ElapsedMs, 20001u);
    EXPECT_EQ(back->Batteries[0].Samples[1].Percent, 94);
    EXPECT_EQ(back->Batteries[1].Slot, 1);
    EXPECT_EQ(back->Batteries[1].Percent, 255) << "an unknown percent stays unknown";
    EXPECT_EQ(back->Render, 4294967295u);
    EXPECT_EQ(back->Os, r.Os);
    EXPECT_FALSE(back->Running);
    EXPECT_EQ(back->Reason, QStringLiteral("mains"));
}

TEST(ResultJson, RunningHasNullReasonAndUnknownEstimateIsNull)
{
    RunResult r = SampleResult();
    r.Running = true;
    r.Reason = QStringLiteral("mains"); // ignored while running
    r.EstimateMs.reset();
    const QByteArray json = ResultToJson(r);
    EXPECT_TRUE(json.contains("\"state\": \"running\""));
    EXPECT_TRUE(json.contains("\"reason\": null"));
    EXPECT_TRUE(json.contains("\"estimate_ms\": null"));
    const std::optional<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Running);
    EXPECT_FALSE(back->EstimateMs);
}

TEST(ResultJson, RefusesWhatIsNoResult)
{
    for (const char* text : {"", "[]", "{}", "{\"state\": \"running\"}", "{\"state\": \"paused\", \"elapsed_ms\": 1}",
                             "{\"state\": \"stopped\", \"elapsed_ms\": -5}", "not json"})
        EXPECT_FALSE(ResultFromJson(QByteArray(text))) << text;
}

TEST(ResultFile, ReadingNeverBlocksOnAFifoNorFollowsALink)
{
    QTemporaryDir dir;
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("Result.json")).constData(), 0600), 0);
    EXPECT_FALSE(ReadResultFile(dir.path()));

    QTemporaryDir other, linked;
    WriteResultFile(other.path(), SampleResult());
    ASSERT_TRUE(ReadResultFile(other.path()));
    ASSERT_EQ(symlink(QFile::encodeName(other.filePath("Result.json")).constData(),
                      QFile::encodeName(linked.filePath("Result.json")).constData()),
              0);
    EXPECT_FALSE(ReadResultFile(linked.path()));
}

TEST(Summary, SaysWhyTheRunEndedAndWhatItLeft)
{
    QTemporaryDir dir;
    Touch(dir.filePath("Log.txt"));
    Touch(dir.filePath("_Report.html"));
    RunResult r = SampleResult();
    const QString s = RunSummary(dir.path(), r);
    EXPECT_TRUE(s.startsWith("Test run ended: mains power came back\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("Elapsed:  0:01:13s.\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("Estimate: 1:30:00s.\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("[Bat #1] start 49818 mWh, end 48000 mWh (91%), 2 graph samples\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("Files:    Log.txt, _Report.html\n")) << qPrintable(s);
    EXPECT_TRUE(PowerLossNotice(r).isEmpty());

    r.Running = true;
    EXPECT_TRUE(RunSummary(dir.path(), r).startsWith("Test run ended: the machine lost power"));
    EXPECT_EQ(PowerLossNotice(r), "The last test run ended with the machine losing power after 0:01:13s.");
}

// The notice ends each sentence with one period, also after "57s.".
TEST(RunResultTexts, NoticeSentencesEndWithOnePeriod)
{
    RunResult r;
    r.Running = true;
    const struct {
        uint32_t elapsedMs;
        const char* folder;
        const char* text;
    } cases[] = {
        {57000, "/runs/2026-12-20", "The last test run ended with the machine losing power after 0:00:57s.\n\n"
                                    "Its results are in /runs/2026-12-20."},
        {3723000, "/runs/a.", "The last test run ended with the machine losing power after 1:02:03s.\n\n"
                              "Its results are in /runs/a."},
    };
    for (const auto& c : cases) {
        r.ElapsedMs = c.elapsedMs;
        EXPECT_EQ(PowerLossNoticeText(r, QString::fromUtf8(c.folder)), QString::fromUtf8(c.text));
    }
}

class LastRunRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = qgetenv("XDG_STATE_HOME");
        hadOld_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    }
    void TearDown() override
    {
        if (hadOld_)
            qputenv("XDG_STATE_HOME", old_);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    QTemporaryDir state_;
    QByteArray old_;
    bool hadOld_ = false;
};

TEST_F(LastRunRecord, RecordsTheFolderAndCommandReportsIt)
{
    EXPECT_EQ(LastRunRecordPath(), state_.path() + "/quorvel/last-run");
    EXPECT_FALSE(ReadLastRun());
    EXPECT_EQ(LastResultCommand(false), 1) << "no recorded run";

    QTemporaryDir run;
    RecordLastRun(run.path());
    ASSERT_TRUE(ReadLastRun());
    EXPECT_EQ(*ReadLastRun(), run.path());
    EXPECT_EQ(LastResultCommand(false), 1) << "a recorded folder without a result";
    WriteResultFile(run.path(), SampleResult());
    EXPECT_EQ(LastResultCommand(false), 0);
    EXPECT_EQ(LastResultCommand(true), 0);
}

} // namespace
