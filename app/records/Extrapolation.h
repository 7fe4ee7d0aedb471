// A run's runtime extrapolated from the part of the charge it used: the
// run's elapsed time scaled by the energy (or the charge percent) it had
// against what it used.
//
//  - From the start: elapsed x start energy / energy used, the runtime from
//    the run's starting charge to empty at the run's average drain.
//  - At full charge: elapsed x full-charge energy / energy used, the
//    runtime of a full pack.
//  - Energy used = start energy - last energy, so a run stopped at any
//    charge (at a percent, after a time) gives both.
//
// A pack that reports only a percent (no energy, no charge that becomes
// one) gives the same from percents: elapsed x start % / used %, and
// elapsed x 100 / used %.  Each runtime is none when what it needs is
// unknown, when nothing was used (used <= 0) or when it would be beyond
// kMaxExtrapolatedMs.
#pragma once

#include <cstdint>
#include <optional>

#include "records/Energy.h"

// The runtimes of an extrapolation, in ms.
struct RuntimeExtrapolation {
    std::optional<uint64_t> FromStartMs; // from the starting charge to empty
    std::optional<uint64_t> AtFullMs;    // from a full charge to empty
    bool operator==(const RuntimeExtrapolation&) const = default;
};

// A year: anything longer is a drain too small to scale.
inline constexpr uint64_t kMaxExtrapolatedMs = 365ull * 24 * 3600 * 1000;

// elapsed x `part` / `used`, rounded to a ms; none when either is unknown,
// `used` is not above 0, `part` is negative or the result is above
// kMaxExtrapolatedMs.
std::optional<uint64_t> ScaledRuntimeMs(uint64_t elapsedMs, std::optional<double> part, std::optional<double> used);

// From energies in mWh: `usedMWh` = start - last.
RuntimeExtrapolation ExtrapolateFromEnergy(uint64_t elapsedMs, std::optional<double> usedMWh,
                                           std::optional<double> startMWh, std::optional<double> fullMWh);

// The same from start and last energies (used = start - last).
RuntimeExtrapolation ExtrapolateFromEnergies(uint64_t elapsedMs, std::optional<double> startMWh,
                                             std::optional<double> lastMWh, std::optional<double> fullMWh);

// From charge percents (0..100) alone.
RuntimeExtrapolation ExtrapolateFromPercent(uint64_t elapsedMs, std::optional<double> startPercent,
                                            std::optional<double> lastPercent);

// A run's extrapolation from its energy figures: the batteries' start and
// last energies summed (every battery with both), their full-charge
// energies summed (none unless each of those batteries has one), over the
// figures' elapsed time.  A pack that counts charge is in its figures
// already as energies (charge x voltage).  None where no battery has both
// energies.
RuntimeExtrapolation ExtrapolateRun(const EnergyFigures& f);
