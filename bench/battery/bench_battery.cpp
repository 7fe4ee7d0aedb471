// Time of one QV_GetBatteryInfo and one QV_CalculateResultTime against the
// floor: reading the same attributes with plain open/read/close.
//
//   bench_battery [--dir POWER_SUPPLY_DIR] [--iterations N]
//
// Without --dir, a simulated two-battery tree in a temporary folder is used.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "QVbattery.h"
#include "SimBattery.h"

namespace {

using Clock = std::chrono::steady_clock;

// The attributes one QV_GetBatteryInfo reads for a battery entry, once each.
const char* const kBatteryAttributes[] = {
    "type", "scope", "present", "serial_number", "energy_full", "energy_full_design", "technology",
    "cycle_count", "charge_behaviour", "model_name", "manufacturer", "status", "capacity_level",
    "energy_now", "voltage_now", "power_now",
};
const char* const kMainsAttributes[] = {"type", "online"};

volatile unsigned long gSink = 0;

void ReadPlain(const std::string& path)
{
    char buf[256];
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = read(fd, buf, sizeof buf);
    close(fd);
    gSink = gSink + static_cast<unsigned long>(n);
}

std::vector<std::string> FloorPaths(const std::string& root, int batteries)
{
    std::vector<std::string> paths;
    for (const char* a : kMainsAttributes)
        paths.push_back(root + "/AC/" + a);
    for (int b = 0; b < batteries; ++b)
        for (const char* a : kBatteryAttributes)
            paths.push_back(root + "/BAT" + std::to_string(b) + "/" + a);
    return paths;
}

template <typename F>
double NanosPerCall(long iterations, F&& f)
{
    for (long i = 0; i < iterations / 10 + 1; ++i) // warm-up
        f();
    const auto t0 = Clock::now();
    for (long i = 0; i < iterations; ++i)
        f();
    const auto t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / double(iterations);
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path) == 0 ? 0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string dir;
    long iterations = 2000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--dir") && i + 1 < argc)
            dir = argv[++i];
        else if (!std::strcmp(argv[i], "--iterations") && i + 1 < argc)
            iterations = std::atol(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_battery [--dir POWER_SUPPLY_DIR] [--iterations N]\n");
            return 2;
        }
    }
    if (iterations < 1)
        iterations = 1;

    std::string tmp;
    if (dir.empty()) {
        char pattern[] = "/tmp/qvbattery-bench.XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        tmp = pattern;
        dir = tmp + "/power_supply";
        qvsim::SimOptions o;
        o.batteries = 2;
        o.unplugAfter = 0;
        qvsim::SimulatedBattery sim(o);
        std::string error;
        if (!sim.Create(dir, &error) || !sim.Update(600)) {
            std::fprintf(stderr, "bench_battery: %s\n", error.c_str());
            return 1;
        }
    }
    setenv("QVBATTERY_POWER_SUPPLY_DIR", dir.c_str(), 1);

    BatteryInfo info{};
    const int32_t infoResult = QV_GetBatteryInfo(0, &info);
    int32_t total = 0;
    const int32_t timeResult = QV_CalculateResultTime(1800000, &total);
    std::printf("power_supply folder: %s\n", dir.c_str());
    std::printf("QV_GetBatteryInfo(0) = %d, QV_CalculateResultTime(1800000) = %d (total %d ms)\n", infoResult,
                timeResult, total);

    const auto onePaths = FloorPaths(dir, 1);
    const auto twoPaths = FloorPaths(dir, 2);

    const double infoNs = NanosPerCall(iterations, [&] {
        BatteryInfo i;
        QV_GetBatteryInfo(0, &i);
    });
    const double infoFloorNs = NanosPerCall(iterations, [&] {
        for (const auto& p : onePaths)
            ReadPlain(p);
    });
    const double timeNs = NanosPerCall(iterations / 4 + 1, [&] {
        int32_t t;
        QV_CalculateResultTime(1800000, &t);
    });
    const double timeFloorNs = NanosPerCall(iterations, [&] {
        for (const auto& p : twoPaths)
            ReadPlain(p);
    });

    std::printf("\n%-34s %12s %12s %8s\n", "", "per call", "floor", "ratio");
    std::printf("%-34s %9.1f us %9.1f us %7.1fx   (floor: %zu attributes)\n", "QV_GetBatteryInfo", infoNs / 1000,
                infoFloorNs / 1000, infoNs / infoFloorNs, onePaths.size());
    std::printf("%-34s %9.1f us %9.1f us %7.1fx   (floor: %zu attributes)\n", "QV_CalculateResultTime",
                timeNs / 1000, timeFloorNs / 1000, timeNs / timeFloorNs, twoPaths.size());

    if (!tmp.empty())
        nftw(tmp.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
