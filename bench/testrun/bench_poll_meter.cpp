// The cost of the energy reading a run adds to each 2.5 s battery poll: the
// poll's status queries of both slots (QV_GetBatteryStatus, as the main
// window makes them) alone, and with the counters read as well (ReadMeters
// and the energy tracker's AddMeters), on the simulated two-battery tree
// (or the folder given, e.g. /sys/class/power_supply).
// Beside them, the floor of the energy reading: the counters of the two
// entries opened by name (no listing, no check of the entries' type).
// Prints p50, p99 and max in µs of each, and the extra cost per poll.
// Usage: bench/testrun/bench_poll_meter [POWER_SUPPLY_DIR] [POLLS, default 20000]
#include "records/Energy.h"
#include "testrun/TickReading.h"

#include "QVbattery.h"
#include "SimBattery.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Figures {
    double P50, P99, Max;
};

Figures Of(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    return {at(0.5), at(0.99), us.back()};
}

// The floor: each counter file read once by its path.
long long ReadNumber(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buffer[n] = 0;
    return std::atoll(buffer);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    std::string dir = argc > 1 ? argv[1] : "";
    qvsim::SimulatedBattery sim([] {
        qvsim::SimOptions o;
        o.batteries = 2;
        return o;
    }());
    if (dir.empty()) {
        dir = tmp.path().toStdString() + "/power_supply";
        std::string error;
        if (!sim.Create(dir, &error)) {
            std::fprintf(stderr, "bench_poll_meter: %s\n", error.c_str());
            return 1;
        }
    }
    setenv("QVBATTERY_POWER_SUPPLY_DIR", dir.c_str(), 1);
    const int polls = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;

    BatteryStatus status[2]{};
    EnergyTracker tracker;
    std::vector<double> plain, withMeter, floor;
    floor.reserve(size_t(polls));
    long long sink = 0;
    plain.reserve(size_t(polls));
    withMeter.reserve(size_t(polls));
    QElapsedTimer clock;
    // Interleaved, so both see the same machine.
    for (int i = 0; i < polls; ++i) {
        clock.start();
        for (uint32_t n = 0; n < 2; ++n)
            QV_GetBatteryStatus(n, &status[n]);
        plain.push_back(double(clock.nsecsElapsed()) / 1000.0);

        clock.start();
        for (uint32_t n = 0; n < 2; ++n)
            QV_GetBatteryStatus(n, &status[n]);
        MeterReading meters[EnergySample::kSlots];
        ReadMeters(meters);
        tracker.AddMeters(uint32_t(i) * 2500u, meters);
        withMeter.push_back(double(clock.nsecsElapsed()) / 1000.0);

        clock.start();
        for (const char* entry : {"/BAT0/", "/BAT1/"})
            for (const char* attr : {"energy_now", "voltage_now", "power_now", "current_now"})
                sink += ReadNumber(dir + entry + attr);
        floor.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    const Figures a = Of(plain), b = Of(withMeter), c = Of(floor);
    std::printf("power_supply: %s, %d polls\n", dir.c_str(), polls);
    std::printf("poll (status of 2 slots)          p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", a.P50, a.P99, a.Max);
    std::printf("poll + energy reading of 2 slots  p50 %7.1f us  p99 %7.1f us  max %8.1f us\n", b.P50, b.P99, b.Max);
    std::printf("floor: 8 counter files by path       p50 %7.1f us  p99 %7.1f us  max %8.1f us (%lld)\n", c.P50, c.P99,
                c.Max, sink % 10);
    std::printf("extra per poll: p50 %.1f us (%.2fx), %.4f %% of a 2.5 s poll period\n", b.P50 - a.P50,
                b.P50 / a.P50, (b.P50 - a.P50) / 25000.0);
    return 0;
}
