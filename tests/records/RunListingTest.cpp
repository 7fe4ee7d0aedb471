// quorvel --runs: the entries read from results of several shapes, the
// table and the JSON array, and the command over a history.
// Runs with TZ=CET-1 (CMakeLists.txt): started times show in local time.
#include "records/RunListing.h"

#include "core/TimeText.h"
#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Result texts are made by filling a RunResult, passing it through ResultToJson, the program's own
// writer, and then editing the text where a case needs another shape. ListEntryFromResult turns
// each text into an entry, with a flag saying whether the run's lock is held, and the entries go
// on to RunTable and RunListJson. ThreeEntries feeds both of these, so the two outputs are checked
// against the same data. The fixture at the end goes the whole way: result files in folders, a
// history in a state folder of the test's own, a held lock, and the captured output of
// RunsCommand.
RunResult ResultOf(bool running, const char* reason, const char* started, uint32_t elapsedMs)
{
    RunResult r;
    r.Started = IsoTimeFromText(QString::fromLatin1(started));
    // Derived, so that the two times and the elapsed time agree: a start at 18:05:00 with 3723000
    // ms gives 19:07:03.
    r.Updated = r.Started.addMSecs(elapsedMs);
    r.ElapsedMs = elapsedMs;
    r.Running = running;
    r.Reason = QString::fromLatin1(reason);
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.0");
    // ResultText edits batteries[0], so at least one battery has to be here.
    r.Batteries.push_back({0, 50000, 40000, 80, {}});
    return r;
}

// A version-1 result's text (with its samples, without "energy",
// "conditions" and "system") with `extra` fields added (or replacing).
QByteArray ResultText(bool running, const char* reason, const char* started, uint32_t elapsedMs,
                      const QJsonObject& extra = {})
{
    // Starting from the writer's own output keeps the fields not edited below just as a run's
    // result has them.
    QJsonObject o = QJsonDocument::fromJson(ResultToJson(ResultOf(running, reason, started, elapsedMs))).object();
    o.insert("version", 1);
    for (const char* v2 : {"energy", "conditions", "system"})
        o.remove(v2);
    // Qt's JSON arrays and objects are values, so these are copies. The changed battery has to go
    // back into the array, and the array into the object, or the sample would be lost.
    QJsonArray batteries = o.value("batteries").toArray();
    QJsonObject b = batteries[0].toObject();
    b.insert("samples", QJsonArray{QJsonObject{{"elapsed_ms", 10000}, {"percent", 99}}});
    batteries[0] = b;
    o.insert("batteries", batteries);
    // Applied last, so that an extra wins over what was set or removed above: {"version": 99}
    // replaces the 1, and an "energy" object comes back whole. Only top-level fields are replaced;
    // nothing is merged inside them.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson();
}

// A version-2 result as a run writes it: machine, load and energy (the
// second battery's health unknown).
QByteArray FullText(const char* started, uint32_t elapsedMs)
{
    RunResult r = ResultOf(false, "mains", started, elapsedMs);
    // These three values, the load profile and the energy figures are what fill the columns that
    // stay dashes for a plainer result.
    r.System = ResultSystem{QStringLiteral("LENOVO"), QStringLiteral("ThinkPad X1"), QStringLiteral("desk")};
    LoadRequest heavy;
    heavy.Profile = LoadProfile::Heavy;
    r.Load = ResultLoad{ResolveLoadSettings(heavy), 2, std::nullopt, std::nullopt};
    EnergyFigures e;
    e.Known = true;
    // 7420 mW is shown as 7.4 W in the table and kept as 7420 in the JSON.
    e.AverageMW = 7420;
    e.UsedMWh = 7670;
    // 36000000 ms are 10 hours, shown as 10:00:00s.
    e.RuntimeAtFullMs = 36000000;
    // b1 gets a slot but no health, which must come out as "-" after the slash in the table and as
    // a null in the JSON array.
    BatteryEnergyFigures b0, b1;
    b0.Slot = 0;
    b0.HealthPercent = 95;
    b1.Slot = 1;
    e.Batteries = {b0, b1};
    r.Energy = e;
    return ResultToJson(r);
}

// A version-2 result of a machine known by its host name only.
QByteArray HostOnlyText(bool running, const char* started, uint32_t elapsedMs)
{
    // The reason is empty and neither load nor energy is set, so all of these must be listed as
    // unknown.
    RunResult r = ResultOf(running, "", started, elapsedMs);
    r.System = ResultSystem{std::nullopt, std::nullopt, QStringLiteral("build-host")};
    return ResultToJson(r);
}

// Text that does not parse gives an empty object, and ResultText then adds nothing.
QJsonObject Json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}


TEST(RunListEntries, ComeFromResultsOfEachShape)
{
    const RunListEntry full =
        ListEntryFromResult("/r/full", FullText("2026-12-20T18:05:00.000Z", 3723000), false);
    EXPECT_EQ(full.State, "stopped");
    EXPECT_EQ(full.Reason, "mains");
    EXPECT_EQ(full.Machine, "LENOVO ThinkPad X1");
    EXPECT_EQ(full.Profile, "heavy");
    EXPECT_EQ(full.ElapsedMs, 3723000u);
    EXPECT_EQ(full.RuntimeAtFullMs, 36000000.0);
    EXPECT_EQ(full.AverageMw, 7420.0);
    ASSERT_EQ(full.HealthPercent.size(), 2u);
    EXPECT_EQ(full.HealthPercent[0], 95.0);
    // The unknown second battery keeps its place in the list instead of being dropped, so a
    // position still tells which battery is meant.
    EXPECT_FALSE(full.HealthPercent[1]);

    // A version-1 result: no machine, load or energy.  "running" on disk is
    // a live run only while its lock is held.
    const QByteArray plain = ResultText(true, "", "2026-12-20T09:00:00.000+01:00", 5000);
    // The same bytes are read twice, here and for "/r/live" below; only the lock flag differs, and
    // it alone decides between "died" and "running".
    const RunListEntry dead = ListEntryFromResult("/r/dead", plain, false);
    EXPECT_EQ(dead.State, "died");
    EXPECT_TRUE(dead.Reason.isEmpty());
    EXPECT_TRUE(dead.Machine.isEmpty() && dead.Profile.isEmpty());
    EXPECT_FALSE(dead.RuntimeAtFullMs || dead.AverageMw);
    EXPECT_TRUE(dead.HealthPercent.empty());
    EXPECT_EQ(ListEntryFromResult("/r/live", plain, true).State, "running");

    // A version-1 file holds no machine, load or energy: fields of those
    // names in it are not read.
    const RunListEntry old = ListEntryFromResult(
        "/r/old", ResultText(false, "shift-f3", "2026-12-20T09:00:00.000Z", 1, Json(R"({
          "system": {"maker": "LENOVO", "model": "X1", "host": "desk"},
          "energy": {"runtime_at_full_ms": 1, "total": {"average_mw": 7}, "batteries": [{"health_percent": 90}]}
        })")), false);
    // The extra fields do not make the file unreadable: its state and reason are still read.
    EXPECT_EQ(old.State, "stopped");
    EXPECT_EQ(old.Reason, "shift-f3");
    EXPECT_TRUE(old.Machine.isEmpty() && old.Profile.isEmpty());
    EXPECT_FALSE(old.RuntimeAtFullMs || old.AverageMw);
    EXPECT_TRUE(old.HealthPercent.empty());

    // The host name when the maker and model are blank or unknown; a
    // control character the machine gave is written and shown as "?".
    RunResult odd = ResultOf(false, "empty", "2026-12-20T09:00:00.000Z", 1);
    // The maker is a single space and the model is unset, so neither can name the machine and the
    // host name is used.
    odd.System = ResultSystem{QStringLiteral(" "), std::nullopt, QStringLiteral("lab\x1b[2Jpc")};
    const RunListEntry oddEntry = ListEntryFromResult("/r/odd", ResultToJson(odd), false);
    EXPECT_EQ(oddEntry.Machine, "lab?[2Jpc");
    EXPECT_EQ(RunStateText(oddEntry), "stopped (empty)") << "the simulated battery ran empty";

    // Not a result: unreadable, the folder kept.
    for (const QByteArray& bad : {QByteArray(), QByteArray("{\"version\": 1, \"state\": \"st"),
                                  QByteArray("{\"name\": \"someone's settings\"}"), QByteArray("[1, 2]"),
                                  ResultText(false, "mains", "2026-12-20T09:00:00.000Z", 1, Json(R"({"version": 99})")),
                                  // a version-2 file's energy is checked
                                  FullText("2026-12-20T09:00:00.000Z", 1).replace("\"average_mw\": 7420", "\"average_mw\": \"7\""),
                                  FullText("2026-12-20T09:00:00.000Z", 1).replace("\"maker\": \"LENOVO\"", "\"maker\": 7")}) {
        // One value of the wrong type makes the whole entry unreadable, not just that field
        // unknown. The last two texts rely on replace() finding the writer's exact spacing; if
        // that changed, the text would stay a good result and the check of the state would fail.
        const RunListEntry e = ListEntryFromResult("/r/bad", bad, false);
        EXPECT_EQ(e.State, "unreadable") << bad.constData();
        EXPECT_EQ(e.Folder, "/r/bad");
        // Nothing half-read is kept, so the table shows dashes and the JSON nulls for these.
        EXPECT_FALSE(e.Started.isValid() || e.ElapsedMs);
    }
}

// One full entry, one with only a host name, and one that cannot be read. The second says it is
// running but is passed without a held lock, so it is listed as died.
std::vector<RunListEntry> ThreeEntries()
{
    return {
        ListEntryFromResult("/runs/2026-12-20 (2)",
                            FullText("2026-12-20T18:05:00.000Z", 3723000), false),
        ListEntryFromResult("/runs/2026-12-20",
                            HostOnlyText(true, "2026-12-20T09:00:00.000+01:00", 5000),
                            false),
        ListEntryFromResult("/runs/bad\nname", QByteArray("garbled"), false),
    };
}

// Numbers and their headers align to the right, the rest to the left; the
// folder is last, unpadded, a control character in it shown as "?".
TEST(RunListTable, AlignsColumnsWithUnknownsAsDashes)
{
    // Compared as one string, so a change in the width of one column shows in each row. With the
    // zone an hour ahead of UTC, 18:05Z becomes 19:05, while 09:00+01:00 stays 09:00. 3723000 ms
    // are 3600 + 120 + 3 seconds, hence 1:02:03s.
    EXPECT_EQ(RunTable(ThreeEntries()).toStdString(),
              "Started           Machine             Load   State              Elapsed  Runtime at full  Average W  Health %  Folder\n"
              "2026-12-20 19:05  LENOVO ThinkPad X1  heavy  stopped (mains)  1:02:03s.       10:00:00s.        7.4    95.0/-  /runs/2026-12-20 (2)\n"
              "2026-12-20 09:00  build-host          -      died             0:00:05s.                -          -         -  /runs/2026-12-20\n"
              "-                 -                   -      unreadable               -                -          -         -  /runs/bad?name\n");
    // Only the header for no runs.
    EXPECT_EQ(RunTable({}).count(QLatin1Char('\n')), 1);
}

TEST(RunListJson, HoldsTheSameWithNulls)
{
    // Parsed back before checking, so the order of the keys and the spacing are free to change.
    const QJsonDocument doc = QJsonDocument::fromJson(RunListJson(ThreeEntries()));
    ASSERT_TRUE(doc.isArray());
    const QJsonArray a = doc.array();
    ASSERT_EQ(a.size(), 3);
    const QJsonObject full = a[0].toObject();
    EXPECT_EQ(full.value("folder").toString(), "/runs/2026-12-20 (2)");
    // The started time with its offset, as the result holds it.
    EXPECT_EQ(full.value("started").toString(), "2026-12-20T18:05:00.000+00:00");
    // Unlike in the table, the time is not turned into local time: each entry keeps the offset it
    // was written with, and "Z" is written as +00:00.
    EXPECT_EQ(a[1].toObject().value("started").toString(), "2026-12-20T09:00:00.000+01:00");
    EXPECT_EQ(full.value("machine").toString(), "LENOVO ThinkPad X1");
    EXPECT_EQ(full.value("load_profile").toString(), "heavy");
    EXPECT_EQ(full.value("state").toString(), "stopped");
    EXPECT_EQ(full.value("reason").toString(), "mains");
    EXPECT_EQ(full.value("elapsed_ms").toDouble(), 3723000);
    EXPECT_EQ(full.value("runtime_at_full_ms").toDouble(), 36000000);
    EXPECT_EQ(full.value("average_mw").toDouble(), 7420);
    // A single unknown battery is a null inside the array; when no health is known at all, the
    // value itself is null, as for the second entry.
    EXPECT_EQ(full.value("health_percent").toArray(), (QJsonArray{95, QJsonValue()}));
    const QJsonObject dead = a[1].toObject();
    EXPECT_EQ(dead.value("state").toString(), "died");
    EXPECT_EQ(dead.value("machine").toString(), "build-host");
    // isNull() is false for a key that is absent, so an unknown value has to be written as null
    // and not left out.
    for (const char* k : {"load_profile", "reason", "runtime_at_full_ms", "average_mw", "health_percent"})
        EXPECT_TRUE(dead.value(k).isNull()) << k;
    const QJsonObject bad = a[2].toObject();
    EXPECT_EQ(bad.value("folder").toString(), "/runs/bad\nname"); // JSON escapes it
    EXPECT_EQ(bad.value("state").toString(), "unreadable");
    for (const char* k : {"started", "machine", "load_profile", "reason", "elapsed_ms", "runtime_at_full_ms",
                          "average_mw", "health_percent"})
        EXPECT_TRUE(bad.value(k).isNull()) << k;
    EXPECT_EQ(QJsonDocument::fromJson(RunListJson({})).array().size(), 0);
}

// quorvel --runs over a history of runs in their folders.
class RunsCommandTest : public ::testing::Test {
protected:
    // RunHistoryPath() follows this variable, so the test neither reads nor adds to the user's own
    // history. The members are built before SetUp runs, so restore_ exists before the variable
    // changes.
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state"))); }

    QString Run(const char* name, const QByteArray& result)
    {
        const QString folder = dir_.path() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        // A null array means no Result.json at all; an empty but non-null one would still make the
        // file.
        if (!result.isNull()) {
            QFile f(folder + QStringLiteral("/Result.json"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(result);
        }
        // The file was closed at the end of the block above, so the result is complete before the
        // history names its folder.
        EXPECT_TRUE(AppendRunHistory(RunHistoryPath(), folder));
        return folder;
    }
    static std::string Output(bool json)
    {
        ::testing::internal::CaptureStdout();
        // EXPECT and not ASSERT: the function returns a value, and the capture must be ended below
        // even if the command fails. The status is 0 for an empty history too.
        EXPECT_EQ(RunsCommand(json), 0);
        return ::testing::internal::GetCapturedStdout();
    }

    RestoresProcessState restore_{"XDG_STATE_HOME", "HOME"};
    QTemporaryDir dir_ = MakeTestDir();
};

TEST_F(RunsCommandTest, ListsTheHistoryNewestFirst)
{
    const std::string none = Output(false);
    // rfind from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(none.rfind("No test runs yet", 0), 0u) << none;
    EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1) << none;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(Output(true))).array().size(), 0);

    const QString full = Run("full", FullText("2026-12-20T10:00:00.000Z", 60000));
    const QString dead = Run("dead", ResultText(true, "", "2026-12-20T11:00:00.000Z", 5000));
    const QString gone = Run("gone", ResultText(false, "exit", "2026-12-20T11:30:00.000Z", 5000));
    // Its line stays in the history; only the folder is gone.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QString live = Run("live", ResultText(true, "", "2026-12-20T12:00:00.000Z", 7000));
    // Cut-off text, but the file exists, so the run is listed as unreadable and not left out.
    const QString garbled = Run("garbled", "{\"version\": 1,");
    const QString missing = Run("missing", QByteArray());
    Run("full", FullText("2026-12-20T10:00:00.000Z", 60000)); // again: newest
    // "live" and "dead" both say they are running on disk. Taking the lock and describing it with
    // live's folder makes only that one a live run. The object lasts until the test ends, so both
    // listings below see it.
    RunLock lock;
    const Expected<void> taken = lock.Take();
    ASSERT_TRUE(taken) << qPrintable(taken.error().Text);
    lock.Describe(live);

    // A folder without a Result.json holds no run: not listed.
    const QString listing = QString::fromStdString(Output(false));
    EXPECT_FALSE(listing.contains(missing)) << qPrintable(listing);
    const QStringList lines = listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The header and four runs. Seven lines were appended, less the removed folder, the one
    // without a result, and the older of the two for "full".
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Started  ")) << qPrintable(lines[0]);
    const struct {
        QString Folder;
        const char* State;
    } expected[] = {{full, "stopped (mains)"}, {garbled, "unreadable"}, {live, "running"}, {dead, "died"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i + 1].endsWith("  " + expected[i].Folder)) << qPrintable(lines[i + 1]);
        // Columns are two spaces apart and a state has only single spaces inside, so this matches
        // the whole cell and not a part of one.
        EXPECT_TRUE(lines[i + 1].contains(QStringLiteral("  %1  ").arg(QLatin1String(expected[i].State))))
            << qPrintable(lines[i + 1]);
    }
    // Only two spaces between them, as this is the widest machine name in the listing and gets no
    // padding.
    EXPECT_TRUE(lines[1].contains("LENOVO ThinkPad X1  heavy")) << qPrintable(lines[1]);

    const QJsonArray a = QJsonDocument::fromJson(QByteArray::fromStdString(Output(true))).array();
    ASSERT_EQ(a.size(), 4);
    // The JSON holds the reason in a field of its own, so the state is "stopped" where the table
    // shows "stopped (mains)".
    const char* states[] = {"stopped", "unreadable", "running", "died"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a[i].toObject().value("folder").toString(), expected[i].Folder) << i;
        EXPECT_EQ(a[i].toObject().value("state").toString(), states[i]) << i;
    }
}

} // namespace
