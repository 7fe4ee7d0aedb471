// The run's plain parts: clock arithmetic, the run folder's choice,
// Result.json, the summary and the latest-run record.
#include "records/LastRun.h"
#include "records/ResultFile.h"
#include "testrun/RunClock.h"
#include "testrun/RunControl.h"
#include "records/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The ASSERT inside needs a function returning void, and a failure leaves only Touch itself: the
// calling test is marked as failed but runs on. An existing file is truncated, and the file object
// closes the file on return, so the data is on disk for the next check.
void Touch(const QString& path, const QByteArray& data = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(data);
}

// Milliseconds passed on two clocks between the same two updates: boot counts on during a suspend,
// mono does not. An empty want means that no suspend is to be reported.
struct SuspendCase {
    uint32_t boot, mono;
    std::optional<uint32_t> want;
};

TEST(RunClock, SuspensionShowsOnlyBeyondTwoSeconds)
{
    // The result is the whole difference, not the part above the limit: 3600040 - 40 gives
    // 3600000, and 2001 - 0 gives 2001, while 2000 gives nothing. In the last case the unsigned
    // difference 10 - 50 would wrap to 4294967256 and look like a sleep of 49 days, so the order
    // of the two clocks must be looked at before the limit.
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

// ChooseRunFolder only names a folder. A folder counts as taken by what is in it, so each step
// below changes the disk and asks again for the same dated name.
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
    // Either file alone is enough to mark a run, so each holder gets a fresh directory where the
    // other is absent.
    for (const Case c : {Case{"Log.txt"}, Case{"Result.json"}}) {
        QTemporaryDir d;
        const QString base = d.filePath("day");
        ASSERT_TRUE(QDir().mkdir(base));
        Touch(base + "/" + c.holder);
        EXPECT_EQ(ChooseRunFolder(base), base + " (2)") << c.holder;
        ASSERT_TRUE(QDir().mkdir(base + " (2)"));
        // The second folder is marked with a log whichever holder is under test. This makes it
        // count as taken, so the count moves on from " (2)" to " (3)".
        Touch(base + " (2)/Log.txt");
        EXPECT_EQ(ChooseRunFolder(base), base + " (3)") << c.holder;
    }

    // A dangling link named Log.txt still marks the folder as taken.
    QTemporaryDir d;
    const QString base = d.filePath("day");
    ASSERT_TRUE(QDir().mkdir(base));
    // An existence test that follows links reports a dangling link as absent. The folder would
    // then look free, so the choice has to look at the directory entry itself.
    ASSERT_EQ(symlink("/nonexistent/quorvel", QFile::encodeName(base + "/Log.txt").constData()), 0);
    EXPECT_EQ(ChooseRunFolder(base), base + " (2)");
}

// ChooseRunFolder is asked first and must leave the disk as it was, then TakeRunFolder makes the
// folder and returns it open. Both have to come to the same name.
TEST(RunFolderChoice, OnlyARealFolderIsUsedAtAName)
{
    // What is at the dated name; each but a real folder means " (2)".
    struct Case {
        const char* what;
        // Returns 0 on success, as mkfifo and symlink do, so a single assertion covers each way of
        // making the entry. The path comes in the file system's encoding, ready for those calls.
        std::function<int(const QByteArray&)> make;
    };
    // Lives outside the loop because the check after it looks into this folder. The link case
    // holds otherFolder by reference, so that variable has to outlive the table too.
    QTemporaryDir other;
    const QByteArray otherFolder = QFile::encodeName(other.path());
    const std::vector<Case> cases = {
        {"file", [](const QByteArray& p) { Touch(QFile::decodeName(p)); return 0; }},
        {"fifo", [](const QByteArray& p) { return mkfifo(p.constData(), 0600); }},
        {"link to a folder", [&](const QByteArray& p) { return symlink(otherFolder.constData(), p.constData()); }},
        {"dangling link", [](const QByteArray& p) { return symlink("/nonexistent/quorvel", p.constData()); }},
    };
    for (const Case& c : cases) {
        QTemporaryDir d;
        const QString base = d.filePath("day");
        ASSERT_EQ(c.make(QFile::encodeName(base)), 0) << c.what;
        EXPECT_EQ(ChooseRunFolder(base), base + " (2)") << c.what;
        // Choosing again gives " (2)" and not " (3)", since the choice above made nothing. From
        // here on the folder exists, which the isDir check below confirms.
        const TakenRunFolder taken = TakeRunFolder(base);
        EXPECT_EQ(taken.Path, base + " (2)") << c.what;
        // Held is either an open descriptor or an error, so it has to be tested before it is
        // dereferenced. The descriptor then belongs to the caller, who closes it at the end of the
        // pass.
        ASSERT_TRUE(taken.Held) << c.what << ": " << qPrintable(taken.Held.error().Text);
        EXPECT_TRUE(QFileInfo(base + " (2)").isDir()) << c.what;
        // Returned open: the folder taken itself.
        ASSERT_GE(*taken.Held, 0) << c.what;
        // Compares the folder behind the descriptor with the one now found at the path. Equal
        // names alone would not show that the open descriptor is that very folder.
        EXPECT_EQ(RealFolderIdentity(*taken.Held), RealFolderIdentity(base + " (2)")) << c.what;
        ::close(*taken.Held);
    }
    // If the link had been followed as the day's folder, new entries would have appeared in its
    // target.
    EXPECT_TRUE(QDir(other.path()).isEmpty()) << "nothing was made behind the link";

    // An existing empty folder is taken as it is; a missing parent is told.
    QTemporaryDir d;
    ASSERT_TRUE(QDir().mkdir(d.filePath("day")));
    // Here the folder is there already and holds no run, so no number is added and the existing
    // folder is opened.
    const TakenRunFolder existing = TakeRunFolder(d.filePath("day"));
    EXPECT_EQ(existing.Path, d.filePath("day"));
    ASSERT_TRUE(existing.Held) << qPrintable(existing.Held.error().Text);
    ::close(*existing.Held);
    // Only the last part of the path is made, so a missing parent is an error. Path still carries
    // the name that was tried, for the message, while the error keeps the system's text and its
    // errno apart.
    const TakenRunFolder missing = TakeRunFolder(d.filePath("missing/day"));
    EXPECT_EQ(missing.Path, d.filePath("missing/day"));
    ASSERT_FALSE(missing.Held);
    EXPECT_EQ(missing.Held.error().Text, "No such file or directory");
    EXPECT_EQ(missing.Held.error().Code, ENOENT);
}

TEST(RunFolderTemp, OnlyOurTempFilesOfGoneProcessesAreRemoved)
{
    // A forked child that ends at once gives a process number that was real and is now gone, which
    // is surer than making up a number that might be in use.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave by _exit: a plain exit would run the parent's exit handlers and flush
    // its copied output buffers a second time, and a return would run the rest of the tests twice.
    if (child == 0)
        _exit(0);
    // Until it is waited for, the dead child stays a zombie and its number still names a process.
    // Only after this call can it count as gone.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const QString gone = QString::number(child), alive = QString::number(getpid());
    QTemporaryDir dir;
    struct Case {
        QString name;
        bool removed;
    };
    // A name to be removed is a dot, a run file's name, a dot, the process number, a dash, a
    // counter and ".tmp" with nothing after it. Each case with false breaks one of these
    // conditions, or belongs to this living test process.
    const std::vector<Case> cases = {
        {".Result.json." + gone + "-3.tmp", true},
        {"._Discharge.bmp." + gone + "-0.tmp", true},
        {".Samples.csv." + gone + "-4.tmp", true},
        {".Report.html." + alive + "-1.tmp", false},  // its process lives
        {".notes.txt." + gone + "-1.tmp", false},     // not a run file's
        {"Result.json." + gone + "-1.tmp", false},    // not the pattern
        {".Result.json." + gone + "-1.tmp~", false},
    };
    for (const Case& c : cases)
        Touch(dir.filePath(c.name));
    // The name fits the pattern and its process is gone, so only its being a directory keeps it.
    const QString folderAtName = dir.filePath(".Log.txt." + gone + "-2.tmp");
    ASSERT_TRUE(QDir().mkdir(folderAtName));
    // Three is the number of cases marked true above; a new case of that kind has to raise it. The
    // directory is not counted.
    EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 3);
    for (const Case& c : cases)
        EXPECT_EQ(!QFileInfo::exists(dir.filePath(c.name)), c.removed) << qPrintable(c.name);
    EXPECT_TRUE(QFileInfo(folderAtName).isDir()) << "only regular files go";
}

// The result that most tests below start from. Several of them search its JSON for exact text such
// as "percent": 91, so a changed value has to be changed there too. No number in it may contain
// the digits 255, because UnknownIsNullEverywhere searches the whole text for that marker.
RunResult SampleResult()
{
    RunResult r;
    // The milliseconds and the offset from UTC are both non-zero so that losing either shows: the
    // expected text is 2026-12-20T08:00:00.125+01:00.
    r.Started = QDateTime(QDate(2026, 12, 20), QTime(8, 0, 0, 125), Qt::OffsetFromUTC, 3600);
    r.Updated = r.Started.addSecs(75);
    r.ElapsedMs = 73123;
    r.EstimateMs = 5400000;
    BatteryResult b;
    b.Slot = 0;
    b.StartMWh = 49818;
    b.LastMWh = 48000;
    b.Percent = 91;
    b.Model = QStringLiteral("5B10W13930 (SMP)");
    r.Batteries.push_back(b);
    // The second battery is the one with unknowns: it has no model, and its percent is the marker
    // that is written as null.
    BatteryResult b2;
    b2.Slot = 1;
    b2.Percent = QV_UNKNOWN_PERCENT;
    r.Batteries.push_back(b2);
    r.Cycles = 1;
    r.Memory = 2;
    r.Disk = 3;
    // The largest 32-bit number. As a battery's energy the same value means unknown, but here it
    // is a plain count and must be written as a number.
    r.Render = 4294967295u;
    // The quotes within the name make the writer escape them and the reader undo it.
    r.Os = QStringLiteral("Debian GNU/Linux 12 \"bookworm\"");
    r.Library = QStringLiteral("0.98b");
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    LoadRequest max;
    max.Profile = LoadProfile::Max;
    r.Load = ResultLoad{ResolveLoadSettings(max), 15, std::nullopt, std::nullopt};
    // In order: vector passes, memory bytes, then disk bytes synced, read and written. The first,
    // second and fourth are above 4294967295, so a counter cut to 32 bits would no longer give the
    // text that the field checks look for.
    r.LoadWork = ResultLoadWork{5000000000ull, 68719476736000ull, 1234567, 5368709120ull, 269669888ull};
    EnergyFigures e;
    e.Known = true;
    e.ElapsedMs = r.ElapsedMs;
    e.StartMWh = 71000;
    e.UsedMWh = 1230;
    e.AverageMW = 60555;
    e.SlopeMW = 58000;
    // Negative on purpose: the reported power is signed, and its sign has to come through the
    // file.
    e.ReportedMW = -12;
    // 13510 s is 3:45:10, and the 7300 s below are 2:01:40. The summary test expects these texts.
    e.RuntimeAtFullMs = 13510000;
    e.EstimateEnergyMs = 7300000;
    BatteryEnergyFigures b0;
    b0.Slot = 0;
    b0.StartMWh = 49818;
    b0.LastMWh = 48000;
    b0.UsedMWh = 1230;
    b0.AverageMW = 60555;
    b0.SlopeMW = 58000;
    b0.ReportedMW = -12;
    b0.FullMWh = 52000;
    b0.DesignMWh = 57000;
    // Matches the two capacities above: 52000 / 57000 is 91.228 %. The summary rounds it to 91.2
    // %.
    b0.HealthPercent = 91.228;
    b0.Cycles = 412;
    // Only the slot is set, so each other figure of this battery is unknown and has to come back
    // as unknown, not as 0.
    BatteryEnergyFigures b1;
    b1.Slot = 1;
    e.Batteries = {b0, b1};
    r.Energy = e;
    RunConditions start;
    start.Kernel = "6.12.0";
    start.CpuGovernor = "powersave";
    // One backlight has a percentage and the other has none, so both forms go through the file.
    start.Backlights = {{"intel_backlight", 40}, {"acpi_video0", std::nullopt}};
    start.Screen = ScreenMode{1920, 1200, 59.95};
    start.LoadThreads = 15;
    start.SimulatedBattery = true;
    // Start and stop differ in the governor alone. That is enough to notice a reader that fills
    // both from the same block.
    RunConditions stop = start;
    stop.CpuGovernor = "performance";
    r.Conditions = ResultConditions{ConditionFields(start), ConditionFields(stop)};
    r.System = ResultSystem{QStringLiteral("LENOVO"), QStringLiteral("21CB"), QStringLiteral("t14")};
    return r;
}

// The fields as "key[member]=value" lines, for comparison.
std::string ConditionsText(const std::vector<ConditionField>& fields)
{
    // Key, member and value all go into the line, so two lists give equal text only if they agree
    // in all three and in order. Callers who don't care about the order sort first.
    std::string out;
    for (const ConditionField& f : fields)
        out += f.Key + "[" + f.Member + "]=" + ConditionValueText(f.Value) + "\n";
    return out;
}

// The JSON text of one object's value in a result file, for comparison.
QByteArray Compact(const QJsonValue& v)
{
    // QJsonObject keeps its keys sorted, so the compact text does not depend on the order of
    // writing. A missing or null value gives "none", which can't be mistaken for an empty object's
    // "{}".
    return v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact) : QByteArray("none");
}

TEST(ResultJson, RoundTripKeepsEveryField)
{
    const RunResult r = SampleResult();
    // Goes through the text in memory, with no file involved. The assertion on back is needed
    // before the lines below may dereference it.
    const Expected<RunResult> back = ResultFromJson(ResultToJson(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Started, r.Started);
    EXPECT_EQ(back->ElapsedMs, 73123u);
    EXPECT_EQ(back->EstimateMs, 5400000u);
    ASSERT_EQ(back->Batteries.size(), 2u);
    EXPECT_EQ(back->Batteries[0].StartMWh, 49818u);
    EXPECT_EQ(back->Batteries[0].LastMWh, 48000u);
    EXPECT_EQ(back->Batteries[0].Percent, 91);
    EXPECT_EQ(back->Batteries[0].Model, "5B10W13930 (SMP)");
    EXPECT_TRUE(back->Batteries[1].Model.isEmpty()) << "an unknown name stays unknown";
    EXPECT_EQ(back->Batteries[1].Slot, 1);
    EXPECT_EQ(back->Batteries[1].Percent, QV_UNKNOWN_PERCENT) << "an unknown percent stays unknown";
    EXPECT_EQ(back->Render, 4294967295u);
    EXPECT_EQ(back->Os, r.Os);
    EXPECT_FALSE(back->Running);
    EXPECT_EQ(back->Reason, QStringLiteral("mains"));
    // SampleResult does not set a version; the 2 comes from the file, where the writer put it.
    EXPECT_EQ(back->Version, 2);
    ASSERT_TRUE(back->Energy);
    ASSERT_EQ(back->Energy->Batteries.size(), 2u);
    // Compares the whole battery at once, so a figure added to the type's comparison is covered
    // here without a new line.
    EXPECT_EQ(back->Energy->Batteries[0], r.Energy->Batteries[0]);
    EXPECT_EQ(back->Energy->Batteries[1], r.Energy->Batteries[1]) << "every unknown stays unknown";
    EXPECT_TRUE(back->Energy->Known);
    EXPECT_EQ(back->Energy->StartMWh, r.Energy->StartMWh);
    EXPECT_EQ(back->Energy->UsedMWh, r.Energy->UsedMWh);
    EXPECT_EQ(back->Energy->AverageMW, r.Energy->AverageMW);
    EXPECT_EQ(back->Energy->SlopeMW, r.Energy->SlopeMW);
    EXPECT_EQ(back->Energy->ReportedMW, r.Energy->ReportedMW);
    EXPECT_EQ(back->Energy->RuntimeAtFullMs, r.Energy->RuntimeAtFullMs);
    EXPECT_EQ(back->Energy->EstimateEnergyMs, r.Energy->EstimateEnergyMs);
    ASSERT_TRUE(back->Conditions);
    ASSERT_TRUE(back->Conditions->Stop);
    // The object's keys come back in their own order: compare as sets.
    const auto sorted = [](std::vector<ConditionField> f) {
        // Ordered by key and then by member, since entries such as the two backlights share a key
        // and are told apart only by the member.
        std::sort(f.begin(), f.end(), [](const ConditionField& a, const ConditionField& b) {
            return std::tie(a.Key, a.Member) < std::tie(b.Key, b.Member);
        });
        return ConditionsText(f);
    };
    EXPECT_EQ(sorted(back->Conditions->Start), sorted(r.Conditions->Start));
    EXPECT_EQ(sorted(*back->Conditions->Stop), sorted(*r.Conditions->Stop));
    // Guards the two comparisons above: if the start and stop of the sample were the same, a
    // mix-up of the two would go unnoticed.
    EXPECT_NE(sorted(back->Conditions->Start), sorted(*back->Conditions->Stop));
    EXPECT_EQ(back->System, r.System);
    // Catches what the reader loses among the fields not compared above, such as the update time
    // and the load. A field that the writer leaves out is absent from both texts, so a new field
    // needs a check of its own.
    EXPECT_EQ(ResultToJson(*back), ResultToJson(r)) << "read back and written again, nothing changes";
}

// Unknown energy figures, conditions without a stop, texts that a reader
// must not take as markup or a terminal's commands, an unknown machine.
TEST(ResultJson, UnknownFiguresOpenConditionsAndHostileTextsRoundTrip)
{
    RunResult r = SampleResult();
    r.Energy = EnergyFigures{};
    r.Energy->Batteries = {BatteryEnergyFigures{}};
    RunConditions start;
    // Holds quotes, markup, a backslash, an escape sequence that clears a terminal, a line break
    // and a letter beyond ASCII. Only the two control characters may change, each to a question
    // mark; the rest comes back as it was.
    start.GLRenderer = "Mesa \"</td><script>x</script>\" \\ \x1b[2J\n\u00e9";
    start.Backlights = {{"a\"b\x01", 50}};
    r.Conditions = ResultConditions{ConditionFields(start), std::nullopt};
    r.System = ResultSystem{};
    r.Batteries[0].Model = QStringLiteral("Cell\x1b[2J\u00e9");
    const QByteArray json = ResultToJson(r);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    // A missing key gives an undefined value, for which isNull is false. These checks therefore
    // show that the key is in the file with an explicit null, not merely that nothing was found.
    EXPECT_TRUE(o.value("energy").toObject().value("runtime_at_full_ms").isNull());
    EXPECT_TRUE(o.value("energy").toObject().value("total").toObject().value("used_mwh").isNull());
    EXPECT_EQ(o.value("energy").toObject().value("known"), QJsonValue(false));
    EXPECT_TRUE(o.value("conditions").toObject().value("stop").isNull());
    EXPECT_TRUE(o.value("conditions").toObject().value("start").toObject().value("kernel").isNull());
    EXPECT_TRUE(o.value("system").toObject().value("maker").isNull());
    EXPECT_FALSE(json.contains('\x1b')) << "no control character reaches the file";
    const Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    // The escape character is replaced when writing, not written as a JSON escape, so reading
    // can't bring it back.
    EXPECT_EQ(back->Batteries[0].Model, QStringLiteral("Cell?[2J\u00e9"));
    ASSERT_TRUE(back->Energy);
    EXPECT_FALSE(back->Energy->Known);
    EXPECT_FALSE(back->Energy->UsedMWh);
    EXPECT_FALSE(back->Energy->RuntimeAtFullMs);
    ASSERT_EQ(back->Energy->Batteries.size(), 1u);
    EXPECT_EQ(back->Energy->Batteries[0], BatteryEnergyFigures{});
    ASSERT_TRUE(back->Conditions);
    EXPECT_FALSE(back->Conditions->Stop);
    std::string renderer, backlight;
    // The fields are looked up by key because their order is not kept. If one is not found its
    // string stays empty and the comparison below fails.
    for (const ConditionField& f : back->Conditions->Start) {
        if (f.Key == "gl_renderer")
            renderer = ConditionValueText(f.Value);
        if (f.Key == "backlight_percent")
            backlight = f.Member + "=" + ConditionValueText(f.Value);
    }
    EXPECT_EQ(renderer, "Mesa \"</td><script>x</script>\" \\ ?[2J?\u00e9");
    EXPECT_EQ(backlight, "a\"b?=50");
    EXPECT_EQ(back->System, ResultSystem{});
    // The question marks put in for control characters are ordinary text, so a second writing has
    // nothing left to replace.
    EXPECT_EQ(ResultToJson(*back), json);
    // Null energy, conditions and system (a run without them) read back.
    r.Energy.reset();
    r.Conditions.reset();
    r.System.reset();
    const Expected<RunResult> none = ResultFromJson(ResultToJson(r));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Energy || none->Conditions || none->System);
}

// A file of the first version: per-sample arrays, no energy, conditions or
// machine.
const char kVersionOne[] = R"({
    "batteries": [{"last_mwh": 48000, "percent": 91, "slot": 0, "start_mwh": 49818,
                   "samples": [{"elapsed_ms": 10000, "percent": 95}, {"elapsed_ms": 20001, "percent": null}]}],
    "elapsed_ms": 73123, "estimate_ms": 5400000, "library": "0.98b", "os": "Debian",
    "reason": "mains", "started": "2026-12-20T08:00:00.125+01:00", "state": "stopped",
    "updated": "2026-12-20T08:01:15.125+01:00",
    "version": 1, "work": {"cycles": 1, "disk": 3, "memory": 2, "render": 4}
})";

TEST(ResultJson, AVersionOneFileWithSamplesIsRead)
{
    const Expected<RunResult> r = ResultFromJson(QByteArray(kVersionOne));
    ASSERT_TRUE(r) << qPrintable(r.error().Text);
    EXPECT_EQ(r->Version, 1);
    ASSERT_EQ(r->Batteries.size(), 1u);
    ASSERT_EQ(r->Batteries[0].Samples.size(), 2u);
    EXPECT_EQ(r->Batteries[0].Samples[1].ElapsedMs, 20001u);
    // A null percent becomes the in-memory marker for unknown instead of 0.
    EXPECT_EQ(r->Batteries[0].Samples[1].Percent, QV_UNKNOWN_PERCENT);
    EXPECT_FALSE(r->Energy || r->Conditions || r->System);
    const QString s = RunSummary("/tmp", *r);
    // 49818 mWh is shown as 49.82 Wh. The number of samples is told only for a battery that has
    // some; the summary of the version 2 sample ends this line after the percent.
    EXPECT_TRUE(s.contains("[Bat #1] start 49.82 Wh, end 48.00 Wh (91%), 2 graph samples\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("  Started:  2026-12-20T08:00:00.125+01:00\n")) << qPrintable(s);
    EXPECT_FALSE(s.contains("Energy:")) << qPrintable(s);
    EXPECT_FALSE(s.contains("Health:")) << qPrintable(s);
    // Written again, it is a version-2 file without the samples.
    const QByteArray again = ResultToJson(*r);
    // The writer puts its own version, whatever version the result was read from.
    EXPECT_TRUE(again.contains("\"version\": 2"));
    EXPECT_FALSE(again.contains("samples"));
}

// The version decides which fields are required: version 1 must have samples and version 2 must
// not, while version 2 must have the energy. Each text is a good file with one of these rules
// broken, or is no result at all.
TEST(ResultJson, AnotherVersionOrAForeignFileIsRefusedNamingTheField)
{
    const QByteArray v2 = ResultToJson(SampleResult());
    QByteArray v3 = v2;
    v3.replace("\"version\": 2", "\"version\": 3");
    QByteArray v1WithoutSamples = v2;
    v1WithoutSamples.replace("\"version\": 2", "\"version\": 1");
    QByteArray v2WithSamples = v2;
    // The quote before percent keeps health_percent from matching, so the samples are added to the
    // battery's own entry only.
    v2WithSamples.replace("\"percent\": 91", "\"percent\": 91, \"samples\": []");
    QByteArray v2WithoutEnergy = v2;
    v2WithoutEnergy.replace("\"energy\":", "\"energy_\":");
    // The reason is only the start of the message, which is why some stop inside the open bracket
    // after the field's name. The file with version 9 and no other known field shows that the
    // version is judged before the rest.
    const struct {
        QByteArray text;
        const char* why;
    } cases[] = {
        {v3, "version 3 is newer than this program knows"},
        {QByteArray(R"({"version": 9, "name": "not even ours"})"), "version 9 is newer than this program knows"},
        {QByteArray(R"({"version": 0, "state": "stopped"})"), "not a Quorvel result (version 0 is not known)"},
        {QByteArray(R"({"version": 2, "name": "a package", "state": "stopped"})"), "not a Quorvel result (elapsed_ms"},
        {QByteArray(R"({"name": "a package"})"), "not a Quorvel result (version"},
        {QByteArray(R"({"version": "2", "state": "running"})"), "not a Quorvel result (version"},
        {QByteArray("[1, 2]"), "not a JSON object"},
        {v1WithoutSamples, "not a Quorvel result (batteries[0].samples"},
        {v2WithSamples, "not a Quorvel result (batteries[0].samples"},
        {v2WithoutEnergy, "not a Quorvel result (energy is missing"},
    };
    for (const auto& c : cases) {
        const Expected<RunResult> refused = ResultFromJson(c.text);
        EXPECT_FALSE(refused) << c.why;
        EXPECT_TRUE(refused.error().Text.startsWith(c.why)) << c.why << ": " << qPrintable(refused.error().Text);
    }
}

TEST(ResultJson, TheLoadBlockAndTheLoadWorkOfEveryProfile)
{
    LoadRequest heavy;
    heavy.Profile = LoadProfile::Heavy;
    // Starts as a copy of heavy but replaces the profile and tells the brightness, the window and
    // the GPU, so that told values are seen to win over the profile's own. The GPU choice has no
    // place in the load block, as the expected text shows.
    LoadRequest lightTold = heavy;
    lightTold.Profile = LoadProfile::Light;
    // Zero is a told brightness and has to stay 0; null is for a brightness that was not told, as
    // in the heavy case.
    lightTold.BrightnessPercent = 0;
    lightTold.Fullscreen = true;
    lightTold.Gpu = GpuChoice::Integrated;
    const struct {
        LoadRequest request;
        uint32_t threads;
        ResultLoadWork work;
        const char* load;
        const char* vector;
    } cases[] = {
        {LoadRequest{}, 15, {9007199254740993ull, 1ull << 40, 8192, 1ull << 33, 268435456ull + 8192},
         R"({"brightness_percent":100,"fullscreen":true,"profile":"max","threads":15})",
         "9007199254740992"}, // beyond 2^53 a count is rounded
        {heavy, 2, {0, 0, 0, 0, 0}, R"({"brightness_percent":null,"fullscreen":false,"profile":"heavy","threads":2})",
         "0"},
        {lightTold, 1, {0, 0, 0, std::nullopt, std::nullopt},
         R"({"brightness_percent":0,"fullscreen":true,"profile":"light","threads":1})", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        RunResult r = SampleResult();
        r.Load = ResultLoad{ResolveLoadSettings(c.request), c.threads, std::nullopt, std::nullopt};
        r.LoadWork = c.work;
        const QByteArray json = ResultToJson(r);
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        EXPECT_EQ(Compact(o.value("load")), QByteArray(c.load));
        const QJsonObject work = o.value("work").toObject();
        // Compared with a text of its own and not with the count put in: 9007199254740993 is 2^53
        // + 1, which a double can't hold, and comes out as 9007199254740992. For the same reason
        // the count is left out of the comparisons after reading.
        EXPECT_EQ(QByteArray::number(work.value("vector_passes").toInteger()), QByteArray(c.vector));
        EXPECT_EQ(work.value("memory_bytes").toInteger(), qint64(c.work.MemoryBytes));
        EXPECT_EQ(work.value("disk_bytes_synced").toInteger(), qint64(c.work.DiskBytesSynced));
        // An unknown device counter leaves its key out instead of being written as null, and the
        // reader refuses a null there. Without the contains check a missing key would pass for 0,
        // since toInteger gives 0 for it.
        EXPECT_EQ(work.contains("disk_bytes_read"), bool(c.work.DiskBytesRead));
        EXPECT_EQ(work.value("disk_bytes_read").toInteger(), qint64(c.work.DiskBytesRead.value_or(0)));
        EXPECT_EQ(work.contains("disk_bytes_written"), bool(c.work.DiskBytesWritten));
        EXPECT_EQ(work.value("disk_bytes_written").toInteger(), qint64(c.work.DiskBytesWritten.value_or(0)));
        EXPECT_EQ(work.value("render").toInteger(), 4294967295) << "the design's counters stay";

        const Expected<RunResult> back = ResultFromJson(json);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->Load);
        EXPECT_EQ(back->Load->Settings.Profile, r.Load->Settings.Profile);
        EXPECT_EQ(back->Load->Settings.BrightnessPercent, r.Load->Settings.BrightnessPercent);
        EXPECT_EQ(back->Load->Settings.Fullscreen, r.Load->Settings.Fullscreen);
        EXPECT_EQ(back->Load->Threads, c.threads);
        ASSERT_TRUE(back->LoadWork);
        EXPECT_EQ(back->LoadWork->MemoryBytes, c.work.MemoryBytes);
        EXPECT_EQ(back->LoadWork->DiskBytesSynced, c.work.DiskBytesSynced);
        EXPECT_EQ(back->LoadWork->DiskBytesRead, c.work.DiskBytesRead);
        EXPECT_EQ(back->LoadWork->DiskBytesWritten, c.work.DiskBytesWritten);
        // Holds for the rounded count as well: once rounded to a double it is stable.
        EXPECT_EQ(ResultToJson(*back), json) << "read back and written again, nothing changes";
    }
}

// A file of an older version of the program has neither "load" nor the
// companion counters: it is read, and so is one with a null "load".
TEST(ResultJson, AnOlderFileWithoutTheLoadIsRead)
{
    RunResult r = SampleResult();
    r.Load.reset();
    r.LoadWork.reset();
    const QByteArray json = ResultToJson(r);
    // The blocks are left out entirely when unset, unlike energy or conditions, which are written
    // as null. The version stays 2, so the reader has to accept their absence within that version.
    EXPECT_FALSE(json.contains("\"load\"")) << json.constData();
    EXPECT_FALSE(json.contains("vector_passes")) << json.constData();
    Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Load);
    EXPECT_FALSE(back->LoadWork);
    EXPECT_EQ(back->Render, 4294967295u);
    EXPECT_FALSE(RunSummary("/tmp", *back).contains("Load:"));

    QJsonObject o = QJsonDocument::fromJson(json).object();
    // A default QJsonValue is null, so this makes the file with the key present but empty, which
    // the writer above does not produce.
    o.insert("load", QJsonValue());
    back = ResultFromJson(QJsonDocument(o).toJson());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->Load);
}

// A file of the version before the device counters: the companion
// counters without the bytes read and written.
TEST(ResultJson, AnOlderFileWithoutTheDeviceCountersIsRead)
{
    QJsonObject o = QJsonDocument::fromJson(ResultToJson(SampleResult())).object();
    QJsonObject work = o.value("work").toObject();
    // Without this check, renamed keys would make the removals below do nothing and the test would
    // pass on a complete file.
    ASSERT_TRUE(work.contains("disk_bytes_read") && work.contains("disk_bytes_written"));
    work.remove("disk_bytes_read");
    work.remove("disk_bytes_written");
    // toObject gave a copy, so the shortened object has to be put back for the change to reach the
    // file.
    o.insert("work", work);
    const QByteArray json = QJsonDocument(o).toJson();
    const Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back) << qPrintable(back.error().Text);
    ASSERT_TRUE(back->LoadWork);
    EXPECT_EQ(back->LoadWork->DiskBytesSynced, 1234567u);
    EXPECT_FALSE(back->LoadWork->DiskBytesRead) << "unknown, not 0";
    EXPECT_FALSE(back->LoadWork->DiskBytesWritten);
    EXPECT_FALSE(ResultToJson(*back).contains("disk_bytes_read")) << "written again as it was";
}

TEST(ResultJson, RunningHasNullReasonAndUnknownEstimateIsNull)
{
    RunResult r = SampleResult();
    r.Running = true;
    // The reason is set, yet the writer goes by the running flag and puts null. Clearing the
    // flag's old reason beforehand is thus not needed.
    r.Reason = QStringLiteral("mains"); // ignored while running
    r.EstimateMs.reset();
    const QByteArray json = ResultToJson(r);
    EXPECT_TRUE(json.contains("\"state\": \"running\""));
    EXPECT_TRUE(json.contains("\"reason\": null"));
    EXPECT_TRUE(json.contains("\"estimate_ms\": null"));
    const Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Running);
    EXPECT_FALSE(back->EstimateMs);
}

TEST(ResultJson, RefusesWhatIsNoResult)
{
    // From no text at all, through valid JSON of the wrong shape, to objects with a field missing,
    // an unknown state or a negative time. All must give an error, not a result filled with
    // defaults.
    for (const char* text : {"", "[]", "{}", "{\"state\": \"running\"}", "{\"state\": \"paused\", \"elapsed_ms\": 1}",
                             "{\"state\": \"stopped\", \"elapsed_ms\": -5}", "not json"})
        EXPECT_FALSE(ResultFromJson(QByteArray(text))) << text;
}

TEST(ResultJson, EveryFieldsTypeAndRangeIsChecked)
{
    // One field of a good file changed; the file is refused, naming it.
    struct Case {
        // The text to find in the good file, what to put in its place, and the path of the field
        // that the error has to name.
        const char* from;
        const char* to;
        const char* field;
    };
    const QByteArray good = ResultToJson(SampleResult());
    // The untouched file must read, or the refusals below could come from something other than the
    // changed field.
    ASSERT_TRUE(ResultFromJson(good));
    // Wrong types, values out of range, missing keys and control characters. A second battery in
    // slot 0 is refused as a duplicate, and 4294967296 is one more than 32 bits hold. Where an
    // object becomes a list, the old contents move under an unused key "x" so that the text stays
    // valid JSON and the field's own check is what refuses it.
    const Case cases[] = {
        {"\"slot\": 0", "\"slot\": 2147483647", "batteries[0].slot"},
        {"\"slot\": 1", "\"slot\": 0", "batteries[1].slot"},
        {"\"slot\": 0", "\"slot\": 0.5", "batteries[0].slot"},
        {"\"percent\": 91", "\"percent\": 1000000000", "batteries[0].percent"},
        {"\"percent\": 91", "\"percent\": 255", "batteries[0].percent"}, // the unknown marker is written null
        {"\"percent\": 91", "\"percent\": 9.5", "batteries[0].percent"},
        {"\"percent\": 91", "\"percent\": \"91\"", "batteries[0].percent"},
        {"\"cycles\": 412", "\"cycles\": -1", "energy.batteries[0].cycles"},
        {"\"health_percent\": 91.228", "\"health_percent\": \"91\"", "energy.batteries[0].health_percent"},
        {"\"health_percent\": 91.228", "\"health_percent\": -0.5", "energy.batteries[0].health_percent"},
        {"\"average_mw\": 60555", "\"average_mw\": 60555.5", "energy.batteries[0].average_mw"},
        {"\"runtime_at_full_ms\": 13510000", "\"runtime_at_full_ms\": -1", "energy.runtime_at_full_ms"},
        {"\"estimate_energy_ms\": 7300000", "\"estimate_energy_ms\": true", "energy.estimate_energy_ms"},
        {"\"known\": true", "\"known\": 1", "energy.known"},
        {"\"kernel\": \"6.12.0\"", "\"kernel\": [\"6.12.0\"]", "conditions.start.kernel"},
        {"\"kernel\": \"6.12.0\"", "\"kernel\": \"\\u001b[2J\"", "conditions.start.kernel"},
        {"\"intel_backlight\": 40", "\"intel_backlight\": 400", "conditions.start.backlight_percent.intel_backlight"},
        {"\"load_threads\": 15", "\"load_threads\": 1.5", "conditions.start.load_threads"},
        {"\"conditions\": {", "\"conditions\": [], \"x\": {", "conditions"},
        {"\"maker\": \"LENOVO\"", "\"maker\": 7", "system.maker"},
        {"\"start_mwh\": 49818", "\"start_mwh\": 4294967296", "batteries[0].start_mwh"},
        {"\"reason\": \"mains\"", "\"reason\": \"\\u001b[2J\"", "reason"},
        {"\"reason\": \"mains\"", "\"reason\": \"ran out\"", "reason"},
        {"\"reason\": \"mains\"", "\"reason\": \"Mains\"", "reason"},
        {"\"elapsed_ms\": 73123", "\"elapsed_ms\": 1e300", "elapsed_ms"},
        {"\"estimate_ms\": 5400000", "\"estimate_ms\": true", "estimate_ms"},
        {"\"os\": \"Debian", "\"os\": \"\\u001b]0;x\\u0007Debian", "os"},
        {"\"render\": 4294967295", "\"render\": -4", "work.render"},
        {"\"version\": 2", "\"version\": 0", "version"},
        {"\"started\": \"", "\"started\": \"x", "started"},
        {"+01:00\",\n    \"state\"", "+0100\",\n    \"state\"", "started"},
        {"\"load\": {", "\"load\": [], \"x\": {", "load"},
        {"\"profile\": \"max\"", "\"profile\": \"turbo\"", "load.profile"},
        {"\"profile\": \"max\"", "\"profile\": 1", "load.profile"},
        {"\"threads\": 15", "\"threads\": -1", "load.threads"},
        {"\"threads\": 15", "\"profile_\": 0", "load.threads"},
        {"\"brightness_percent\": 100", "\"brightness_percent\": 101", "load.brightness_percent"},
        {"\"brightness_percent\": 100", "\"brightness_percent\": \"100\"", "load.brightness_percent"},
        {"\"fullscreen\": true", "\"fullscreen\": 1", "load.fullscreen"},
        {"\"vector_passes\": 5000000000", "\"vector_passes\": -1", "work.vector_passes"},
        {"\"memory_bytes\": 68719476736000", "\"memory_bytes\": 1.5", "work.memory_bytes"},
        {"\"disk_bytes_synced\": 1234567", "\"disk_synced\": 1234567", "work.disk_bytes_synced"},
        {"\"disk_bytes_read\": 5368709120", "\"disk_bytes_read\": -1", "work.disk_bytes_read"},
        {"\"disk_bytes_written\": 269669888", "\"disk_bytes_written\": null", "work.disk_bytes_written"},
    };
    for (const Case& c : cases) {
        QByteArray bad = good;
        // Fails when the sample or the file's layout no longer has the text. Otherwise nothing
        // would be replaced and the good file would be tested.
        ASSERT_TRUE(bad.contains(c.from)) << c.from;
        // Only the first match is changed, and the keys are written in sorted order. So "slot": 0
        // hits the top-level batteries before those of the energy, the kernel is that of the start
        // and not the stop, and average_mw is found in the energy's batteries before its total.
        bad.replace(bad.indexOf(c.from), qsizetype(strlen(c.from)), c.to);
        const Expected<RunResult> refused = ResultFromJson(bad);
        EXPECT_FALSE(refused) << c.to;
        EXPECT_TRUE(refused.error().Text.startsWith(QStringLiteral("not a Quorvel result (") + c.field)) << c.to << ": " << qPrintable(refused.error().Text);
    }
}

TEST(ResultJson, UnknownIsNullEverywhere)
{
    RunResult r = SampleResult();
    // For an energy in mWh the largest 32-bit number is the marker for unknown. It has to become
    // null in the file and the marker again when read.
    r.Batteries[1].StartMWh = 4294967295u;
    r.Batteries[1].LastMWh = 4294967295u;
    const QByteArray json = ResultToJson(r);
    // Both energies just set would raise the count to 3 if the marker were written as a number.
    EXPECT_EQ(json.count("4294967295"), 1) << json.constData(); // work.render is a count, not a marker
    EXPECT_FALSE(json.contains("255")) << json.constData();
    const Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Batteries[1].StartMWh, 4294967295u);
    EXPECT_EQ(back->Batteries[1].LastMWh, 4294967295u);
    EXPECT_TRUE(RunSummary("/tmp", *back).contains("[Bat #2] start unknown, end unknown\n"));
}

TEST(ResultJson, TheGpuRecordIsOptionalAndChecked)
{
    // A file without "gpu" (an earlier program's) reads back without one.
    const QByteArray without = ResultToJson(SampleResult());
    ASSERT_FALSE(QJsonDocument::fromJson(without).object().contains("gpu"));
    const Expected<RunResult> old = ResultFromJson(without);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->Gpu);

    RunResult r = SampleResult();
    // In order: the choice, the environment settings, the renderer, the vendor and the version.
    // The version is left unknown here.
    r.Gpu = GpuResult{QStringLiteral("discrete"), {QStringLiteral("DRI_PRIME=1")},
                      QStringLiteral("AMD Radeon <RX 7600S>"), QStringLiteral("AMD"), std::nullopt};
    const QByteArray json = ResultToJson(r);
    // Can only be the GPU's version, since the file's own version is a number.
    EXPECT_TRUE(json.contains("\"version\": null")) << json.constData();
    const Expected<RunResult> back = ResultFromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Gpu, r.Gpu);

    // No context drew: the renderer is null.
    r.Gpu = GpuResult{QStringLiteral("default"), {}, std::nullopt, std::nullopt, std::nullopt};
    const QByteArray none = ResultToJson(r);
    EXPECT_TRUE(none.contains("\"renderer\": null")) << none.constData();
    ASSERT_TRUE(ResultFromJson(none));
    EXPECT_EQ(ResultFromJson(none)->Gpu, r.Gpu);

    // Works like the table of the test above: one edit of a good file and the field to be named.
    // An environment entry has to be a string of the form NAME=value with a name that is not
    // empty.
    struct Case {
        const char* from;
        const char* to;
        const char* field;
    };
    const Case cases[] = {
        {"\"choice\": \"discrete\"", "\"choice\": \"fastest\"", "gpu.choice"},
        {"\"choice\": \"discrete\"", "\"choice\": 1", "gpu.choice"},
        {"\"renderer\": \"AMD", "\"renderer\": \"\\u001b[2JAMD", "gpu.renderer"},
        {"\"vendor\": \"AMD\"", "\"vendor\": 3", "gpu.vendor"},
        {"\"DRI_PRIME=1\"", "\"DRI_PRIME\"", "gpu.environment[0]"},
        {"\"DRI_PRIME=1\"", "\"=1\"", "gpu.environment[0]"},
        {"\"DRI_PRIME=1\"", "7", "gpu.environment[0]"},
    };
    // Set anew with each field known, so that the texts to be replaced are all present.
    r.Gpu = GpuResult{QStringLiteral("discrete"), {QStringLiteral("DRI_PRIME=1")}, QStringLiteral("AMD Radeon"),
                      QStringLiteral("AMD"), QStringLiteral("4.6")};
    const QByteArray good = ResultToJson(r);
    ASSERT_TRUE(ResultFromJson(good));
    for (const Case& c : cases) {
        QByteArray bad = good;
        ASSERT_TRUE(bad.contains(c.from)) << c.from;
        bad.replace(bad.indexOf(c.from), qsizetype(strlen(c.from)), c.to);
        const Expected<RunResult> refused = ResultFromJson(bad);
        EXPECT_FALSE(refused) << c.to;
        EXPECT_TRUE(refused.error().Text.startsWith(QStringLiteral("not a Quorvel result (") + c.field)) << c.to << ": " << qPrintable(refused.error().Text);
    }
    QByteArray notObject = good;
    const qsizetype at = notObject.indexOf("\"gpu\": {");
    ASSERT_GE(at, 0);
    // The 7 skips "gpu" with its quotes, the colon and the space, so the insertion falls just
    // before the brace. The result is a list for gpu, with the old object moved under "x".
    notObject.insert(at + 7, "[], \"x\": ");
    const Expected<RunResult> refused = ResultFromJson(notObject);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error().Text.startsWith(QStringLiteral("not a Quorvel result (gpu"))) << qPrintable(refused.error().Text);
}

TEST(ResultFile, ReadingNeverBlocksOnAFifoNorFollowsALink)
{
    QTemporaryDir dir;
    // A plain open for reading waits on a FIFO until someone writes to it. If the reader did so,
    // this test would hang instead of failing.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("Result.json")).constData(), 0600), 0);
    EXPECT_FALSE(ReadResultFile(dir.path()));

    QTemporaryDir other, linked;
    WriteResultFile(other.path(), SampleResult());
    // The same file must read in its own folder, so that the refusal through the link can only be
    // due to the link.
    ASSERT_TRUE(ReadResultFile(other.path()));
    ASSERT_EQ(symlink(QFile::encodeName(other.filePath("Result.json")).constData(),
                      QFile::encodeName(linked.filePath("Result.json")).constData()),
              0);
    EXPECT_FALSE(ReadResultFile(linked.path()));
}

TEST(Summary, SaysWhyTheRunEndedAndWhatItLeft)
{
    // The directory holds just these two files, which the list of files below has to name. The
    // result itself is handed over in memory.
    QTemporaryDir dir;
    Touch(dir.filePath("Log.txt"));
    Touch(dir.filePath("_Report.html"));
    RunResult r = SampleResult();
    const QString s = RunSummary(dir.path(), r);
    EXPECT_TRUE(s.startsWith("Test run ended: mains power came back\n")) << qPrintable(s);
    // 73123 ms is 73 whole seconds; the remaining 123 ms are dropped, not rounded up. The time
    // text brings its own period.
    EXPECT_TRUE(s.contains("Elapsed:  0:01:13s.\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("  Estimate: 1:30:00s. (as if the run began at 100 %); from the energy used: 2:01:40s.\n"))
        << qPrintable(s);
    EXPECT_TRUE(s.contains("  Started:  2026-12-20T08:00:00.125+01:00\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("[Bat #1] start 49.82 Wh, end 48.00 Wh (91%)\n")) << qPrintable(s);
    // 60555 mW is rounded to 60.6 W and 1230 mWh shown as 1.23 Wh. The text runs on to the folder
    // line, so an extra or missing health line would be noticed.
    EXPECT_TRUE(s.contains("  Energy:   60.6 W average, 1.23 Wh used, runtime at full charge 3:45:10s.\n  Health:   "
                           "[Bat #1] 91.2 %, 412 cycles\n  Health:   [Bat #2] unknown\n  Folder:"))
        << qPrintable(s);
    {
        // Before the figures are known: only what the battery itself tells;
        // a health without the capacities is unknown, not yet to come.
        RunResult early = r;
        // The fresh figures have Known unset, which gives "not yet known". The second battery
        // still tells its cycles, because they don't depend on the capacities.
        early.Energy = EnergyFigures{};
        BatteryEnergyFigures b;
        b.Slot = 1;
        b.Cycles = 3;
        early.Energy->Batteries = {BatteryEnergyFigures{}, b};
        early.EstimateMs.reset();
        const QString e = RunSummary(dir.path(), early);
        EXPECT_TRUE(e.contains("  Estimate: unknown (as if the run began at 100 %)\n")) << qPrintable(e);
        EXPECT_TRUE(e.contains("  Energy:   not yet known\n  Health:   [Bat #1] unknown\n"
                               "  Health:   [Bat #2] unknown, 3 cycles\n  Folder:"))
            << qPrintable(e);
        EXPECT_FALSE(e.contains("[Bat #1] 0")) << qPrintable(e);
    }
    EXPECT_TRUE(RunSummary(QString("/tmp/a\x1b[2Jb"), r).contains("Folder:   /tmp/a?[2Jb\n")) << "no control character";
    EXPECT_TRUE(s.contains("Files:    Log.txt, _Report.html\n")) << qPrintable(s);
    EXPECT_TRUE(s.contains("Load:     max, 15 threads\n")) << qPrintable(s);
    // A run that was stopped properly gives no notice; an empty text tells the caller so.
    EXPECT_TRUE(PowerLossNotice(r).isEmpty());

    // Only the flag changes, and the reason still says mains. Without a process number the run
    // counts as cut off; with one, as in the call with 1234, it is in progress.
    r.Running = true;
    EXPECT_TRUE(RunSummary(dir.path(), r).startsWith(
        "Test run ended: without a stop: the machine lost power or the program was killed\n"));
    EXPECT_TRUE(RunSummary(dir.path(), r, 1234).startsWith("Test run in progress: running for 0:01:13s. in process 1234\n"));
    EXPECT_EQ(PowerLossNotice(r), "The last test run ended without a stop after 0:01:13s. (the machine lost power or "
                                  "the program was killed)");
}

// Each reason of the table is written, read back and told in its own
// words; every reason a run stops for is in the table.
TEST(StopReasons, EachIsWrittenReadBackAndTold)
{
    // Takes its cases from the table itself, so a reason added there is covered without a change
    // here.
    for (const StopReasonEntry& reason : kStopReasons) {
        SCOPED_TRACE(reason.Name);
        RunResult r = SampleResult();
        r.Reason = QString::fromLatin1(reason.Name);
        const Expected<RunResult> back = ResultFromJson(ResultToJson(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Reason, r.Reason);
        EXPECT_EQ(EndText(*back), QString::fromLatin1(reason.EndText));
        EXPECT_EQ(RunStateOf(*back, false), RunState::Stopped);
    }
    // Written out by hand, as an enum can't be walked. A new StopReason has to be added to this
    // list, or nothing here checks that it is in the table.
    for (const StopReason stop :
         {StopReason::Mains, StopReason::RenderWindowClosed, StopReason::Exit, StopReason::HotKey, StopReason::Empty,
          StopReason::RenderFailed})
        EXPECT_TRUE(FindStopReason(QString::fromLatin1(StopReasonName(stop)))) << StopReasonName(stop);
    // These names are stored in result files, and a reason that is not in the table makes the
    // whole file be refused. Changing one would make files already written unreadable.
    EXPECT_STREQ(StopReasonName(StopReason::HotKey), "shift-f3");
    EXPECT_STREQ(StopReasonName(StopReason::Exit), "exit");
    EXPECT_STREQ(StopReasonName(StopReason::Empty), "empty");
    EXPECT_STREQ(StopReasonName(StopReason::RenderFailed), "render-failed");
    EXPECT_STREQ(FindStopReason(QStringLiteral("render-failed"))->EndText,
                 "the render window could not draw: no usable OpenGL context");
    // The lookup is exact: another case or an empty text finds nothing and gives null, so a caller
    // has to test the pointer.
    EXPECT_FALSE(FindStopReason(QStringLiteral("Mains")));
    EXPECT_FALSE(FindStopReason(QString()));
}

// Running while its program holds the run lock, died without it, else stopped.
TEST(RunStates, OneRuleForEveryCommand)
{
    RunResult r = SampleResult();
    // The second argument says whether the run lock is held. It matters only while the result
    // still says running.
    EXPECT_EQ(RunStateOf(r, false), RunState::Stopped);
    EXPECT_EQ(RunStateOf(r, true), RunState::Stopped) << "a stopped result is stopped whoever holds the lock";
    r.Running = true;
    EXPECT_EQ(RunStateOf(r, true), RunState::Running);
    EXPECT_EQ(RunStateOf(r, false), RunState::Died);
    EXPECT_EQ(RunStateName(RunState::Running), "running");
    EXPECT_EQ(RunStateName(RunState::Died), "died");
    EXPECT_EQ(RunStateName(RunState::Stopped), "stopped");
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
        {57000, "/runs/2026-12-20",
         "The last test run ended without a stop after 0:00:57s. (the machine lost power or the program was "
         "killed).\n\nIts results are in /runs/2026-12-20."},
        {3723000, "/runs/a.",
         "The last test run ended without a stop after 1:02:03s. (the machine lost power or the program was "
         "killed).\n\nIts results are in /runs/a."},
    };
    // 57000 ms gives 0:00:57 and 3723000 ms gives 1:02:03. The second folder's name ends in a
    // period itself, and no other is added after it.
    for (const auto& c : cases) {
        r.ElapsedMs = c.elapsedMs;
        EXPECT_EQ(PowerLossNoticeText(r, QString::fromUtf8(c.folder)), QString::fromUtf8(c.text));
    }
}

// Points the state directory at a temporary one for each test, so that the record of the user's
// own last run is neither read nor overwritten, and puts the variable back afterwards.
class LastRunRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = qgetenv("XDG_STATE_HOME");
        // Kept apart from the value because qgetenv alone can't tell an empty variable from one
        // that was not set, and the two are restored differently.
        hadOld_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    }
    // The environment belongs to the whole process, so a variable left behind would point later
    // tests at a directory that has been deleted.
    void TearDown() override
    {
        if (hadOld_)
            qputenv("XDG_STATE_HOME", old_);
        else
            qunsetenv("XDG_STATE_HOME");
    }
    // Each test gets its own fixture object and so an empty state directory, which the first
    // checks of the test below rely on.
    QTemporaryDir state_;
    QByteArray old_;
    bool hadOld_ = false;
};

TEST_F(LastRunRecord, RecordsTheFolderAndCommandReportsIt)
{
    // Nothing here makes the folder in between, so RecordLastRun has to make it before it can
    // write the record.
    EXPECT_EQ(LastRunRecordPath(), state_.path() + "/quorvel/last-run");
    EXPECT_FALSE(ReadLastRun());
    EXPECT_EQ(LastResultCommand(false), 1) << "no recorded run";

    QTemporaryDir run;
    ASSERT_TRUE(RecordLastRun(run.path()));
    ASSERT_TRUE(ReadLastRun());
    EXPECT_EQ(*ReadLastRun(), run.path());
    // The command needs two things, the record and a readable result in the folder it names. With
    // only the first it still returns 1, and only after the result is written does it return 0.
    EXPECT_EQ(LastResultCommand(false), 1) << "a recorded folder without a result";
    WriteResultFile(run.path(), SampleResult());
    EXPECT_EQ(LastResultCommand(false), 0);
    EXPECT_EQ(LastResultCommand(true), 0);
}

} // namespace
