// The report's Energy section and the power chart.
#include "testrun/EnergyReport.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A steady 10 W drain from 50 Wh, a tick every 10 s for `ticks` ticks.
std::vector<EnergySample> Drain(int ticks)
{
    std::vector<EnergySample> out;
    for (int i = 1; i <= ticks; ++i) {
        EnergySample s;
        s.ElapsedMs = uint32_t(i) * 10000;
        BatterySample& b = s.Battery[0];
        b.Present = true;
        const double e = 50000 - 10000.0 * s.ElapsedMs / 3600000.0;
        b.EnergyMWh = uint32_t(std::llround(e));
        b.FullMWh = 50000;
        b.DesignMWh = 62500;
        b.RateMW = -9800;
        b.Percent = uint8_t(std::lround(e / 500));
        out.push_back(s);
    }
    return out;
}

QString Page(const std::vector<EnergySample>& samples, const QString (&names)[2])
{
    QStringList lines;
    EnergySections(lines, EnergyFiguresOf(samples), samples, names, QLocale::c());
    return lines.join('\n');
}

// The text of the <td> after the row's label.
QString Row(const QString& page, const QString& label)
{
    const QString start = QStringLiteral("<td width=\"179\">") + label + QStringLiteral("</td>\n<td width=\"414\">");
    const qsizetype at = page.indexOf(start);
    if (at < 0)
        return QStringLiteral("(no row)");
    const qsizetype from = at + start.size();
    return page.mid(from, page.indexOf(QStringLiteral("</td>"), from) - from);
}

const QString kNames[2] = {QStringLiteral("Bat #1"), QStringLiteral("Bat #2")};

TEST(EnergyReport, TheSectionShowsTheFiguresOnceKnown)
{
    const QString page = Page(Drain(180), kNames);
    EXPECT_TRUE(page.contains(QStringLiteral("<strong>Energy</strong>")));
    EXPECT_EQ(Row(page, "Energy used"), "4.97 Wh");
    EXPECT_EQ(Row(page, "Average power"), "10.0 W");
    EXPECT_EQ(Row(page, "Power (last 60 s)"), "10.0 W");
    EXPECT_EQ(Row(page, "Power as reported"), "9.8 W");
    EXPECT_EQ(Row(page, "Runtime at full charge"), "5:00:00s.");
    EXPECT_EQ(Row(page, "Bat #1 health"), "80.0 %");
    EXPECT_EQ(Row(page, "Bat #1 cycles"), "not yet known");
    EXPECT_EQ(Row(page, "Bat #2 health"), "(no row)") << "a slot without a battery has no rows";
}

TEST(EnergyReport, FiguresNotYetKnownSaySo)
{
    const QString page = Page(Drain(6), kNames); // one minute
    EXPECT_EQ(Row(page, "Energy at start"), "49.97 Wh");
    for (const char* label : {"Energy used", "Average power", "Power (last 60 s)", "Runtime at full charge",
                              "Energy estimate of the total", "Bat #1 energy used"})
        EXPECT_EQ(Row(page, label), "not yet known") << label;
    EXPECT_TRUE(page.contains(QStringLiteral("<svg")));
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
    EXPECT_TRUE(svg.contains(QStringLiteral("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;")));
    QXmlStreamReader xml(svg);
    int polylines = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("polyline"))
            ++polylines;
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_EQ(polylines, 3) << "slope, reported and the percent";

    // An empty run still gives a chart.
    QXmlStreamReader empty(PowerChartSvg({}, kNames));
    while (!empty.atEnd())
        empty.readNext();
    EXPECT_FALSE(empty.hasError()) << qPrintable(empty.errorString());
}

TEST(EnergyReport, TheChartOfTenHoursHasAPointAPixelColumnAtMost)
{
    const std::vector<EnergySample> samples = Drain(3600);
    const QString svg = PowerChartSvg(samples, kNames, 600, 280);
    const qsizetype points = svg.count(QLatin1Char(',')); // one comma per point
    EXPECT_LE(points, 3 * 600);
    EXPECT_GE(points, 3 * 400);
    EXPECT_LT(svg.size(), 80000);
}

} // namespace
