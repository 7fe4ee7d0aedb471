/*
 * Checks the run log at two levels: the functions that format single lines, and TLog, which puts
 * those lines into Log.txt inside a given folder. The formatter tests pin the exact wording with
 * explicit locales. The TLog tests build their expected text from the same formatters and the
 * system locale, so they check line order, line ends and file handling on a machine with any
 * locale. Handing TLog a fixed clock makes the stamps repeatable; one test leaves it out to
 * exercise the default clock.
 */
#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "core/TimeText.h"
#include "report/RunLog.h"

namespace {

// Hour, minute and second are single digits so that padding shows: 5:07:09 in the US format,
// 05:07:09 in the German one.
QDateTime FixedNow() { return QDateTime(QDate(2026, 12, 20), QTime(5, 7, 9)); }

// The formatters return bare lines; in the file each one ends with CR LF, so expected text has to
// add it.
QString Crlf(const QString& line) { return line + QStringLiteral("\r\n"); }

QString StartLine() { return Crlf(LogStartLine(FixedNow(), QLocale::system())); }
QString Separator() { return Crlf(QString(79, QLatin1Char('='))); }
QString ErrorLine(const QString& text) { return Crlf(LogErrorLine(FixedNow(), QLocale::system(), text)); }

class LogTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString LogText() const { return QString::fromUtf8(ReadAll(dir_.filePath("Log.txt"))); }
    QTemporaryDir dir_ = MakeTestDir();
};

TEST(LogLines, FormatsOfTheUsersLocale)
{
    const QDateTime when = FixedNow();
    const QLocale c = QLocale::c();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // The long time of the locale, never with its time zone.
    EXPECT_EQ(LogStartLine(when, us), QStringLiteral("Log started: 12/20/26 5:07:09 AM"));
    EXPECT_EQ(LogStartLine(when, de), QStringLiteral("Log started: 20.12.26 05:07:09"));
    EXPECT_EQ(LogEndLine(when, c), QStringLiteral("Log ended: 20 Dec 2026 05:07:09"));
    // An error line carries the time only, without the date, then two spaces before "Error:".
    EXPECT_EQ(LogErrorLine(when, de, QStringLiteral("[Bat #1] message")),
              QStringLiteral("05:07:09  Error:[Bat #1] message"));
    EXPECT_EQ(LogSeparatorLine(), QString(79, QLatin1Char('=')));
}

TEST(LogLines, TheStartLineEndsWithTheRunsLoad)
{
    const QLocale c = QLocale::c();
    const QString plain = LogStartLine(FixedNow(), c);
    EXPECT_EQ(LogStartLine(FixedNow(), c, LogLoadNote(LoadProfile::Max, 15)), plain + " (load max, 15 threads)");
    // A single thread takes the singular: "1 thread", against "15 threads" above.
    EXPECT_EQ(LogStartLine(FixedNow(), c, LogLoadNote(LoadProfile::Light, 1)), plain + " (load light, 1 thread)");
    EXPECT_EQ(LogStartLine(FixedNow(), c, QString()), plain);
}

// An unquoted run of t goes together with the space beside it, at either end of the format. Quoted
// text is literal and stays, so "HH:mm:ss 'tt' t" loses only its last t.
TEST(LogLines, TimeZoneFieldsLeaveTheLongTimeFormat)
{
    const struct {
        const char* format;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"h:mm:ss AP tttt", "h:mm:ss AP"},
        {"tt HH:mm:ss", "HH:mm:ss"},
        {"HH:mm:ss 'tt' t", "HH:mm:ss 'tt'"},
        {"HH 'Uhr' mm", "HH 'Uhr' mm"},
        {"HH:mm:ss", "HH:mm:ss"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutTimeZone(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected)) << c.format;
}

TEST_F(LogTest, FreshLogHasStartLineAndSeparator)
{
    // Leftover content shows that Create empties an existing file instead of appending to it.
    QFile old(dir_.filePath("Log.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a previous run's log\r\n");
    old.close();

    TLog log(dir_.path(), &FixedNow);
    log.Create();
    EXPECT_EQ(LogText(), StartLine() + Separator());
    EXPECT_TRUE(LogText().startsWith(QStringLiteral("Log started: ")));

    // A second Create on the same object starts the file over, this time with the load note.
    log.Create(LogLoadNote(LoadProfile::Heavy, 2));
    EXPECT_EQ(LogText(), Crlf(LogStartLine(FixedNow(), QLocale::system()) + " (load heavy, 2 threads)") + Separator());
}

TEST_F(LogTest, ErrorLinesAndClosingStep)
{
    TLog log(dir_.path(), &FixedNow);
    log.Create();
    log.WriteError(QStringLiteral("[Bat #1] ") + QStringLiteral("Device not present"));
    log.WriteError(QStringLiteral("[Report] Can'not save report"));
    // Non-ASCII text has to survive the way to the file and back as UTF-8.
    log.WriteError(QStringLiteral("Ünïcode ✓"));
    log.WriteEnd();
    const QString expected = StartLine() + Separator() + ErrorLine(QStringLiteral("[Bat #1] Device not present")) +
                             ErrorLine(QStringLiteral("[Report] Can'not save report")) +
                             ErrorLine(QStringLiteral("Ünïcode ✓")) + Separator() +
                             Crlf(LogEndLine(FixedNow(), QLocale::system()));
    EXPECT_EQ(LogText(), expected);
    EXPECT_TRUE(LogText().endsWith(QStringLiteral("\r\n")));
    EXPECT_TRUE(LogText().contains(QStringLiteral("  Error:[Bat #1] Device not present\r\n")));
}

TEST_F(LogTest, CreateInMissingFolderFailsWithoutStartLine)
{
    const QString folder = dir_.filePath("run");
    TLog log(folder, &FixedNow);
    try {
        log.Create();
        FAIL() << "Create in a missing folder did not fail";
    } catch (const QVError& e) {
        // The exception has to carry the system's reason for the failure, not just a general
        // message.
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(folder + "/Log.txt"));
    // The object stays usable: once the folder is there the next call works.
    ASSERT_TRUE(QDir().mkdir(folder));
    log.Create();
    EXPECT_EQ(QString::fromUtf8(ReadAll(folder + "/Log.txt")), StartLine() + Separator());
}

TEST_F(LogTest, RemovedFolderFailsEveryCallThenRetryWorks)
{
    const QString folder = dir_.filePath("run");
    ASSERT_TRUE(QDir().mkdir(folder));
    TLog log(folder, &FixedNow);
    log.Create();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // Repeating the calls shows that an earlier failure doesn't turn later ones into silent
    // successes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(log.WriteError(QStringLiteral("lost")), QVError);
        EXPECT_THROW(log.WriteSeparator(), QVError);
        EXPECT_THROW(log.WriteEnd(), QVError);
    }
    ASSERT_TRUE(QDir().mkdir(folder));
    log.WriteError(QStringLiteral("[Graph] Can'not save graph"));
    // WriteError creates the missing file by itself. Neither the start line nor the lost errors
    // are written again, so the new file holds this one line.
    EXPECT_EQ(QString::fromUtf8(ReadAll(folder + "/Log.txt")), ErrorLine(QStringLiteral("[Graph] Can'not save graph")));
}

TEST_F(LogTest, SecondRunEmptiesTheLog)
{
    TLog first(dir_.path(), &FixedNow);
    first.Create();
    first.WriteError(QStringLiteral("first run"));
    TLog second(dir_.path(), &FixedNow);
    second.Create();
    EXPECT_EQ(LogText(), StartLine() + Separator());
}

TEST_F(LogTest, RealClockGivesCurrentTime)
{
    TLog log(dir_.path());
    // The stamp shows whole seconds and the second may change during Create, so the text may match
    // the time taken either before or after the call.
    const QDateTime before = QDateTime::currentDateTime();
    log.Create();
    const QDateTime after = QDateTime::currentDateTime();
    const QString text = LogText();
    const QString a = Crlf(LogStartLine(before, QLocale::system())) + Separator();
    const QString b = Crlf(LogStartLine(after, QLocale::system())) + Separator();
    EXPECT_TRUE(text == a || text == b) << text.toStdString();
}

} // namespace
