// The system power status record: what the platform reads of mains and
// batteries (platform/PowerStatus.h) and the program keeps as its state
// (core/qvVars.h).
#pragma once

#include <cstdint>

// Power status as the rest of the program reads it (the layout of the
// classic system power status record).
struct QVPowerStatus {
    uint8_t ACLineStatus = 0;       // 0 offline, 1 online, 255 unknown
    uint8_t BatteryFlag = 0;        // 1 high, 2 low, 4 critical, 8 charging, 128 none, 255 unknown
    uint8_t BatteryLifePercent = 0; // 0..100, QV_UNKNOWN_PERCENT unknown
    uint8_t Reserved1 = 0;
    uint32_t BatteryLifeTime = 0;     // seconds, 0xFFFFFFFF unknown
    uint32_t BatteryFullLifeTime = 0; // seconds, 0xFFFFFFFF unknown
};
