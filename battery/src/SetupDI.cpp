/*
 * Resolves a battery number to a directory path, checking class, entry and length before any byte
 * is written.
 */
#include "SetupDI.h"

#include <cstring>
#include <string>

#include "PowerSupplySysfs.h"
#include "SupplyReading.h"

namespace qvbat {

bool TSetupDI::GetDevicePath(const char* interfaceClass, char* dest, uint32_t capacity) const
{
    if (std::strcmp(interfaceClass, kBatteryInterfaceClass) != 0)
        return false;
    qvsupply::CallScope scope;
    const std::string root = qvsysfs::PowerSupplyRoot();
    const auto name = qvsupply::NthSystemBattery(root, Index);
    if (!name)
        return false;
    const std::string dir = root + "/" + *name;
    // capacity leaves out the terminating zero: 127 characters fill a 128-byte buffer.
    if (dir.size() > capacity)
        return false;
    std::memcpy(dest, dir.c_str(), dir.size() + 1);
    return true;
}

} // namespace qvbat
