// The run folder: the current directory and the start-up's short date as
// one path component.
#include "core/qvVars.h"
#include "startup/Startup.h"

#include <QDate>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct DateCase {
    QLocale locale;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DateCase's namespace; a
// failing case is then shown by its locale's name.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.locale.name().toStdString(); }

class RunFolderDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(RunFolderDate, SlashesBecomeDashesOtherSeparatorsStay)
{
    const DateCase& c = GetParam();
    const QDate day(2026, 12, 20);
    // Made apart from MakeRunFolder, to feed RunFolderDateText directly and to show in a failure
    // what the locale gave.
    const QString shortDate = c.locale.toString(day, QLocale::ShortFormat);
    const QString folder = MakeRunFolder(QStringLiteral("/home/user/runs"), day, c.locale);
    EXPECT_EQ(folder, QStringLiteral("/home/user/runs/") + QString::fromUtf8(c.expected))
        << "short date " << shortDate.toStdString();
    // One component below the directory.
    EXPECT_FALSE(folder.mid(QStringLiteral("/home/user/runs/").size()).contains(QLatin1Char('/')));
    EXPECT_EQ(RunFolderDateText(shortDate), QString::fromUtf8(c.expected));
}

// The short formats come from Qt's locale data, so a change there can fail a case with the folder
// code untouched. The US 12/20/26 becomes 12-20-26, while the German 20.12.26 has no slash and
// stays.
INSTANTIATE_TEST_SUITE_P(
    Locales, RunFolderDate,
    ::testing::Values(DateCase{QLocale(QLocale::English, QLocale::UnitedStates), "12-20-26"},
                      DateCase{QLocale(QLocale::German, QLocale::Germany), "20.12.26"},
                      DateCase{QLocale(QLocale::English, QLocale::UnitedKingdom), "20-12-2026"},
                      DateCase{QLocale(QLocale::Chinese, QLocale::China), "2026-12-20"}));

TEST(RunFolderDate, TextWithoutSlashIsKept)
{
    EXPECT_EQ(RunFolderDateText(QStringLiteral("2026-12-20")), QStringLiteral("2026-12-20"));
    // All slashes are replaced, not just the two a date has.
    EXPECT_EQ(RunFolderDateText(QStringLiteral("1/2/3/4")), QStringLiteral("1-2-3-4"));
    // QString compares null and empty as equal, so either result passes.
    EXPECT_EQ(RunFolderDateText(QString()), QString());
}

} // namespace
