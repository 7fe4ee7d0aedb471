// The system power status (mains, battery band, charge and life times),
// read from the kernel's power_supply class directory.
#pragma once

#include <cstdint>
#include <string>

#include "core/qvTypes.h"

// From qvsysfs::PowerSupplyRoot() (the directory the battery library reads).
QVPowerStatus ReadPowerStatus();
// From a given class directory.
//  ACLineStatus: 1 when any Mains/USB/Wireless supply is online; 0 when such
//    supplies exist and all are offline, or when there are none and a system
//    battery is discharging; 255 otherwise.  A supply whose "online" cannot
//    be read does not count.
//  BatteryFlag: 128 without a present system battery; 255 when the charge is
//    unknown; else 1 above 66 %, 0 from 34 % to 66 %, 2 from 5 % to 33 %,
//    4 below 5 %, plus 8 while a system battery charges.
//  BatteryLifePercent: charge over all system batteries, 255 unknown.
//  BatteryLifeTime / BatteryFullLifeTime: seconds left at the present draw
//    from the remaining / the full charge while discharging, else 0xFFFFFFFF.
// A system battery is a supply of type Battery whose scope is not Device.
QVPowerStatus ReadPowerStatusFrom(const std::string& root);

// The first four bytes of the status (ACLineStatus, BatteryFlag,
// BatteryLifePercent, Reserved1) read as one little-endian 32-bit value.
uint32_t PowerSnapshotWord(const QVPowerStatus& status);
// The three snapshot values: that word, BatteryLifeTime, BatteryFullLifeTime.
void FillPowerSnapshot(const QVPowerStatus& status, uint32_t out[3]);

// The BatteryFlag band of a life percent (0..100) without the charging bit.
uint8_t BatteryFlagBand(int percent);
