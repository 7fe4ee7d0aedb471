// Steps the exports share: finding and opening battery n, asking for its
// tag, and the status half of QV_GetBatteryInfo.  Plain functions of the
// library core, so a test can run one half on its own.
#pragma once

#include <cstdint>

#include "BatteryDevice.h"
#include "QVbattery.h"

namespace qvbat {

// Looks battery n up (the low 8 bits count) and opens it.  False when
// there is no device path.
bool OpenBattery(uint32_t battery, TBatteryDevice* device);

// Opens battery n and asks for its tag.  A failed tag request sets
// *result to QV_E_IO and leaves the tag 0, so the requests that follow
// fail too.  False when there is no device path.
bool OpenTagged(uint32_t battery, TBatteryDevice* device, uint32_t* tag, int32_t* result);

// QV_GetBatteryStatus: zeroes *status, then fills it from battery n.
int32_t QueryBatteryStatus(uint32_t battery, BatteryStatus* status);

// The status half of QV_GetBatteryInfo: the status of battery n, but only
// when battery n still has the tag the information half saw.  False (and
// *status zeroed) when the tag differs: another battery holds number n
// now, or the one seen has gone or come.
bool QueryStatusOfTag(uint32_t battery, uint32_t expectedTag, BatteryStatus* status);

// What the run-time estimate needs of battery n: *present as
// QV_GetBatteryPresence gives it and *percent as QV_GetBatteryLifePercent
// does (left as it is when there is none), reading only the enumeration
// and, of a present battery, its charge now and full.
void QueryPresenceAndPercent(uint32_t battery, uint8_t* present, uint8_t* percent);

} // namespace qvbat
