// The design voltage the program shows for a battery (the information
// window, the report, the mAh figures beside the capacities): the
// battery's own voltage_min_design where it states one, else the battery
// library's estimate from its cell count.  The library's records and its
// QV_GetBatteryDesVoltage keep the estimate; the choice is the program's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The voltage_min_design (mV, cut to INT32_MAX) that battery `battery`
// states, read through the power-supply reader from the class directory
// `root`; battery n is the library's battery n (the n-th system battery by
// name).  nullopt when there is no such battery or it states none, or 0.
std::optional<int32_t> StatedDesignVoltage(const std::string& root, uint32_t battery);

// StatedDesignVoltage from the folder the library reads
// (qvsysfs::PowerSupplyRoot()), else QV_GetBatteryDesVoltage's answer (-1
// when it has none).
int32_t ShownDesignVoltage(uint32_t battery);
