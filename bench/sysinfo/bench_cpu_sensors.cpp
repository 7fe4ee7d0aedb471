// The CPU clock and temperature reader a run calls at every tick: the
// finding of its files (once a run) and one Read(); median and worst of
// RUNS (default 200), in µs.  On this machine's folders (or those the
// QUORVEL_*_DIR variables name), and on a fixture tree of CPUS cpufreq
// policies (default 128) with a coretemp device of as many inputs, which
// stands for a large machine.
// Usage: bench_cpu_sensors [RUNS] [CPUS]
#include "sysinfo/CpuClock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

void Time(const char* what, int runs, const std::function<void()>& f)
{
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("%-44s median %9.1f us  worst %9.1f us  (%d runs)\n", what, us[us.size() / 2], us.back(), runs);
}

void Put(const fs::path& p, const std::string& value)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << value << "\n";
}

void Print(const char* what, const CpuSensors& s)
{
    const CpuReading r = s.Read();
    std::printf("  %s: %zu clock files (%s), %zu temperature files; clock ", what, s.ClockFiles(),
                s.ClockSource().empty() ? "none" : s.ClockSource().c_str(), s.TemperatureFiles());
    if (r.AverageClockKHz)
        std::printf("%u kHz", *r.AverageClockKHz);
    else
        std::printf("unknown");
    if (r.HighestMilliC)
        std::printf(", highest %.1f C\n", *r.HighestMilliC / 1000.0);
    else
        std::printf(", temperature unknown\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int cpus = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 1024) : 128;

    const CpuSensorSources here = CpuSensorSourcesFromEnvironment();
    Time("this machine: finding the files", runs, [&] { CpuSensors s(here); });
    const CpuSensors machine(here);
    Time("this machine: one tick's Read()", runs, [&] { (void)machine.Read(); });
    Print("this machine", machine);

    char pattern[] = "/tmp/qv-bench-cpu.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path base = pattern;
    for (int n = 0; n < cpus; ++n) {
        const fs::path policy = base / "cpufreq" / ("policy" + std::to_string(n));
        Put(policy / "scaling_cur_freq", std::to_string(800000 + n * 1000));
        Put(policy / "affected_cpus", std::to_string(n));
        Put(base / "hwmon/hwmon0" / ("temp" + std::to_string(n + 1) + "_input"), std::to_string(40000 + n * 100));
        Put(base / "hwmon/hwmon0" / ("temp" + std::to_string(n + 1) + "_crit"), "100000");
    }
    Put(base / "hwmon/hwmon0/name", "coretemp");
    Put(base / "thermal/thermal_zone0/type", "x86_pkg_temp");
    Put(base / "thermal/thermal_zone0/temp", "55000");
    CpuSensorSources fixture;
    fixture.CpufreqDir = base / "cpufreq";
    fixture.CpuDir = base / "cpu";
    fixture.ThermalDir = base / "thermal";
    fixture.HwmonDir = base / "hwmon";
    const std::string label = "fixture of " + std::to_string(cpus) + " CPUs";
    Time((label + ": finding the files").c_str(), runs, [&] { CpuSensors s(fixture); });
    const CpuSensors big(fixture);
    Time((label + ": one tick's Read()").c_str(), runs, [&] { (void)big.Read(); });
    Print(label.c_str(), big);
    fs::remove_all(base);
    return 0;
}
