#include "platform/PowerStatus.h"

#include "PowerSupplySysfs.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kUnknownTime = 0xFFFFFFFFu;

// One system battery as far as the power status needs it.  Amounts are in
// µWh / µW when the entry gives energy (or charge and a voltage), else in
// µAh / µA; `energyUnits` says which.
struct BatteryReading {
    std::string status;
    bool energyUnits = true;
    std::optional<double> now, full, draw; // draw: magnitude, per hour units
    std::optional<int64_t> capacity;       // percent attribute
};

std::optional<double> Positive(std::optional<int64_t> v)
{
    if (!v || *v < 0)
        return std::nullopt;
    return double(*v);
}

BatteryReading ReadBattery(const std::string& dir)
{
    using qvsysfs::ReadInt;
    BatteryReading b;
    b.status = qvsysfs::ReadAttr(dir, "status").value_or("");
    b.capacity = ReadInt(dir, "capacity");

    std::optional<double> voltage = Positive(ReadInt(dir, "voltage_min_design"));
    if (!voltage || *voltage == 0)
        voltage = Positive(ReadInt(dir, "voltage_max_design"));
    if (!voltage || *voltage == 0)
        voltage = Positive(ReadInt(dir, "voltage_now"));
    if (voltage && *voltage == 0)
        voltage.reset();
    std::optional<double> voltageNow = Positive(ReadInt(dir, "voltage_now"));

    std::optional<double> power;
    if (auto p = ReadInt(dir, "power_now"))
        power = std::fabs(double(*p));
    std::optional<double> current;
    if (auto c = ReadInt(dir, "current_now"))
        current = std::fabs(double(*c));

    auto energyNow = Positive(ReadInt(dir, "energy_now"));
    auto energyFull = Positive(ReadInt(dir, "energy_full"));
    if (energyNow || energyFull) {
        b.energyUnits = true;
        b.now = energyNow;
        b.full = energyFull;
        if (power)
            b.draw = power;
        else if (current && voltageNow)
            b.draw = *current * *voltageNow / 1e6;
        return b;
    }
    auto chargeNow = Positive(ReadInt(dir, "charge_now"));
    auto chargeFull = Positive(ReadInt(dir, "charge_full"));
    if (chargeNow || chargeFull) {
        if (voltage) {
            b.energyUnits = true;
            if (chargeNow)
                b.now = *chargeNow * *voltage / 1e6;
            if (chargeFull)
                b.full = *chargeFull * *voltage / 1e6;
            if (power)
                b.draw = power;
            else if (current && voltageNow)
                b.draw = *current * *voltageNow / 1e6;
        } else {
            b.energyUnits = false;
            b.now = chargeNow;
            b.full = chargeFull;
            b.draw = current;
        }
    }
    return b;
}

bool IsSystemBattery(const std::string& dir)
{
    if (qvsysfs::ReadAttr(dir, "type").value_or("") != "Battery")
        return false;
    if (qvsysfs::ReadAttr(dir, "scope").value_or("") == "Device")
        return false;
    // An empty bay reports present 0; no attribute means present.
    auto present = qvsysfs::ReadInt(dir, "present");
    return !present || *present != 0;
}

uint32_t Seconds(double amount, double draw)
{
    if (!(draw > 0) || !(amount >= 0))
        return kUnknownTime;
    const double s = std::floor(amount / draw * 3600.0);
    if (s >= double(kUnknownTime))
        return kUnknownTime - 1;
    return uint32_t(s);
}

} // namespace

uint8_t BatteryFlagBand(int percent)
{
    if (percent > 66)
        return 1;
    if (percent > 33)
        return 0;
    if (percent >= 5)
        return 2;
    return 4;
}

QVPowerStatus ReadPowerStatusFrom(const std::string& root)
{
    QVPowerStatus st;
    bool haveMains = false, mainsOnline = false;
    std::vector<BatteryReading> batteries;

    for (const std::string& name : qvsysfs::ListEntries(root)) {
        const std::string dir = root + "/" + name;
        const std::string type = qvsysfs::ReadAttr(dir, "type").value_or("");
        if (qvsysfs::IsMainsType(type)) {
            // A supply whose online state cannot be read says nothing.
            if (auto online = qvsysfs::ReadInt(dir, "online")) {
                haveMains = true;
                // 2 is "online, programmable" on USB supplies.
                if (*online > 0)
                    mainsOnline = true;
            }
        } else if (IsSystemBattery(dir)) {
            batteries.push_back(ReadBattery(dir));
        }
    }

    bool discharging = false, charging = false;
    for (const BatteryReading& b : batteries) {
        discharging = discharging || b.status == "Discharging";
        charging = charging || b.status == "Charging";
    }

    if (mainsOnline)
        st.ACLineStatus = 1;
    else if (haveMains || discharging)
        st.ACLineStatus = 0;
    else
        st.ACLineStatus = 255;

    st.BatteryLifeTime = kUnknownTime;
    st.BatteryFullLifeTime = kUnknownTime;

    if (batteries.empty()) {
        st.BatteryFlag = 128;
        st.BatteryLifePercent = 255;
        return st;
    }

    // Charge over all batteries: the sums of the amounts when every battery
    // gives them in the same units, else the mean of the percent attributes.
    int percent = -1;
    bool sumsUsable = true, capacitiesUsable = true;
    double sumNow = 0, sumFull = 0;
    int64_t sumCapacity = 0;
    const bool energy = batteries.front().energyUnits;
    for (const BatteryReading& b : batteries) {
        if (!b.now || !b.full || b.energyUnits != energy)
            sumsUsable = false;
        else {
            sumNow += *b.now;
            sumFull += *b.full;
        }
        if (!b.capacity || *b.capacity < 0)
            capacitiesUsable = false;
        else
            sumCapacity += std::min<int64_t>(*b.capacity, 100);
    }
    if (sumsUsable && sumFull > 0)
        percent = int(std::lround(std::min(100.0, sumNow * 100.0 / sumFull)));
    else if (capacitiesUsable)
        percent = int((sumCapacity * 2 + int64_t(batteries.size())) / (2 * int64_t(batteries.size())));

    if (percent < 0) {
        st.BatteryFlag = 255;
        st.BatteryLifePercent = 255;
    } else {
        st.BatteryLifePercent = uint8_t(percent);
        st.BatteryFlag = uint8_t(BatteryFlagBand(percent) | (charging ? 8 : 0));
    }

    // Life times at the present draw, only while running on the batteries.
    if (discharging && !mainsOnline && sumsUsable) {
        double draw = 0;
        bool drawKnown = true;
        for (const BatteryReading& b : batteries) {
            if (b.status != "Discharging")
                continue;
            if (!b.draw)
                drawKnown = false;
            else
                draw += *b.draw;
        }
        if (drawKnown && draw > 0) {
            st.BatteryLifeTime = Seconds(sumNow, draw);
            st.BatteryFullLifeTime = Seconds(sumFull, draw);
        }
    }
    return st;
}

QVPowerStatus ReadPowerStatus()
{
    return ReadPowerStatusFrom(qvsysfs::PowerSupplyRoot());
}

uint32_t PowerSnapshotWord(const QVPowerStatus& s)
{
    return uint32_t(s.ACLineStatus) | (uint32_t(s.BatteryFlag) << 8) | (uint32_t(s.BatteryLifePercent) << 16) |
           (uint32_t(s.Reserved1) << 24);
}

void FillPowerSnapshot(const QVPowerStatus& status, uint32_t out[3])
{
    out[0] = PowerSnapshotWord(status);
    out[1] = status.BatteryLifeTime;
    out[2] = status.BatteryFullLifeTime;
}
