// The charts' shared parts: the value axis's step and scale, its grid, the
// time axis.
#include "records/SvgChart.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Left, top, width and height. The plot's bottom is at 16 + 200 = 216 and its right edge at 50 +
// 500 = 550; the coordinates expected below follow from these.
const SvgPlot kPlot{50, 16, 500, 200};

// The lines of `svg` that start with `prefix`.
QStringList LinesStarting(const QString& svg, const QString& prefix)
{
    // Relies on the chart code putting each element on a line of its own; two on one line would
    // count as one.
    QStringList out;
    for (const QString& line : svg.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(prefix))
            out << line;
    return out;
}

} // namespace

TEST(SvgChart, NiceStepIsOneTwoOrFiveTimesAPowerOfTenForAboutFiveLines)
{
    struct Case {
        double High, Step;
    };
    // Every pair fits one rule: the smallest 1, 2 or 5 times a power of ten that is not below a
    // fifth of High. For 10.0 a fifth is 2, a step itself; for 10.5 it is 2.1, so the step goes up
    // to 5. The pairs stand close to such limits on purpose.
    const Case cases[] = {
        {5.0, 1.0},     {5.25, 2.0},   {10.0, 2.0},     {10.5, 5.0},    {25.0, 5.0},     {26.0, 10.0},
        {47.0, 10.0},   {50.0, 10.0},  {52.5, 20.0},    {1.05, 0.5},    {0.21, 0.05},    {105.0, 50.0},
        {315.0, 100.0}, {2000.0, 500.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(NiceStep(c.High), c.Step) << "high " << c.High;
}

TEST(SvgChart, NiceScaleReachesTheHighestWithAWholeNumberOfSteps)
{
    // A fifth is 0.21, so the step is 0.5, and three steps are needed to pass 1.05.
    const SvgScale small = NiceScale(1.05);
    EXPECT_DOUBLE_EQ(small.Step, 0.5);
    EXPECT_DOUBLE_EQ(small.High, 1.5);
    // A highest value that is a whole number of steps is itself the top; no empty step is added
    // above it.
    const SvgScale exact = NiceScale(10.0);
    EXPECT_DOUBLE_EQ(exact.Step, 2.0);
    EXPECT_DOUBLE_EQ(exact.High, 10.0);
    const SvgScale over = NiceScale(12.6);
    EXPECT_DOUBLE_EQ(over.Step, 5.0);
    EXPECT_DOUBLE_EQ(over.High, 15.0);
}

TEST(SvgChart, ValueGridDrawsALineAndALabelAtEveryStepUpToTheTop)
{
    // Four steps of 2.5 make five lines, the one at zero included. The step comes from the caller
    // and need not be one that NiceStep would give.
    const QString svg = SvgValueGrid(kPlot, 10.0, 2.5, QStringLiteral(" W"));
    const QStringList lines = LinesStarting(svg, QStringLiteral("<line "));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.front(), QStringLiteral("<line x1=\"50\" y1=\"216.0\" x2=\"550\" y2=\"216.0\" stroke=\"#CCD\"/>"));
    // The value 5 is half of 10, so it stands half of the 200 px above the bottom: 216 - 100 =
    // 116.
    EXPECT_EQ(lines[2], QStringLiteral("<line x1=\"50\" y1=\"116.0\" x2=\"550\" y2=\"116.0\" stroke=\"#CCD\"/>"));
    EXPECT_EQ(lines.back(), QStringLiteral("<line x1=\"50\" y1=\"16.0\" x2=\"550\" y2=\"16.0\" stroke=\"#CCD\"/>"));
    const QStringList labels = LinesStarting(svg, QStringLiteral("<text "));
    ASSERT_EQ(labels.size(), 5);
    EXPECT_EQ(labels.front(),
              QStringLiteral("<text x=\"46\" y=\"220.0\" text-anchor=\"end\" fill=\"#223\">0 W</text>"));
    // The line for 2.5 is at 216 - 50 = 166. Labels stand 4 px lower, and end 4 px left of the
    // plot, at 46.
    EXPECT_EQ(labels[1], QStringLiteral("<text x=\"46\" y=\"170.0\" text-anchor=\"end\" fill=\"#223\">2.5 W</text>"));
    EXPECT_EQ(labels.back(), QStringLiteral("<text x=\"46\" y=\"20.0\" text-anchor=\"end\" fill=\"#223\">10 W</text>"));
}

TEST(SvgChart, ValueGridReachesATopThatTheStepsMissByRounding)
{
    // 0.1 added three times is a little above 0.3: the top line is drawn,
    // its label in four digits, and no line beyond it.
    const QString svg = SvgValueGrid(kPlot, 0.3, 0.1);
    // Lines at 0, 0.1, 0.2 and 0.3. A plain comparison of the running sum with the top would lose
    // the last one.
    EXPECT_EQ(LinesStarting(svg, QStringLiteral("<line ")).size(), 4);
    const QStringList labels = LinesStarting(svg, QStringLiteral("<text "));
    ASSERT_EQ(labels.size(), 4);
    EXPECT_TRUE(labels.back().endsWith(QStringLiteral(">0.3</text>"))) << labels.back().toStdString();
    // The top line is at 16 and its label 4 px below, so the label stands at the plot's edge and
    // not a little above it.
    EXPECT_TRUE(labels.back().contains(QStringLiteral(" y=\"20.0\""))) << labels.back().toStdString();
}

TEST(SvgChart, TimeAxisStepsFitTheRunsLength)
{
    // Runs from 0 to their length: seconds below ten minutes, then hours
    // and minutes; at most seven labels, none repeated.
    struct Case {
        uint64_t LastMs;
        const char* Unit;
        // The labels in order, joined by spaces. For 9:59 a step of one minute would need ten
        // labels, so the step is two minutes. No step is shorter than a second, so 1500 ms gives
        // two labels.
        const char* Labels;
    } const cases[] = {
        {30000, "m:ss", "0:00 0:05 0:10 0:15 0:20 0:25 0:30"},
        {3 * 60000, "m:ss", "0:00 0:30 1:00 1:30 2:00 2:30 3:00"},
        {9 * 60000 + 59000, "m:ss", "0:00 2:00 4:00 6:00 8:00"},
        {20 * 60000, "h:mm", "0:00 0:05 0:10 0:15 0:20"},
        {3 * 3600000, "h:mm", "0:00 0:30 1:00 1:30 2:00 2:30 3:00"},
        {10 * 3600000, "h:mm", "0:00 2:00 4:00 6:00 8:00 10:00"},
        {100 * 3600000ull, "h:mm", "0:00 24:00 48:00 72:00 96:00"},
        {1500, "m:ss", "0:00 0:01"},
        {0, "m:ss", "0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.LastMs);
        QStringList texts;
        for (const SvgTimeTick& t : TimeAxisTicks(0, c.LastMs))
            texts << t.Text;
        EXPECT_EQ(texts.join(QLatin1Char(' ')), QLatin1String(c.Labels));
        // removeDuplicates returns how many entries it took out. It changes the list, so it comes
        // after the comparison.
        EXPECT_EQ(texts.removeDuplicates(), 0);
        // Three minutes and three hours give the very same labels, "0:00 0:30 ... 3:00"; only the
        // unit tells them apart.
        EXPECT_EQ(TimeAxisUnit(0, c.LastMs), QLatin1String(c.Unit));
    }
    // A span that starts later: the multiples of the step inside it.
    QStringList texts;
    // The span is 190 s, a little over six steps of 30 s, so the step goes up to a minute. The
    // ticks are multiples of the step, not counted from the start, so the first is 1:00 and not
    // 0:10.
    for (const SvgTimeTick& t : TimeAxisTicks(10000, 200000))
        texts << t.Text;
    EXPECT_EQ(texts.join(QLatin1Char(' ')), QStringLiteral("1:00 2:00 3:00"));
}

TEST(SvgChart, TimeAxisLabelsStandAtTheirTimesBelowThePlot)
{
    // 0 to 3 min over 500 px: a label each 30 s, 83.3 px apart.
    const QString svg = SvgTimeAxis(kPlot, 0, 3 * 60000);
    const QStringList labels = LinesStarting(svg, QStringLiteral("<text "));
    ASSERT_EQ(labels.size(), 7);
    // 30 s is a sixth of the span and 500 / 6 = 83.3 px, so the second label is at 50 + 83.3 =
    // 133.3.
    const char* xs[] = {"50.0", "133.3", "216.7", "300.0", "383.3", "466.7", "550.0"};
    const char* texts[] = {"0:00", "0:30", "1:00", "1:30", "2:00", "2:30", "3:00"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(labels[i], QStringLiteral("<text x=\"%1\" y=\"230\" text-anchor=\"middle\" fill=\"#223\">%2</text>")
                                 .arg(QLatin1String(xs[i]), QLatin1String(texts[i])));
    // From 10 s on: the first label, 0:30, a ninth of the way in.
    const QStringList later = LinesStarting(SvgTimeAxis(kPlot, 10000, 190000), QStringLiteral("<text "));
    ASSERT_FALSE(later.isEmpty());
    // 0:30 is 20 s into a span of 180 s: 50 + 500 * 20 / 180 = 105.6.
    EXPECT_TRUE(later.front().startsWith(QStringLiteral("<text x=\"105.6\""))) << later.front().toStdString();
    // No span: one label at the left edge.
    const QStringList one = LinesStarting(SvgTimeAxis(kPlot, 5000, 5000), QStringLiteral("<text "));
    // With first and last equal there is no length to divide by, and the label must still get a
    // valid place.
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one.front().startsWith(QStringLiteral("<text x=\"50.0\""))) << one.front().toStdString();
}

TEST(SvgChart, OpeningFramesThePlotUnderTheTitle)
{
    // The opening ends with the plot's frame and leaves the svg element open: the caller adds its
    // grid and curves, drawn over the frame's fill, and then the closing tag.
    const QString svg = SvgChartOpening(600, 300, QStringLiteral("Power over time"), kPlot);
    EXPECT_TRUE(svg.startsWith(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"300\" "
                                              "viewBox=\"0 0 600 300\"")));
    EXPECT_TRUE(svg.contains(QStringLiteral("<title>Power over time</title>\n")));
    EXPECT_TRUE(svg.endsWith(
        QStringLiteral("<rect x=\"50\" y=\"16\" width=\"500\" height=\"200\" fill=\"#F4F8FF\" stroke=\"#335\"/>\n")));
}
