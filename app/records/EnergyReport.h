// The report's "Energy" section and its power-over-time chart.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/LoadProfile.h"
#include "records/Energy.h"
#include "records/EnergySample.h"

// mW as WattsText gives it ("12.3 W", the locale's decimal separator).
QString WattText(int64_t milliwatts, const QLocale& locale = QLocale());
// "12.3 W", or "not yet known".
QString WattText(const std::optional<uint32_t>& milliwatts, const QLocale& locale = QLocale());
// mWh as WattHoursText gives it ("52.44 Wh"), or "not yet known".
QString EnergyText(const std::optional<uint32_t>& mwh, const QLocale& locale = QLocale());
// TimeText of the duration, or "not yet known".
QString DurationText(const std::optional<uint64_t>& ms);

// The two estimates of a run's total time by their names: the library's
// (QV_CalculateResultTime, from the percent fallen, which takes the run as
// begun at 100 %) and the one from the energy used (EnergyFigures::
// EstimateEnergyMs, which holds for any start).
QString PercentEstimateName(); // "as if the run began at 100 %"
QString EnergyEstimateName();  // "from the energy used"

// The log line of the figures once they are known:
// "[Energy] Average power 12.3 W, runtime at full charge 3:45:10s."
QString EnergyKnownLogLine(const EnergyFigures& figures, const QLocale& locale = QLocale());

// The one line that tells a battery's rate looks like a current (the log,
// stderr and the report say it in these words).
QString RateLooksLikeCurrentText(int slot);

// The "Energy" section (the totals, the two estimates of the total, the
// library's `estimateMs` first, then each battery's figures under a
// heading row with its name, "not yet known" where a figure needs more of
// the run; a battery's full and design
// capacity, health and cycles "unknown" where it does not give them) and
// the "Power over time" section with the chart, appended to Lines; `names`
// name the slots ("Bat #1 ...").  Both sections span the page's width, the
// chart drawn 1400 × 420 and scaled to the section.  Every text is escaped.
//
// With the run's `profile`, a "Performance" section follows: the profile's
// work measure (WorkMeasureOf), the "Performance held" row
// (PerformanceHeldText) and PerformanceChartSvg, or a row that says the
// samples have nothing to draw.  Without it, no such section.
void EnergySections(QStringList& Lines, const EnergyFigures& figures, const std::vector<EnergySample>& samples,
                    const QString (&names)[EnergySample::kSlots], const QLocale& locale = QLocale(),
                    const std::optional<uint32_t>& estimateMs = std::nullopt,
                    const std::optional<LoadProfile>& profile = std::nullopt);

// The chart as inline SVG: watts from the slope and as reported (left
// axis) and each battery's percent (right axis) against the elapsed time.
// The series are averaged over each pixel column of the plot, so the text
// stays small for any number of samples.  `names` go into the legend,
// escaped.
QString PowerChartSvg(const std::vector<EnergySample>& samples, const QString (&names)[EnergySample::kSlots],
                      int width = 600, int height = 300);

// The performance over time as inline SVG: two plots over the same time
// axis, the upper the profile's work rate (WorkMeasureOf, in its unit),
// the lower the CPUs' average clock in GHz (left axis) and the CPU's
// temperature in °C (right axis), each plot "not known" where the samples
// lack its series.  Averaged over each pixel column as PowerChartSvg's
// series are.  Empty when the samples have none of the three.
QString PerformanceChartSvg(const std::vector<EnergySample>& samples, LoadProfile profile, int width = 600,
                            int height = 400);
