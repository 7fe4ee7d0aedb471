/*
 * Translates the optional fields of one supply reading into fixed-layout answers, where a missing
 * field turns into a zero, an unknown marker or a false result. The functions keep no state; those
 * that fill the answers lean on small conversions that clamp or reject values that do not fit.
 * ToInformation and StatusCapacity must agree on units: a battery known only by its percent gets a
 * full capacity of 100 from one and the plain percent from the other.
 */
#include "SysfsMapping.h"

#include <cstring>

#include "QVbattery.h"

namespace qvbat {

namespace {
constexpr int64_t kMaxMilli = 0xFFFFFFFE;

// Takes 128 bits so that a product of two 64-bit readings arrives whole and is range-checked
// before narrowing. Negative input becomes 0.
uint32_t CutMilli(__int128 milli)
{
    if (milli < 0)
        return 0;
    if (milli > kMaxMilli)
        return static_cast<uint32_t>(kMaxMilli);
    return static_cast<uint32_t>(milli);
}
} // namespace

void TechnologyToChemistry(const std::optional<std::string>& technology, char code[4])
{
    static constexpr struct {
        const char* technology;
        char code[4];
    } kMap[] = {
        {"Li-ion", {'L', 'I', 'O', 'N'}},
        {"Li-poly", {'L', 'I', 'O', 'N'}},
        {"NiMH", {'N', 'i', 'M', 'H'}},
        {"NiCd", {'N', 'i', 'C', 'd'}},
        {"LiFe", {'L', 'i', 'F', 'e'}},
        {"LiMn", {'L', 'i', 'M', 'n'}},
    };
    std::memset(code, 0, 4);
    if (!technology)
        return;
    for (const auto& m : kMap) {
        if (*technology == m.technology) {
            std::memcpy(code, m.code, 4);
            return;
        }
    }
}

void ParseChargeBehaviour(std::string_view choices, bool* charge, bool* discharge)
{
    *charge = false;
    *discharge = false;
    size_t i = 0;
    while (i < choices.size()) {
        while (i < choices.size() && (choices[i] == ' ' || choices[i] == '\t' || choices[i] == '\n'))
            ++i;
        size_t j = i;
        while (j < choices.size() && choices[j] != ' ' && choices[j] != '\t' && choices[j] != '\n')
            ++j;
        std::string_view word = choices.substr(i, j - i);
        // Only the brackets are dropped, so a choice counts whether or not it is selected: "[auto]
        // inhibit-charge force-discharge" sets both flags.
        if (word.size() >= 2 && word.front() == '[' && word.back() == ']')
            word = word.substr(1, word.size() - 2); // the selected choice
        if (word == "auto")
            *charge = true;
        else if (word == "force-discharge")
            *discharge = true;
        i = j;
    }
}

// 3000000 µAh at 11100000 µV make 33300 mWh.
uint32_t MilliWattHoursFromCharge(int64_t microAh, int64_t microV)
{
    // µAh x µV = 1e-12 Wh; 1e9 of them make a mWh.
    return CutMilli(static_cast<__int128>(microAh) * microV / 1000000000);
}

int32_t SignedRate(int64_t milliWatts, bool discharging)
{
    // The incoming sign is discarded, as the status alone decides the direction: 5000 and -5000
    // both give -5000 while discharging. Cutting the magnitude before the sign is put back gives
    // both directions the same limit.
    int64_t m = milliWatts < 0 ? -milliWatts : milliWatts;
    if (m > INT32_MAX)
        m = INT32_MAX;
    return static_cast<int32_t>(discharging ? -m : m);
}

bool KelvinTenthsFromCelsiusTenths(int64_t celsiusTenths, uint32_t* out)
{
    // 25.0 °C arrives as 250 and leaves as 2982. The limits are tested before adding, so the sum
    // cannot overflow, and out stays untouched on false.
    if (celsiusTenths < -2732 || celsiusTenths > int64_t(0xFFFFFFFE) - 2732)
        return false;
    *out = static_cast<uint32_t>(celsiusTenths + 2732);
    return true;
}

Capacities CapacitiesOf(const qvsupply::SupplyReading& r)
{
    Capacities c;
    // One known energy figure is enough to stay in mWh; relative units apply only when both are
    // missing.
    if (r.energyFull || r.energyFullDesign) {
        c.Full = r.energyFull ? MilliFromMicro(*r.energyFull) : 0;
        // No design energy is no design capacity (0), never the full one
        // standing in for it: the health it would give is made up.
        c.Designed = r.energyFullDesign ? MilliFromMicro(*r.energyFullDesign) : 0;
    } else if (r.relativeOnly) {
        c.Relative = true;
        c.Full = c.Designed = 100;
    }
    return c;
}

void ToInformation(const qvsupply::SupplyReading& r, RawInformation* out)
{
    std::memset(out, 0, sizeof *out);
    const Capacities c = CapacitiesOf(r);
    out->DesignedCapacity = c.Designed;
    out->FullChargedCapacity = c.Full;
    if (c.Relative)
        out->Capabilities |= kCapabilityRelative;
    TechnologyToChemistry(r.technology, out->Chemistry);
    if (r.cycleCount)
        out->CycleCount = *r.cycleCount > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(*r.cycleCount);
    if (r.chargeBehaviour) {
        bool charge, discharge;
        ParseChargeBehaviour(*r.chargeBehaviour, &charge, &discharge);
        if (charge)
            out->Capabilities |= kCapabilityCharge;
        if (discharge)
            out->Capabilities |= kCapabilityDischarge;
    }
}

uint32_t StatusCapacity(const qvsupply::SupplyReading& r)
{
    // Energy wins over percent. The percent goes through CutMilli only for the range check, not
    // for a change of unit.
    if (r.energyNow)
        return MilliFromMicro(*r.energyNow);
    if (r.relativeOnly && r.percent)
        return CutMilli(*r.percent);
    return QV_UNKNOWN_CAPACITY;
}

void ToStatus(const qvsupply::SupplyReading& r, bool mainsOnline, RawStatus* out)
{
    std::memset(out, 0, sizeof *out);
    if (mainsOnline)
        out->PowerState |= QV_POWER_ONLINE;
    const bool discharging = r.status == "Discharging";
    if (discharging)
        out->PowerState |= QV_POWER_DISCHARGING;
    else if (r.status == "Charging")
        out->PowerState |= QV_POWER_CHARGING;
    if (r.capacityLevel == "Critical")
        out->PowerState |= QV_POWER_CRITICAL;

    out->Capacity = StatusCapacity(r);

    out->Voltage = r.voltageNow ? MilliFromMicro(*r.voltageNow) : QV_UNKNOWN_VOLTAGE;
    // The step from µW to mW drops the fraction: 12345678 while discharging becomes -12345.
    out->Rate = r.energyRate ? SignedRate(*r.energyRate / 1000, discharging) : QV_UNKNOWN_RATE;
}

bool ToTemperature(const qvsupply::SupplyReading& r, uint32_t* out)
{
    return r.temperature && KelvinTenthsFromCelsiusTenths(*r.temperature, out);
}

bool ToManufactureDate(const qvsupply::SupplyReading& r, RawManufactureDate* out)
{
    const auto& day = r.manufactureDay;
    const auto& month = r.manufactureMonth;
    const auto& year = r.manufactureYear;
    // A date is given whole or not at all; values too wide for their record fields are refused
    // rather than truncated, and out is then left as it was.
    if (!day || !month || !year || *day > 0xFF || *month > 0xFF || *year > 0xFFFF)
        return false;
    out->Day = static_cast<uint8_t>(*day);
    out->Month = static_cast<uint8_t>(*month);
    out->Year = static_cast<uint16_t>(*year);
    return true;
}

bool ToText(const qvsupply::SupplyReading& r, TextLevel level, std::string* out)
{
    const std::optional<std::string>* text = nullptr;
    switch (level) {
    case TextLevel::DeviceName: text = &r.model; break;
    case TextLevel::ManufactureName: text = &r.manufacturer; break;
    case TextLevel::SerialNumber: text = &r.serial; break;
    case TextLevel::UniqueID: {
        // The parts are joined without a separator. The outer pass is needed because parts that
        // each fit the limit can exceed it together.
        if (!r.serial && !r.manufacturer && !r.model)
            return false;
        *out = qvsupply::SanitizedText(qvsupply::SanitizedText(r.serial) + qvsupply::SanitizedText(r.manufacturer)
                                       + qvsupply::SanitizedText(r.model));
        return true;
    }
    }
    if (!*text)
        return false;
    *out = qvsupply::SanitizedText(*text);
    return true;
}

} // namespace qvbat
