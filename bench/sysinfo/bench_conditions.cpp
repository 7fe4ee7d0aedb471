// The reading of a run's conditions on this machine, as the run's start and
// stop do it on the main thread: the whole record, the power-profile
// daemon's question alone and the sysfs folders alone; median and worst of
// RUNS (default 20), in ms.  Prints what was read.
// Usage: bench_conditions [RUNS]  (QT_QPA_PLATFORM=offscreen without a display)
#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "report/ConditionsSection.h"
#include "sysinfo/ConditionsProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

void Time(const char* what, int runs, const std::function<void()>& f)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %8.3f ms  worst %8.3f ms  (%d runs)\n", what, ms[ms.size() / 2], ms.back(), runs);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QScreen* screen = QGuiApplication::primaryScreen();
    Time("whole record (ReadProgramRunConditions)", runs,
         [&] { ReadProgramRunConditions(screen, false, ChosenLoad()); });
    Time("power-profile daemon on the system bus", runs,
         [] { ReadDaemonPowerProfile(QDBusConnection::systemBus()); });
    const ConditionSources sources = ConditionSourcesFromEnvironment();
    Time("sysfs folders and uname", runs, [&] { ReadRunConditions(sources, {}); });

    const RunConditions c = ReadProgramRunConditions(screen, false, ChosenLoad());
    for (const ConditionField& f : ConditionFields(c))
        std::printf("  %-36s %s\n", ConditionLabel(f.Key, f.Member).toUtf8().constData(),
                    ConditionDisplayText(f.Key, f.Value).toUtf8().constData());
    return 0;
}
