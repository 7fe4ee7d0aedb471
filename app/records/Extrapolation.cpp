/*
 * Scales a run's elapsed time by the charge it had over the charge it used. ExtrapolateRun sums
 * the batteries' energies and hands them down to ScaledRuntimeMs, which does the checking for all
 * the paths, so the functions between just pass nullopt on. Percents take the same path, with 100
 * as the full charge.
 */
#include "records/Extrapolation.h"

#include <cmath>

std::optional<uint64_t> ScaledRuntimeMs(uint64_t elapsedMs, std::optional<double> part, std::optional<double> used)
{
    // `!(x > 0)` also turns away NaN, for which `x <= 0` would be false.
    if (!part || !used || !(*used > 0) || !(*part >= 0) || !std::isfinite(*part))
        return std::nullopt;
    // One hour that used 10000 of 40000 mWh: 3600000 x 40000 / 10000 = 14400000 ms, four hours.
    const double ms = double(elapsedMs) * *part / *used;
    if (!std::isfinite(ms) || ms > double(kMaxExtrapolatedMs))
        return std::nullopt;
    return uint64_t(std::llround(ms));
}

RuntimeExtrapolation ExtrapolateFromEnergy(uint64_t elapsedMs, std::optional<double> usedMWh,
                                           std::optional<double> startMWh, std::optional<double> fullMWh)
{
    return {ScaledRuntimeMs(elapsedMs, startMWh, usedMWh), ScaledRuntimeMs(elapsedMs, fullMWh, usedMWh)};
}

RuntimeExtrapolation ExtrapolateFromEnergies(uint64_t elapsedMs, std::optional<double> startMWh,
                                             std::optional<double> lastMWh, std::optional<double> fullMWh)
{
    std::optional<double> used;
    if (startMWh && lastMWh)
        used = *startMWh - *lastMWh;
    return ExtrapolateFromEnergy(elapsedMs, used, startMWh, fullMWh);
}

RuntimeExtrapolation ExtrapolateFromPercent(uint64_t elapsedMs, std::optional<double> startPercent,
                                            std::optional<double> lastPercent)
{
    std::optional<double> used;
    if (startPercent && lastPercent)
        used = *startPercent - *lastPercent;
    return {ScaledRuntimeMs(elapsedMs, startPercent, used), ScaledRuntimeMs(elapsedMs, 100.0, used)};
}

RuntimeExtrapolation ExtrapolateRun(const EnergyFigures& f)
{
    double start = 0, last = 0, full = 0;
    bool any = false, allFull = true;
    for (const BatteryEnergyFigures& b : f.Batteries) {
        // A battery without both energies stays out of all the sums, since its share would distort
        // the ratio.
        if (!b.StartMWh || !b.LastMWh)
            continue;
        any = true;
        start += *b.StartMWh;
        last += *b.LastMWh;
        if (b.FullMWh)
            full += *b.FullMWh;
        else
            allFull = false;
    }
    if (!any)
        return {};
    return ExtrapolateFromEnergies(f.ElapsedMs, start, last, allFull ? std::optional<double>(full) : std::nullopt);
}
