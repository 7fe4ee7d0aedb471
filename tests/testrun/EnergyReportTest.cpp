// The report's Energy section and the power chart.
#include "records/EnergyReport.h"

#include "FixtureTree.h"
#include "records/LastRun.h"
#include "records/ResultFile.h"
#include "testrun/TickReading.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qvtest;

namespace {

// A steady 10 W drain from 50 Wh, a tick every 10 s for `ticks` ticks.
std::vector<EnergySample> Drain(int ticks)
{
    std::vector<EnergySample> out;
    // The first tick is at 10 s, not 0, so the first reading is already 28 mWh down, at 49972.
    // Tick 180, after half an hour, reads 45000.
    for (int i = 1; i <= ticks; ++i) {
        EnergySample s;
        s.ElapsedMs = uint32_t(i) * 10000;
        // Only slot 0 is filled; the second stays without a battery.
        BatterySample& b = s.Battery[0];
        b.Present = true;
        const double e = 50000 - 10000.0 * s.ElapsedMs / 3600000.0;
        b.EnergyMWh = uint32_t(std::llround(e));
        b.FullMWh = 50000;
        b.DesignMWh = 62500;
        // Negative while discharging, and a little less than the true 10 W, so a figure taken from
        // the reported rate (9.8 W) cannot pass for one worked out from the energy (10.0 W).
        b.RateMW = -9800;
        // Percent of the full 50000 mWh, so 500 mWh are one percent.
        b.Percent = uint8_t(std::lround(e / 500));
        out.push_back(s);
    }
    return out;
}

QString Page(const std::vector<EnergySample>& samples, const QString (&names)[2],
             std::optional<uint32_t> estimateMs = std::nullopt)
{
    QStringList lines;
    // The C locale fixes the decimal point, whatever the machine's own locale is.
    EnergySections(lines, EnergyFiguresOf(samples), samples, names, QLocale::c(), estimateMs);
    return lines.join('\n');
}

// The text of the <td> after the row's label.
QString Row(const QString& page, const QString& label, qsizetype from = 0)
{
    // The label cell and the value cell are expected on two lines, each added to the list by
    // itself and joined by Page. The whole label has to match: "Energy used" does not find
    // "Estimate from the energy used".
    const QString start = QStringLiteral("<td width=\"179\">") + label + QStringLiteral("</td>\n<td width=\"414\">");
    const qsizetype at = page.indexOf(start, from);
    // A text of its own and not an empty one, so that a missing row cannot be mistaken for an
    // empty cell.
    if (at < 0)
        return QStringLiteral("(no row)");
    const qsizetype value = at + start.size();
    return page.mid(value, page.indexOf(QStringLiteral("</td>"), value) - value);
}

// The heading row of a battery's figures.
QString BatteryHeading(const QString& name)
{
    return QStringLiteral("<tr bgcolor=\"#3399FF\">\n<td colspan=\"2\"><strong>") + name +
           QStringLiteral("</strong></td>\n</tr>");
}

// The text of a row under the battery's heading (before the next heading).
QString BatteryRow(const QString& page, const QString& name, const QString& label)
{
    const QString heading = BatteryHeading(name);
    const qsizetype at = page.indexOf(heading);
    if (at < 0)
        return QStringLiteral("(no battery)");
    // Looks for the next heading from behind the battery's own, which would otherwise be found
    // again. Without a further one, next is -1 and the piece runs to the page's end.
    const qsizetype next = page.indexOf(QStringLiteral("<td colspan=\"2\"><strong>"), at + heading.size());
    const QString own = page.mid(at, next < 0 ? -1 : next - at);
    // Labels such as "Energy used" also stand in the rows for the whole run, so the search is kept
    // to the battery's own piece.
    return Row(own, label);
}

const QString kNames[2] = {QStringLiteral("Bat #1"), QStringLiteral("Bat #2")};

TEST(EnergyReport, TheSectionShowsTheFiguresOnceKnown)
{
    const QString page = Page(Drain(180), kNames, 17100000);
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>Energy</strong>")));
    // Both estimates of the total, each named for what it assumes; from the
    // energy: the first reading's 49972 mWh last 4:59:50 at 10 W, after 10 s.
    EXPECT_EQ(Row(page, "Estimate (as if the run began at 100 %)"), "4:45:00s.");
    EXPECT_EQ(Row(page, "Estimate from the energy used"), "5:00:00s.");
    // Counted from the first reading and not from the full 50 Wh: 49972 - 45000 = 4972 mWh.
    EXPECT_EQ(Row(page, "Energy used"), "4.97 Wh");
    // 4972 mWh over the 1790 s between the first and the last tick.
    EXPECT_EQ(Row(page, "Average power"), "10.0 W");
    EXPECT_EQ(Row(page, "Power (last 60 s)"), "10.0 W");
    // The rate's sign is dropped.
    EXPECT_EQ(Row(page, "Power as reported"), "9.8 W");
    // 50 Wh at 10 W.
    EXPECT_EQ(Row(page, "Runtime at full charge"), "5:00:00s.");
    // The full capacity against the design capacity: 50000 / 62500.
    EXPECT_EQ(BatteryRow(page, "Bat #1", "Health"), "80.0 %");
    EXPECT_EQ(BatteryRow(page, "Bat #1", "Cycles"), "unknown") << "no cycle count will come with more of the run";
    EXPECT_EQ(BatteryRow(page, "Bat #2", "Health"), "(no battery)") << "a slot without a battery has no rows";
    // The battery's name is its rows' heading, once; the rows do not repeat it.
    EXPECT_EQ(page.count(BatteryHeading("Bat #1")), 1);
    EXPECT_FALSE(page.contains(QStringLiteral("<td width=\"179\">Bat #1")));
}

TEST(EnergyReport, FiguresNotYetKnownSaySo)
{
    // The six samples span only 50 s from first to last, too short for the figures taken from the
    // slope. "not yet known" stands for what a longer run will bring, "unknown" for what will not
    // come.
    const QString page = Page(Drain(6), kNames); // one minute
    EXPECT_EQ(Row(page, "Energy at start"), "(no row)") << "the start is the report's Start Capacity, shown once";
    for (const char* label : {"Energy used", "Average power", "Power (last 60 s)", "Runtime at full charge",
                              "Estimate from the energy used"})
        EXPECT_EQ(Row(page, label), "not yet known") << label;
    EXPECT_EQ(BatteryRow(page, "Bat #1", "Energy used"), "not yet known");
    EXPECT_EQ(Row(page, "Estimate (as if the run began at 100 %)"), "unknown") << "the library gave none";
    EXPECT_TRUE(page.contains(QStringLiteral("<svg")));
}

// A battery whose design capacity is missing or 0 in sysfs: its health is
// unknown in the report, the summary and Result.json (null), never a made-up
// 100 % nor "not yet known"; what it does give stays.
TEST(EnergyReport, HealthIsUnknownWithoutADesignCapacity)
{
    struct Case {
        const char* what;
        Entry battery;
        const char* full;    // the report's full charge capacity
        const char* design;  // its design capacity
        const char* health;  // its health
        // The closing newline is part of the check: "unknown" followed by a line end does not
        // match a line that goes on with the cycles.
        const char* summary; // the summary's health line
    } const cases[] = {
        {"design given", LaptopBat0(), "48.00 Wh", "57.00 Wh", "84.2 %", "  Health:   [Bat #1] 84.2 %, 187 cycles\n"},
        {"no energy_full_design", With(LaptopBat0(), "energy_full_design", nullptr), "48.00 Wh", "unknown", "unknown",
         "  Health:   [Bat #1] unknown, 187 cycles\n"},
        {"energy_full_design 0", With(LaptopBat0(), "energy_full_design", "0"), "48.00 Wh", "unknown", "unknown",
         "  Health:   [Bat #1] unknown, 187 cycles\n"},
        {"charge_full_design 0", With(ChargeUnitsBattery(), "charge_full_design", "0"), "49.95 Wh", "unknown",
         "unknown", "  Health:   [Bat #1] unknown\n"},
    };
    for (const auto& c : cases) {
        FixtureTree tree({Mains(false), c.battery});
        tree.Use();
        // The files do not change between the two readings, so nothing is used up; full, design
        // and health need no drain.
        const std::vector<EnergySample> samples = {SampleOf(ReadBatteriesOnce(), 10000, 0, 0),
                                                   SampleOf(ReadBatteriesOnce(), 20000, 0, 0)};
        const EnergyFigures f = EnergyFiguresOf(samples);
        // An ASSERT, because Batteries[0] is used below.
        ASSERT_EQ(f.Batteries.size(), 1u) << c.what;
        const QString page = Page(samples, kNames);
        EXPECT_EQ(BatteryRow(page, "Bat #1", "Full charge capacity"), c.full) << c.what;
        // With a design capacity the health is 48 / 57 = 84.2 %.
        EXPECT_EQ(BatteryRow(page, "Bat #1", "Design capacity"), c.design) << c.what;
        EXPECT_EQ(BatteryRow(page, "Bat #1", "Health"), c.health) << c.what;
        EXPECT_TRUE(EnergySummary(f).contains(QString::fromUtf8(c.summary))) << c.what << "\n"
                                                                             << qPrintable(EnergySummary(f));
        RunResult r;
        r.Energy = f;
        const QByteArray json = ResultToJson(r);
        // Checked both ways: null where the health is unknown, and no null where it is known.
        EXPECT_EQ(json.contains("\"health_percent\": null"), f.Batteries[0].HealthPercent == std::nullopt) << c.what;
        // The QByteArray compares the characters; two const char* would compare addresses.
        EXPECT_EQ(json.contains("\"design_mwh\": null"), QByteArray(c.design) == "unknown") << c.what;
    }
    // Each round's tree is gone by now, so the variable must not keep later tests pointed at a
    // removed directory.
    unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
}

TEST(EnergyReport, TheLogLineOfKnownFigures)
{
    EXPECT_EQ(EnergyKnownLogLine(EnergyFiguresOf(Drain(180)), QLocale::c()),
              "[Energy] Average power 10.0 W, runtime at full charge 5:00:00s.");
}

TEST(EnergyReport, TheChartIsWellFormedAndEscapesTheNames)
{
    const QString hostile[2] = {QStringLiteral("Bat #1 <script>alert('x')</script> & \"co\""), kNames[1]};
    const QString svg = PowerChartSvg(Drain(30), hostile);
    EXPECT_FALSE(svg.contains(QStringLiteral("<script")));
    // Quotes are escaped as well as angle brackets and ampersands, so the name would also hold
    // inside an attribute.
    EXPECT_TRUE(svg.contains(QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;")));
    QXmlStreamReader xml(svg);
    int polylines = 0;
    // atEnd is also true after a parse error, so the loop ends on a malformed chart and hasError
    // then tells.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("polyline"))
            ++polylines;
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    // One battery with readings draws three lines; the slot without one adds none.
    EXPECT_EQ(polylines, 3) << "slope, reported and the percent";

    // An empty run still gives a chart.
    QXmlStreamReader empty(PowerChartSvg({}, kNames));
    while (!empty.atEnd())
        empty.readNext();
    // An empty string would be an error too (premature end of document), so this also shows that
    // there is a chart.
    EXPECT_FALSE(empty.hasError()) << qPrintable(empty.errorString());
}

// The texts of the chart's time axis labels, left to right.
QStringList TimeLabels(const QString& svg, double axisY)
{
    QStringList out;
    // The labels are picked out by their height on the chart, anchor and colour, so this text has
    // to follow the attribute order PowerChartSvg writes. Each label must stand on a line of its
    // own.
    const QString mark = QStringLiteral("\" y=\"%1\" text-anchor=\"middle\" fill=\"#223\">").arg(axisY);
    for (const QString& line : svg.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("<text x=")) && line.contains(mark))
            out << line.section(QLatin1Char('>'), 1).section(QLatin1Char('<'), 0, 0);
    return out;
}

TEST(EnergyReport, TheChartsTimeAxisFitsAShortRunAndALongOne)
{
    // A sample each 10 s from 10 s on; the axis 14 px below the plot (top
    // 16, height 280 - 16 - 70).
    struct Case {
        int Ticks;
        const char* Labels;
        // Tells the units apart: the 18-tick run (3 minutes) and the 1080-tick run (3 hours) have
        // the same labels, the first in m:ss and the second in h:mm.
        const char* Caption;
    } const cases[] = {
        {3, "0:10 0:15 0:20 0:25 0:30", "elapsed (m:ss)"},
        {18, "0:30 1:00 1:30 2:00 2:30 3:00", "elapsed (m:ss)"},
        {120, "0:05 0:10 0:15 0:20", "elapsed (h:mm)"},
        {1080, "0:30 1:00 1:30 2:00 2:30 3:00", "elapsed (h:mm)"},
        {3600, "2:00 4:00 6:00 8:00 10:00", "elapsed (h:mm)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Ticks);
        const QString svg = PowerChartSvg(Drain(c.Ticks), kNames, 600, 280);
        // 16 px top, 194 px plot and 14 px below it put the labels at y = 224.
        QStringList labels = TimeLabels(svg, 16 + 194 + 14);
        EXPECT_EQ(labels.join(QLatin1Char(' ')), QLatin1String(c.Labels));
        // Returns how many entries it removed. A step finer than the label's last digits would
        // print the same text twice.
        EXPECT_EQ(labels.removeDuplicates(), 0);
        EXPECT_TRUE(svg.contains(QStringLiteral(">%1</text>").arg(QLatin1String(c.Caption))));
    }
}

TEST(EnergyReport, TheSectionsAndTheChartSpanThePage)
{
    const QString page = Page(Drain(30), kNames);
    EXPECT_EQ(page.count(QStringLiteral("<table width=\"100%\"")), 4); // two sections, each a head and a body
    // The min-width:600px in the chart's style does not match this; only a fixed width attribute
    // would.
    EXPECT_FALSE(page.contains(QStringLiteral("width=\"600\"")));
    EXPECT_TRUE(page.contains(QStringLiteral(
        "<svg style=\"display:block;width:100%;min-width:600px;max-width:1400px;height:auto\" "
        "xmlns=\"http://www.w3.org/2000/svg\" width=\"1400\" height=\"420\" viewBox=\"0 0 1400 420\"")));
}

TEST(EnergyReport, TheChartOfTenHoursHasAPointAPixelColumnAtMost)
{
    const std::vector<EnergySample> samples = Drain(3600);
    const QString svg = PowerChartSvg(samples, kNames, 600, 280);
    // Holds only while no other text in the chart has a comma; the names used here have none.
    const qsizetype points = svg.count(QLatin1Char(',')); // one comma per point
    // Three lines of 3600 samples would be 10800 points. One per column of the 600 px makes 1800
    // at most, and the lower bound of 1200 catches a thinning that drops too much of the curves.
    EXPECT_LE(points, 3 * 600);
    EXPECT_GE(points, 3 * 400);
    EXPECT_LT(svg.size(), 80000);
}

} // namespace
