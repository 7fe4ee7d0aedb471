/*
 * Turns a run's energy figures and samples into the HTML rows of the report and into two SVG
 * charts. EnergySections appends table rows to a list of strings, with the text helpers choosing
 * between a formatted value and the words for a missing one, and embeds the charts, stretched to
 * the page by FluidSvg. Both charts work the same way: samples are sorted into one bucket per
 * pixel column, the highest value sets the scale, and Polylines draws the averaged buckets. The
 * samples must be in time order, since the first and the last one set the time axis. Nothing is
 * kept between calls; the power chart feeds a tracker of its own from the samples.
 */
#include "records/EnergyReport.h"

#include "core/FigureText.h"
#include "core/TimeText.h"
#include "records/PerformanceChart.h"
#include "records/SvgChart.h"
#include "report/Report.h"

#include <algorithm>
#include <cmath>

namespace {

QString NotYetKnown() { return QStringLiteral("not yet known"); }
// What a battery states of itself (its capacities, health and cycles) is
// there from its first reading or not at all: "unknown", never "not yet
// known".
QString Unknown() { return QStringLiteral("unknown"); }

QString Number(uint32_t v) { return QString::number(v); }

// One series of the chart, averaged per pixel column.
struct Column {
    // Sum / Count is the column's mean, so it may only be taken where Count is above 0. A column
    // that has both a value and a Gap still counts as known: Polylines looks at Gap only where
    // Count is 0.
    double Sum = 0;
    int Count = 0;
    bool Gap = false; // a sample here had no value: the line breaks
    void Add(double v)
    {
        Sum += v;
        ++Count;
    }
};

// "x,y x,y ..." runs of known columns, each run one polyline; columns
// without a sample are passed over.
QString Polylines(const std::vector<Column>& columns, double left, double top, double plotH, double high,
                  const QString& color, const QString& dash)
{
    // Each value is placed by its share of `high`, so one function serves watts, percent, GHz and
    // degrees; the caller must pass a `high` above 0, because it divides.
    QString out;
    QString points;
    int inRun = 0;
    // Ends the current run and starts an empty one. It is called at each gap and once after the
    // last column; the check on inRun keeps two gaps in a row, or a series without values, from
    // writing an empty polyline.
    auto flush = [&] {
        if (inRun >= 1)
            out += QStringLiteral("<polyline fill=\"none\" stroke=\"%1\" stroke-width=\"1.5\"%2 points=\"%3\"/>\n")
                       .arg(color, dash, points.trimmed());
        points.clear();
        inRun = 0;
    };
    for (size_t x = 0; x < columns.size(); ++x) {
        // An empty column without a Gap only means that no sample fell on this pixel, so the line
        // goes on across it. Ten samples on a plot 1305 pixels wide leave at least 1295 such
        // columns; breaking at them would leave no line at all.
        if (columns[x].Count == 0) {
            if (columns[x].Gap)
                flush();
            continue;
        }
        const double v = columns[x].Sum / columns[x].Count;
        // SVG's y grows downwards, so the value's height is taken off the plot's lower edge. With
        // top 16 and plotH 334, half of `high` gives 16 + 334 - 167 = 183. The clamp holds values
        // outside the scale on the plot's edge; a negative one lies on the zero line.
        const double y = top + plotH - std::clamp(v / high, 0.0, 1.0) * plotH;
        points += QStringLiteral("%1,%2 ").arg(left + double(x), 0, 'f', 1).arg(y, 0, 'f', 1);
        ++inRun;
    }
    flush();
    return out;
}

// The page's chart: drawn this size, shown across the section's width
// (never wider than drawn, never narrower than the design's 600 px).
constexpr int kPageChartWidth = 1400;
constexpr int kPageChartHeight = 420;
constexpr int kPerformanceChartHeight = 480;

QString FluidSvg(const QString& svg)
{
    QString out = svg;
    // Position 5 is just behind "<svg ", so the style becomes the tag's first attribute. Text that
    // does not begin that way, the empty string included, is returned unchanged.
    if (out.startsWith(QLatin1String("<svg ")))
        out.insert(5, QStringLiteral("style=\"display:block;width:100%;min-width:600px;max-width:%1px;height:auto\" ")
                          .arg(kPageChartWidth));
    return out;
}

} // namespace

// The signed 64-bit parameter takes the unsigned averages and slopes as well as the signed
// reported power without loss.
QString WattText(int64_t milliwatts, const QLocale& locale)
{
    return WattsText(milliwatts, locale);
}

QString WattText(const std::optional<uint32_t>& milliwatts, const QLocale& locale)
{
    // Only a missing value becomes words; a known 0 is still written as a number.
    return milliwatts ? WattText(int64_t(*milliwatts), locale) : NotYetKnown();
}

QString EnergyText(const std::optional<uint32_t>& mwh, const QLocale& locale)
{
    return mwh ? WattHoursText(*mwh, locale) : NotYetKnown();
}

QString DurationText(const std::optional<uint64_t>& ms)
{
    return ms ? TimeText(*ms) : NotYetKnown();
}

QString PercentEstimateName() { return QStringLiteral("as if the run began at 100 %"); }

QString EnergyEstimateName() { return QStringLiteral("from the energy used"); }

QString EnergyKnownLogLine(const EnergyFigures& f, const QLocale& locale)
{
    // Both values go through the optional overloads, so a figure that is missing reads "not yet
    // known" in the line instead of being dereferenced.
    return QStringLiteral("[Energy] Average power ") + WattText(f.AverageMW, locale) +
           QStringLiteral(", runtime at full charge ") + DurationText(f.RuntimeAtFullMs);
}

QString RateLooksLikeCurrentText(int slot)
{
    // Slots count from 0 and the text from 1: slot 0 is "Bat #1". The report's "Reported rate" row
    // uses this same text.
    return QStringLiteral("[Bat #%1] The firmware's power_now looks like a current (µA), not a power: "
                          "the power shown is the slope of the energy")
        .arg(slot + 1);
}

// Appends up to three sections to L, and each one opened is closed before the next begins or the
// function returns. The figures in the rows come from `f`, while the charts are worked out again
// from `samples`, so the caller has to pass both from the same run.
void EnergySections(QStringList& L, const EnergyFigures& f, const std::vector<EnergySample>& samples,
                    const QString (&names)[EnergySample::kSlots], const QLocale& locale,
                    const std::optional<uint32_t>& estimateMs, const std::optional<LoadProfile>& profile)
{
    ReportWideSection(L, QStringLiteral("Energy"));
    ReportRow(L, QStringLiteral("Energy used"), EnergyText(f.UsedMWh, locale));
    ReportRow(L, QStringLiteral("Average power"), WattText(f.AverageMW, locale));
    ReportRow(L, QStringLiteral("Power (last 60 s)"), WattText(f.SlopeMW, locale));
    // The reported power is signed, so it is unpacked here and not handed to the optional
    // overload: that one takes unsigned values, and the optional would convert silently, turning
    // -5000 mW into 4294962296 mW.
    ReportRow(L, QStringLiteral("Power as reported"),
              f.ReportedMW ? WattText(int64_t(*f.ReportedMW), locale) : NotYetKnown());
    ReportRow(L, QStringLiteral("Runtime at full charge"), DurationText(f.RuntimeAtFullMs));
    // This estimate is handed in by the caller and is not part of `f`; without one the row says
    // "unknown", whereas the estimate from the energy below can still become known.
    ReportRow(L, QStringLiteral("Estimate (") + PercentEstimateName() + QLatin1Char(')'),
              estimateMs ? TimeText(*estimateMs) : Unknown());
    ReportRow(L, QStringLiteral("Estimate ") + EnergyEstimateName(), DurationText(f.EstimateEnergyMs));
    // Masking the slot with 1 keeps the index inside the two names whatever the slot holds. The
    // name is escaped because it goes into the HTML as text.
    for (const BatteryEnergyFigures& b : f.Batteries) {
        // The battery's name once, as a heading over its rows.
        L << QStringLiteral("<tr bgcolor=\"#3399FF\">")
          << QStringLiteral("<td colspan=\"2\"><strong>") + HtmlEscape(names[b.Slot & 1]) +
                 QStringLiteral("</strong></td>")
          << QStringLiteral("</tr>");
        ReportRow(L, QStringLiteral("Energy used"), EnergyText(b.UsedMWh, locale));
        ReportRow(L, QStringLiteral("Average power"), WattText(b.AverageMW, locale));
        ReportRow(L, QStringLiteral("Power (last 60 s)"), WattText(b.SlopeMW, locale));
        ReportRow(L, QStringLiteral("Power as reported"),
                  b.ReportedMW ? WattText(int64_t(*b.ReportedMW), locale) : NotYetKnown());
        // EnergyText would say "not yet known" for a missing capacity, so the missing case is
        // caught before the call.
        ReportRow(L, QStringLiteral("Full charge capacity"), b.FullMWh ? EnergyText(b.FullMWh, locale) : Unknown());
        ReportRow(L, QStringLiteral("Design capacity"), b.DesignMWh ? EnergyText(b.DesignMWh, locale) : Unknown());
        ReportRow(L, QStringLiteral("Health"), b.HealthPercent ? HealthText(*b.HealthPercent, locale) : Unknown());
        ReportRow(L, QStringLiteral("Cycles"), b.Cycles ? Number(*b.Cycles) : Unknown());
        if (b.FromCharge)
            ReportRow(L, QStringLiteral("Energy method"), QStringLiteral("energy from charge × measured voltage"));
        if (b.RateLooksLikeCurrent)
            ReportRow(L, QStringLiteral("Reported rate"), RateLooksLikeCurrentText(b.Slot));
    }
    ReportSectionEnd(L);

    ReportWideSection(L, QStringLiteral("Power over time"));
    L << QStringLiteral("<tr bgcolor=\"#FFFFFF\"><td colspan=\"2\">")
      << FluidSvg(PowerChartSvg(samples, names, kPageChartWidth, kPageChartHeight)) << QStringLiteral("</td></tr>");
    ReportSectionEnd(L);

    // Without a load profile there is no work to measure. Both sections above are already closed,
    // so the report's table is complete at this point.
    if (!profile)
        return;
    // The measure's name is used even where it has no rows, to say what the samples do not count.
    const WorkMeasure work = WorkMeasureOf(samples, *profile);
    ReportWideSection(L, QStringLiteral("Performance"));
    ReportRow(L, QStringLiteral("Work measure"),
              work.Rows.empty() ? QStringLiteral("none: the samples count no %1").arg(work.Name)
                                : QStringLiteral("%1 (%2)").arg(work.Name, work.Unit));
    ReportRow(L, QStringLiteral("Performance held"), PerformanceHeldText(work.Rows));
    const QString chart = PerformanceChartSvg(samples, *profile, kPageChartWidth, kPerformanceChartHeight);
    // An empty string is how PerformanceChartSvg says that it has nothing to draw; a row of words
    // then takes the chart's place.
    if (chart.isEmpty())
        ReportRow(L, QStringLiteral("Performance over time"),
                  QStringLiteral("no chart: the samples have no work counts, CPU clock or CPU temperature"));
    else
        L << QStringLiteral("<tr bgcolor=\"#FFFFFF\"><td colspan=\"2\">") << FluidSvg(chart)
          << QStringLiteral("</td></tr>");
    ReportSectionEnd(L);
}

// Runs the samples through a tracker in order, gathers slope, reported power and each battery's
// percentage per pixel column, then writes the axes, lines and legend. With no samples it still
// returns a whole chart, with empty axes and a note.
QString PowerChartSvg(const std::vector<EnergySample>& samples, const QString (&names)[EnergySample::kSlots],
                      int width, int height)
{
    const double left = 50, right = 45, top = 16, bottom = 70; // the legend's two lines below
    // At the page's 1400 x 420 the plot is 1400 - 50 - 45 = 1305 wide and 420 - 16 - 70 = 334
    // high. The lower limit of 1 keeps at least one column and plotW - 1 from going negative in a
    // very small chart.
    const int plotW = std::max(1, int(width - left - right));
    const double plotH = std::max(1.0, height - top - bottom);

    // The series per pixel column.
    const size_t columns = size_t(plotW);
    std::vector<Column> slope(columns), reported(columns);
    // One initialiser per slot: a slot without its own would get an empty vector, and
    // percent[n][x] would then index outside it.
    std::vector<Column> percent[EnergySample::kSlots] = {std::vector<Column>(size_t(plotW)),
                                                         std::vector<Column>(size_t(plotW))};
    const uint32_t first = samples.empty() ? 0 : samples.front().ElapsedMs;
    const uint32_t last = samples.empty() ? 0 : samples.back().ElapsedMs;
    // At least 1 ms, so a single sample, or several at the same time, does not divide by zero;
    // they all land in column 0.
    const double span = std::max(1.0, double(last) - double(first));
    EnergyTracker tracker;
    double highW = 0;
    bool present[EnergySample::kSlots] = {false, false};
    // A run's rows carry the slope of all its readings; rows of an older
    // file have none, and the slope is made from the rows.
    const bool rowsHaveSlope = std::any_of(samples.begin(), samples.end(), [](const EnergySample& s) {
        // One row with a slope decides for the whole series, so the line never mixes the two
        // sources. In such a series a row without a slope is a gap, even where the tracker could
        // give a value.
        return s.SlopeMW.has_value();
    });
    for (const EnergySample& s : samples) {
        // Needed even when the rows carry their slope, because the reported power below is read
        // from the tracker. It has to come before those reads, so that they answer for this
        // sample.
        tracker.Add(s);
        // Spreads the time over columns 0 to plotW - 1, rounded by the added 0.5. In a run of 600
        // s with 1305 columns, the sample at 300 s gives 0.5 x 1304 + 0.5 = 652.5, column 652. The
        // subtraction is done in double, not in unsigned numbers.
        const size_t x = std::min(size_t(plotW - 1), size_t((double(s.ElapsedMs) - first) / span * (plotW - 1) + 0.5));
        if (const auto w = rowsHaveSlope ? s.SlopeMW : tracker.SlopeMW()) {
            // Milliwatts become watts. The highest value is taken from the single samples, not
            // from the column means, so no mean can rise above the scale.
            slope[x].Add(*w / 1000.0);
            highW = std::max(highW, *w / 1000.0);
        } else {
            slope[x].Gap = true;
        }
        // A negative power does not lower the scale, which starts at 0; Polylines draws it on the
        // zero line.
        if (const auto w = tracker.ReportedMW()) {
            reported[x].Add(*w / 1000.0);
            highW = std::max(highW, *w / 1000.0);
        } else {
            reported[x].Gap = true;
        }
        for (int n = 0; n < EnergySample::kSlots; ++n) {
            if (s.Battery[n].Present && s.Battery[n].Percent) {
                percent[n][x].Add(*s.Battery[n].Percent);
                // Stays set once the battery has shown a percentage in any sample; it decides
                // whether the legend names the battery.
                present[n] = true;
            } else {
                percent[n][x].Gap = true;
            }
        }
    }
    // Asks for 5 % of room above the highest value: 12 W asks for a scale up to 12.6. The floor of
    // 1 W gives an idle or empty chart a usable scale and keeps `high` from being 0.
    const SvgScale scale = NiceScale(std::max(highW, 1.0) * 1.05);
    const double high = scale.High;

    const SvgPlot plot{left, top, double(plotW), plotH};
    QString svg = SvgChartOpening(width, height, QStringLiteral("Power over time"), plot);
    // Grid and axes: watts on the left, percent on the right.
    svg += SvgValueGrid(plot, high, scale.Step);
    // The percentages have a fixed scale of 0 to 100, apart from that of the watts. For 25 % the
    // height is 16 + 334 - 83.5 = 266.5; the 4 added below moves the text's baseline down so that
    // the label sits about level with its value.
    for (int p = 0; p <= 100; p += 25) {
        const double y = top + plotH - p / 100.0 * plotH;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#262\">%3 %</text>\n")
                   .arg(left + plotW + 4)
                   .arg(y + 4, 0, 'f', 1)
                   .arg(p);
    }
    svg += SvgTimeAxis(plot, first, last);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">W</text>\n").arg(4).arg(top + 4);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">elapsed (%3)</text>\n")
               .arg(left + plotW / 2.0)
               .arg(top + plotH + 28)
               .arg(TimeAxisUnit(first, last));
    if (samples.empty())
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">no samples yet</text>\n")
                   .arg(left + plotW / 2.0)
                   .arg(top + plotH / 2);

    // Indexed by slot for both the lines and the legend, so a battery keeps its colour when the
    // other one is absent.
    const QString colors[EnergySample::kSlots] = {QStringLiteral("#2A2"), QStringLiteral("#A6A")};
    // SVG paints in the order written: the reported power lies over the slope, and the percentages
    // lie over both.
    svg += Polylines(slope, left, top, plotH, high, QStringLiteral("#D22"), QString());
    svg += Polylines(reported, left, top, plotH, high, QStringLiteral("#E90"), QStringLiteral(" stroke-dasharray=\"4 3\""));
    // Scaled to 100 and not to `high`, to match the labels on the right. A slot that never had a
    // percentage adds nothing.
    for (int n = 0; n < EnergySample::kSlots; ++n)
        svg += Polylines(percent[n], left, top, plotH, 100.0, colors[n], QString());

    // The legend, below the time axis.
    struct Entry {
        QString Color, Text;
    };
    // The two power entries are listed even where their line is empty; a battery is added only if
    // it had a percentage. The texts stay unescaped here, as their length is measured below and
    // they are escaped when written.
    std::vector<Entry> legend = {{QStringLiteral("#D22"), QStringLiteral("W from the energy (60 s slope)")},
                                 {QStringLiteral("#E90"), QStringLiteral("W as reported")}};
    for (int n = 0; n < EnergySample::kSlots; ++n)
        if (present[n])
            legend.push_back({colors[n], names[n] + QStringLiteral(" %")});
    double x = left;
    // In a chart 420 high the first legend line is at 16 + 334 + 44 = 394 and the second at 407,
    // which is what the bottom margin of 70 leaves room for.
    double y = top + plotH + 44;
    for (const Entry& e : legend) {
        // An estimate, as the text's true width is not known here: 24 for the colour mark and
        // spacing plus 6 per character, counting 40 at most. "W as reported" has 13 characters and
        // takes 24 + 78 = 102.
        const double needed = 24 + 6.0 * std::min<qsizetype>(e.Text.size(), 40);
        // The test x > left lets the first entry of a line stay even if it is too wide; moving it
        // down would only leave an empty line.
        if (x > left && x + needed > width) { // the next line
            x = left;
            y += 13;
        }
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"10\" height=\"3\" fill=\"%3\"/>\n")
                   .arg(x, 0, 'f', 1)
                   .arg(y - 4)
                   .arg(e.Color);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">%3</text>\n")
                   .arg(x + 14, 0, 'f', 1)
                   .arg(y)
                   .arg(HtmlEscape(e.Text));
        x += needed;
    }
    svg += QStringLiteral("</svg>");
    return svg;
}

// Draws the work rate in an upper plot and the CPU's clock and temperature in a lower one, over
// the same time axis, so a drop in work can be compared with the clock and heat at the same x.
// Returns an empty string when none of the three is there.
QString PerformanceChartSvg(const std::vector<EnergySample>& samples, LoadProfile profile, int width, int height)
{
    const WorkMeasure work = WorkMeasureOf(samples, profile);
    const bool anyClock = std::any_of(samples.begin(), samples.end(), [](const EnergySample& s) { return s.CpuKHz.has_value(); });
    const bool anyTemp =
        std::any_of(samples.begin(), samples.end(), [](const EnergySample& s) { return s.CpuTempMC.has_value(); });
    // This also guards front() and back() below, which need a sample: with no samples there is
    // neither a clock nor a temperature, and without work rows the function ends here.
    if (work.Rows.empty() && !anyClock && !anyTemp)
        return QString();

    // Two plots one above the other, each with the time labels below it;
    // the legend below the lower one.
    const double left = 50, right = 45, top = 16, gap = 36, bottom = 56; // the power chart's edges
    const int plotW = std::max(1, int(width - left - right));
    // The two plots share the height left over equally: at 480 that is (480 - 16 - 36 - 56) / 2 =
    // 186 each, with the lower one starting at 16 + 186 + 36 = 238.
    const double plotH = std::max(1.0, (height - top - gap - bottom) / 2.0);
    const SvgPlot upper{left, top, double(plotW), plotH};
    const SvgPlot lower{left, top + plotH + gap, double(plotW), plotH};

    const uint32_t first = samples.front().ElapsedMs;
    const uint32_t last = samples.back().ElapsedMs;
    const double span = std::max(1.0, double(last) - double(first));
    // The work rates and the samples both go through this mapping, which keeps the two plots
    // aligned in time. The limit at 0 comes before the cast, because converting a negative double
    // to size_t is undefined.
    const auto column = [&](uint32_t ms) {
        const double at = (double(ms) - first) / span * (plotW - 1) + 0.5;
        return std::min(size_t(plotW - 1), size_t(std::max(0.0, at)));
    };

    // The series per pixel column.
    const size_t columns = size_t(plotW);
    std::vector<Column> rate(columns), clock(columns), temp(columns);
    double highRate = 0, highGHz = 0, highC = 0;
    // No gap is ever marked for the rate, so its line joins the rates on either side of a stretch
    // that has none.
    for (const WorkRate& r : WorkRates(work.Rows, work.UnitMs)) {
        rate[column(r.ElapsedMs)].Add(r.Rate);
        highRate = std::max(highRate, r.Rate);
    }
    for (const EnergySample& s : samples) {
        const size_t x = column(s.ElapsedMs);
        if (s.CpuKHz) {
            // From kHz to GHz: 2400000 becomes 2.4.
            clock[x].Add(*s.CpuKHz / 1e6);
            highGHz = std::max(highGHz, *s.CpuKHz / 1e6);
        } else {
            clock[x].Gap = true;
        }
        if (s.CpuTempMC) {
            // From thousandths of a degree to degrees: 65000 becomes 65.
            temp[x].Add(*s.CpuTempMC / 1000.0);
            highC = std::max(highC, *s.CpuTempMC / 1000.0);
        } else {
            temp[x].Gap = true;
        }
    }

    QString svg = SvgChartOpening(width, height, QStringLiteral("Performance over time"), upper);
    // The chart's opening was given the upper plot only, so the lower plot's background is drawn
    // here. It must come before the lower grid and lines, or it would cover them.
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#F4F8FF\" stroke=\"#335\"/>\n")
               .arg(lower.Left)
               .arg(lower.Top)
               .arg(lower.Width)
               .arg(lower.Height);
    const auto notKnown = [&](const SvgPlot& plot, const QString& text) {
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">%3</text>\n")
                   .arg(plot.Left + plot.Width / 2.0)
                   .arg(plot.Top + plot.Height / 2.0, 0, 'f', 1)
                   .arg(HtmlEscape(text));
    };

    // The upper plot: the work rate on its own scale.
    const SvgScale rateScale = NiceScale(std::max(highRate, 1.0) * 1.05);
    svg += SvgValueGrid(upper, rateScale.High, rateScale.Step);
    svg += SvgTimeAxis(upper, first, last);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">%3</text>\n")
               .arg(4)
               .arg(top - 4)
               .arg(HtmlEscape(work.Unit));
    // The upper plot keeps its place, grid and time axis even without work rows, and the text
    // explains why it has no line.
    if (work.Rows.empty())
        notKnown(upper, QStringLiteral("the samples count no %1").arg(work.Name));
    svg += Polylines(rate, left, upper.Top, plotH, rateScale.High, QStringLiteral("#22A"), QString());

    // The lower plot: GHz on the left, °C on the right.
    const SvgScale ghzScale = NiceScale(std::max(highGHz, 1.0) * 1.05);
    const SvgScale cScale = NiceScale(std::max(highC, 10.0) * 1.05);
    svg += SvgValueGrid(lower, ghzScale.High, ghzScale.Step);
    // The half step of tolerance keeps the top label when adding up a fractional step ends
    // slightly above High, and is too small to let in one label more. Writing four significant
    // digits hides the same rounding in the text.
    for (double c = 0; c <= cScale.High + cScale.Step / 2; c += cScale.Step) {
        const double y = lower.Top + plotH - c / cScale.High * plotH;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#A22\">%3 °C</text>\n")
                   .arg(left + plotW + 4)
                   .arg(y + 4, 0, 'f', 1)
                   .arg(QString::number(c, 'g', 4));
    }
    svg += SvgTimeAxis(lower, first, last);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">GHz</text>\n").arg(4).arg(lower.Top - 4, 0, 'f', 1);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">elapsed (%3)</text>\n")
               .arg(left + plotW / 2.0)
               .arg(lower.Top + plotH + 28, 0, 'f', 1)
               .arg(TimeAxisUnit(first, last));
    // Only for a plot with neither series. If just one of them was read, the other's columns hold
    // nothing but gaps and Polylines returns an empty string for it.
    if (!anyClock && !anyTemp)
        notKnown(lower, QStringLiteral("the CPU's clock and temperature were not read"));
    // The two lines share the plot but not the scale: the clock is read on the left and the dashed
    // temperature on the right, so where they cross means nothing.
    svg += Polylines(clock, left, lower.Top, plotH, ghzScale.High, QStringLiteral("#2A2"), QString());
    svg += Polylines(temp, left, lower.Top, plotH, cScale.High, QStringLiteral("#D22"),
                     QStringLiteral(" stroke-dasharray=\"4 3\""));

    // The legend: the series drawn.
    struct Entry {
        QString Color, Text;
    };
    std::vector<Entry> legend;
    if (!work.Rows.empty())
        legend.push_back({QStringLiteral("#22A"), work.Name + QStringLiteral(" (") + work.Unit + QLatin1Char(')')});
    if (anyClock)
        legend.push_back({QStringLiteral("#2A2"), QStringLiteral("CPU clock, average of the CPUs (GHz)")});
    if (anyTemp)
        legend.push_back({QStringLiteral("#D22"), QStringLiteral("CPU temperature, the highest (°C)")});
    // The entries stand in one row that is never wrapped, so a further series or a longer text has
    // to fit into the chart's width.
    double x = left;
    const double y = lower.Top + plotH + 46;
    for (const Entry& e : legend) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"10\" height=\"3\" fill=\"%3\"/>\n")
                   .arg(x, 0, 'f', 1)
                   .arg(y - 4, 0, 'f', 1)
                   .arg(e.Color);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" fill=\"#223\">%3</text>\n")
                   .arg(x + 14, 0, 'f', 1)
                   .arg(y, 0, 'f', 1)
                   .arg(HtmlEscape(e.Text));
        // The same estimate as in the power chart, but without the limit of 40 characters: the 36
        // of the clock's entry take 24 + 216 = 240.
        x += 24 + 6.0 * e.Text.size();
    }
    svg += QStringLiteral("</svg>");
    return svg;
}
