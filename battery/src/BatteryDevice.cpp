#include "BatteryDevice.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "PowerSupplySysfs.h"

namespace qvbat {

uint32_t BatteryTag(const std::string& entryName, const std::string& serial)
{
    uint32_t h = 2166136261u; // FNV-1a
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (unsigned char c : entryName)
        mix(c);
    mix(0);
    for (unsigned char c : serial)
        mix(c);
    return h ? h : 1;
}

TBatteryDevice::~TBatteryDevice()
{
    Close();
}

void TBatteryDevice::Open(const char* devicePath)
{
    Close();
    path_ = devicePath;
    fd_ = open(devicePath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void TBatteryDevice::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool TBatteryDevice::QueryTag(uint32_t* tag) const
{
    *tag = 0;
    if (!IsOpen() || !qvsysfs::ReadAttr(path_, "type"))
        return false;
    if (const auto present = qvsysfs::ReadAttr(path_, "present"); present && *present != "1")
        return false;
    const size_t slash = path_.find_last_of('/');
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    *tag = BatteryTag(name, qvsysfs::ReadAttr(path_, "serial_number").value_or(std::string()));
    return true;
}

bool TBatteryDevice::Usable(uint32_t tag) const
{
    // The opened directory itself must still hold the entry: a battery that
    // went away (or was replaced by a new entry of the same name) fails.
    return tag != 0 && IsOpen() && faccessat(fd_, "type", R_OK, 0) == 0;
}

bool TBatteryDevice::QueryInformation(uint32_t tag, RawInformation* out) const
{
    std::memset(out, 0, sizeof *out);
    if (!Usable(tag))
        return false;
    ReadInformation(path_, out);
    return true;
}

bool TBatteryDevice::QueryStatus(uint32_t tag, RawStatus* out) const
{
    std::memset(out, 0, sizeof *out);
    if (!Usable(tag))
        return false;
    const size_t slash = path_.find_last_of('/');
    ReadStatus(slash == std::string::npos ? std::string(".") : path_.substr(0, slash), path_, out);
    return true;
}

bool TBatteryDevice::QueryTemperature(uint32_t tag, uint32_t* out) const
{
    *out = 0;
    return Usable(tag) && ReadTemperature(path_, out);
}

bool TBatteryDevice::QueryManufactureDate(uint32_t tag, RawManufactureDate* out) const
{
    std::memset(out, 0, sizeof *out);
    return Usable(tag) && ReadManufactureDate(path_, out);
}

bool TBatteryDevice::QueryText(uint32_t tag, TextLevel level, std::string* out) const
{
    out->clear();
    return Usable(tag) && ReadText(path_, level, out);
}

bool TBatteryDevice::SetMode(uint32_t tag, ForceMode mode) const
{
    if (!Usable(tag))
        return false;
    return qvsysfs::WriteAttr(path_, "charge_behaviour", mode == ForceMode::Charge ? "auto" : "force-discharge");
}

} // namespace qvbat
