// The report's Conditions section: start and stop side by side, changes
// marked, every value escaped; and its place in the page.
#include "report/ConditionsSection.h"

#include "core/qvVars.h"
#include "report/Report.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The base that the tests copy and change. Some fields are left unset, the CPU frequency driver
// among them, to show how an unknown value is written.
RunConditions Start()
{
    RunConditions c;
    c.Kernel = "6.8.0-45-generic";
    c.PowerProfile = "balanced";
    c.PowerProfileSource = "power-profiles-daemon";
    c.CpuGovernor = "powersave";
    c.Backlights = {{"intel_backlight", 40}};
    c.Screen = ScreenMode{1920, 1200, 59.95};
    c.Wifi = RadioState::On;
    c.Bluetooth = RadioState::HardBlocked;
    c.LoadProfile = "heavy";
    c.LoadThreads = 2;
    c.GLRenderer = "Mesa Intel(R) Xe Graphics (TGL GT2)";
    return c;
}

// Row's pattern expects a line break between the cells, so the lines are joined with one.
QString Page(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// The row of a label: its start, stop and mark cells (the mark cell only
// where the row has one).
QStringList Row(const QString& page, const QString& label)
{
    // Finds a row by its label and the fixed widths of its cells, so a change to the section's
    // widths has to be made here too. The label is escaped for the pattern, and each cell's text
    // runs to the end of its line.
    const QRegularExpression re(QStringLiteral("<tr bgcolor=\"[^\"]*\"[^>]*>\\n<td width=\"179\">") +
                                QRegularExpression::escape(label) +
                                QStringLiteral("</td>\\n<td width=\"170\">([^\\n]*)</td>\\n<td width=\"170\">([^\\n]*)"
                                               "</td>\\n(?:<td width=\"68\">([^\\n]*)</td>\\n)?</tr>"));
    const QRegularExpressionMatch m = re.match(page);
    // No such row gives an empty list, which equals none of the expected ones, so the comparison
    // fails and shows it.
    if (!m.hasMatch())
        return {};
    // The start is -1 when the optional mark cell took no part in the match. That tells a row
    // without the cell from a row whose cell is empty.
    if (m.capturedStart(3) < 0)
        return {m.captured(1), m.captured(2)};
    return {m.captured(1), m.captured(2), m.captured(3)};
}

} // namespace

TEST(ConditionsSection, StartAndStopSideBySideWithChangesMarked)
{
    // A copy of the start with two values changed, so exactly two rows may be marked.
    RunConditions stop = Start();
    stop.CpuGovernor = "performance";
    stop.Backlights = {{"intel_backlight", 100}};
    QStringList lines;
    ConditionsSection(lines, Start(), &stop);
    const QString page = Page(lines);
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>Conditions</strong>")));
    EXPECT_EQ(Row(page, "CPU governor"), (QStringList{"powersave", "performance", "changed"}));
    EXPECT_EQ(Row(page, "Backlight intel_backlight"), (QStringList{"40 %", "100 %", "changed"}));
    EXPECT_EQ(Row(page, "Kernel release"), (QStringList{"6.8.0-45-generic", "6.8.0-45-generic", "same"}));
    EXPECT_EQ(Row(page, "Screen refresh rate"), (QStringList{"59.95 Hz", "59.95 Hz", "same"}));
    EXPECT_EQ(Row(page, "Bluetooth"), (QStringList{"off (blocked by hardware)", "off (blocked by hardware)", "same"}));
    // Unset on both sides: written as "unknown" and counted as the same, not as a change.
    EXPECT_EQ(Row(page, "CPU frequency driver"), (QStringList{"unknown", "unknown", "same"}));
    EXPECT_EQ(Row(page, "Simulated battery"), (QStringList{"no", "no", "same"}));
    // Counted over the whole page, so a mark on a row not looked at above would show as well.
    EXPECT_EQ(page.count(QStringLiteral("class=\"changed\"")), 2);
    // Every column has its heading; no cell of the Change column is empty.
    EXPECT_TRUE(page.contains(QStringLiteral("<td width=\"68\">Change</td>")));
    EXPECT_FALSE(page.contains(QStringLiteral("<td width=\"68\"></td>")));
}

TEST(ConditionsSection, WhileTheRunGoesOnNothingIsMarked)
{
    QStringList lines;
    // A null stop means that the run has not ended. The stop column then holds a note in place of
    // a value, and nothing is compared.
    ConditionsSection(lines, Start(), nullptr);
    const QString page = Page(lines);
    // Two cells, not three: Row found no mark cell in this row.
    EXPECT_EQ(Row(page, "CPU governor"), (QStringList{"powersave", "(no stop at the last save)"}));
    EXPECT_FALSE(page.contains(QStringLiteral("changed")));
    EXPECT_FALSE(page.contains(QStringLiteral("width=\"68\""))) << "no Change column before the stop";
}

TEST(ConditionsSection, HostileValuesAreEscaped)
{
    RunConditions start = Start();
    start.GLRenderer = "<script>alert('x')</script>";
    // This name becomes part of the row's label, so the labels have to be escaped and not only the
    // values.
    start.Backlights = {{"bl\"><img src=x onerror=alert(1)>", 10}};
    start.PowerProfile = "a&b";
    // Copied after the start got its hostile values, so those stand in both columns. The kernel
    // alone differs, with text that would close the table if it were written raw.
    RunConditions stop = start;
    stop.Kernel = "</td></tr></table><h1>";
    QStringList lines;
    ConditionsSection(lines, start, &stop);
    const QString page = Page(lines);
    EXPECT_FALSE(page.contains(QStringLiteral("<script")));
    EXPECT_FALSE(page.contains(QStringLiteral("<img")));
    EXPECT_FALSE(page.contains(QStringLiteral("<h1>")));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("a&amp;b")));
    // The row is still found with its three cells, so the value did not break out of its own, and
    // the comparison still marks it.
    EXPECT_EQ(Row(page, "Kernel release"),
              (QStringList{"6.8.0-45-generic", "&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;h1&gt;", "changed"}));
}

TEST(ConditionsSection, LastSectionOfARunsPage)
{
    uint32_t start[2] = {0, 0};
    QStringList without;
    ReportPage(without, QStringLiteral("T"), SystemInfo, start, 0);
    EXPECT_FALSE(Page(without).contains(QStringLiteral("Conditions")));

    RunConditionsRecord record;
    QStringList none;
    ReportPage(none, QStringLiteral("T"), SystemInfo, start, 0, QLocale(), &record);
    // A record whose Start is not set must leave the page exactly as it is without a record, with
    // no empty section or heading.
    EXPECT_EQ(none, without);

    // The only change to the record. A start alone brings the section in, with no stop needed.
    record.Start = Start();
    QStringList with;
    ReportPage(with, QStringLiteral("T"), SystemInfo, start, 0, QLocale(), &record);
    const QString page = Page(with);
    const qsizetype conditions = page.indexOf(QStringLiteral("<strong>Conditions</strong>"));
    // indexOf gives -1 for a missing heading, so this stops the test before the places are
    // compared.
    ASSERT_GT(conditions, 0);
    EXPECT_GT(conditions, page.indexOf(QStringLiteral("<strong>Result Time</strong>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("</html>")));
}
