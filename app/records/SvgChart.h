// The parts of an inline SVG chart that the report's power chart and the
// comparison's charts share: the opening with the framed plot, the scale of
// the value axis, its grid and the time axis below the plot.  Each returns
// SVG text to append; the numbers are written as the charts have always
// written them (coordinates with one decimal where they are computed).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Where the plot stands in the chart, in pixels from the top left corner.
struct SvgPlot {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};

// The opening of a chart's inline SVG of width x height: the root element
// with the charts' font, a title, and the plot's framed background.
QString SvgChartOpening(int width, int height, const QString& title, const SvgPlot& plot);

// A step of a value axis that gives about five lines from 0 up to `high`:
// the least of 1, 2, 5 and 10 times the power of ten at or below high / 5
// that is not below high / 5.
double NiceStep(double high);

// A value axis from 0: its step (NiceStep of `highest`) and its top, the
// least multiple of the step not below `highest`.
struct SvgScale {
    double Step = 1;
    double High = 1;
};
SvgScale NiceScale(double highest);

// The value axis at the left: a grid line across the plot and a label
// beside it at 0, `step`, 2 x `step` ... up to `high` (the plot's top; half
// a step of rounding allowed), each label the value in at most four
// significant digits followed by `unit`.
QString SvgValueGrid(const SvgPlot& plot, double high, double step, const QString& unit = QString());

// A label of a time axis: its time (ms of the run) and its text.
struct SvgTimeTick {
    uint64_t Ms = 0;
    QString Text;
};

// The labels of a time axis from firstMs to lastMs: at the multiples of a
// step that lie between the two (both included), the step the least of 1,
// 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h and whole
// days that gives at most six steps over the span.  Below ten minutes of
// span each reads "m:ss" (0:00, 0:30, 1:00), else "h:mm" (0:00, 0:15,
// 1:30); either way no two labels read the same.  A span of 0 has one
// label, at firstMs.
std::vector<SvgTimeTick> TimeAxisTicks(uint64_t firstMs, uint64_t lastMs);
// How the labels of that span read: "m:ss" or "h:mm".
QString TimeAxisUnit(uint64_t firstMs, uint64_t lastMs);

// The time axis below the plot: the labels of TimeAxisTicks, each centred
// where its time lies between firstMs (the plot's left edge) and lastMs
// (its right edge).
QString SvgTimeAxis(const SvgPlot& plot, uint64_t firstMs, uint64_t lastMs);
