// Battery device enumeration: battery number -> device path.
//
// The present interfaces of the battery class are the system batteries of
// the power_supply class directory (qvsupply::IsSystemBattery), in the
// order of their entry names.  The device path is the entry's directory.
// Nothing outlives the call: every lookup sees the class directory as it is
// at that call (within one export, as it was listed once for it).
#pragma once

#include <cstdint>

namespace qvbat {

// The interface class of system batteries (the power_supply `type`).
inline constexpr const char* kBatteryInterfaceClass = "Battery";

// Size of the callers' path buffers, and the most characters they take.
inline constexpr uint32_t kDevicePathBuffer = 128;
inline constexpr uint32_t kDevicePathCapacity = 127;

class TSetupDI {
public:
    explicit TSetupDI(uint8_t index) : Index(index) {}

    // On true, Dest holds the zero-terminated path of interface number
    // Index of the class.  False when there are fewer interfaces or the
    // path is longer than Capacity characters; Dest is then untouched.
    bool GetDevicePath(const char* interfaceClass, char* dest, uint32_t capacity) const;

    uint8_t Index;
};

} // namespace qvbat
