// The processor's clock and temperature while a run goes on: the average
// clock of its CPUs and the highest temperature of its CPU sensors, read
// at every tick.
//
// CpuSensors finds its files once (a run makes one at its start) and then
// reads only those at each Read(): no folder is listed after the finding,
// and each file is one non-blocking read of at most a page (a FIFO, a
// device or a folder at a file's name reads as missing).  The finding lists
// at most a few hundred entries of each folder.
//
// Sources:
//  - The clock: scaling_cur_freq (kHz) of every cpufreq policy<N> of the
//    cpufreq folder, each weighed by the number of CPUs in its
//    affected_cpus (1 when that is unreadable); where no policy gives a
//    clock, each cpu<N>/cpufreq/scaling_cur_freq of the cpu folder, one CPU
//    each.  The average of the readable ones, rounded to a kHz.
//  - The temperature: the thermal zones (thermal_zone<N>) whose type is a
//    CPU's (x86_pkg_temp, cpu-thermal, cpu_thermal, k10temp, coretemp,
//    zenpower, or a type that begins with "cpu"), and the hwmon devices
//    (hwmon<N>) whose name is a CPU's (coretemp, k10temp, zenpower,
//    cpu_thermal), each temp<N>_input; only where none of those is found,
//    the ACPI zones (type acpitz).  The highest readable value in m°C;
//    values outside -40 °C .. 150 °C are a sensor's error and left out.
#pragma once

#include "sysinfo/Conditions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The root-dir variables and their defaults (the cpufreq folder's is
// kCpufreqDirVariable of Conditions.h).
inline constexpr const char* kCpuDirVariable = "QUORVEL_CPU_DIR";
inline constexpr const char* kCpuDirDefault = "/sys/devices/system/cpu";
inline constexpr const char* kThermalDirVariable = "QUORVEL_THERMAL_DIR";
inline constexpr const char* kThermalDirDefault = "/sys/class/thermal";
inline constexpr const char* kHwmonDirVariable = "QUORVEL_HWMON_DIR";
inline constexpr const char* kHwmonDirDefault = "/sys/class/hwmon";

struct CpuSensorSources {
    std::string CpufreqDir = kCpufreqDirDefault;
    std::string CpuDir = kCpuDirDefault;
    std::string ThermalDir = kThermalDirDefault;
    std::string HwmonDir = kHwmonDirDefault;
};
// The sources the root-dir variables name (QUORVEL_CPUFREQ_DIR,
// QUORVEL_CPU_DIR, QUORVEL_THERMAL_DIR, QUORVEL_HWMON_DIR), read anew at
// every call.
CpuSensorSources CpuSensorSourcesFromEnvironment();

// A thermal zone's type or a hwmon device's name that is a CPU's sensor.
bool IsCpuThermalZoneType(std::string_view type);
bool IsCpuHwmonName(std::string_view name);

// One tick's values; none where nothing could be read.
struct CpuReading {
    std::optional<uint32_t> AverageClockKHz;
    std::optional<int32_t> HighestMilliC;
    bool operator==(const CpuReading&) const = default;
};

// The weighted average of clocks: each clock counted `weight` times;
// unknown clocks and weights of 0 left out.  None when nothing is left.
struct WeightedClock {
    std::optional<uint32_t> KHz;
    uint32_t Weight = 1;
};
std::optional<uint32_t> AverageClockKHz(const std::vector<WeightedClock>& clocks);

class CpuSensors {
public:
    // Finds the files of `sources` (no file found: every reading is none).
    explicit CpuSensors(const CpuSensorSources& sources);

    // Reads the files found.
    CpuReading Read() const;

    // What was found (for the record of a run and the tests).
    size_t ClockFiles() const { return clocks_.size(); }
    size_t TemperatureFiles() const { return temperatures_.size(); }
    // "policy", "cpu" or "" (none found): where the clocks come from.
    const std::string& ClockSource() const { return clockSource_; }

private:
    struct ClockFile {
        std::string Path;
        uint32_t Weight = 1;
    };
    std::vector<ClockFile> clocks_;
    std::vector<std::string> temperatures_;
    std::string clockSource_;
};
