// One opened battery: the requests of the battery class driver, answered
// from readings of the battery's power_supply entry.  A request needs a
// valid tag (the tag request succeeded on this opening) and an entry whose
// type can still be read; otherwise it fails, leaving a zero-filled answer.
// Every request joins the call's reading scope (qvsupply::CallScope), so
// within one export each attribute is read once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "SetupDI.h"
#include "SysfsMapping.h"

namespace qvbat {

enum class ForceMode { Charge = 1, Discharge = 2 };

// Nonzero 32-bit hash of an entry name and its serial number.
uint32_t BatteryTag(std::string_view entryName, std::string_view serial);

class TBatteryDevice {
public:
    TBatteryDevice() = default;
    TBatteryDevice(const TBatteryDevice&) = delete;
    TBatteryDevice& operator=(const TBatteryDevice&) = delete;

    // Opens the entry: the device path is the class directory and the
    // entry's name; the entry must be in the directory's listing, and the
    // path no longer than a device path (kDevicePathCapacity).  A failed
    // open is not reported: every request then fails.
    void Open(const char* devicePath);
    void Close();
    bool IsOpen() const { return open_; }

    // True when the entry is open, its type is Battery and `present` is 1
    // or absent: what the tag request checks, without the serial number
    // the tag is made of.
    bool IsPresent() const;

    // Succeeds when IsPresent.
    bool QueryTag(uint32_t* tag) const;

    bool QueryInformation(uint32_t tag, RawInformation* out) const;
    bool QueryStatus(uint32_t tag, RawStatus* out) const;
    bool QueryTemperature(uint32_t tag, uint32_t* out) const;
    bool QueryManufactureDate(uint32_t tag, RawManufactureDate* out) const;
    bool QueryText(uint32_t tag, TextLevel level, std::string* out) const;

    // The capacity of the status answer and the full-charged capacity of
    // the information answer, reading only what these two need.  Asks for
    // no tag; false (both 0) when the battery is not present.
    bool QueryCharge(uint32_t* capacity, uint32_t* full) const;

    // Writes "auto" or "force-discharge" to `charge_behaviour`.
    bool SetMode(uint32_t tag, ForceMode mode) const;

private:
    bool Usable(uint32_t tag) const;
    qvsupply::SupplyReading Read(unsigned parts) const;

    bool open_ = false;
    char path_[kDevicePathBuffer] = {}; // the device path as opened
    std::string_view root_;             // the class directory, in path_ (or ".")
    std::string_view name_;             // the entry's name, in path_
};

} // namespace qvbat
