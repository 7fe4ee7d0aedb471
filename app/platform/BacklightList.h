// The backlights of a backlight class folder (/sys/class/backlight, or the
// folder named by QUORVEL_BACKLIGHT_DIR), as the kernel shows them: the one
// listing that both setting the brightness and a run's conditions read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kBacklightDirVariable = "QUORVEL_BACKLIGHT_DIR";
inline constexpr const char* kBacklightDirDefault = "/sys/class/backlight";

// The folder: the variable when set and not empty, else the default.
std::string BacklightDir();

// One backlight: its entry's name as it stands, and its attributes.
struct BacklightReading {
    std::string Name;
    std::optional<int64_t> Brightness;    // brightness
    std::optional<int64_t> MaxBrightness; // max_brightness
};
// Every backlight (at most 4096 entries), sorted by name.  Entries are
// links into /sys/devices, so no filter on the kind of entry; attributes
// are read without blocking.
std::vector<BacklightReading> ReadBacklightReadings(const std::string& backlightDir);
