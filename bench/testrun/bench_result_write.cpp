// The cost of one Result.json write, as a run makes it at every 2.5 s
// battery poll: the text (ResultToJson) and the durable replace
// (WriteResultFile: temporary file, sync, rename, folder sync), after 1 to
// 65535 estimate ticks of a run (one every 10 s, two batteries; the energy
// figures of that many samples, the conditions at start and stop), beside a
// plain durable write of the same bytes (durable::WriteFile).  The file's
// size does not grow with the run, so neither should its cost.
// Prints, per run length: the file's size, p50, p99 and max in ms of the
// text alone and of the whole write, p50 of the plain write, and the share
// of a 2.5 s poll period.
// Usage: bench/testrun/bench_result_write [FOLDER (default: a temporary
// folder under the current directory)] [WRITES per length, default 200]
#include "records/ResultFile.h"

#include "durable/Durable.h"
#include "report/DurableFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

RunResult ResultOfTicks(uint32_t ticks)
{
    RunResult r;
    r.Started = QDateTime::currentDateTime();
    r.Updated = r.Started;
    r.ElapsedMs = ticks * 10000;
    r.EstimateMs = 5 * 3600000;
    EnergyTracker energy;
    for (uint32_t i = 1; i <= ticks; ++i) {
        EnergySample s;
        s.ElapsedMs = i * 10000;
        for (int slot = 0; slot < 2; ++slot) {
            BatterySample& b = s.Battery[slot];
            b.Present = true;
            b.EnergyMWh = 52000 - uint32_t(uint64_t(i) * 50000 / 65536);
            b.Percent = uint8_t(*b.EnergyMWh * 100 / 52000);
            b.RateMW = -9000;
            b.VoltageMV = 12000;
            b.FullMWh = 52000;
            b.DesignMWh = 57000;
            b.Cycles = 412;
        }
        energy.Add(s);
    }
    r.Energy = energy.Figures();
    for (int slot = 0; slot < 2; ++slot) {
        BatteryResult b;
        b.Slot = slot;
        b.StartMWh = 52000;
        b.LastMWh = r.Energy->Batteries.at(size_t(slot)).LastMWh.value_or(0);
        b.Percent = 40;
        r.Batteries.push_back(std::move(b));
    }
    RunConditions c;
    c.Kernel = "6.12.0-amd64";
    c.PowerProfile = "balanced";
    c.PowerProfileSource = "power-profiles-daemon";
    c.CpuFrequencyDriver = "intel_pstate";
    c.CpuGovernor = "powersave";
    c.CpuEnergyPreference = "balance_performance";
    c.Backlights = {{"intel_backlight", 40}};
    c.Screen = ScreenMode{1920, 1200, 60.0};
    c.Wifi = RadioState::On;
    c.Bluetooth = RadioState::SoftBlocked;
    c.LoadProfile = "heavy";
    c.LoadThreads = 2;
    c.GLRenderer = "Mesa Intel(R) Graphics (ADL GT2)";
    r.Conditions = ResultConditions{ConditionFields(c), ConditionFields(c)};
    r.System = ResultSystem{QStringLiteral("LENOVO"), QStringLiteral("21CBCTO1WW"), QStringLiteral("t14")};
    r.Cycles = 123456789;
    r.Memory = 987654;
    r.Disk = 4321;
    r.Render = 1234567;
    r.Os = QStringLiteral("Debian GNU/Linux 13");
    r.Library = QStringLiteral("0.98b");
    return r;
}

double At(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/bench_result_write-XXXXXX"));
    const QString folder = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const int writes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    std::printf("folder %s, %d writes per length\n", qPrintable(folder), writes);
    std::printf("%6s %6s %9s %10s %10s %10s %10s %10s %10s %12s\n", "ticks", "hours", "bytes", "text p50", "text p99",
                "write p50", "write p99", "write max", "plain p50", "of 2.5 s p50");
    for (const uint32_t ticks : {1u, 360u, 3600u, 65535u}) {
        const RunResult r = ResultOfTicks(ticks);
        std::vector<double> text, whole, plain;
        qsizetype bytes = 0;
        for (int i = 0; i < writes; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray json = ResultToJson(r);
            text.push_back(double(t.nsecsElapsed()) / 1e6);
            bytes = json.size();
            t.restart();
            WriteResultFile(folder, r);
            whole.push_back(double(t.nsecsElapsed()) / 1e6); // its own text included
            t.restart();
            qvdurable::WriteFile(folder + QStringLiteral("/plain.json"), json, durable::Target::RunFile);
            plain.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("%6u %6.1f %9lld %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %11.3f%%\n", ticks, ticks / 360.0,
                    static_cast<long long>(bytes), At(text, 0.5), At(text, 0.99), At(whole, 0.5), At(whole, 0.99),
                    At(whole, 1.0), At(plain, 0.5), At(whole, 0.5) / 2500.0 * 100.0);
    }
    return 0;
}
