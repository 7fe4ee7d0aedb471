/*
 * Finds the files of the CPU's clock and temperature once, then reads them again at each tick. The
 * constructor lists the folders and keeps paths in clocks_ and temperatures_; Read() visits just
 * those, so a file that appears later goes unnoticed. A clock file is kept only if it gives a
 * valid clock at construction, while a temperature file is kept for its type or name alone and its
 * value is judged at each Read().
 */
#include "sysinfo/CpuClock.h"

#include "PowerSupplySysfs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <dirent.h>
#include <fcntl.h>

namespace {

// At most this many entries of a folder are listed while finding the files
// (a machine has a few hundred CPUs, zones or hwmon files at most).
constexpr size_t kMaxEntries = 512;
// At most this many files are read at a tick.
constexpr size_t kMaxClockFiles = 1024;
// Thermal zones and hwmon inputs share this limit, and the zones are added first; the ACPI zones
// are counted apart.
constexpr size_t kMaxTemperatureFiles = 128;

// Temperatures outside this range (m°C) are a sensor's error.
constexpr int64_t kLowestMilliC = -40000;
constexpr int64_t kHighestMilliC = 150000;

bool IsDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}


std::optional<int64_t> ReadNumber(const std::string& path)
{
    qvsysfs::AttrPage page;
    std::string longer;
    const auto v = qvsysfs::ReadAttrView(AT_FDCWD, path.c_str(), page, &longer);
    if (!v)
        return std::nullopt;
    return qvsysfs::ParseInt(*v);
}

std::optional<std::string> ReadText(const std::string& path)
{
    const auto v = qvsysfs::ReadAttrAt(AT_FDCWD, path.c_str());
    if (!v)
        return std::nullopt;
    return qvsysfs::SanitizeText(*v, 64);
}

// The number of CPUs an affected_cpus list names ("0 1 2 3"); 0 when it
// is unreadable or names none.
uint32_t CpuCount(const std::string& path)
{
    const auto v = ReadText(path);
    if (!v)
        return 0;
    uint32_t n = 0;
    size_t i = 0;
    while (i < v->size()) {
        while (i < v->size() && (*v)[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < v->size() && (*v)[i] != ' ')
            ++i;
        // An empty word after trailing spaces is not counted. One word that is not a number voids
        // the whole count: "0 1 2 3" gives 4, but "0-3" gives 0, as ranges are not expanded.
        if (i > start) {
            if (!IsDigits(std::string_view(*v).substr(start, i - start)))
                return 0;
            ++n;
        }
    }
    return n;
}

std::optional<uint32_t> ClockOf(const std::string& path)
{
    const auto v = ReadNumber(path);
    // The upper bound is the largest uint32_t, so the cast below cannot wrap. A clock of 0 counts
    // as no reading.
    if (!v || *v <= 0 || *v > 4294967295)
        return std::nullopt;
    return uint32_t(*v);
}

std::optional<int32_t> TemperatureOf(const std::string& path)
{
    const auto v = ReadNumber(path);
    // The range check also keeps the cast to int32_t lossless.
    if (!v || *v < kLowestMilliC || *v > kHighestMilliC)
        return std::nullopt;
    return int32_t(*v);
}

} // namespace

CpuSensorSources CpuSensorSourcesFromEnvironment()
{
    CpuSensorSources s;
    s.CpufreqDir = SourcePath(kCpufreqDirVariable, kCpufreqDirDefault);
    s.CpuDir = SourcePath(kCpuDirVariable, kCpuDirDefault);
    s.ThermalDir = SourcePath(kThermalDirVariable, kThermalDirDefault);
    s.HwmonDir = SourcePath(kHwmonDirVariable, kHwmonDirDefault);
    return s;
}

bool IsCpuThermalZoneType(std::string_view type)
{
    for (const char* t : {"x86_pkg_temp", "cpu-thermal", "cpu_thermal", "k10temp", "coretemp", "zenpower"})
        if (type == t)
            return true;
    // The prefix takes in numbered or vendor variants such as "cpu-0-thermal". substr(0, 3) is
    // fine on a shorter or empty type.
    return type.substr(0, 3) == "cpu";
}

// Names must match exactly here; there is no "cpu" prefix rule as there is for zone types.
bool IsCpuHwmonName(std::string_view name)
{
    for (const char* n : {"coretemp", "k10temp", "zenpower", "cpu_thermal"})
        if (name == n)
            return true;
    return false;
}

std::optional<uint32_t> AverageClockKHz(const std::vector<WeightedClock>& clocks)
{
    double sum = 0;
    uint64_t weight = 0;
    for (const WeightedClock& c : clocks) {
        if (!c.KHz || c.Weight == 0)
            continue;
        // For example, 4 CPUs at 3000000 kHz and 8 at 1500000 kHz sum to 24000000000 over a weight
        // of 12, which is 2000000 kHz.
        sum += double(*c.KHz) * c.Weight;
        weight += c.Weight;
    }
    // Also keeps the division below from being 0 by 0.
    if (weight == 0)
        return std::nullopt;
    // An average lies between the smallest and largest clock, so it fits uint32_t again.
    return uint32_t(std::llround(sum / double(weight)));
}

CpuSensors::CpuSensors(const CpuSensorSources& sources)
{
    // The clocks: the policies', else each CPU's.
    for (const std::string& name : NumberedEntries(sources.CpufreqDir, "policy", {}, kMaxEntries)) {
        if (clocks_.size() >= kMaxClockFiles)
            break;
        const std::string dir = sources.CpufreqDir + "/" + name;
        const uint32_t cpus = CpuCount(dir + "/affected_cpus");
        // CpuCount's 0 means unknown. Passed on as a weight of 0 it would drop the clock from the
        // average, so it becomes 1.
        ClockFile f{dir + "/scaling_cur_freq", cpus > 0 ? cpus : 1};
        // A trial read: a policy that gives no clock now is left out for the life of this object.
        if (ClockOf(f.Path))
            clocks_.push_back(std::move(f));
    }
    // One readable policy is enough to skip the per-CPU files. The two are never mixed, since they
    // describe the same CPUs and would count them twice.
    if (!clocks_.empty()) {
        clockSource_ = "policy";
    } else {
        // A number must follow the prefix, so neighbours such as "cpufreq" and "cpuidle" are not
        // taken for CPUs.
        for (const std::string& name : NumberedEntries(sources.CpuDir, "cpu", {}, kMaxEntries)) {
            if (clocks_.size() >= kMaxClockFiles)
                break;
            ClockFile f{sources.CpuDir + "/" + name + "/cpufreq/scaling_cur_freq", 1};
            if (ClockOf(f.Path))
                clocks_.push_back(std::move(f));
        }
        if (!clocks_.empty())
            clockSource_ = "cpu";
    }

    // The temperatures: the CPU's zones and hwmon files, else the ACPI zones.
    std::vector<std::string> acpi;
    for (const std::string& name : NumberedEntries(sources.ThermalDir, "thermal_zone", {}, kMaxEntries)) {
        const std::string dir = sources.ThermalDir + "/" + name;
        const auto type = ReadText(dir + "/type");
        if (!type)
            continue;
        const std::string file = dir + "/temp";
        if (IsCpuThermalZoneType(*type) && temperatures_.size() < kMaxTemperatureFiles)
            temperatures_.push_back(file);
        else if (*type == "acpitz" && acpi.size() < kMaxTemperatureFiles)
            acpi.push_back(file);
    }
    // A sensor may show up both as a zone and as a hwmon input. The duplicate does not matter,
    // because Read() takes the maximum and not an average.
    for (const std::string& name : NumberedEntries(sources.HwmonDir, "hwmon", {}, kMaxEntries)) {
        const std::string dir = sources.HwmonDir + "/" + name;
        const auto hwmonName = ReadText(dir + "/name");
        if (!hwmonName || !IsCpuHwmonName(*hwmonName))
            continue;
        // Takes "temp1_input" but not limits such as "temp1_max", which would pass for readings.
        for (const std::string& input : NumberedEntries(dir, "temp", "_input", kMaxEntries))
            if (temperatures_.size() < kMaxTemperatureFiles)
                temperatures_.push_back(dir + "/" + input);
    }
    // This goes by files found, not by values: CPU sensors that later fail to read still keep the
    // ACPI zones out.
    if (temperatures_.empty())
        temperatures_ = std::move(acpi);
}

CpuReading CpuSensors::Read() const
{
    CpuReading r;
    std::vector<WeightedClock> clocks;
    clocks.reserve(clocks_.size());
    // A clock that cannot be read now goes in as none, and AverageClockKHz leaves out its weight
    // too, so the average runs over the remaining CPUs.
    for (const ClockFile& f : clocks_)
        clocks.push_back({ClockOf(f.Path), f.Weight});
    r.AverageClockKHz = AverageClockKHz(clocks);
    // value_or(*t) makes the first reading its own maximum. Starting from 0 would hide readings
    // below zero: a lone -5000 stays -5000.
    for (const std::string& path : temperatures_)
        if (const auto t = TemperatureOf(path))
            r.HighestMilliC = std::max(r.HighestMilliC.value_or(*t), *t);
    return r;
}
