// A run's work measure by its profile, the report's Performance section
// and its chart.
#include "records/PerformanceChart.h"

#include "records/Energy.h"
#include "records/EnergyReport.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks how a run's work is counted, turned into rates, judged as a share of its early rate and
// drawn in the report. The helpers build sample rows from a per-row work function, and the tests
// pass them to the measure and chart functions or through the energy report to read back its HTML
// rows. A work count left unset means the samples lack that counter, which differs from a count of
// zero, while plain frames have only zero to say so. Each test makes its own samples, so the tests
// share no state and can run in any order.
struct Work {
    uint32_t Frames = 0;
    std::optional<uint32_t> VectorPasses;
    std::optional<uint32_t> Pages;
    std::optional<uint32_t> CpuKHz;
    std::optional<int32_t> CpuTempMC;
};

// `ticks` rows every `stepMs`, each with the work of `work(i)` (row i from 1).
template <typename F>
std::vector<EnergySample> Rows(int ticks, uint32_t stepMs, F work)
{
    // Rows start at one step, not at 0 ms, so each row stands for the work done in the step that
    // ends at its time.
    std::vector<EnergySample> out;
    for (int i = 1; i <= ticks; ++i) {
        EnergySample s;
        s.ElapsedMs = uint32_t(i) * stepMs;
        s.Battery[0].Present = true;
        // Integer division lets the percent fall from just under 100 to exactly 50 at the last
        // row, whatever the number of ticks: three ticks give 84, 67 and 50.
        s.Battery[0].Percent = uint8_t(100 - i * 50 / ticks);
        const Work w = work(i);
        s.Frames = w.Frames;
        s.VectorPasses = w.VectorPasses;
        s.Pages = w.Pages;
        s.CpuKHz = w.CpuKHz;
        s.CpuTempMC = w.CpuTempMC;
        out.push_back(s);
    }
    return out;
}

// Three rows 10 s apart: 300 frames, 50 vector passes, a 2.4 GHz clock at 60 °C each.
std::vector<EnergySample> Small(bool vectors, bool cpu)
{
    // Capturing by reference is fine here because Rows calls the function only before it returns.
    return Rows(3, 10000, [&](int) {
        Work w;
        w.Frames = 300;
        // Without the flag the count stays unset instead of 0, which is how the cases get samples
        // that have no vector passes at all.
        if (vectors)
            w.VectorPasses = 50;
        if (cpu) {
            w.CpuKHz = 2400000;
            w.CpuTempMC = 60000;
        }
        return w;
    });
}

QString Section(const std::vector<EnergySample>& samples, std::optional<LoadProfile> profile)
{
    const QString names[2] = {QStringLiteral("Bat #1"), QStringLiteral("Bat #2")};
    QStringList lines;
    // The sections are appended to the list as separate lines; joining them with a newline
    // matters, since Row looks for a newline between the label cell and the value cell.
    EnergySections(lines, EnergyFiguresOf(samples), samples, names, QLocale::c(), std::nullopt, profile);
    return lines.join('\n');
}

QString Row(const QString& page, const QString& label)
{
    // The match covers the exact cell markup, widths included, so a change to the report's table
    // layout makes every lookup give "(no row)" and shows up in the comparison as that text.
    const QString start = QStringLiteral("<td width=\"179\">") + label + QStringLiteral("</td>\n<td width=\"414\">");
    const qsizetype at = page.indexOf(start);
    if (at < 0)
        return QStringLiteral("(no row)");
    const qsizetype value = at + start.size();
    return page.mid(value, page.indexOf(QStringLiteral("</td>"), value) - value);
}

void ExpectWellFormed(const QString& svg)
{
    // The reader also reports its end when it meets an error, so the loop stops on broken XML and
    // only the check after it tells the two apart.
    QXmlStreamReader xml(svg);
    while (!xml.atEnd())
        xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

} // namespace

TEST(WorkMeasure, IsTheProfilesOwnCounter)
{
    struct Case {
        LoadProfile Profile;
        bool Vectors;
        const char* Name;
        const char* Unit;
        // Also the work expected in the second row, since every row of Small carries the same
        // counts.
        uint64_t FirstWork; // 0: no rows
    } const cases[] = {
        {LoadProfile::Heavy, true, "render frames", "frames/s", 300},
        {LoadProfile::Light, false, "render frames", "frames/s", 300},
        {LoadProfile::Video, false, "frames shown", "frames/s", 300},
        {LoadProfile::Max, true, "vector passes", "vector passes/s", 50},
        // A max run's file without the companions' counts has no measure.
        {LoadProfile::Max, false, "vector passes", "vector passes/s", 0},
        // A profile the program does not know counts render frames.
        {LoadProfile(99), false, "render frames", "frames/s", 300},
    };
    for (const Case& c : cases) {
        const WorkMeasure m = WorkMeasureOf(Small(c.Vectors, false), c.Profile);
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(m.Name.toStdString(), c.Name);
        EXPECT_EQ(m.Unit.toStdString(), c.Unit);
        EXPECT_EQ(m.UnitMs, 1000.0);
        if (c.FirstWork == 0) {
            EXPECT_TRUE(m.Rows.empty());
            continue;
        }
        ASSERT_EQ(m.Rows.size(), 3u);
        EXPECT_EQ(m.Rows[1].ElapsedMs, 20000u);
        EXPECT_EQ(m.Rows[1].Work, c.FirstWork);
        // The first row is measured from 0 ms, so the third rate covers 30 s: 3 x 300 frames over
        // 30 s is 30 frames/s, the same as 300 / 10.
        const std::vector<WorkRate> rates = WorkRates(m.Rows, m.UnitMs);
        ASSERT_EQ(rates.size(), 3u);
        EXPECT_DOUBLE_EQ(rates[2].Rate, c.FirstWork / 10.0);
    }
    const WorkMeasure pages = WorkMeasureNamed(WorkCounter::Pages);
    EXPECT_EQ(pages.Unit.toStdString(), "pages/min");
    EXPECT_EQ(pages.UnitMs, 60000.0);
    // Pages are set on two rows only, so the third shows that a missing count comes back as no
    // value and not as 0.
    std::vector<EnergySample> web = Small(false, false);
    web[0].Pages = 2;
    web[1].Pages = 3;
    EXPECT_EQ(SampleWork(web[1], WorkCounter::Pages), std::optional<uint32_t>(3));
    EXPECT_EQ(SampleWork(web[2], WorkCounter::Pages), std::nullopt);

    // Rows of a file without the frames column (all 0) count no frames.
    EXPECT_TRUE(WorkMeasureOf(Rows(3, 10000, [](int) { return Work{}; }), LoadProfile::Heavy).Rows.empty());
}

TEST(WorkMeasure, RateIsTakenOverTheLatestMinute)
{
    // One frame every other 10 s tick: the ticks' own rates jump between
    // 0 and 0.1/s, the minute's holds at 0.05/s once a minute has passed.
    std::vector<WorkRow> rows;
    for (uint32_t i = 1; i <= 30; ++i)
        rows.push_back({i * 10000, i % 2});
    const std::vector<WorkRate> rates = WorkRates(rows, 1000);
    ASSERT_EQ(rates.size(), 30u);
    EXPECT_DOUBLE_EQ(rates[0].Rate, 0.1);  // the first tick alone
    EXPECT_DOUBLE_EQ(rates[1].Rate, 0.05); // the first 20 s
    // Index 5 is the row at 60 s, the first with a full minute behind it: 3 frames in 60 s is
    // 0.05/s. Earlier rates may still be off, as at 30 s, where 2 frames give about 0.067/s.
    for (size_t i = 5; i < rates.size(); ++i)
        EXPECT_DOUBLE_EQ(rates[i].Rate, 0.05) << i;
    // A window of 1 ms is shorter than any tick, so each rate is that of its own row: row 29 has
    // one frame in 10 s, row 30 has none.
    const std::vector<WorkRate> ticks = WorkRates(rows, 1000, 1);
    EXPECT_DOUBLE_EQ(ticks[28].Rate, 0.1);
    EXPECT_DOUBLE_EQ(ticks[29].Rate, 0.0);

    // A row longer than the window is its own rate; a row that does not
    // move on is left out.
    WorkRateWindow window(60000);
    // A row at 0 ms spans no time and gives no rate, and its 5 is not carried into the next one:
    // 10 over 10000 ms is 0.001.
    EXPECT_EQ(window.Add({0, 5}), std::nullopt);
    EXPECT_DOUBLE_EQ(window.Add({10000, 10}).value_or(-1), 0.001);
    // The row spans 200 s, more than the 60 s window, so its rate is 400 / 200000 ms = 0.002. The
    // window's rates are per ms, with no unit applied.
    EXPECT_DOUBLE_EQ(window.Add({210000, 400}).value_or(-1), 0.002);
    EXPECT_EQ(window.Add({210000, 3}), std::nullopt);
}

TEST(WorkMeasure, HeldTextAndCompactedRowsAnswerTheSame)
{
    // 20 minutes at 1 s: 100 frames a second, 80 in the last 10 minutes.
    const std::vector<EnergySample> run = Rows(1200, 1000, [](int i) {
        Work w;
        // Row 601 covers the second after the 10-minute mark, so the slower rate fills exactly the
        // last 600 rows.
        w.Frames = i > 600 ? 80 : 100;
        return w;
    });
    WorkMeasure m = WorkMeasureOf(run, LoadProfile::Heavy);
    EXPECT_EQ(PerformanceHeldText(m.Rows).toStdString(), "80 % of its first 5 minutes");
    // The rate is per ms, hence the factor of 1000 to compare it with 100 frames a second.
    EXPECT_EQ(FirstWindowRate(m.Rows).value_or(0) * 1000, 100.0);

    std::vector<WorkRow> compact;
    for (const WorkRow& r : m.Rows) {
        compact.push_back(r);
        // Compacting after every single row mimics a run that is still growing. The check in each
        // round requires the held percent to appear exactly when the run reaches its shortest
        // length, neither earlier nor later, despite the rows already merged.
        CompactWorkRows(compact);
        ASSERT_EQ(PerformanceHeldPercent(compact).has_value(), r.ElapsedMs >= kHeldShortestRunMs);
    }
    // At most 902 of the 1200 rows may remain, while the held percent and the total work, 600 x
    // 100 + 600 x 80 = 108000 frames, must match those of the full list.
    EXPECT_LE(compact.size(), 300u + 600u + 2u);
    EXPECT_EQ(PerformanceHeldPercent(compact), PerformanceHeldPercent(m.Rows));
    EXPECT_DOUBLE_EQ(WorkBetween(compact, 0, 1200000), WorkBetween(m.Rows, 0, 1200000));

    EXPECT_EQ(PerformanceHeldText({}).toStdString(), "not known (the samples count no work)");
    // Cutting the list to 600 rows leaves a 10-minute run, too short for a held figure. This comes
    // last because the comparisons above need the full list.
    m.Rows.resize(600);
    EXPECT_EQ(PerformanceHeldText(m.Rows).toStdString(), "not known (the run is shorter than 15 minutes)");
}

TEST(PerformanceSection, DrawsTheSeriesTheSamplesHave)
{
    struct Case {
        const char* Name;
        bool Vectors, Cpu;
        LoadProfile Profile;
        bool Chart;
        // Legend needs one entry for each line drawn, because its size is also compared with the
        // number of polylines.
        std::vector<const char*> Legend, NotLegend, Texts;
    } const cases[] = {
        {"work and CPU", true, true, LoadProfile::Max, true,
         {"vector passes (vector passes/s)", "CPU clock", "CPU temperature"}, {}, {"GHz", "60 °C"}},
        {"work only", false, false, LoadProfile::Heavy, true,
         {"render frames (frames/s)"}, {"CPU clock", "CPU temperature"}, {"were not read"}},
        {"CPU only", false, true, LoadProfile::Max, true,
         {"CPU clock", "CPU temperature"}, {"vector passes ("}, {"the samples count no vector passes"}},
        {"nothing", false, false, LoadProfile::Max, false, {}, {"CPU clock"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<EnergySample> samples = Small(c.Vectors, c.Cpu);
        const QString svg = PerformanceChartSvg(samples, c.Profile);
        EXPECT_EQ(!svg.isEmpty(), c.Chart);
        const QString page = Section(samples, c.Profile);
        EXPECT_TRUE(page.contains(QStringLiteral("<strong>Performance</strong>"))) << page.toStdString();
        EXPECT_EQ(page.contains(QStringLiteral("Performance over time</title>")), c.Chart);
        if (!c.Chart) {
            EXPECT_EQ(Row(page, QStringLiteral("Performance over time")).toStdString(),
                      "no chart: the samples have no work counts, CPU clock or CPU temperature");
            EXPECT_EQ(Row(page, QStringLiteral("Work measure")).toStdString(), "none: the samples count no vector passes");
            continue;
        }
        ExpectWellFormed(svg);
        for (const char* t : c.Legend)
            EXPECT_TRUE(svg.contains(QString::fromUtf8(t))) << t;
        // The search covers the whole SVG, notes included. The CPU-only case therefore looks for
        // "vector passes (" with the bracket, as its note about missing counts contains the bare
        // words.
        for (const char* t : c.NotLegend)
            EXPECT_FALSE(svg.contains(QString::fromUtf8(t))) << t;
        for (const char* t : c.Texts)
            EXPECT_TRUE(svg.contains(QString::fromUtf8(t))) << t;
        EXPECT_EQ(svg.count(QStringLiteral("<polyline")), qsizetype(c.Legend.size()));
        // A legend of two entries stands for the CPU-only case, the one charted case without work
        // counts. A new case with work and one CPU series would also have two and would need
        // another test here.
        EXPECT_EQ(Row(page, QStringLiteral("Performance held")).toStdString(),
                  c.Legend.size() == 2 ? "not known (the samples count no work)"
                                       : "not known (the run is shorter than 15 minutes)");
    }
    // Without the profile the section is not there (the pages of old).
    EXPECT_FALSE(Section(Small(true, true), std::nullopt).contains(QStringLiteral("Performance")));
}

TEST(PerformanceSection, TenHourRunStaysSmallAndHeldIsShown)
{
    // 10 hours at 1 s, a slowdown after the first hour, the clock falling with it.
    const std::vector<EnergySample> run = Rows(36000, 1000, [](int i) {
        Work w;
        // The held figure expected below follows from these rates: 45 / 60 is 75 %.
        w.Frames = i > 3600 ? 45 : 60;
        w.CpuKHz = i > 3600 ? 1800000 : 3000000;
        // The temperature cycles through 70 to 76 °C and differs from row to row, so the size
        // limits have to hold for a line that never runs flat.
        w.CpuTempMC = 70000 + i % 7 * 1000;
        return w;
    });
    const QString svg = PerformanceChartSvg(run, LoadProfile::Video, 1400, 480);
    ExpectWellFormed(svg);
    EXPECT_LT(svg.size(), 150000);
    // Each line at most a point per pixel column of the plot.
    const QRegularExpression points(QStringLiteral("points=\"([^\"]*)\""));
    // Each point is written as "x,y", so the commas count the points. The limit is 1305 for 36000
    // rows, which means about 28 rows have to share a pixel column.
    for (auto it = points.globalMatch(svg); it.hasNext();)
        EXPECT_LE(it.next().captured(1).count(QLatin1Char(',')), 1400 - 95);
    EXPECT_EQ(Row(Section(run, LoadProfile::Video), QStringLiteral("Performance held")).toStdString(),
              "75 % of its first 5 minutes");
    EXPECT_EQ(Row(Section(run, LoadProfile::Video), QStringLiteral("Work measure")).toStdString(),
              "frames shown (frames/s)");
}
