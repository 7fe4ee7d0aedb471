// From a supply reading to the battery driver's answers: the information,
// status, temperature, manufacture date and text levels of one battery
// entry.  Units of the readings: µWh, µV, µW, tenths of a degree Celsius;
// units of the answers: mWh, mV, mW, tenths of a kelvin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SupplyReading.h"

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

// µ-units to milli-units, cut at 0xFFFFFFFE (the reader's rule).
using qvsupply::MilliFromMicro;

// µAh x µV to mWh, cut like MilliFromMicro.
uint32_t MilliWattHoursFromCharge(int64_t microAh, int64_t microV);

// A rate magnitude in mW with the sign of the status: negative while
// discharging, otherwise positive.  Cut to +-0x7FFFFFFF.
int32_t SignedRate(int64_t milliWatts, bool discharging);

// Tenths of a degree Celsius to tenths of a kelvin; false when the result
// is below absolute zero or does not fit.
bool KelvinTenthsFromCelsiusTenths(int64_t celsiusTenths, uint32_t* out);

// --- readings to answers ----------------------------------------------------

// The reading parts each answer needs.
inline constexpr unsigned kInformationParts = qvsupply::kCapacities | qvsupply::kDetails;
inline constexpr unsigned kStatusParts = qvsupply::kValues;
inline constexpr unsigned kTextParts = qvsupply::kTexts;
// What the charge percentage needs: the capacity of the status and the
// full-charged capacity of the information.
inline constexpr unsigned kChargeParts = qvsupply::kCharge;

struct Capacities {
    uint32_t Designed = 0;
    uint32_t Full = 0;
    bool Relative = false;
};

// Designed and full-charged capacity in mWh, each 0 when the battery does
// not give it; a battery that gives only its percent has relative units:
// both 100.
Capacities CapacitiesOf(const qvsupply::SupplyReading& r);

void ToInformation(const qvsupply::SupplyReading& r, RawInformation* out);

// The capacity of the status: mWh now, the percent for relative units, or
// QV_UNKNOWN_CAPACITY.
uint32_t StatusCapacity(const qvsupply::SupplyReading& r);

// `mainsOnline`: a mains supply of the class directory is online.
void ToStatus(const qvsupply::SupplyReading& r, bool mainsOnline, RawStatus* out);

bool ToTemperature(const qvsupply::SupplyReading& r, uint32_t* out);
bool ToManufactureDate(const qvsupply::SupplyReading& r, RawManufactureDate* out);

// Sanitised UTF-8, at most 255 bytes.  False when the attribute (for the
// unique ID: all three of serial_number, manufacturer, model_name) is
// missing.
bool ToText(const qvsupply::SupplyReading& r, TextLevel level, std::string* out);

} // namespace qvbat
