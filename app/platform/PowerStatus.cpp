/*
 * Condenses the power supplies under a class directory into one status record with mains state,
 * charge band, percent and life times. ReadPowerStatusFrom sorts the supplies into mains and
 * present system batteries, takes the charge from PowerStatusPercent and works out the times
 * itself. Values that cannot be determined get reserved numbers, so callers must test for those
 * before using a field. The snapshot functions then pack the record into three 32-bit words.
 */
#include "platform/PowerStatus.h"

#include "PowerSupplySysfs.h"
#include "QVbattery.h"
#include "SupplyReading.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr uint32_t kUnknownTime = 0xFFFFFFFFu;

// Hours become seconds: an amount of 30 at a draw of 10 lasts 3 hours, giving 10800. Both must be
// in matching units.
uint32_t Seconds(double amount, double draw)
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(draw > 0) || !(amount >= 0))
        return kUnknownTime;
    const double s = std::floor(amount / draw * 3600.0);
    // Caps a huge result one below the unknown mark, so it still reads as a known time; converting
    // a double that does not fit uint32_t would be undefined.
    if (s >= double(kUnknownTime))
        return kUnknownTime - 1;
    return uint32_t(s);
}

// One battery's percent: from its energies, else the percent it gives.
std::optional<int64_t> BatteryPercent(const qvsupply::SupplyReading& b)
{
    int64_t p;
    if (b.energyNow && b.energyFull
        && qvsupply::ChargePercent(qvsupply::MilliFromMicro(*b.energyNow), qvsupply::MilliFromMicro(*b.energyFull), &p))
        return p;
    return b.percent;
}

} // namespace

// The bounds are whole percents: 67 gives 1, 66 gives 0, 33 gives 2 and 4 gives 4. A negative
// percent would also land in the lowest band, so the caller sorts out "unknown" first.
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

// Summing weighs each battery by its size: 20 of 40 Wh and 10 of 60 Wh make 30 of 100, so 30 %.
// The fallback treats them as equals: 50 % and 17 % average 33.5, which rounds to 34.
int PowerStatusPercent(const std::vector<qvsupply::SupplyReading>& batteries)
{
    if (batteries.empty())
        return -1;
    // The charge over all batteries: the same milliwatt-hours the library's
    // records carry, summed, under the library's percent rule.
    uint64_t sumNow = 0, sumFull = 0;
    bool sumsUsable = true;
    for (const qvsupply::SupplyReading& b : batteries) {
        // One battery without both energies spoils the sums for the whole set, since a partial
        // total would misstate the charge.
        if (!b.energyNow || !b.energyFull) {
            sumsUsable = false;
            break;
        }
        sumNow += qvsupply::MilliFromMicro(*b.energyNow);
        sumFull += qvsupply::MilliFromMicro(*b.energyFull);
    }
    int64_t percent;
    if (sumsUsable && qvsupply::ChargePercent(sumNow, sumFull, &percent))
        return int(std::clamp<int64_t>(percent, 0, 100));
    // Otherwise the mean of each battery's percent (from its energies, else
    // the percent it gives) under the same rule.
    uint64_t sumPercent = 0;
    for (const qvsupply::SupplyReading& b : batteries) {
        const std::optional<int64_t> p = BatteryPercent(b);
        // A single battery with no percent makes the overall charge unknown instead of being left
        // out of the mean.
        if (!p)
            return -1;
        sumPercent += uint64_t(std::clamp<int64_t>(*p, 0, 100));
    }
    // Dividing by 100 per battery turns the sum into a mean, with the same rounding as the energy
    // path.
    if (!qvsupply::ChargePercent(sumPercent, 100 * uint64_t(batteries.size()), &percent))
        return -1;
    return int(std::clamp<int64_t>(percent, 0, 100));
}

QVPowerStatus ReadPowerStatusFrom(const std::string& root)
{
    qvsupply::CallScope scope;
    QVPowerStatus st;
    bool haveMains = false, mainsOnline = false;
    std::vector<qvsupply::SupplyReading> batteries;

    for (qvsupply::SupplyReading& s :
         qvsupply::ListSupplies(root, qvsupply::kValues | qvsupply::kCapacities | qvsupply::kPercent)) {
        if (qvsupply::IsMainsSupply(s)) {
            // A supply whose online state cannot be read says nothing.
            haveMains = haveMains || s.online.has_value();
            mainsOnline = mainsOnline || qvsupply::MainsOnline(s);
        } else if (qvsupply::IsSystemBattery(s) && s.present) {
            batteries.push_back(std::move(s));
        }
    }

    bool discharging = false, charging = false;
    for (const qvsupply::SupplyReading& b : batteries) {
        discharging = discharging || b.status == "Discharging";
        charging = charging || b.status == "Charging";
    }

    // Mains online wins even if a battery reports discharging. The discharging test matters only
    // where no mains supply has a readable state.
    if (mainsOnline)
        st.ACLineStatus = 1;
    else if (haveMains || discharging)
        st.ACLineStatus = 0;
    else
        st.ACLineStatus = 255;

    // Set ahead of the early return, so the times read as unknown on each path that does not
    // compute them.
    st.BatteryLifeTime = kUnknownTime;
    st.BatteryFullLifeTime = kUnknownTime;

    if (batteries.empty()) {
        st.BatteryFlag = 128;
        st.BatteryLifePercent = QV_UNKNOWN_PERCENT;
        return st;
    }

    const int percent = PowerStatusPercent(batteries);
    if (percent < 0) {
        st.BatteryFlag = 255;
        st.BatteryLifePercent = QV_UNKNOWN_PERCENT;
    } else {
        st.BatteryLifePercent = uint8_t(percent);
        // Bit 8 is added to the band: 80 % while charging gives 9, and 50 % while charging gives
        // 8.
        st.BatteryFlag = uint8_t(BatteryFlagBand(percent) | (charging ? 8 : 0));
    }

    // Life times at the present draw, only while running on the batteries.
    if (discharging && !mainsOnline) {
        double now = 0, full = 0, draw = 0;
        bool known = true;
        for (const qvsupply::SupplyReading& b : batteries) {
            if (!b.energyNow || !b.energyFull) {
                known = false;
                break;
            }
            now += double(*b.energyNow);
            full += double(*b.energyFull);
            // An idle battery adds its energy but no draw, as its charge is still there to be
            // used. A discharging one without a rate makes both times unknown, because the total
            // draw would be too low.
            if (b.status != "Discharging")
                continue;
            if (!b.energyRate)
                known = false;
            else
                draw += double(*b.energyRate);
        }
        if (known && draw > 0) {
            st.BatteryLifeTime = Seconds(now, draw);
            st.BatteryFullLifeTime = Seconds(full, draw);
        }
    }
    return st;
}

QVPowerStatus ReadPowerStatus()
{
    return ReadPowerStatusFrom(qvsysfs::PowerSupplyRoot());
}

// Shifts fix the layout whatever the host's byte order: mains 1, flag 9, percent 80 and Reserved1
// 0 give 0x00500901. The casts come first because a byte would otherwise be promoted to signed int
// before the shift.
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
