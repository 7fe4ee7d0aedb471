// The cost of one Result.json write, as a run makes it at every 2.5 s
// battery poll: the text (ResultToJson) and the durable replace
// (WriteResultFile: temporary file, sync, rename, folder sync), for runs of
// 0 to 12 hours (one graph sample per battery every 10 s, two batteries).
// Prints, per run length: the file's size, p50, p99 and max in ms of the
// text alone and of the whole write, and the share of a 2.5 s poll period.
// Usage: bench/testrun/bench_result_write [FOLDER (default: a temporary
// folder under the current directory)] [WRITES per length, default 200]
#include "testrun/ResultFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

RunResult ResultOfHours(double hours)
{
    RunResult r;
    r.Started = QDateTime::currentDateTime();
    r.Updated = r.Started;
    r.ElapsedMs = uint32_t(hours * 3600000);
    r.EstimateMs = 5 * 3600000;
    const size_t samples = size_t(hours * 360);
    for (int slot = 0; slot < 2; ++slot) {
        BatteryResult b;
        b.Slot = slot;
        b.StartMWh = 49818;
        b.LastMWh = 20000;
        b.Percent = 40;
        for (size_t i = 0; i < samples; ++i)
            b.Samples.push_back(ResultSample{uint32_t(i * 10000), uint8_t(100 - i * 100 / (samples + 1))});
        r.Batteries.push_back(std::move(b));
    }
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
    std::printf("%6s %9s %10s %10s %10s %10s %10s %12s\n", "hours", "bytes", "text p50", "text p99", "write p50",
                "write p99", "write max", "of 2.5 s p50");
    for (const double hours : {0.0, 1.0, 4.0, 12.0}) {
        const RunResult r = ResultOfHours(hours);
        std::vector<double> text, whole;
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
        }
        std::printf("%6.0f %9lld %10.3f %10.3f %10.3f %10.3f %10.3f %11.3f%%\n", hours, static_cast<long long>(bytes),
                    At(text, 0.5), At(text, 0.99), At(whole, 0.5), At(whole, 0.99), At(whole, 1.0),
                    At(whole, 0.5) / 2500.0 * 100.0);
    }
    return 0;
}
