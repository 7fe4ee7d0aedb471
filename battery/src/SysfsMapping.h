// From power_supply attributes to the battery driver's answers: the
// information, status, temperature, manufacture date and text levels of
// one battery entry.  Units of sysfs: µWh, µAh, µV, µW, µA, tenths of a
// degree Celsius; units of the answers: mWh, mV, mW, tenths of a kelvin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvbat {

// Capability bits of the information answer.
inline constexpr uint32_t kCapabilityCharge = 0x00000001u;
inline constexpr uint32_t kCapabilityDischarge = 0x00000002u;
inline constexpr uint32_t kCapabilityRelative = 0x40000000u;

struct RawInformation {
    uint32_t Capabilities;
    char Chemistry[4];
    uint32_t DesignedCapacity;
    uint32_t FullChargedCapacity;
    uint32_t CycleCount;
};

struct RawStatus {
    uint32_t PowerState;
    uint32_t Capacity;
    uint32_t Voltage;
    int32_t Rate;
};

struct RawManufactureDate {
    uint8_t Day;
    uint8_t Month;
    uint16_t Year;
};

enum class TextLevel { DeviceName, ManufactureName, SerialNumber, UniqueID };

// --- conversions -------------------------------------------------------

// `technology` to the four-character chemistry code: Li-ion and Li-poly
// "LION", NiMH "NiMH", NiCd "NiCd", LiFe "LiFe", LiMn "LiMn"; anything
// else, or no attribute, four zero bytes.
void TechnologyToChemistry(const std::optional<std::string>& technology, char code[4]);

// `charge_behaviour` ("[auto] inhibit-charge force-discharge"): whether
// "auto" and "force-discharge" are among the choices.
void ParseChargeBehaviour(std::string_view choices, bool* charge, bool* discharge);

// µ-units to milli-units, cut at 0xFFFFFFFE so the unknown marker stays
// unambiguous.
uint32_t MilliFromMicro(int64_t micro);

// µAh x µV to mWh, cut like MilliFromMicro.
uint32_t MilliWattHoursFromCharge(int64_t microAh, int64_t microV);

// A rate magnitude in mW with the sign of the status: negative while
// discharging, otherwise positive.  Cut to +-0x7FFFFFFF.
int32_t SignedRate(int64_t milliWatts, bool discharging);

// Tenths of a degree Celsius to tenths of a kelvin; false when the result
// is below absolute zero or does not fit.
bool KelvinTenthsFromCelsiusTenths(int64_t celsiusTenths, uint32_t* out);

// --- readers over one entry directory ------------------------------------

// A numeric attribute that is present, a number and not negative.
std::optional<int64_t> ReadCount(const std::string& dir, const char* name);

// The design voltage in µV: voltage_min_design, else voltage_max_design,
// else voltage_now; only positive values count.
std::optional<int64_t> DesignVoltageMicro(const std::string& dir);

struct Capacities {
    uint32_t Designed = 0;
    uint32_t Full = 0;
    bool Relative = false;
};

// Designed and full-charged capacity in mWh (energy_* or charge_* x the
// design voltage); with neither but `capacity`, relative units: both 100.
Capacities ReadCapacities(const std::string& dir);

void ReadInformation(const std::string& dir, RawInformation* out);

// `classDir` is the power_supply directory the entry lives in; its mains
// supplies give the online bit.
void ReadStatus(const std::string& classDir, const std::string& dir, RawStatus* out);

bool ReadTemperature(const std::string& dir, uint32_t* out);
bool ReadManufactureDate(const std::string& dir, RawManufactureDate* out);

// Sanitised UTF-8, at most 255 bytes.  False when the attribute (for the
// unique ID: all three of serial_number, manufacturer, model_name) is
// missing.
bool ReadText(const std::string& dir, TextLevel level, std::string* out);

} // namespace qvbat
