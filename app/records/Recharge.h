// The figures of a recharge: the batteries' readings from the moment the
// mains came back (or a charge began) on, while they charge.
//
//  - Charging power: the least-squares slope of the energy over the rows'
//    times, in mW; a row's energy is its energy, else its percent of its
//    full-charge energy.  None with fewer than two rows with an energy,
//    when their times do not differ or when the slope is not above 0.
//  - Time to 80 % and to full: from the first row's time to the first row
//    at or above 80 % (at full: 100 %, or a row the battery calls full),
//    as measured at the rows, not between them; none when no row reached
//    it, or when the first row was there already.  A row's level is its
//    percent, else its energy over its full-charge energy.
//  - Energy put in: the last row's energy less the first's (rows with an
//    energy), not below 0; none with fewer than two such rows.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct ChargeRow {
    uint32_t ElapsedMs = 0;
    std::optional<double> EnergyMWh;
    std::optional<double> Percent;   // 0..100
    std::optional<double> FullMWh;   // the full-charge energy
    bool Full = false;               // the battery said it is full
};

struct RechargeFigures {
    std::optional<double> ChargingMW;
    std::optional<uint32_t> TimeTo80Ms;
    std::optional<uint32_t> TimeToFullMs;
    std::optional<double> EnergyInMWh;
    std::optional<double> StartPercent; // the first row's level
    std::optional<double> EndPercent;   // the last row's level
};

// The least-squares slope dy/dx of points (x, y); none with fewer than two
// points or when every x is the same.
std::optional<double> LeastSquaresSlope(const std::vector<std::pair<double, double>>& points);

// A row's energy and level as above; none when unknown.
std::optional<double> EnergyOf(const ChargeRow& row);
std::optional<double> LevelOf(const ChargeRow& row);

RechargeFigures RechargeFiguresOf(const std::vector<ChargeRow>& rows);
