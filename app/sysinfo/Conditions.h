// The conditions a test run ran under, read once at its start and once at
// its stop: kernel, power profile, CPU frequency policy, backlights, screen,
// radios, load, renderer and whether the battery is simulated.
//
// Plain C++: every reader here is a function over a folder or file of the
// kernel's (sysfs), so the tests call it on a fixture tree; the sources that
// are Qt's (the power-profile daemon on the bus, the screen) are read in
// sysinfo/ConditionsProbe.h and handed in.  A source that is missing or
// unreadable leaves its field unknown (empty optional), never a guess.  Every
// read is of sysfs attribute files: non-blocking, bounded (a FIFO, a device
// or a folder at an attribute's name reads as missing; at most 4096 entries
// of a folder).
#pragma once

#include "platform/BacklightList.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The root-dir variables and their defaults.
inline constexpr const char* kCpufreqDirVariable = "QUORVEL_CPUFREQ_DIR";
inline constexpr const char* kCpufreqDirDefault = "/sys/devices/system/cpu/cpufreq";
inline constexpr const char* kRfkillDirVariable = "QUORVEL_RFKILL_DIR";
inline constexpr const char* kRfkillDirDefault = "/sys/class/rfkill";
inline constexpr const char* kPlatformProfileFileVariable = "QUORVEL_PLATFORM_PROFILE_FILE";
inline constexpr const char* kPlatformProfileFileDefault = "/sys/firmware/acpi/platform_profile";

// At most this many entries of a folder are listed (a machine has a few
// hundred cpufreq policies at most, a handful of backlights and switches).
inline constexpr size_t kMaxFolderEntries = 4096;

// The names in a folder that are `prefix`, a decimal number and `suffix`,
// sorted by that number; at most `maxListed` entries of the folder read.
std::vector<std::string> NumberedEntries(const std::string& dir, std::string_view prefix, std::string_view suffix = {},
                                         size_t maxListed = kMaxFolderEntries);

// The variable's value when it is set and not empty, else the default.
std::string SourcePath(const char* variable, const char* defaultPath);

// One summary of the values of several policies: "performance" when all
// agree, else each value with its count in the order of first appearance
// ("performance ×4, powersave ×12").  A policy without the value counts as
// "unknown"; no value at all (or no policy) gives none.
std::optional<std::string> SummariseValues(const std::vector<std::optional<std::string>>& values);

// cpufreq: the policy<N> folders of a cpufreq folder, in the order of N.
struct CpuFrequencyPolicy {
    std::optional<std::string> Driver;                      // scaling_driver
    std::optional<std::string> Governor;                    // scaling_governor
    std::optional<std::string> EnergyPerformancePreference; // energy_performance_preference
};
std::vector<CpuFrequencyPolicy> ReadCpuFrequencyPolicies(const std::string& cpufreqDir);

// The platform profile file's value ("low-power", "balanced", ...).
std::optional<std::string> ReadPlatformProfile(const std::string& file);

// brightness as a whole percent of max_brightness (rounded, 0..100); none
// when either is unknown, the maximum is not above 0 or the brightness is
// negative.
std::optional<int> BacklightPercent(const BacklightReading& b);

// A radio's state from its rfkill switches.
enum class RadioState {
    On,          // a switch of the kind is neither soft- nor hard-blocked
    SoftBlocked, // every switch blocked, none by hardware
    HardBlocked, // every switch blocked, one at least by hardware (a key, slider or the firmware)
};
// "on", "soft-blocked", "hard-blocked".
const char* RadioStateName(RadioState s);
struct RadioStates {
    std::optional<RadioState> Wifi;      // type "wlan"
    std::optional<RadioState> Bluetooth; // type "bluetooth"
};
// Every rfkill<N> switch of an rfkill class folder; a kind without a switch
// (or whose switches cannot be read) is unknown.
RadioStates ReadRadioStates(const std::string& rfkillDir);

// uname's release; none when uname fails.
std::optional<std::string> KernelRelease();

struct ScreenMode {
    int Width = 0;  // device pixels
    int Height = 0;
    double RefreshHz = 0;
};

struct BacklightLevel {
    std::string Name;
    std::optional<int> Percent;
};

struct RunConditions {
    std::optional<std::string> Kernel;
    std::optional<std::string> PowerProfile;
    // Where PowerProfile came from: "power-profiles-daemon" or
    // "platform_profile"; empty when it is unknown.
    std::string PowerProfileSource;
    std::optional<std::string> CpuFrequencyDriver;
    std::optional<std::string> CpuGovernor;
    std::optional<std::string> CpuEnergyPreference;
    std::vector<BacklightLevel> Backlights; // none: no backlight found
    std::optional<ScreenMode> Screen;
    std::optional<RadioState> Wifi;
    std::optional<RadioState> Bluetooth;
    std::optional<std::string> LoadProfile; // "max", "heavy", "light"
    std::optional<uint32_t> LoadThreads;    // the render thread included
    std::optional<std::string> GLRenderer;
    bool SimulatedBattery = false;
};

// What the folder readers cannot know: the values of the program and of Qt.
struct ProgramConditions {
    std::optional<std::string> DaemonPowerProfile; // the power-profile daemon's ActiveProfile
    std::optional<ScreenMode> Screen;
    std::optional<std::string> LoadProfile;
    std::optional<uint32_t> LoadThreads;
    std::optional<std::string> GLRenderer;
    bool SimulatedBattery = false;
};

// Folders and file of the sysfs sources.
struct ConditionSources {
    std::string CpufreqDir = kCpufreqDirDefault;
    std::string BacklightDir = kBacklightDirDefault;
    std::string RfkillDir = kRfkillDirDefault;
    std::string PlatformProfileFile = kPlatformProfileFileDefault;
};
// The sources the root-dir variables name (read anew at every call).
ConditionSources ConditionSourcesFromEnvironment();

// Every field: the kernel from uname, the power profile from the daemon's
// value, else the platform profile file, the rest from the folders and the
// program's values.
RunConditions ReadRunConditions(const ConditionSources& sources, const ProgramConditions& program);

// The fields as key/value pairs, for Result.json, the report and the
// comparison.  Keys are fixed and in a fixed order; a backlight's field
// has the key "backlight_percent" and the backlight's name as Member (a
// member of one object in JSON).  Unknown is std::monostate (null).
using ConditionValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
struct ConditionField {
    std::string Key;
    std::string Member; // empty but for a backlight
    ConditionValue Value;
};
std::vector<ConditionField> ConditionFields(const RunConditions& c);

// The value as text: "unknown" for none, "yes"/"no", numbers in plain
// notation (a refresh rate with up to two decimals).
std::string ConditionValueText(const ConditionValue& v);

// The start and stop side by side, field by field: every key (and member)
// of either, in the order of the start's fields with the stop's own after
// them; a field that only one has is unknown in the other, and changed.
struct ConditionChange {
    std::string Key;
    std::string Member;
    ConditionValue Start;
    ConditionValue Stop;
    bool Changed = false;
};
std::vector<ConditionChange> CompareConditions(const RunConditions& start, const RunConditions& stop);

// The run's conditions: the start's from the start on, the stop's once the
// run has stopped.
struct RunConditionsRecord {
    std::optional<RunConditions> Start;
    std::optional<RunConditions> Stop;
};
