// quorvel --compare of 10 runs of 10 hours: each folder holds a version-2
// Result.json and a Samples.csv of 3600 rows (two batteries).  Times the
// whole command (reading the runs, the table on stdout, Compare.html
// written durably) five times and prints each, the median and the page's
// size; the goal is under 200 ms.
// Usage: bench/testrun/bench_compare [FOLDER (default: a temporary folder
// under the current directory)]
#include "testrun/Compare.h"
#include "testrun/SamplesFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr int kSamples = 3600; // 10 hours at one row each 10 s

bool Write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Result(int n)
{
    return QStringLiteral(R"({
  "version": 2, "state": "stopped", "reason": "mains",
  "started": "2026-12-20T08:00:00.000Z", "updated": "2026-12-20T18:00:00.000Z",
  "elapsed_ms": 36000000, "estimate_ms": null,
  "work": {"cycles": 9000, "memory": 100, "disk": 100, "render": 2160000},
  "load": {"profile": "heavy", "threads": 2},
  "system": {"maker": "LENOVO", "model": "ThinkPad %1", "host": "desk"},
  "energy": {"runtime_at_full_ms": 36000000, "known": true,
             "total": {"start_mwh": 80000, "used_mwh": 76000, "average_mw": %2},
             "batteries": [{"slot": 0, "model": "A", "health_percent": 95, "full_mwh": 47500, "design_mwh": 50000},
                           {"slot": 1, "model": "B", "health_percent": 90, "full_mwh": 27000, "design_mwh": 30000}]},
  "conditions": {"start": {"governor": "powersave", "kernel": "6.12.%1", "brightness": 60}, "stop": null}
})")
        .arg(n)
        .arg(7000 + 100 * n)
        .toUtf8();
}

QByteArray Samples(int n)
{
    std::string text = SamplesHeader();
    for (int i = 0; i < kSamples; ++i) {
        EnergySample s;
        s.ElapsedMs = uint32_t(i) * 10000;
        for (int b = 0; b < EnergySample::kSlots; ++b) {
            BatterySample& bs = s.Battery[b];
            bs.Present = true;
            bs.Percent = uint8_t(100 - i * 100 / kSamples);
            bs.EnergyMWh = uint32_t(40000 - i * 10);
            bs.RateMW = -(3500 + 10 * n + i % 50);
            bs.VoltageMV = 11800;
            bs.TemperatureDK = 3031;
            bs.FullMWh = 40000;
            bs.DesignMWh = 45000;
            bs.Cycles = 120;
        }
        s.Frames = 600;
        s.Passes = 3;
        text += SampleRow(s);
    }
    return QByteArray::fromStdString(text);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/bench-compare-XXXXXX"));
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QStringList folders;
    for (int n = 0; n < kRuns; ++n) {
        const QString folder = QDir(root).absoluteFilePath(QStringLiteral("run%1").arg(n));
        QDir().mkpath(folder);
        if (!Write(folder + QStringLiteral("/Result.json"), Result(n)) ||
            !Write(folder + QLatin1Char('/') + SamplesFileName(), Samples(n))) {
            std::fprintf(stderr, "bench_compare: cannot write the fixtures under %s\n", qPrintable(root));
            return 1;
        }
        folders << folder;
    }
    const QString output = QDir(root).absoluteFilePath(QStringLiteral("Compare.html"));
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const int status = CompareCommand(folders, output);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (status != 0) {
            std::fprintf(stderr, "bench_compare: --compare ended with %d\n", status);
            return 1;
        }
    }
    std::fflush(stdout);
    for (size_t i = 0; i < ms.size(); ++i)
        std::fprintf(stderr, "--compare of %d runs x %d samples, pass %zu: %.1f ms\n", kRuns, kSamples, i + 1, ms[i]);
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr, "median %.1f ms (goal: under 200 ms); Compare.html %lld bytes\n", sorted[sorted.size() / 2],
                 QFileInfo(output).size());
    return 0;
}
