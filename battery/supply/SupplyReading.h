// What one entry of the power_supply class says, read in one place for the
// battery library and the program.  Every rule of reading the class lives
// here: which entries are system batteries and mains supplies, how charge
// becomes energy, where the design voltage comes from, which attribute
// stands in for a missing one.  Hardware oddities are tagged "QUIRK:".
//
// Units: energies µWh (charge x design voltage when the entry speaks in
// µAh), power µW, voltages µV, temperature tenths of a degree Celsius.
//
// Every function opens a CallScope (CallScope.h), so inside one scope each
// attribute is read once, however many readings ask for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CallScope.h"

namespace qvsupply {

enum class SupplyKind { Unknown, Battery, Mains, Other };
enum class SupplyScope { Unknown, System, Device };

// The groups of attributes a reading can ask for.  Fields of groups not
// asked for keep their defaults.
enum SupplyPart : unsigned {
    kType = 1u << 0,       // type
    kIdentity = 1u << 1,   // scope; present (batteries), online (mains)
    kCapacities = 1u << 2, // full and design energies, design voltage
    kDetails = 1u << 3,    // technology, cycle_count, charge_behaviour
    kTexts = 1u << 4,      // model_name, manufacturer, serial_number
    kValues = 1u << 5,     // status, capacity_level, energy now, voltage, rate, capacity
    kTemperature = 1u << 6,
    kDate = 1u << 7,
    kPercent = 1u << 8,    // the capacity attribute, also when amounts exist
    kSerial = 1u << 9,     // serial_number alone
    kCharge = 1u << 10,    // energy now and full with their stand-ins, as kValues and kCapacities
                           // give them; the design energy only where it decides a stand-in
    kStatedDesignVoltage = 1u << 11, // voltage_min_design alone, as the battery states it
    kAllParts = 0xFFFu,
};

struct SupplyReading {
    std::string name;                       // entry name, "BAT0"
    SupplyKind kind = SupplyKind::Unknown;  // Unknown: no readable type
    std::string type;                       // the type text as read
    SupplyScope scope = SupplyScope::Unknown;
    bool present = false;                   // batteries: `present` is 1 or absent
    std::optional<int64_t> online;          // mains: the online attribute

    std::string status;                     // "Discharging", "Charging", "Full", ...
    std::string capacityLevel;              // "Critical", "Low", "Normal", ...

    std::optional<int64_t> energyNow;        // µWh
    std::optional<int64_t> energyFull;       // µWh
    std::optional<int64_t> energyFullDesign; // µWh
    bool relativeOnly = false;               // no amounts at all, only the percent
    std::optional<int64_t> energyRate;       // µW, magnitude (direction: status)
    std::optional<int64_t> voltageNow;       // µV: voltage_now, else voltage_avg
    std::optional<int64_t> voltageDesign;    // µV, the one that converts charge (with its stand-ins)
    std::optional<int64_t> statedDesignVoltage; // µV, kStatedDesignVoltage: voltage_min_design
                                             // when positive, no stand-in
    std::optional<int64_t> percent;          // the capacity attribute as given (kPercent, or
                                             // read as a stand-in for missing amounts)

    std::optional<int64_t> cycleCount;
    std::optional<int64_t> temperature;      // tenths of a degree Celsius
    std::optional<int64_t> manufactureYear, manufactureMonth, manufactureDay;

    std::optional<std::string> technology;
    std::optional<std::string> chargeBehaviour;
    // Firmware texts as read (trimmed); SanitizedText makes them safe.
    std::optional<std::string> model, manufacturer, serial;
};

// Reads entry `name` of the class directory `root` into a reading; only the
// groups in `parts` are read.
SupplyReading ReadSupply(std::string_view root, std::string_view name, unsigned parts);

// Reads the groups in `parts` into a reading of entry r->name of `root`
// as well: a reading made in steps (the identity, then the charge of a
// battery that is present).
void ReadMoreOfSupply(std::string_view root, unsigned parts, SupplyReading* r);

// The one rule of a system battery (needs kType | kIdentity): type Battery
// and a scope other than Device.  An empty bay is a system battery that is
// not present.
bool IsSystemBattery(const SupplyReading& r);

// The one rule of a mains supply (needs kType | kIdentity): type Mains, USB
// or Wireless and a scope other than Device.
bool IsMainsSupply(const SupplyReading& r);

// A mains supply that says it is online (online > 0; 2 is "online,
// programmable" on USB supplies).  A supply whose online cannot be read
// says nothing.
bool MainsOnline(const SupplyReading& r);

// The entries of `root` that are mains supplies or system batteries,
// sorted by name, read with `parts` (kType | kIdentity always included).
std::vector<SupplyReading> ListSupplies(std::string_view root, unsigned parts = kType | kIdentity);

// Name of system battery number `index` in name order; nullopt when there
// are fewer.  Reads only the entries up to it.
std::optional<std::string> NthSystemBattery(std::string_view root, unsigned index);

// True when any mains supply of `root` is online.  Reads only the type of
// the entries that are not mains supplies.
bool AnyMainsOnline(std::string_view root);

// A firmware text of a reading, safe for the records: qvsysfs::SanitizeText.
std::string SanitizedText(const std::optional<std::string>& text, size_t maxBytes = 255);

// A battery's counters as its firmware writes them, without stand-ins:
// what a run reads at every poll to time the drain.  Magnitudes; a value
// the entry does not give (or gives as negative where it cannot be) is
// nullopt.
struct MeterValues {
    std::optional<int64_t> energyNow;     // µWh
    std::optional<int64_t> chargeNow;     // µAh
    std::optional<int64_t> voltageNow;    // µV: voltage_now, else voltage_avg
    std::optional<int64_t> voltageDesign; // µV: voltage_min_design, else voltage_max_design
    std::optional<int64_t> powerNow;      // power_now's magnitude as written (µW, or on some
                                          // firmware a current in µA)
    std::optional<int64_t> currentNow;    // µA, magnitude
};

// The meter of system battery number `index` (NthSystemBattery's order);
// nullopt when there are fewer batteries or the bay is empty.  The design
// voltage is read only for a pack that counts charge.
std::optional<MeterValues> ReadBatteryMeter(std::string_view root, unsigned index);

// --- the shared numeric rules ---------------------------------------------

// x rounded to the nearest integer, halves to even.  x must be finite.
long double RoundHalfEven(long double x);

// R(x) as a 64-bit integer; false when x is not finite or out of range.
bool RoundToInt64(long double x, int64_t* out);

// The charge percentage (now / full) x 100 in extended precision, rounded
// halves to even.  False when full is 0.
bool ChargePercent(uint64_t now, uint64_t full, int64_t* percent);

// µ-units to milli-units, cut at 0xFFFFFFFE so the unknown marker of the
// records stays unambiguous; negative gives 0.
uint32_t MilliFromMicro(int64_t micro);

} // namespace qvsupply
