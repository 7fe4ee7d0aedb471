/*
 * Turns one look at the batteries into the values a run records and estimates from.
 * ReadBatteriesOnce takes the look, meters first and then each slot's record, percent and
 * temperature. The functions that take a TickReading only compute from it, so a tick's row, time
 * estimate and charge can all rest on the same values. Unknown markers of the battery library
 * become empty optionals on the way.
 */
#include "testrun/TickReading.h"
#include "sysinfo/Checklist.h"

#include "BatteryMath.h"
#include "PowerSupplySysfs.h"
#include "CallScope.h"
#include "SupplyReading.h"

#include <algorithm>

BatterySample BatterySampleOf(const BatteryInfo& info, uint32_t temperatureDK, uint8_t percent)
{
    BatterySample s;
    if (!info.Present)
        return s;
    s.Present = true;
    // The packed record's fields are read into aligned values first.
    const uint32_t capacity = info.Status.Capacity;
    const int32_t rate = info.Status.Rate;
    const uint32_t voltage = info.Status.Voltage;
    const uint32_t full = info.FullChargedCapacity;
    const uint32_t design = info.DesignedCapacity;
    const uint32_t cycles = info.CycleCount;
    if (percent != QV_UNKNOWN_PERCENT)
        s.Percent = percent;
    // 0 is kept here, as an empty battery is a real reading, while a voltage, full charge, design
    // capacity or cycle count of 0 below is taken as unknown. Relative capacities are left out
    // because the field is in mWh.
    if (capacity != QV_UNKNOWN_CAPACITY && !info.CapacityRelative)
        s.EnergyMWh = capacity;
    // The sample has no unknown rate; 0 stands for it, and the samples file writes it as an empty
    // field.
    s.RateMW = rate == QV_UNKNOWN_RATE ? 0 : rate;
    if (voltage != QV_UNKNOWN_VOLTAGE && voltage != 0)
        s.VoltageMV = voltage;
    if (temperatureDK != QV_UNKNOWN_TEMPERATURE)
        s.TemperatureDK = temperatureDK;
    if (full != 0 && full != QV_UNKNOWN_CAPACITY && !info.CapacityRelative)
        s.FullMWh = full;
    if (design != 0 && design != QV_UNKNOWN_CAPACITY && !info.CapacityRelative)
        s.DesignMWh = design;
    if (cycles != 0)
        s.Cycles = cycles;
    return s;
}

namespace {

// A slot's reading from the reader's values; without a battery, absent.
MeterReading MeterReadingOf(const std::optional<qvsupply::MeterValues>& values)
{
    MeterReading m;
    if (!values)
        return m;
    m.Present = true;
    // Zero and negative voltages count as unknown. Larger ones than 32 bits hold are capped at
    // 4294967295 instead of wrapping to a small, believable value.
    const auto volts = [](const std::optional<int64_t>& v) -> std::optional<uint32_t> {
        if (!v || *v <= 0)
            return std::nullopt;
        return uint32_t(std::min<int64_t>(*v, UINT32_MAX));
    };
    // Energy is preferred and charge only fills in for it, so at most one of the two is set.
    if (values->energyNow)
        m.EnergyUWh = uint64_t(*values->energyNow);
    else if (values->chargeNow)
        m.ChargeUAh = uint64_t(*values->chargeNow);
    m.VoltageUV = volts(values->voltageNow);
    m.DesignVoltageUV = volts(values->voltageDesign);
    return m;
}

} // namespace

void ReadMeters(MeterReading (&out)[EnergySample::kSlots])
{
    // One reading scope for both slots: the class folder is listed once.
    qvsupply::CallScope scope;
    const std::string root = qvsysfs::PowerSupplyRoot();
    for (unsigned n = 0; n < unsigned(EnergySample::kSlots); ++n)
        out[n] = MeterReadingOf(qvsupply::ReadBatteryMeter(root, n));
}

// The percent is worked out from the record just read and not asked for separately, so it cannot
// belong to another moment than the capacity beside it.
TickReading ReadBatteriesOnce()
{
    TickReading r;
    ReadMeters(r.Meter);
    for (uint32_t n = 0; n < uint32_t(EnergySample::kSlots); ++n) {
        QV_GetBatteryInfo(n, &r.Info[n]);
        if (!r.Info[n].Present)
            continue;
        // The library's life percent of this very record (QV_GetBatteryLifePercent's rule).
        // QUIRK: right after charging many packs say more than their full
        // charge; the energy is kept as read, the percent is at most 100.
        if (qvbat::LifePercent(r.Info[n].Status.Capacity, r.Info[n].FullChargedCapacity, &r.Percent[n]) &&
            uint64_t(r.Info[n].Status.Capacity) > uint64_t(r.Info[n].FullChargedCapacity))
            r.Percent[n] = 100;
        // Stays local until the call succeeds, so a failed read leaves the slot's initial value in
        // place.
        uint32_t temperature = QV_UNKNOWN_TEMPERATURE;
        if (QV_GetBatteryTemperature(n, &temperature) == QV_OK)
            r.TemperatureDK[n] = temperature;
    }
    return r;
}

std::optional<uint32_t> EstimateOf(const TickReading& reading, uint32_t elapsedMs)
{
    // Starts negative, so the estimate is unknown both when the call leaves it alone and when it
    // stores a negative time; 0 is passed on as a time.
    int32_t total = -1;
    qvbat::ResultTime(elapsedMs, reading.Info[0].Present != 0, reading.Info[1].Present != 0, reading.Percent[0],
                      reading.Percent[1], &total);
    if (total < 0)
        return std::nullopt;
    return uint32_t(total);
}

// The slope fields are not filled here, since a single reading has no slope; they stay empty until
// a caller sets them.
EnergySample SampleOf(const TickReading& reading, uint32_t elapsedMs, uint32_t frames, uint32_t passes)
{
    EnergySample s;
    s.ElapsedMs = elapsedMs;
    for (int n = 0; n < EnergySample::kSlots; ++n)
        s.Battery[n] = BatterySampleOf(reading.Info[n], reading.TemperatureDK[n], reading.Percent[n]);
    s.Frames = frames;
    s.Passes = passes;
    return s;
}

std::vector<BatteryCharge> BatteryChargesOf(const TickReading& reading)
{
    std::vector<BatteryCharge> batteries;
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const BatteryInfo& b = reading.Info[n];
        if (!b.Present)
            continue;
        BatteryCharge c;
        // A relative or unknown capacity leaves Remaining unset, but the battery still goes into
        // the list with whatever else is known.
        if (!b.CapacityRelative && b.Status.Capacity != QV_UNKNOWN_CAPACITY)
            c.Remaining = double(b.Status.Capacity);
        if (b.FullChargedCapacity > 0)
            c.Full = double(b.FullChargedCapacity);
        if (reading.Percent[n] != QV_UNKNOWN_PERCENT)
            c.Percent = double(std::min<uint8_t>(reading.Percent[n], 100));
        // Absent slots leave no gap, so an index in the result is not a slot number: with only the
        // second battery present, it is element 0.
        batteries.push_back(c);
    }
    return batteries;
}

std::optional<double> ChargePercentOf(const TickReading& reading)
{
    const std::vector<BatteryCharge> batteries = BatteryChargesOf(reading);
    // No battery gives an unknown charge, not 0 percent.
    if (batteries.empty())
        return std::nullopt;
    return ChargePercent(batteries);
}
