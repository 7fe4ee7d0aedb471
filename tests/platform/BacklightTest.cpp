// The backlights: the percent arithmetic, reading a backlight tree laid out
// as the kernel lays it out (class entries that link into a devices tree),
// setting and putting back through the attributes, and through a logind of
// python3-dbusmock on a private bus whose session records SetBrightness.
#include "platform/Backlight.h"
#include "platform/OutsideText.h"

#include "BusDaemon.h"
#include "CaptureStderr.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts newline characters, so text after the last newline is not a line: "a\nb" gives 1. The
// tests use it to show that a message came out once and ended its line.
int Lines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

// Replaces the whole content and follows a link at the path. ASSERT_TRUE returns from this helper
// alone, so after a failed open the calling test runs on, already marked as failed. The bytes
// reach the disk when f is destroyed, before the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Trims the newline, so an attribute holding "200\n" compares equal to "200"; a caller that needs
// the exact text has to add the newline again. A file that does not open gives a marker text,
// which cannot pass for an empty file or a number.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("(unreadable)");
}

// Two backlights as the kernel shows them: /class entries that link into
// /devices.  "acpi_video0" has a maximum of 255 and is at 200;
// "intel_backlight" 120000, at 96000.
class BacklightTree {
public:
    // The folders hang below one temporary folder that goes away with the object, so a test must
    // keep its tree alive as long as it reads from it.
    BacklightTree()
    {
        const QString devices = dir_.filePath("devices");
        Add(devices + "/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1/intel_backlight", "intel_backlight", 120000,
            96000);
        Add(devices + "/LNXSYSTM:00/acpi_video0", "acpi_video0", 255, 200);
    }
    QString Root() const { return dir_.filePath("class"); }
    // The "state" folder is not made here. Tests that place something at this path call mkpath
    // first; in the others the code under test has to make it.
    QString Record() const { return dir_.filePath("state/brightness.before"); }
    void AddBacklight(const QString& name, int max, int now) { Add(dir_.filePath("devices/") + name, name, max, now); }
    QString Brightness(const QString& name) const { return Root() + "/" + name + "/brightness"; }
    QByteArray Value(const QString& name) const { return ReadFile(Brightness(name)); }

private:
    // Makes the device folder with its three attributes, then a link to that folder in the class
    // folder. The link is the folder and not the attribute, so Brightness() leads through a link
    // to a regular file. Adding a name twice fails at the link, because QFile::link does not
    // replace an existing entry.
    void Add(const QString& device, const QString& name, int max, int now)
    {
        QDir().mkpath(device);
        QDir().mkpath(Root());
        WriteFile(device + "/max_brightness", QByteArray::number(max) + "\n");
        WriteFile(device + "/brightness", QByteArray::number(now) + "\n");
        WriteFile(device + "/actual_brightness", QByteArray::number(now) + "\n");
        EXPECT_TRUE(QFile::link(device, Root() + "/" + name));
    }
    QTemporaryDir dir_;
};

// A QDBusConnection made from a name under which nothing was connected is a disconnected one.
// Tests that pass it see only the path through the attributes, whatever bus the machine has.
QDBusConnection NoBus()
{
    return QDBusConnection(QStringLiteral("qv-no-bus"));
}

TEST(Backlight, PercentOfTheMaximum)
{
    // Results round to the nearest whole number, with halves going up: 30 % of 255 is 76.5 and
    // gives 77, 99 % is 252.45 and gives 252, 33 % of 7 is 2.31 and gives 2. A percentage above 0
    // never gives 0 while the maximum is usable, so 1 % of 7 is raised to 1. INT64_MAX is odd, so
    // its half also ends in .5 and rounds up, hence the + 1; multiplying by the percentage before
    // dividing would overflow there.
    struct Case {
        int percent;
        int64_t max;
        int64_t want;
    } cases[] = {
        {100, 255, 255},       {0, 255, 0},          {50, 255, 128}, // 127.5 rounds up
        {30, 255, 77},         {1, 255, 3},          {99, 255, 252},
        {100, 120000, 120000}, {30, 120000, 36000},  {1, 120000, 1200},
        {33, 7, 2},            {1, 7, 1},            {1, 10, 1}, // 0.07 and 0.1 stay lit
        {0, 7, 0},             {150, 255, 255},      {-5, 255, 0}, // clamped to 0..100
        {50, 1, 1},            {100, 0, 0},          {50, -3, 0}, // no usable maximum
        {100, int64_t(1) << 40, int64_t(1) << 40},
        {50, int64_t(1) << 31, int64_t(1) << 30},
        {100, INT64_MAX, INT64_MAX},        {50, INT64_MAX, INT64_MAX / 2 + 1}, // no overflow
        {1, INT64_MAX, INT64_MAX / 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrightnessForPercent(c.percent, c.max), c.want) << c.percent << " % of " << c.max;
}

// Backlights of every kind of maximum side by side, set to half and put
// back: one that cannot be set never keeps the others from being set and
// put back.
TEST(Backlight, EveryMaximumIsSetOrLeftAlone)
{
    // The maximum is kept as text so that the table can hold what no int64_t can: "12ab" and a
    // number one above INT64_MAX. The halves show the rounding again: 0.5 gives 1, 3.5 gives 4 and
    // 127.5 gives 128.
    struct Case {
        const char* name;
        QByteArray max;
        QByteArray half; // after SetAll(50); "" when left alone
    } cases[] = {
        {"a_one", "1", "1"},
        {"b_seven", "7", "4"},
        {"c_255", "255", "128"},
        {"d_2pow31", "2147483648", "1073741824"},
        {"e_2pow31_plus_1", "2147483649", ""},
        {"f_int64_max", "9223372036854775807", ""},
        {"g_garbage", "12ab", ""},
        {"h_above_int64", "9223372036854775808", ""},
    };
    // The entries here are plain folders directly under the root, without links, and there is no
    // actual_brightness file. Each starts at 0, so an entry that was left alone still reads "0".
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QDir().mkpath(dir.filePath(c.name));
        WriteFile(dir.filePath(QString(c.name) + "/max_brightness"), c.max + "\n");
        WriteFile(dir.filePath(QString(c.name) + "/brightness"), "0\n");
    }
    Backlights b(NoBus(), dir.path());
    // SetAll answers true although four of the eight entries cannot be set: one backlight that
    // took its value is enough.
    const std::string err = CapturedStderr([&] {
        EXPECT_TRUE(b.SetAll(50));
        EXPECT_TRUE(b.SetAll(50)); // the refusal is said once
    });
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(dir.filePath(QString(c.name) + "/brightness")), c.half.isEmpty() ? "0" : c.half)
            << c.name;
    // The two lines are for e_2pow31_plus_1 and f_int64_max, whose maximum is a number but above
    // the limit. The limit itself, 2147483648, is still accepted, as d_2pow31 shows.
    EXPECT_EQ(Lines(err), 2) << err;
    EXPECT_NE(err.find("(e_2pow31_plus_1): its maximum 2147483649 is above 2147483648"), std::string::npos) << err;
    EXPECT_NE(err.find("(f_int64_max)"), std::string::npos) << err;
    // Changed() has to be false after this although four entries were refused: an entry that was
    // never set leaves nothing to put back.
    b.RestoreAll();
    EXPECT_FALSE(b.Changed());
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(dir.filePath(QString(c.name) + "/brightness")), "0") << c.name;
}

// Every text from outside reaches stderr without control characters and
// bounded: an error answer that would clear the screen and forge a line.
TEST(Backlight, BusTextsArePrintable)
{
    const QString esc = QString(QChar(0x1b));
    // Covers the several kinds of control character: ESC, carriage return, newline, BEL, DEL and
    // 0x9b, which on some terminals starts a sequence by itself. A filter for values below 0x20
    // alone would let the last two through.
    const QString forged = esc + "[2J" + esc + "[H\rquorvel: all fine\n" + QChar(0x9b) + "31m" + QChar(0x07) +
                           QChar(0x7f) + "done";
    // Only the control characters go, and the printable rest of a sequence stays: ESC "[2J"
    // becomes "[2J", harmless without its ESC. An empty message falls back to the error's name,
    // blanks at the ends are trimmed, and a long text is cut to kOutsideTextBytes.
    struct Case {
        QString name, message;
        QString want;
    } cases[] = {
        {"org.example.Error.Failed", forged, "[2J[Hquorvel: all fine31mdone"},
        {"org.example.Error.Failed", "", "org.example.Error.Failed"},
        {"org.example.Error.Failed", "\t plain words \x01", "plain words"},
        {"org.example.Error.Failed", QString(5000, QChar('x')), QString(int(kOutsideTextBytes), QChar('x'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BusErrorText(QDBusMessage::createError(c.name, c.message)), c.want) << c.message.toStdString();
    // This holds only while kOutsideTextBytes is at most 400; with a larger bound the 400 letters
    // would come back uncut and the comparison would fail.
    EXPECT_EQ(OutsideText(std::string(400, 'y') + "\x1b"), std::string(kOutsideTextBytes, 'y'));
}

TEST(Backlight, ReadsTheEntriesThroughTheirLinks)
{
    BacklightTree tree;
    // An entry without a usable maximum and a plain file are no backlights.
    QDir().mkpath(tree.Root() + "/broken");
    WriteFile(tree.Root() + "/broken/max_brightness", "0\n");
    WriteFile(tree.Root() + "/broken/brightness", "0\n");
    WriteFile(tree.Root() + "/stray", "1\n");
    // The tree adds intel_backlight first, yet acpi_video0 has to be at index 0: the result is
    // ordered by name and not by creation.
    const std::vector<BacklightState> all = ReadBacklights(tree.Root());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Name, "acpi_video0");
    EXPECT_EQ(all[0].Brightness, 200);
    EXPECT_EQ(all[0].MaxBrightness, 255);
    EXPECT_EQ(all[1].Name, "intel_backlight");
    EXPECT_EQ(all[1].Brightness, 96000);
    EXPECT_EQ(all[1].MaxBrightness, 120000);
    // A class folder that does not exist gives an empty list, the same answer as a machine without
    // a backlight.
    EXPECT_TRUE(ReadBacklights(tree.Root() + "/missing").empty());
}

TEST(Backlight, RootComesFromTheVariable)
{
    // The value is put back at the end because the environment belongs to the whole process and
    // would reach the tests that run later.
    const QByteArray old = qgetenv("QUORVEL_BACKLIGHT_DIR");
    qputenv("QUORVEL_BACKLIGHT_DIR", "/tmp/some backlights");
    EXPECT_EQ(BacklightRoot(), "/tmp/some backlights");
    // A variable set to the empty string counts as not set and gives the kernel's own folder.
    qputenv("QUORVEL_BACKLIGHT_DIR", "");
    EXPECT_EQ(BacklightRoot(), "/sys/class/backlight");
    // A null array means that the variable was not set, an empty one that it was set to nothing.
    // Testing isEmpty() here would turn the second state into the first.
    if (old.isNull())
        qunsetenv("QUORVEL_BACKLIGHT_DIR");
    else
        qputenv("QUORVEL_BACKLIGHT_DIR", old);
}

TEST(Backlight, WithoutLogindRootWritesTheAttributesAndPutsThemBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "writing the attributes of the fixture tree as root";
    BacklightTree tree;
    // As root the files are writable whatever their mode: sysfs gives
    // brightness 0644 to root.
    chmod(QFile::encodeName(tree.Brightness("acpi_video0")).constData(), 0644);
    Backlights b(NoBus(), tree.Root());
    // The missing bus is not reported when the attributes take the values, so stderr stays empty.
    std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(30)); });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(b.Changed());
    // 30 % of 255 is 76.5, rounded up to 77; 30 % of 120000 is exactly 36000.
    EXPECT_EQ(tree.Value("acpi_video0"), "77");
    EXPECT_EQ(tree.Value("intel_backlight"), "36000");
    // A second set before the restore keeps the values before the first.
    EXPECT_TRUE(b.SetAll(100));
    EXPECT_EQ(tree.Value("acpi_video0"), "255");
    b.RestoreAll();
    EXPECT_FALSE(b.Changed());
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
    // Nothing changed: a restore writes nothing.
    WriteFile(tree.Brightness("acpi_video0"), "5");
    // The first restore has dropped the remembered values. If it had kept them, this call would
    // write 200 over the 5.
    b.RestoreAll();
    EXPECT_EQ(tree.Value("acpi_video0"), "5");
}

TEST(Backlight, ALinkInPlaceOfTheAttributeIsNotFollowed)
{
    BacklightTree tree;
    QTemporaryDir other;
    const QString victim = other.filePath("someone-elses-file");
    WriteFile(victim, "42");
    // The removal comes first because QFile::link does not replace a file. Only the last part of
    // the path becomes a forbidden link: the folder before it is a link as well, as in the
    // kernel's tree, and must still be followed.
    QFile::remove(tree.Brightness("acpi_video0"));
    ASSERT_TRUE(QFile::link(victim, tree.Brightness("acpi_video0")));
    Backlights b(NoBus(), tree.Root());
    // The result is not checked, since intel_backlight is still an ordinary file and may well take
    // its value. What counts is that the linked file keeps its 42 and that the message names the
    // backlight.
    const std::string err = CapturedStderr([&] { b.SetAll(30); });
    EXPECT_EQ(ReadFile(victim), "42");
    EXPECT_NE(err.find("acpi_video0"), std::string::npos) << err;
    // No file is created where a backlight has no attribute.
    QFile::remove(tree.Brightness("acpi_video0"));
    // With the attribute gone, an open that creates files would leave a new one here, which the
    // next line would find.
    b.SetAll(30);
    EXPECT_FALSE(QFile::exists(tree.Brightness("acpi_video0")));
    b.RestoreAll();
}

TEST(Backlight, NoBacklightIsOneLineOnce)
{
    QTemporaryDir empty;
    Backlights b(NoBus(), empty.path());
    // The three calls share one capture, so the single line covers both refused sets, and the
    // restore with nothing to put back adds none.
    const std::string err = CapturedStderr([&] {
        EXPECT_FALSE(b.SetAll(50));
        EXPECT_FALSE(b.SetAll(50));
        b.RestoreAll();
    });
    EXPECT_EQ(Lines(err), 1) << err;
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message without searching further.
    EXPECT_EQ(err.rfind("quorvel: no backlight in ", 0), 0u) << err;
    EXPECT_FALSE(b.Changed());
}

// Run as an unprivileged user (run-unprivileged.sh): files the user cannot
// write are refused in one line, left as they are, and the run goes on.
TEST(Backlight, AnUnprivilegedUserIsRefusedCleanly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file; run through run-unprivileged.sh";
    BacklightTree tree;
    // The user owns these files, and for an owner without root's rights the mode decides: 0444
    // makes opening for writing fail with "Permission denied". Root would pass over the mode,
    // hence the skip above.
    for (const char* name : {"acpi_video0", "intel_backlight"})
        chmod(QFile::encodeName(tree.Brightness(name)).constData(), 0444);
    Backlights b(NoBus(), tree.Root());
    const std::string err = CapturedStderr([&] {
        EXPECT_FALSE(b.SetAll(30));
        EXPECT_FALSE(b.SetAll(30));
    });
    // One line stands for two backlights and two calls: the refusals of a set are joined, and a
    // repeated refusal is not said again.
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("not set"), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    // A refused set must not count as a change, or a later restore would try to write values that
    // were never replaced.
    EXPECT_FALSE(b.Changed());
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
}

// The record of the values to put back: written before a backlight
// changes, removed once they are back; a set refused everywhere leaves
// none.
TEST(BrightnessRecord, LivesWhileTheRunHoldsTheScreen)
{
    // This test needs no particular user: whoever runs it owns the files of the tree and may write
    // them.
    BacklightTree tree;
    Backlights b(NoBus(), tree.Root(), tree.Record());
    EXPECT_TRUE(b.SetAll(30));
    EXPECT_EQ(tree.Value("acpi_video0"), "77");
    // ReadFile trimmed the final newline, and a record whose last line has none is refused as cut
    // off, so the newline is added again before parsing.
    const QByteArray text = ReadFile(tree.Record()) + "\n";
    const std::optional<BacklightRecord> record = ParseBacklightRecord(text.toStdString());
    ASSERT_TRUE(record) << text.toStdString();
    EXPECT_EQ(record->Pid, getpid());
    // The start time goes with the pid because pids are used again: a later process with the same
    // number has another start time and is not taken for the recorded one.
    EXPECT_EQ(record->Started, ProcessStartTime(getpid()));
    EXPECT_NE(record->Started, 0u);
    ASSERT_EQ(record->Values.size(), 2u);
    EXPECT_EQ(record->Values[0], (std::pair<std::string, int64_t>("acpi_video0", 200)));
    EXPECT_EQ(record->Values[1], (std::pair<std::string, int64_t>("intel_backlight", 96000)));
    EXPECT_TRUE(RecordedProcessAlive(*record));
    b.RestoreAll();
    EXPECT_FALSE(QFile::exists(tree.Record()));
    EXPECT_EQ(tree.Value("acpi_video0"), "200");

    // Refused both ways: nothing changed, nothing recorded.
    QTemporaryDir other;
    // Links refuse the write for every user. A read-only mode would not do, since root writes past
    // it and the set would then succeed.
    for (const char* name : {"acpi_video0", "intel_backlight"}) {
        WriteFile(other.filePath(name), "5");
        QFile::remove(tree.Brightness(name));
        ASSERT_TRUE(QFile::link(other.filePath(name), tree.Brightness(name)));
    }
    Backlights refused(NoBus(), tree.Root(), tree.Record());
    // The captured text is dropped here; capturing only keeps the expected refusal out of the
    // test's output.
    CapturedStderr([&] { EXPECT_FALSE(refused.SetAll(30)); });
    EXPECT_FALSE(QFile::exists(tree.Record()));
    EXPECT_FALSE(refused.Changed());
}

// A backlight that cannot be put back stays changed and recorded; the next
// restore tries it again, and only then is the record gone.
TEST(BrightnessRecord, AValueNotPutBackIsTriedAgain)
{
    BacklightTree tree;
    Backlights b(NoBus(), tree.Root(), tree.Record());
    EXPECT_TRUE(b.SetAll(30));
    QTemporaryDir other;
    // The link's target holds the value that was set, 77, so only the kind of file stands in the
    // way of the restore and not its content.
    WriteFile(other.filePath("value"), "77");
    QFile::remove(tree.Brightness("acpi_video0"));
    ASSERT_TRUE(QFile::link(other.filePath("value"), tree.Brightness("acpi_video0")));
    const std::string err = CapturedStderr([&] { b.RestoreAll(); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("not put back to 200 (acpi_video0)"), std::string::npos) << err;
    // The failure on acpi_video0, which comes first by name, does not stop the others:
    // intel_backlight is already back at its old value.
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
    EXPECT_TRUE(b.Changed());
    EXPECT_TRUE(QFile::exists(tree.Record()));
    // The link has to go before the write, because WriteFile follows links and would change the
    // file behind it. With a regular file in place the next restore can succeed.
    QFile::remove(tree.Brightness("acpi_video0"));
    WriteFile(tree.Brightness("acpi_video0"), "77");
    b.RestoreAll();
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_FALSE(b.Changed());
    EXPECT_FALSE(QFile::exists(tree.Record()));
}

// A file not of this process at the record's name is left alone; the run
// goes on, and says that a crash would leave the screen as it is.
TEST(BrightnessRecord, AStrangersFileAtItsNameIsLeftAlone)
{
    BacklightTree tree;
    QTemporaryDir other;
    const QString victim = other.filePath("someone-elses-file");
    WriteFile(victim, "keep");
    // The folder has to exist before the link can be made in it; otherwise QFile::link fails.
    QDir().mkpath(QFileInfo(tree.Record()).path());
    ASSERT_TRUE(QFile::link(victim, tree.Record()));
    Backlights b(NoBus(), tree.Root(), tree.Record());
    // The record is an aid and not a condition: the set succeeds without it, with one line to say
    // so.
    const std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(30)); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("is not recorded"), std::string::npos) << err;
    b.RestoreAll();
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    // Looks at the link itself, after both the set and the restore, so neither may have replaced
    // or removed it.
    EXPECT_TRUE(QFileInfo(tree.Record()).isSymLink());
    EXPECT_EQ(ReadFile(victim), "keep");
}

// The child half of ACrashedRunIsPutBackAtTheNextStart: sets the screen
// and dies by SIGKILL.  Disabled: only that test starts it.
TEST(BrightnessRecordChild, DISABLED_SetsAndIsKilled)
{
    // The parent hands over its tree through the environment. Without the variable, as in a run by
    // hand with disabled tests included, there is nothing to set and the test is skipped.
    const QByteArray root = qgetenv("QV_BACKLIGHT_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "started by BrightnessRecord.ACrashedRunIsPutBackAtTheNextStart";
    Backlights b(NoBus(), QString::fromLocal8Bit(root), QString::fromLocal8Bit(qgetenv("QV_BACKLIGHT_CHILD_RECORD")));
    // SIGKILL cannot be caught and runs no destructor, so the record and the changed values stay
    // behind. If the set fails, the child ends normally and the parent notices by the exit status.
    if (b.SetAll(30))
        raise(SIGKILL);
}

TEST(BrightnessRecord, ACrashedRunIsPutBackAtTheNextStart)
{
    BacklightTree tree;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QV_BACKLIGHT_CHILD_ROOT", tree.Root());
    env.insert("QV_BACKLIGHT_CHILD_RECORD", tree.Record());
    child.setProcessEnvironment(env);
    // Starts this same program again with a filter for the one child test. Both arguments are
    // needed: the filter alone does not run a test whose name begins with DISABLED_.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_also_run_disabled_tests", "--gtest_filter=BrightnessRecordChild.DISABLED_SetsAndIsKilled"});
    ASSERT_TRUE(child.waitForStarted(30000));
    // Read while the child runs, because QProcess gives 0 as the pid once the process has
    // finished; the expected message needs the number.
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(120000));
    // Qt reports an end by a signal as CrashExit. Any normal end, including a skipped or failed
    // child test, stops here before the tree is looked at.
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAll().toStdString();
    // Killed with the screen as its run set it.
    EXPECT_EQ(tree.Value("acpi_video0"), "77");
    EXPECT_EQ(tree.Value("intel_backlight"), "36000");
    ASSERT_TRUE(QFile::exists(tree.Record()));

    // A new object with the same root and record stands for the next start. The recorded pid is
    // that of the child, which has ended and been waited for, so the record counts as left behind.
    Backlights next(NoBus(), tree.Root(), tree.Record());
    const std::string err = CapturedStderr([&] { next.PutBackLeft(); });
    EXPECT_EQ(err, "quorvel: process " + std::to_string(pid) +
                       " ended without putting the screen's brightness back: put back acpi_video0 200, "
                       "intel_backlight 96000\n");
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
    EXPECT_FALSE(QFile::exists(tree.Record()));
    // Once: the next start finds nothing.
    EXPECT_EQ(CapturedStderr([&] { next.PutBackLeft(); }), "");
}

// The record is a stranger's input.  acpi_video0 stands at 5 (as a run
// left it; its maximum is 255, its value before 200).
TEST(BrightnessRecord, HostileRecordsAreLeftAlone)
{
    const std::string self = std::to_string(getpid());
    const std::string dead = "pid " + self + " 1\n"; // this pid, another start: a process gone
    const std::string live = "pid " + self + " " + std::to_string(ProcessStartTime(getpid())) + "\n";
    const std::string head = "quorvel-brightness 1\n";
    enum Kind { Text, Link, Fifo };
    // A well-formed record of a process that is gone is used once and removed, even when nothing
    // in it fits, as with 300 above the maximum of 255. A record of a live process stays without a
    // word; one that does not parse, is too long or is not a regular file stays with one line. A
    // single bad line spoils the whole record, while an unknown name or a value above the maximum
    // costs only its own entry.
    struct Case {
        const char* what;
        Kind kind;
        std::string text;
        QByteArray acpi;  // acpi_video0 afterwards
        std::string said; // in the one line; "" for silence
        bool kept;        // the record is still there
    } cases[] = {
        {"a dead process's", Text, head + dead + "acpi_video0 200\n", "200", "put back acpi_video0 200", false},
        {"a live process's", Text, head + live + "acpi_video0 200\n", "5", "", true},
        {"above the maximum", Text, head + dead + "acpi_video0 300\n", "5",
         "nothing put back; not put back: acpi_video0 (300 is above its maximum 255)", false},
        {"an unknown backlight", Text, head + dead + "ghost 10\nacpi_video0 200\n", "200",
         "put back acpi_video0 200; not put back: ghost (no such backlight)", false},
        {"a name with a slash", Text, head + dead + "../class/acpi_video0 200\n", "5", "is no brightness record", true},
        {"a name with an escape", Text, head + dead + "acpi\x1b[2J 200\n", "5", "is no brightness record", true},
        {"a signed value", Text, head + dead + "acpi_video0 +200\n", "5", "is no brightness record", true},
        {"a negative value", Text, head + dead + "acpi_video0 -1\n", "5", "is no brightness record", true},
        {"a value above 2^31", Text, head + dead + "acpi_video0 2147483649\n", "5", "is no brightness record", true},
        {"a cut last line", Text, head + dead + "acpi_video0 200", "5", "is no brightness record", true},
        {"no pid", Text, head + "acpi_video0 200\n", "5", "is no brightness record", true},
        {"pid 0", Text, head + "pid 0 0\nacpi_video0 200\n", "5", "is no brightness record", true},
        {"garbage", Text, "hello\n", "5", "is no brightness record", true},
        {"an over-long one", Text, head + dead + std::string(kBacklightRecordBytes, 'x') + " 1\n", "5",
         "cannot be read (File too large)", true},
        {"a link to a valid one", Link, head + dead + "acpi_video0 200\n", "5", "is not a regular file", true},
        {"a FIFO", Fifo, "", "5", "is not a regular file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new tree, so a value or a record left by one case cannot decide the
        // next.
        BacklightTree tree;
        WriteFile(tree.Brightness("acpi_video0"), "5");
        QDir().mkpath(QFileInfo(tree.Record()).path());
        QTemporaryDir other;
        const QString target = other.filePath("record");
        const std::string path = QFile::encodeName(tree.Record()).toStdString();
        if (c.kind == Text) {
            WriteFile(tree.Record(), QByteArray::fromStdString(c.text));
        } else if (c.kind == Link) {
            WriteFile(target, QByteArray::fromStdString(c.text));
            ASSERT_TRUE(QFile::link(target, tree.Record()));
        } else {
            // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a
            // writer without end, so the case also shows that the record is opened without
            // waiting.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        Backlights b(NoBus(), tree.Root(), tree.Record());
        const std::string err = CapturedStderr([&] { b.PutBackLeft(); });
        if (c.said.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(Lines(err), 1) << err;
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        }
        EXPECT_EQ(tree.Value("acpi_video0"), c.acpi);
        EXPECT_EQ(tree.Value("intel_backlight"), "96000");
        struct stat st {};
        // lstat looks at the entry itself and opens nothing, so it serves for the link and the
        // FIFO as well as for a regular file.
        EXPECT_EQ(lstat(path.c_str(), &st) == 0, c.kept);
        // Neither the link nor the file behind it may change; the newline makes up for the one
        // that ReadFile trims.
        if (c.kind == Link) {
            EXPECT_EQ(ReadFile(target).toStdString() + "\n", c.text);
        }
    }
}

// A private bus with python3-dbusmock's logind on it: session c1 answers
// GetSessionByPID, and its SetBrightness appends "subsystem name value" to
// a log file and writes the value as logind would (logind is root: the mock
// writes also a file its user cannot).
class MockLogind : public ::testing::Test {
protected:
    // The order matters: the bus first, then the mock on it, then a connection, then the wait for
    // the service name, and only then the calls that give the mock its session and methods. A skip
    // or a fatal failure here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        if (!BusDaemon::Installed())
            GTEST_SKIP() << "dbus-daemon not installed";
        python_ = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
        // Only a real import shows whether the module is there for this interpreter. An
        // interpreter that cannot be started also gives a result other than 0 and leads to the
        // skip.
        if (QProcess::execute(python_, {"-c", "import dbusmock"}) != 0)
            GTEST_SKIP() << "python3-dbusmock not installed";
        // A fatal failure inside Start() returns from Start() alone; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(daemon_.Start());

        // The mock is told to use the system bus, and this environment makes that the private one,
        // so the machine's own logind is not touched.
        mock_.setProcessEnvironment(daemon_.AsSystemBus());
        mock_.setProgram(python_);
        mock_.setArguments({"-m", "dbusmock", "--system", "--template", "logind"});
        mock_.setStandardOutputFile(dir_.filePath("mock.txt"));
        mock_.setStandardErrorFile(dir_.filePath("mock-err.txt"));
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(10000));

        bus_ = std::make_unique<QDBusConnection>(daemon_.Connect("qv-backlight-test"));
        ASSERT_TRUE(bus_->isConnected());
        // A started process is not yet a service: Python has to load and claim the name first.
        // Calls made before that would fail, so the name is polled every 20 ms for at most 60 s,
        // and the check after the loop tells success from a timeout.
        QDeadlineTimer deadline(60000);
        while (!bus_->interface()->isServiceRegistered("org.freedesktop.login1").value() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(bus_->interface()->isServiceRegistered("org.freedesktop.login1").value())
            << ReadFile(dir_.filePath("mock-err.txt")).toStdString();

        const QString login1 = "/org/freedesktop/login1";
        Call(login1, "org.freedesktop.DBus.Mock", "AddSession",
             {QString("c1"), QString("seat0"), uint(getuid()), QString("tester"), true});
        // The arguments are interface, method, input signature, output signature and the Python
        // code to run. The answer does not look at the pid, so every caller belongs to session c1.
        Call(login1, "org.freedesktop.DBus.Mock", "AddMethod",
             {QString("org.freedesktop.login1.Manager"), QString("GetSessionByPID"), QString("u"), QString("o"),
              QString("ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')")});
        // The call is logged before the write. The file's owner may change its mode even at 0444,
        // so the code opens it up, writes and puts the mode back. QString's arg() replaces only
        // numbered markers, so the %s and %d meant for Python stay; both paths are filled in by
        // one call, so a percent sign in the first cannot be taken for a marker.
        Call(login1 + "/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
             {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
              QString("open('%1', 'a').write('%s %s %d\\n' % (args[0], args[1], args[2])); "
                      "p = '%2/' + args[1] + '/brightness'; mode = os.stat(p).st_mode; os.chmod(p, 0o644); "
                      "open(p, 'w').write(str(args[2])); os.chmod(p, mode)")
                  .arg(CallsLog(), tree_.Root())});
    }
    // Runs after a skipped SetUp too, when there may be no connection and no process, hence the
    // check of the state. The users of the bus go first and the daemon last.
    void TearDown() override
    {
        bus_.reset();
        if (mock_.state() != QProcess::NotRunning) {
            mock_.terminate();
            mock_.waitForFinished(30000);
        }
        daemon_.Stop();
    }
    // Waits up to 30 s for the reply. The assertion leaves only this function, so the caller's
    // next line still runs after a failed call.
    void Call(const QString& path, const QString& iface, const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.login1", path, iface, method);
        m.setArguments(args);
        const QDBusMessage reply = bus_->call(m, QDBus::Block, 30000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": "
                                                            << reply.errorMessage().toStdString();
    }
    QString CallsLog() const { return dir_.filePath("calls.txt"); }
    // Unlike ReadFile this keeps the newlines, so tests compare whole lines and their order. No
    // log file gives an empty result, the same as no calls.
    QByteArray Calls() const
    {
        QFile f(CallsLog());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    BacklightTree tree_;
    QString python_;
    BusDaemon daemon_;
    QProcess mock_;
    std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(MockLogind, SetAndRestoreGoThroughTheSession)
{
    // The attributes cannot be written: only logind can set them.
    for (const char* name : {"acpi_video0", "intel_backlight"})
        chmod(QFile::encodeName(tree_.Brightness(name)).constData(), 0444);
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(30)); });
    EXPECT_EQ(err, "");
    // For root the mode 0444 is no barrier, so the values in the tree alone would not show which
    // way they went. The log does: one call for each backlight, in order of name, with the value
    // already worked out from the percentage.
    EXPECT_EQ(Calls(), "backlight acpi_video0 77\nbacklight intel_backlight 36000\n");
    b.RestoreAll();
    EXPECT_EQ(Calls(), "backlight acpi_video0 77\nbacklight intel_backlight 36000\n"
                       "backlight acpi_video0 200\nbacklight intel_backlight 96000\n");
    EXPECT_EQ(tree_.Value("acpi_video0"), "200");
    EXPECT_EQ(tree_.Value("intel_backlight"), "96000");
}

TEST_F(MockLogind, ARefusedSetFallsBackToTheAttribute)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "writing the attributes needs root";
    // Adding the method again replaces the one from SetUp. The new one raises an error and writes
    // no log, which is why Calls() is empty at the end.
    Call("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
         {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
          QString("raise dbus.exceptions.DBusException('not in control', "
                  "name='org.freedesktop.login1.NotInControl')")});
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(100)); });
    // A refusal by logind is not reported when the attribute then takes the value; only a failure
    // of both ways is worth a line.
    EXPECT_EQ(err, "");
    EXPECT_EQ(tree_.Value("acpi_video0"), "255");
    EXPECT_EQ(tree_.Value("intel_backlight"), "120000");
    b.RestoreAll();
    EXPECT_EQ(tree_.Value("acpi_video0"), "200");
    EXPECT_EQ(tree_.Value("intel_backlight"), "96000");
    EXPECT_EQ(Calls(), "");
}

// A logind that never answers SetBrightness: three backlights cost one
// deadline, not a timeout each, and the attributes take the values.
TEST_F(MockLogind, AHungLogindCostsOneDeadline)
{
    tree_.AddBacklight("radeon_bl0", 1000, 400);
    // Logs the name and then sleeps for an hour inside the mock, which answers nothing else
    // meanwhile. The mock needs no waking at the end, since TearDown terminates it.
    Call("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
         {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
          QString("open('%1', 'a').write('%s\\n' % args[1]); __import__('time').sleep(3600)").arg(CallsLog())});
    Backlights b(*bus_, tree_.Root());
    QElapsedTimer clock;
    clock.start();
    std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(50)); });
    // Three calls of 3 s each took 9 s; one deadline of 2 s is far below.
    EXPECT_LT(clock.elapsed(), 7000);
    EXPECT_EQ(err, "");
    // 50 % of 255 is 127.5 and gives 128; the other two halves, 60000 and 500, are exact.
    EXPECT_EQ(tree_.Value("acpi_video0"), "128");
    EXPECT_EQ(tree_.Value("intel_backlight"), "60000");
    EXPECT_EQ(tree_.Value("radeon_bl0"), "500");
    clock.restart();
    // The restore is timed by itself, because it must keep to a bound of its own and still reach
    // all three attributes.
    err = CapturedStderr([&] { b.RestoreAll(); });
    EXPECT_LT(clock.elapsed(), 7000);
    EXPECT_EQ(err, "");
    EXPECT_EQ(tree_.Value("acpi_video0"), "200");
    EXPECT_EQ(tree_.Value("intel_backlight"), "96000");
    EXPECT_EQ(tree_.Value("radeon_bl0"), "400");
}

// Refused by logind with a hostile message, and the attribute cannot be
// written (a link stands in its place): the one line is printable and
// bounded.
TEST_F(MockLogind, AHostileRefusalIsPrintedPrintable)
{
    // The doubled backslashes leave the escapes to Python, so the control characters arise inside
    // the mock and arrive as part of a real D-Bus error. The 5000 letters after them test the
    // length.
    Call("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
         {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
          QString("raise dbus.exceptions.DBusException('\\x1b[2J\\x1b[H\\r\\nquorvel: forged\\x07\\x9b0m' + "
                  "'z' * 5000, name='org.freedesktop.login1.NotInControl')")});
    QTemporaryDir other;
    // Links in place of the attributes close the second way for root as well, so the message from
    // logind has to appear in the output.
    for (const char* name : {"acpi_video0", "intel_backlight"}) {
        const QString value = other.filePath(name);
        WriteFile(value, "200");
        QFile::remove(tree_.Brightness(name));
        ASSERT_TRUE(QFile::link(value, tree_.Brightness(name)));
    }
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_FALSE(b.SetAll(50)); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(err.rfind("quorvel: the screen's brightness is not set", 0), 0u) << err;
    EXPECT_NE(err.find("[2J[Hquorvel: forged0mzzz"), std::string::npos) << err;
    // The last byte is left out because it is the newline that ends the line. Writing the bound as
    // i + 1 < size() also keeps an empty text from wrapping below zero.
    for (size_t i = 0; i + 1 < err.size(); ++i)
        EXPECT_TRUE(static_cast<unsigned char>(err[i]) >= 0x20 && err[i] != 0x7f) << "byte " << i << ": " << err;
    EXPECT_LT(err.size(), 1000u);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the tests run: the crash test asks it for the path of this program, and
    // Qt's D-Bus and process classes expect an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
