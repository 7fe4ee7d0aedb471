#include "SysfsMapping.h"

#include <cstring>

#include "PowerSupplySysfs.h"
#include "QVbattery.h"

namespace qvbat {

namespace {
constexpr int64_t kMaxMilli = 0xFFFFFFFE;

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
        if (word.size() >= 2 && word.front() == '[' && word.back() == ']')
            word = word.substr(1, word.size() - 2); // the selected choice
        if (word == "auto")
            *charge = true;
        else if (word == "force-discharge")
            *discharge = true;
        i = j;
    }
}

uint32_t MilliFromMicro(int64_t micro)
{
    return CutMilli(micro / 1000);
}

uint32_t MilliWattHoursFromCharge(int64_t microAh, int64_t microV)
{
    // µAh x µV = 1e-12 Wh; 1e9 of them make a mWh.
    return CutMilli(static_cast<__int128>(microAh) * microV / 1000000000);
}

int32_t SignedRate(int64_t milliWatts, bool discharging)
{
    int64_t m = milliWatts < 0 ? -milliWatts : milliWatts;
    if (m > INT32_MAX)
        m = INT32_MAX;
    return static_cast<int32_t>(discharging ? -m : m);
}

bool KelvinTenthsFromCelsiusTenths(int64_t celsiusTenths, uint32_t* out)
{
    if (celsiusTenths < -2732 || celsiusTenths > int64_t(0xFFFFFFFE) - 2732)
        return false;
    *out = static_cast<uint32_t>(celsiusTenths + 2732);
    return true;
}

std::optional<int64_t> ReadCount(const std::string& dir, const char* name)
{
    auto v = qvsysfs::ReadInt(dir, name);
    if (!v || *v < 0)
        return std::nullopt;
    return v;
}

std::optional<int64_t> DesignVoltageMicro(const std::string& dir)
{
    for (const char* name : {"voltage_min_design", "voltage_max_design", "voltage_now"}) {
        auto v = qvsysfs::ReadInt(dir, name);
        if (v && *v > 0)
            return v;
    }
    return std::nullopt;
}

Capacities ReadCapacities(const std::string& dir)
{
    Capacities c;
    const auto energyFull = ReadCount(dir, "energy_full");
    const auto energyDesign = ReadCount(dir, "energy_full_design");
    if (energyFull || energyDesign) {
        c.Full = energyFull ? MilliFromMicro(*energyFull) : 0;
        c.Designed = energyDesign ? MilliFromMicro(*energyDesign) : c.Full;
        return c;
    }
    const auto volts = DesignVoltageMicro(dir);
    const auto chargeFull = ReadCount(dir, "charge_full");
    const auto chargeDesign = ReadCount(dir, "charge_full_design");
    if (volts && (chargeFull || chargeDesign)) {
        c.Full = chargeFull ? MilliWattHoursFromCharge(*chargeFull, *volts) : 0;
        c.Designed = chargeDesign ? MilliWattHoursFromCharge(*chargeDesign, *volts) : c.Full;
        return c;
    }
    if (ReadCount(dir, "capacity")) {
        c.Relative = true;
        c.Full = c.Designed = 100;
    }
    return c;
}

void ReadInformation(const std::string& dir, RawInformation* out)
{
    std::memset(out, 0, sizeof *out);
    const Capacities c = ReadCapacities(dir);
    out->DesignedCapacity = c.Designed;
    out->FullChargedCapacity = c.Full;
    if (c.Relative)
        out->Capabilities |= kCapabilityRelative;
    TechnologyToChemistry(qvsysfs::ReadAttr(dir, "technology"), out->Chemistry);
    if (auto cycles = ReadCount(dir, "cycle_count"))
        out->CycleCount = *cycles > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(*cycles);
    if (auto behaviour = qvsysfs::ReadAttr(dir, "charge_behaviour")) {
        bool charge, discharge;
        ParseChargeBehaviour(*behaviour, &charge, &discharge);
        if (charge)
            out->Capabilities |= kCapabilityCharge;
        if (discharge)
            out->Capabilities |= kCapabilityDischarge;
    }
}

void ReadStatus(const std::string& classDir, const std::string& dir, RawStatus* out)
{
    std::memset(out, 0, sizeof *out);
    for (const std::string& name : qvsysfs::ListEntries(classDir)) {
        const std::string supply = classDir + "/" + name;
        const auto type = qvsysfs::ReadAttr(supply, "type");
        if (!type || !qvsysfs::IsMainsType(*type))
            continue;
        const auto online = qvsysfs::ReadInt(supply, "online");
        if (online && *online > 0) {
            out->PowerState |= QV_POWER_ONLINE;
            break;
        }
    }
    const auto status = qvsysfs::ReadAttr(dir, "status");
    const bool discharging = status && *status == "Discharging";
    if (discharging)
        out->PowerState |= QV_POWER_DISCHARGING;
    else if (status && *status == "Charging")
        out->PowerState |= QV_POWER_CHARGING;
    const auto level = qvsysfs::ReadAttr(dir, "capacity_level");
    if (level && *level == "Critical")
        out->PowerState |= QV_POWER_CRITICAL;

    out->Capacity = QV_UNKNOWN_CAPACITY;
    if (auto energy = ReadCount(dir, "energy_now")) {
        out->Capacity = MilliFromMicro(*energy);
    } else if (auto charge = ReadCount(dir, "charge_now"); charge && DesignVoltageMicro(dir)) {
        out->Capacity = MilliWattHoursFromCharge(*charge, *DesignVoltageMicro(dir));
    } else if (auto percent = ReadCount(dir, "capacity")) {
        const Capacities c = ReadCapacities(dir);
        if (c.Full != 0)
            out->Capacity = CutMilli((static_cast<__int128>(*percent) * c.Full + 50) / 100);
    }

    out->Voltage = QV_UNKNOWN_VOLTAGE;
    const auto voltNow = ReadCount(dir, "voltage_now");
    if (voltNow)
        out->Voltage = MilliFromMicro(*voltNow);
    else if (auto voltAvg = ReadCount(dir, "voltage_avg"))
        out->Voltage = MilliFromMicro(*voltAvg);

    out->Rate = QV_UNKNOWN_RATE;
    if (auto power = qvsysfs::ReadInt(dir, "power_now")) {
        out->Rate = SignedRate(*power / 1000, discharging);
    } else if (auto current = qvsysfs::ReadInt(dir, "current_now"); current && voltNow) {
        const __int128 mW = static_cast<__int128>(*current) * *voltNow / 1000000000;
        const int64_t m = mW > INT64_MAX ? INT64_MAX : (mW < -INT64_MAX ? -INT64_MAX : static_cast<int64_t>(mW));
        out->Rate = SignedRate(m, discharging);
    }
}

bool ReadTemperature(const std::string& dir, uint32_t* out)
{
    const auto t = qvsysfs::ReadInt(dir, "temp");
    return t && KelvinTenthsFromCelsiusTenths(*t, out);
}

bool ReadManufactureDate(const std::string& dir, RawManufactureDate* out)
{
    const auto day = ReadCount(dir, "manufacture_day");
    const auto month = ReadCount(dir, "manufacture_month");
    const auto year = ReadCount(dir, "manufacture_year");
    if (!day || !month || !year || *day > 0xFF || *month > 0xFF || *year > 0xFFFF)
        return false;
    out->Day = static_cast<uint8_t>(*day);
    out->Month = static_cast<uint8_t>(*month);
    out->Year = static_cast<uint16_t>(*year);
    return true;
}

bool ReadText(const std::string& dir, TextLevel level, std::string* out)
{
    const char* name = nullptr;
    switch (level) {
    case TextLevel::DeviceName: name = "model_name"; break;
    case TextLevel::ManufactureName: name = "manufacturer"; break;
    case TextLevel::SerialNumber: name = "serial_number"; break;
    case TextLevel::UniqueID: {
        bool any = false;
        std::string joined;
        for (const char* part : {"serial_number", "manufacturer", "model_name"}) {
            if (auto v = qvsysfs::ReadAttr(dir, part)) {
                any = true;
                joined += qvsysfs::SanitizeText(*v);
            }
        }
        if (!any)
            return false;
        *out = qvsysfs::SanitizeText(joined);
        return true;
    }
    }
    const auto v = qvsysfs::ReadAttr(dir, name);
    if (!v)
        return false;
    *out = qvsysfs::SanitizeText(*v);
    return true;
}

} // namespace qvbat
