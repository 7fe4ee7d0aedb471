/*
 * Answers battery requests by reading one power_supply entry afresh and converting the reading to
 * the raw answer structures. Open splits the device path into directory and entry name, QueryTag
 * yields a nonzero tag, and the tagged requests pass that tag to Usable before they read further.
 * Requests clear their output first and open a CallScope before the first read, so a failure
 * leaves zeros and the reads of one request share a scope.
 */
#include "BatteryDevice.h"

#include <cstring>

#include "PowerSupplySysfs.h"

namespace qvbat {

using qvsupply::CallScope;
using qvsupply::SupplyKind;

uint32_t BatteryTag(std::string_view entryName, std::string_view serial)
{
    uint32_t h = 2166136261u; // FNV-1a
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (unsigned char c : entryName)
        mix(c);
    // The zero byte marks where the name ends, so "BAT1" with serial "2" and "BAT12" with no
    // serial feed different bytes to the hash.
    mix(0);
    for (unsigned char c : serial)
        mix(c);
    // 0 is kept for "no tag", which Usable rejects, so a hash of 0 becomes 1.
    return h ? h : 1;
}

namespace {

// What IsPresent checks, in a reading of the type and identity.
bool PresentIn(const qvsupply::SupplyReading& r)
{
    return r.kind == SupplyKind::Battery && r.present;
}

} // namespace

void TBatteryDevice::Open(const char* devicePath)
{
    Close();
    // The length is bounded by the buffer, and a path over the limit leaves the device closed
    // rather than opened under a cut name.
    const size_t length = strnlen(devicePath, sizeof path_);
    if (length > kDevicePathCapacity)
        return;
    std::memcpy(path_, devicePath, length + 1);
    const std::string_view path(path_, length);
    const size_t slash = path.find_last_of('/');
    // "dir/BAT0" gives "dir", "/BAT0" keeps the slash as root, and a bare "BAT0" means the current
    // directory. Both views point into path_, so a copied object would refer to the buffer of
    // another one; the class forbids copying.
    root_ = slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash == 0 ? 1 : slash);
    name_ = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A trailing slash leaves no name, and the dot names would mean the directory itself or its
    // parent; the device stays closed.
    if (name_.empty() || name_ == "." || name_ == "..")
        return;
    CallScope scope;
    open_ = scope.Folder(root_).HasEntry(name_);
}

void TBatteryDevice::Close()
{
    open_ = false;
    root_ = name_ = std::string_view();
}

qvsupply::SupplyReading TBatteryDevice::Read(unsigned parts) const
{
    return qvsupply::ReadSupply(root_, name_, parts);
}

bool TBatteryDevice::IsPresent() const
{
    return IsOpen() && PresentIn(Read(qvsupply::kType | qvsupply::kIdentity));
}

bool TBatteryDevice::QueryTag(uint32_t* tag) const
{
    *tag = 0;
    CallScope scope;
    if (!IsPresent())
        return false;
    *tag = BatteryTag(name_, Read(qvsupply::kSerial).serial.value_or(std::string()));
    return true;
}

bool TBatteryDevice::Usable(uint32_t tag) const
{
    // The entry must still be there: its type is read within the call (once,
    // when the enumeration or the tag request already read it).
    return tag != 0 && IsOpen() && Read(qvsupply::kType).kind != SupplyKind::Unknown;
}

bool TBatteryDevice::QueryInformation(uint32_t tag, RawInformation* out) const
{
    // Cleared before any check, so the early return below already leaves a zeroed answer.
    std::memset(out, 0, sizeof *out);
    CallScope scope;
    if (!Usable(tag))
        return false;
    ToInformation(Read(kInformationParts), out);
    return true;
}

bool TBatteryDevice::QueryStatus(uint32_t tag, RawStatus* out) const
{
    std::memset(out, 0, sizeof *out);
    CallScope scope;
    if (!Usable(tag))
        return false;
    // The battery's own attributes do not settle the mains state, so it is looked up across the
    // same class directory.
    ToStatus(Read(kStatusParts), qvsupply::AnyMainsOnline(root_), out);
    return true;
}

bool TBatteryDevice::QueryTemperature(uint32_t tag, uint32_t* out) const
{
    *out = 0;
    CallScope scope;
    // The && keeps the attribute from being read for an unusable tag; the conversion then decides
    // whether there is a value to report.
    return Usable(tag) && ToTemperature(Read(qvsupply::kTemperature), out);
}

bool TBatteryDevice::QueryManufactureDate(uint32_t tag, RawManufactureDate* out) const
{
    std::memset(out, 0, sizeof *out);
    CallScope scope;
    return Usable(tag) && ToManufactureDate(Read(qvsupply::kDate), out);
}

bool TBatteryDevice::QueryText(uint32_t tag, TextLevel level, std::string* out) const
{
    out->clear();
    CallScope scope;
    return Usable(tag) && ToText(Read(kTextParts), level, out);
}

bool TBatteryDevice::QueryCharge(uint32_t* capacity, uint32_t* full) const
{
    *capacity = 0;
    *full = 0;
    CallScope scope;
    if (!IsOpen())
        return false;
    // Presence is tested on this reading instead of through IsPresent, so the same record can be
    // extended with the charge parts. An absent battery costs no charge reads.
    qvsupply::SupplyReading r = Read(qvsupply::kType | qvsupply::kIdentity);
    if (!PresentIn(r))
        return false;
    qvsupply::ReadMoreOfSupply(root_, kChargeParts, &r);
    *capacity = StatusCapacity(r);
    *full = CapacitiesOf(r).Full;
    return true;
}

bool TBatteryDevice::SetMode(uint32_t tag, ForceMode mode) const
{
    CallScope scope;
    if (!Usable(tag))
        return false;
    std::string dir(root_);
    dir += '/';
    dir += name_;
    // Any mode other than Charge writes "force-discharge". The result is that of the write itself.
    return qvsysfs::WriteAttr(dir, "charge_behaviour",
                              mode == ForceMode::Charge ? "auto" : "force-discharge");
}

} // namespace qvbat
