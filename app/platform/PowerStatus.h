// The system power status (mains, battery band, charge and life times),
// summed from the readings of the power_supply reader (qv_supply), the same
// readings the battery library maps to its records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PowerStatusRecord.h"

// From qvsysfs::PowerSupplyRoot() (the directory the battery library reads).
QVPowerStatus ReadPowerStatus();
// From a given class directory.
//  ACLineStatus: 1 when any mains supply (qvsupply::IsMainsSupply) is
//    online; 0 when such supplies exist and all are offline, or when there
//    are none and a system battery is discharging; 255 otherwise.  A supply
//    whose "online" cannot be read does not count.
//  BatteryFlag: 128 without a present system battery; 255 when the charge is
//    unknown; else 1 above 66 %, 0 from 34 % to 66 %, 2 from 5 % to 33 %,
//    4 below 5 %, plus 8 while a system battery charges.
//  BatteryLifePercent: PowerStatusPercent of the present system batteries,
//    QV_UNKNOWN_PERCENT unknown.
//  BatteryLifeTime / BatteryFullLifeTime: seconds left at the present draw
//    from the remaining / the full charge while discharging, else 0xFFFFFFFF.
// System batteries are those of qvsupply::IsSystemBattery that are present.
QVPowerStatus ReadPowerStatusFrom(const std::string& root);

namespace qvsupply {
struct SupplyReading;
}
// The charge of the batteries in percent, 0..100, -1 unknown: the sums of
// their full and present energies in mWh under qvsupply::ChargePercent (the
// library's rule, halves to even), else the mean of each battery's percent
// (from its energies, else its capacity attribute) under the same rule.
int PowerStatusPercent(const std::vector<qvsupply::SupplyReading>& batteries);

// The first four bytes of the status (ACLineStatus, BatteryFlag,
// BatteryLifePercent, Reserved1) read as one little-endian 32-bit value.
uint32_t PowerSnapshotWord(const QVPowerStatus& status);
// The three snapshot values: that word, BatteryLifeTime, BatteryFullLifeTime.
void FillPowerSnapshot(const QVPowerStatus& status, uint32_t out[3]);

// The BatteryFlag band of a life percent (0..100) without the charging bit.
uint8_t BatteryFlagBand(int percent);
