// The start-up's system information collection on this machine: the time
// of each stage's work and of the stage with its 150 ms pause (the work runs
// within the pause, as the start-up runs it), and of the whole collection
// with the one-second clock measurement beside it, against the longer of
// the two + 0.3 s.  Prints what was collected.  Usage: bench_sysinfo [RUNS]  (needs a display for the
// OpenGL query: xvfb-run -a bench_sysinfo)
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "core/qvVars.h"
#include "sysinfo/ClockMeasurement.h"
#include "sysinfo/Collect.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int pauseMs = 150;
    // The four pauses come to 600 ms, less than the 1000 ms of the clock measurement, so the limit
    // is 1000 + 300 = 1300 ms.
    const double limit = std::max(4 * pauseMs, 1000) + 300;
    std::printf("cores: %u, platform: %s\n", std::thread::hardware_concurrency(),
                qPrintable(QGuiApplication::platformName()));

    double worst = 0;
    for (int r = 0; r < runs; ++r) {
        // Emptied so that a later run does not start with the display details the run before it
        // stored.
        SystemInfo.Display = {};
        Clock::time_point stageStart = Clock::now();
        const Clock::time_point start = stageStart;
        // Made before the collection starts and asked for its result only after it, so that the
        // two overlap.
        ClockMeasurement clock;
        QString stage;
        // CollectSystemInfo calls this once for each stage, handing over the stage's work. A
        // stage's full time is known only when the next one is announced, so each call first
        // prints the line of the stage before it; the first call finds the name empty and prints
        // none.
        auto announce = [&](const QString& message, int progress, const std::function<void()>& work) {
            const Clock::time_point now = Clock::now();
            if (!stage.isEmpty())
                std::printf("  %-28s %8.1f ms (with its pause)\n", qPrintable(stage), Ms(now - stageStart));
            stage = message + QStringLiteral(" ") + QString::number(progress);
            stageStart = now;
            work();
            std::printf("  %-28s %8.1f ms of work\n", qPrintable(stage), Ms(Clock::now() - stageStart));
            // The pause counts from the stage's start, not from the end of its work: 40 ms of work
            // leave about 110 ms to sleep, and work of 150 ms or more leaves none.
            std::this_thread::sleep_until(stageStart + std::chrono::milliseconds(pauseMs));
        };
        CollectSystemInfo(announce);
        const Clock::time_point collected = Clock::now();
        // No further announcement follows the last stage, so its full time is printed here.
        std::printf("  %-28s %8.1f ms (with its pause)\n", qPrintable(stage), Ms(collected - stageStart));
        StoreCpuClock(SystemInfo, clock.Mhz());
        const Clock::time_point end = Clock::now();
        // What the clock adds once the collection is over: any wait left in Mhz() and the storing
        // of the value.
        std::printf("  %-28s %8.1f ms more\n", "the clock's end", Ms(end - collected));
        const double total = Ms(end - start);
        worst = std::max(worst, total);
        std::printf("run %d: collection %.1f ms, limit %.0f ms (4 x %d ms pauses or the 1000 ms clock beside them, "
                    "the longer, + 300 ms)\n",
                    r + 1, total, limit, pauseMs);
    }
    std::printf("slowest run %.1f ms: %s\n", worst, worst <= limit ? "within the limit" : "OVER THE LIMIT");

    // The record as the last run left it.
    const QVSystemInfo& s = SystemInfo;
    std::printf("\nCPU: %s | %s | %d MHz | %s| family %u model %u stepping %u | L1I %u L1D %u L2 %u KB\n",
                qPrintable(s.CpuVendor), qPrintable(s.CpuName), s.CpuClock, qPrintable(s.CpuExtensions),
                s.CpuFamily, s.CpuModel, s.CpuStepping, s.CacheL1Code, s.CacheL1Data, s.CacheL2);
    std::printf("RAM: %llu bytes, load %d%%\n", (unsigned long long)s.TotalMemory, s.MemoryLoad);
    std::printf("Display: adapter '%s' | renderer '%s' | version '%s' | %s | shaders %s / %s\n",
                qPrintable(s.Display.Adapter), qPrintable(s.Display.GLRenderer), qPrintable(s.Display.GLVersion),
                qPrintable(s.Display.Resolution), qPrintable(s.Display.PixelShader),
                qPrintable(s.Display.VertexShader));
    std::printf("System: '%s' '%s'\n", qPrintable(s.SystemManufacturer), qPrintable(s.SystemModel));
    std::printf("Disk: smart %u model '%s' serial '%s' firmware '%s'\n", s.SmartEnabled, qPrintable(s.DiskModel),
                qPrintable(s.DiskSerial), qPrintable(s.DiskFirmware));
    // The exit status follows the slowest run, so a single run over the limit is enough for 1.
    return worst <= limit ? 0 : 1;
}
