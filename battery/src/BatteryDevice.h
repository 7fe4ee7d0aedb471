// One opened battery: the requests of the battery class driver, answered
// from the battery's power_supply entry.  A request needs a valid tag (the
// tag request succeeded on this opening) and an entry that can still be
// read; otherwise it fails, leaving a zero-filled answer.
#pragma once

#include <cstdint>
#include <string>

#include "SysfsMapping.h"

namespace qvbat {

enum class ForceMode { Charge = 1, Discharge = 2 };

// Nonzero 32-bit hash of an entry name and its serial number.
uint32_t BatteryTag(const std::string& entryName, const std::string& serial);

class TBatteryDevice {
public:
    TBatteryDevice() = default;
    ~TBatteryDevice();
    TBatteryDevice(const TBatteryDevice&) = delete;
    TBatteryDevice& operator=(const TBatteryDevice&) = delete;

    // Opens the entry directory.  A failed open is not reported: every
    // request then fails.
    void Open(const char* devicePath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Succeeds when the entry is readable and `present` is 1 or absent.
    bool QueryTag(uint32_t* tag) const;

    bool QueryInformation(uint32_t tag, RawInformation* out) const;
    bool QueryStatus(uint32_t tag, RawStatus* out) const;
    bool QueryTemperature(uint32_t tag, uint32_t* out) const;
    bool QueryManufactureDate(uint32_t tag, RawManufactureDate* out) const;
    bool QueryText(uint32_t tag, TextLevel level, std::string* out) const;

    // Writes "auto" or "force-discharge" to `charge_behaviour`.
    bool SetMode(uint32_t tag, ForceMode mode) const;

private:
    bool Usable(uint32_t tag) const;

    int fd_ = -1;
    std::string path_;
};

} // namespace qvbat
