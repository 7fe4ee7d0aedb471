/*
 * Builds a chart's parts as strings and keeps no state between calls. The opening comes first and
 * leaves the svg element open, as nothing here writes its end tag. Opening, grid and time axis
 * place themselves by the SvgPlot they are given, so one chart needs the same plot in each call.
 * The step and top from NiceScale fit SvgValueGrid, and InSeconds settles the form of both the
 * tick labels and TimeAxisUnit, so the two agree.
 */
#include "records/SvgChart.h"

#include <algorithm>
#include <cmath>

QString SvgChartOpening(int width, int height, const QString& title, const SvgPlot& plot)
{
    QString svg;
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\" "
                          "font-family=\"Arial, Helvetica, sans-serif\" font-size=\"11\">\n")
               .arg(width)
               .arg(height);
    // The title is joined on as it stands, so it must already be escaped for XML.
    svg += QStringLiteral("<title>") + title + QStringLiteral("</title>\n");
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#F4F8FF\" stroke=\"#335\"/>\n")
               .arg(plot.Left)
               .arg(plot.Top)
               .arg(plot.Width)
               .arg(plot.Height);
    return svg;
}

// `high` must be above 0, as the logarithm needs it. For 12 the raw step is 2.4 and the result 5;
// for 37 it is 7.4, past 5, and the result is 10.
double NiceStep(double high)
{
    const double raw = high / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (raw <= m * magnitude)
            return m * magnitude;
    return 10.0 * magnitude;
}

SvgScale NiceScale(double highest)
{
    const double step = NiceStep(highest);
    return {step, std::ceil(highest / step) * step};
}

QString SvgValueGrid(const SvgPlot& plot, double high, double step, const QString& unit)
{
    QString svg;
    // Adding up steps such as 0.1 gathers rounding error; the half step keeps the top line from
    // being lost. `step` must be above 0 or the loop does not end.
    for (double v = 0; v <= high + step / 2; v += step) {
        const double y = plot.Top + plot.Height - v / high * plot.Height;
        svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#CCD\"/>\n")
                   .arg(plot.Left)
                   .arg(y, 0, 'f', 1)
                   .arg(plot.Left + plot.Width);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" fill=\"#223\">%3</text>\n")
                   .arg(plot.Left - 4)
                   .arg(y + 4, 0, 'f', 1)
                   .arg(QString::number(v, 'g', 4) + unit);
    }
    return svg;
}

namespace {

constexpr uint64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute, kDay = 24 * kHour;

// The min keeps the unsigned difference from wrapping when lastMs is before firstMs; the span then
// counts as 0.
bool InSeconds(uint64_t firstMs, uint64_t lastMs) { return lastMs - std::min(firstMs, lastMs) < 10 * kMinute; }

uint64_t TimeStep(uint64_t span)
{
    static const uint64_t steps[] = {kSecond,     2 * kSecond,  5 * kSecond,  10 * kSecond, 15 * kSecond,
                                     30 * kSecond, kMinute,     2 * kMinute,  5 * kMinute,  10 * kMinute,
                                     15 * kMinute, 30 * kMinute, kHour,       2 * kHour,    3 * kHour,
                                     6 * kHour,    12 * kHour};
    for (const uint64_t step : steps)
        if (span <= 6 * step)
            return step;
    // Spans over 72 hours round up to whole days: 200 h over 144 h gives 2 days.
    return (span + 6 * kDay - 1) / (6 * kDay) * kDay;
}

QString TickText(uint64_t ms, bool seconds)
{
    const uint64_t big = seconds ? ms / kMinute : ms / kHour;
    const uint64_t small = seconds ? ms / kSecond % 60 : ms / kMinute % 60;
    return QStringLiteral("%1:%2").arg(big).arg(small, 2, 10, QLatin1Char('0'));
}

} // namespace

std::vector<SvgTimeTick> TimeAxisTicks(uint64_t firstMs, uint64_t lastMs)
{
    lastMs = std::max(firstMs, lastMs);
    const bool seconds = InSeconds(firstMs, lastMs);
    const uint64_t span = lastMs - firstMs;
    if (span == 0)
        return {{firstMs, TickText(firstMs, seconds)}};
    const uint64_t step = TimeStep(span);
    std::vector<SvgTimeTick> ticks;
    // Starts at the first multiple not before firstMs: 70 s to 190 s has a 30 s step and labels
    // from 1:30 to 3:00. A span under a second may hold no multiple and so no label.
    for (uint64_t t = (firstMs + step - 1) / step * step; t <= lastMs; t += step)
        ticks.push_back({t, TickText(t, seconds)});
    return ticks;
}

QString TimeAxisUnit(uint64_t firstMs, uint64_t lastMs)
{
    return InSeconds(firstMs, lastMs) ? QStringLiteral("m:ss") : QStringLiteral("h:mm");
}

QString SvgTimeAxis(const SvgPlot& plot, uint64_t firstMs, uint64_t lastMs)
{
    const double span = double(std::max(firstMs, lastMs) - firstMs);
    QString svg;
    for (const SvgTimeTick& tick : TimeAxisTicks(firstMs, lastMs)) {
        // A span of 0 would divide by zero; its single label goes to the left edge.
        const double at = span > 0 ? double(tick.Ms - firstMs) / span : 0.0;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\" fill=\"#223\">%3</text>\n")
                   .arg(plot.Left + plot.Width * at, 0, 'f', 1)
                   .arg(plot.Top + plot.Height + 14)
                   .arg(tick.Text);
    }
    return svg;
}
