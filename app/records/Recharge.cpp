/*
 * Works out charging power, times to 80 % and to full, energy gained and the levels at both ends
 * from battery readings. One pass collects the energy points and the first crossing of each level,
 * and the slope of the points then gives the power. The readings need to be in time order, as the
 * first and last rows are taken as start and end.
 */
#include "records/Recharge.h"

#include <algorithm>
#include <cmath>

namespace {

bool Finite(const std::optional<double>& v) { return v && std::isfinite(*v); }

} // namespace

std::optional<double> LeastSquaresSlope(const std::vector<std::pair<double, double>>& points)
{
    if (points.size() < 2)
        return std::nullopt;
    // About the means, so large x (ms of a long run) lose no precision.
    double mx = 0, my = 0;
    for (const auto& [x, y] : points) {
        mx += x;
        my += y;
    }
    mx /= double(points.size());
    my /= double(points.size());
    double sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
        sxx += (x - mx) * (x - mx);
        sxy += (x - mx) * (y - my);
    }
    if (!(sxx > 0))
        return std::nullopt;
    const double slope = sxy / sxx;
    return std::isfinite(slope) ? std::optional<double>(slope) : std::nullopt;
}

std::optional<double> EnergyOf(const ChargeRow& row)
{
    if (Finite(row.EnergyMWh))
        return row.EnergyMWh;
    if (Finite(row.Percent) && Finite(row.FullMWh) && *row.FullMWh > 0)
        return *row.Percent * *row.FullMWh / 100.0;
    return std::nullopt;
}

std::optional<double> LevelOf(const ChargeRow& row)
{
    if (Finite(row.Percent))
        return row.Percent;
    if (Finite(row.EnergyMWh) && Finite(row.FullMWh) && *row.FullMWh > 0)
        return *row.EnergyMWh / *row.FullMWh * 100.0;
    return std::nullopt;
}

RechargeFigures RechargeFiguresOf(const std::vector<ChargeRow>& rows)
{
    RechargeFigures f;
    if (rows.empty())
        return f;
    const uint32_t start = rows.front().ElapsedMs;
    std::vector<std::pair<double, double>> points; // (h, mWh)
    std::optional<double> firstEnergy, lastEnergy;
    const auto startLevel = LevelOf(rows.front());
    // An unknown first level does not count as full, so a time to full can still be found; the
    // time to 80 % needs a known first level.
    const bool startFull = rows.front().Full || (startLevel && *startLevel >= 100);
    for (const ChargeRow& r : rows) {
        if (r.ElapsedMs < start)
            continue;
        if (const auto e = EnergyOf(r)) {
            // Hours on the x axis make the slope mWh per hour, which is mW: 10000 mWh gained in 30
            // minutes gives 20000 mW.
            points.emplace_back(double(r.ElapsedMs - start) / 3600000.0, *e);
            if (!firstEnergy)
                firstEnergy = e;
            lastEnergy = e;
        }
        const auto level = LevelOf(r);
        if (!f.TimeTo80Ms && startLevel && *startLevel < 80 && level && *level >= 80)
            f.TimeTo80Ms = r.ElapsedMs - start;
        if (!f.TimeToFullMs && !startFull && (r.Full || (level && *level >= 100)))
            f.TimeToFullMs = r.ElapsedMs - start;
    }
    if (const auto slope = LeastSquaresSlope(points); slope && *slope > 0)
        f.ChargingMW = *slope;
    // Two points mean that both optionals are set.
    if (points.size() >= 2)
        f.EnergyInMWh = std::max(0.0, *lastEnergy - *firstEnergy);
    f.StartPercent = startLevel;
    f.EndPercent = LevelOf(rows.back());
    return f;
}
