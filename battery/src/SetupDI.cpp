/*
 * Answers a path query by picking the Index-th system battery and joining class directory and
 * entry name in the caller's buffer.
 */
#include "SetupDI.h"

#include <cstring>
#include <string>

#include "SupplyReading.h"

namespace qvbat {

bool TSetupDI::GetDevicePath(const char* interfaceClass, char* dest, uint32_t capacity) const
{
    if (std::strcmp(interfaceClass, kBatteryInterfaceClass) != 0)
        return false;
    qvsupply::CallScope scope;
    const std::string_view root = scope.PowerSupplyRoot();
    const auto name = qvsupply::NthSystemBattery(root, Index);
    // The zero byte comes on top of capacity: 127 characters need a 128-byte buffer.
    if (!name || root.size() + 1 + name->size() > capacity)
        return false;
    std::memcpy(dest, root.data(), root.size());
    dest[root.size()] = '/';
    std::memcpy(dest + root.size() + 1, name->c_str(), name->size() + 1);
    return true;
}

} // namespace qvbat
