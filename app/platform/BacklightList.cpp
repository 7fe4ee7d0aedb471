/*
 * Finds the backlight folder, which the environment can replace, and returns one reading per
 * directory entry.
 */
#include "platform/BacklightList.h"

#include "PowerSupplySysfs.h"

#include <algorithm>
#include <cstdlib>

#include <dirent.h>

namespace {
constexpr size_t kMaxEntries = 4096;
}

std::string BacklightDir()
{
    const char* env = std::getenv(kBacklightDirVariable);
    return env && *env ? std::string(env) : std::string(kBacklightDirDefault);
}

std::vector<BacklightReading> ReadBacklightReadings(const std::string& backlightDir)
{
    std::vector<BacklightReading> out;
    DIR* d = opendir(backlightDir.c_str());
    if (!d)
        return out;
    while (const dirent* e = readdir(d)) {
        if (out.size() >= kMaxEntries)
            break;
        const std::string name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const std::string dir = backlightDir + "/" + name;
        // The entry is listed whatever its attributes hold; ReadBacklights drops those without
        // usable numbers.
        out.push_back({name, qvsysfs::ReadInt(dir, "brightness"), qvsysfs::ReadInt(dir, "max_brightness")});
    }
    closedir(d);
    // readdir promises no order, so sorting keeps the result repeatable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return out;
}
