/*
 * Takes the battery's own stated design voltage where there is a usable one and falls back to the
 * library's estimate otherwise.
 */
#include "platform/DesignVoltage.h"

#include "PowerSupplySysfs.h"
#include "QVbattery.h"
#include "SupplyReading.h"

#include <algorithm>

std::optional<int32_t> StatedDesignVoltage(const std::string& root, uint32_t battery)
{
    qvsupply::CallScope scope;
    const std::optional<std::string> name = qvsupply::NthSystemBattery(root, battery);
    if (!name)
        return std::nullopt;
    const qvsupply::SupplyReading r = qvsupply::ReadSupply(root, *name, qvsupply::kStatedDesignVoltage);
    if (!r.statedDesignVoltage)
        return std::nullopt;
    // Dividing by 1000 turns 11400000 into 11400. The cut to INT32_MAX comes before the narrowing
    // below, so a huge value can't wrap.
    const int64_t millivolts = std::min<int64_t>(*r.statedDesignVoltage / 1000, INT32_MAX);
    if (millivolts <= 0)
        return std::nullopt; // below 1 mV: nothing to show
    return int32_t(millivolts);
}

int32_t ShownDesignVoltage(uint32_t battery)
{
    if (const std::optional<int32_t> stated = StatedDesignVoltage(qvsysfs::PowerSupplyRoot(), battery))
        return *stated;
    // Stays -1 when the library writes no estimate.
    int32_t estimate = -1;
    QV_GetBatteryDesVoltage(battery, &estimate);
    return estimate;
}
