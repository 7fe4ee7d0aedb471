#include "SetupDI.h"

#include <cstring>
#include <string>

#include "PowerSupplySysfs.h"

namespace qvbat {

bool TSetupDI::GetDevicePath(const char* interfaceClass, char* dest, uint32_t capacity) const
{
    const std::string root = qvsysfs::PowerSupplyRoot();
    unsigned seen = 0;
    for (const std::string& name : qvsysfs::ListEntries(root)) {
        const std::string dir = root + "/" + name;
        const auto type = qvsysfs::ReadAttr(dir, "type");
        if (!type || *type != interfaceClass)
            continue;
        const auto scope = qvsysfs::ReadAttr(dir, "scope");
        if (scope && *scope == "Device")
            continue;
        if (seen++ != Index)
            continue;
        if (dir.size() > capacity)
            return false;
        std::memcpy(dest, dir.c_str(), dir.size() + 1);
        return true;
    }
    return false;
}

} // namespace qvbat
