// The CPU clock and temperature readers on fixture trees laid out as the
// kernel's cpufreq, cpu, thermal and hwmon folders.
#include "sysinfo/CpuClock.h"

#include "FixtureTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class CpuTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv-cpuclock.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        sources_.CpufreqDir = base_ + "/cpu/cpufreq";
        sources_.CpuDir = base_ + "/cpu";
        sources_.ThermalDir = base_ + "/thermal";
        sources_.HwmonDir = base_ + "/hwmon";
    }
    void TearDown() override { qvtest::RemoveTree(base_); }

    // Writes `value` and a newline to base_/path, making its folders.
    void Put(const std::string& path, const std::string& value) const
    {
        const fs::path p = fs::path(base_) / path;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << value << "\n";
    }
    void Policy(int n, uint32_t khz, const std::string& affected) const
    {
        const std::string dir = "cpu/cpufreq/policy" + std::to_string(n);
        Put(dir + "/scaling_cur_freq", std::to_string(khz));
        if (!affected.empty())
            Put(dir + "/affected_cpus", affected);
    }
    void Zone(int n, const std::string& type, int32_t milliC) const
    {
        const std::string dir = "thermal/thermal_zone" + std::to_string(n);
        Put(dir + "/type", type);
        Put(dir + "/temp", std::to_string(milliC));
    }

    std::string base_;
    CpuSensorSources sources_;
};

TEST_F(CpuTree, PoliciesAreWeighedByTheirCpus)
{
    // Policy n runs at 800 MHz + n x 300 MHz with n + 1 CPUs.
    uint64_t sum = 0, cpus = 0;
    int cpu = 0;
    for (int n = 0; n < 4; ++n) {
        std::string affected;
        for (int i = 0; i <= n; ++i)
            affected += (i ? " " : "") + std::to_string(cpu++);
        const uint32_t khz = 800000 + uint32_t(n) * 300000;
        Policy(n, khz, affected);
        sum += uint64_t(khz) * uint64_t(n + 1);
        cpus += uint64_t(n + 1);
    }
    // A policy without affected_cpus counts one CPU; one whose clock
    // cannot be read is left out; a folder that is not a policy is too.
    Policy(10, 3000000, "");
    sum += 3000000;
    cpus += 1;
    Put("cpu/cpufreq/policy11/affected_cpus", "12");
    Put("cpu/cpufreq/policyX/scaling_cur_freq", "1");
    Put("cpu/cpufreq/boost", "1");
    // The CPU folders are not read while the policies give clocks.
    Put("cpu/cpu0/cpufreq/scaling_cur_freq", "1");

    const CpuSensors sensors(sources_);
    EXPECT_EQ(sensors.ClockSource(), "policy");
    EXPECT_EQ(sensors.ClockFiles(), 5u);
    const CpuReading r = sensors.Read();
    ASSERT_TRUE(r.AverageClockKHz);
    EXPECT_EQ(*r.AverageClockKHz, uint32_t((sum + cpus / 2) / cpus));
    EXPECT_EQ(*r.AverageClockKHz, 1545455u); // 17 000 000 / 11

    // The next tick reads the new values.
    for (int n = 0; n < 4; ++n)
        Policy(n, 1000000, "");
    Put("cpu/cpufreq/policy10/scaling_cur_freq", "1000000");
    EXPECT_EQ(sensors.Read().AverageClockKHz, 1000000u);
    // A clock that turns unreadable is left out; none at all is none.
    for (int n = 0; n < 4; ++n)
        Put("cpu/cpufreq/policy" + std::to_string(n) + "/scaling_cur_freq", "garbage");
    EXPECT_EQ(sensors.Read().AverageClockKHz, 1000000u);
    Put("cpu/cpufreq/policy10/scaling_cur_freq", "");
    EXPECT_EQ(sensors.Read().AverageClockKHz, std::nullopt);
}

TEST_F(CpuTree, EachCpuWhereThereIsNoPolicy)
{
    // cpu<n> at 1 000 000 + n x 12 345 kHz; "cpufreq" and "cpuidle" are
    // not CPUs, cpu7 has no clock.
    uint64_t sum = 0;
    for (int n = 0; n < 7; ++n) {
        const uint32_t khz = 1000000 + uint32_t(n) * 12345;
        Put("cpu/cpu" + std::to_string(n) + "/cpufreq/scaling_cur_freq", std::to_string(khz));
        sum += khz;
    }
    Put("cpu/cpu7/online", "0");
    Put("cpu/cpuidle/current_driver", "intel_idle");
    Put("cpu/cpufreq/policy0/affected_cpus", "0");
    const CpuSensors sensors(sources_);
    EXPECT_EQ(sensors.ClockSource(), "cpu");
    EXPECT_EQ(sensors.ClockFiles(), 7u);
    EXPECT_EQ(sensors.Read().AverageClockKHz, uint32_t((sum + 3) / 7));
}

TEST_F(CpuTree, HighestOfTheCpuSensors)
{
    // Zones: CPU types count, others not (the ACPI zone is hotter but only
    // a fall-back).
    Zone(0, "acpitz", 99000);
    Zone(1, "x86_pkg_temp", 61000);
    Zone(2, "iwlwifi_1", 120000);
    Zone(3, "cpu-big0-thermal", 63500);
    // hwmon: coretemp's inputs count (temp2 the highest), not its other
    // files nor a non-CPU device's.
    Put("hwmon/hwmon0/name", "nvme");
    Put("hwmon/hwmon0/temp1_input", "140000");
    Put("hwmon/hwmon1/name", "coretemp");
    for (int n = 1; n <= 5; ++n)
        Put("hwmon/hwmon1/temp" + std::to_string(n) + "_input", std::to_string(50000 + (n == 2 ? 15250 : n * 1000)));
    Put("hwmon/hwmon1/temp2_crit", "100000");
    Put("hwmon/hwmon1/temp2_max", "90000");
    // A sensor's error value is left out.
    Put("hwmon/hwmon1/temp9_input", "-273000");

    const CpuSensors sensors(sources_);
    EXPECT_EQ(sensors.TemperatureFiles(), 2u + 6u);
    EXPECT_EQ(sensors.Read().HighestMilliC, 65250);
    Zone(1, "x86_pkg_temp", 70125);
    EXPECT_EQ(sensors.Read().HighestMilliC, 70125);
    EXPECT_EQ(sensors.Read().AverageClockKHz, std::nullopt); // no clock in this tree
}

TEST_F(CpuTree, AcpiZonesOnlyWithoutACpuSensor)
{
    Zone(0, "acpitz", 45000);
    Zone(1, "acpitz", 47500);
    Zone(2, "INT3400 Thermal", 80000);
    const CpuSensors sensors(sources_);
    EXPECT_EQ(sensors.TemperatureFiles(), 2u);
    EXPECT_EQ(sensors.Read().HighestMilliC, 47500);
}

TEST_F(CpuTree, NothingFoundIsNone)
{
    const CpuSensors empty(sources_);
    EXPECT_EQ(empty.Read(), CpuReading{});
    EXPECT_EQ(empty.ClockSource(), "");
    // A FIFO or a folder where a value is reads as missing, without
    // blocking.
    Zone(0, "x86_pkg_temp", 50000);
    fs::remove(base_ + "/thermal/thermal_zone0/temp");
    ASSERT_EQ(mkfifo((base_ + "/thermal/thermal_zone0/temp").c_str(), 0600), 0);
    Put("cpu/cpufreq/policy0/affected_cpus", "0");
    fs::create_directories(base_ + "/cpu/cpufreq/policy0/scaling_cur_freq");
    const CpuSensors odd(sources_);
    EXPECT_EQ(odd.Read(), CpuReading{});
}

TEST(CpuSensorNames, TypesAndNames)
{
    for (const char* t : {"x86_pkg_temp", "cpu-thermal", "cpu_thermal", "cpu0-thermal", "k10temp"})
        EXPECT_TRUE(IsCpuThermalZoneType(t)) << t;
    for (const char* t : {"acpitz", "pch_cannonlake", "iwlwifi_1", "B0D4", ""})
        EXPECT_FALSE(IsCpuThermalZoneType(t)) << t;
    for (const char* n : {"coretemp", "k10temp", "zenpower", "cpu_thermal"})
        EXPECT_TRUE(IsCpuHwmonName(n)) << n;
    for (const char* n : {"acpitz", "nvme", "amdgpu", "BAT0", "coretemp2"})
        EXPECT_FALSE(IsCpuHwmonName(n)) << n;
}

TEST(CpuSensorSourcesFromEnvironment, VariablesNameTheFolders)
{
    setenv(kCpuDirVariable, "/x/cpu", 1);
    setenv(kThermalDirVariable, "", 1);
    const CpuSensorSources s = CpuSensorSourcesFromEnvironment();
    unsetenv(kCpuDirVariable);
    unsetenv(kThermalDirVariable);
    EXPECT_EQ(s.CpuDir, "/x/cpu");
    EXPECT_EQ(s.ThermalDir, kThermalDirDefault);
}

TEST(AverageClock, WeightsAndUnknowns)
{
    EXPECT_EQ(AverageClockKHz({}), std::nullopt);
    EXPECT_EQ(AverageClockKHz({{std::nullopt, 4}, {1000, 0}}), std::nullopt);
    EXPECT_EQ(AverageClockKHz({{1000, 3}, {2000, 1}, {std::nullopt, 8}}), 1250u);
    EXPECT_EQ(AverageClockKHz({{1, 1}, {2, 1}}), 2u); // 1.5 rounds up
    EXPECT_EQ(AverageClockKHz({{4294967295u, 2}, {4294967295u, 1}}), 4294967295u);
}

} // namespace
