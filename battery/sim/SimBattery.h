// A simulated power_supply class directory: mains (AC) and one or two
// batteries (BAT0, BAT1) in energy units, draining while mains is off and
// charging once it is back (--charge-minutes from empty to full, slower
// above 80 %), then full.  Every attribute is a plain file, replaced
// atomically (written to a temporary file, then renamed), so a reader never
// sees a half-written value.
#pragma once

#include "SimOptions.h"

#include <string>

namespace qvsim {

// What the simulated hardware looks like at one moment.
struct SimState {
    bool online = true;
    double fraction[2] = {0, 0};   // charge of BAT0, BAT1 (0..1)
    const char* status[2] = {"", ""}; // Charging, Discharging, Not charging, Full
    double powerMicroW[2] = {0, 0};
    double dischargingSeconds = 0; // time spent off mains so far
};

class SimulatedBattery {
public:
    explicit SimulatedBattery(SimOptions o = {});

    // Creates AC and BAT0 (+BAT1) in `dir` (created if missing) and brings
    // them to their state at time 0.
    bool Create(const std::string& dir, std::string* error);

    // Brings every attribute to its state `secondsSinceStart` after start.
    bool Update(double secondsSinceStart);

    const std::string& Dir() const { return dir_; }
    const SimOptions& Options() const { return options_; }

    // The state at a time, without touching any file.
    SimState StateAt(double secondsSinceStart) const;

    // Fixed properties of the simulated packs.
    static constexpr double kStartFraction[2] = {0.95, 0.88};
    static constexpr long long kEnergyFullDesign[2] = {57000000, 24000000}; // µWh
    static constexpr long long kEnergyFull[2] = {52440000, 23100000};       // µWh

private:
    bool WriteBattery(int index, const SimState& s, double t);

    SimOptions options_;
    std::string dir_;
};

// The charge: from empty to full in `chargeMinutes`, the part above
// kChargeKnee at half the rate of the part below it (a charger's constant
// current, then its constant voltage).
inline constexpr double kChargeKnee = 0.8;
// The charge (0..1) after `seconds` of charging from `from`.
double ChargedFraction(double from, double seconds, double chargeMinutes);
// The rate (charge a second) at the charge `fraction`; 0 once full.
double ChargeRatePerSecond(double fraction, double chargeMinutes);

// Writes `value` plus a newline to dir/name through a temporary file and a
// rename.  False on any failure.
bool WriteAttributeAtomically(const std::string& dir, const std::string& name, const std::string& value);

} // namespace qvsim
