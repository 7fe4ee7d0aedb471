// quorvel --compare of 10 runs of 10 hours: each folder holds a version-2
// Result.json and a Samples.csv of 3600 rows (two batteries).  Times the
// whole command (reading the runs, the table on stdout, Compare.html
// written durably) five times and prints each, the median and the page's
// size; the goal is under 200 ms.
// Then 8 runs of LONG_ROWS rows each (default 2000000, one a second: a
// Samples.csv of about 220 MB, one file linked into the 8 folders), compared
// once in a child process of its own: its peak memory (getrusage
// ru_maxrss, before and after the command), the time and the page's size.
// The goal: memory and page of a few MB whatever the runs' length.
// Usage: bench/testrun/bench_compare [FOLDER (default: a temporary folder
// under the current directory)] [LONG_ROWS]
#include "core/TimeText.h"
#include "records/Compare.h"
#include "records/ResultFile.h"
#include "records/SamplesFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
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

// The Result.json of run n. The model, the average power and the kernel vary with n, while the
// governor and the backlight are the same in all the runs, so the comparison meets both equal and
// differing values.
QByteArray Result(int n)
{
    RunResult r;
    r.Started = IsoTimeFromText(QStringLiteral("2026-12-20T08:00:00.000Z"));
    // 36000000 ms are 10 hours, the same span as kSamples rows of 10 s.
    r.Updated = r.Started.addMSecs(36000000);
    r.ElapsedMs = 36000000;
    r.Running = false;
    r.Reason = QStringLiteral("mains");
    r.Os = QStringLiteral("Linux");
    r.Library = QStringLiteral("1.0");
    r.Cycles = 9000;
    r.Memory = 100;
    r.Disk = 100;
    // Agrees with the samples: 3600 rows of 600 frames each.
    r.Render = 2160000;
    LoadRequest heavy;
    heavy.Profile = LoadProfile::Heavy;
    r.Load = ResultLoad{ResolveLoadSettings(heavy), 2, std::nullopt, std::nullopt};
    r.System = ResultSystem{QStringLiteral("LENOVO"), QStringLiteral("ThinkPad %1").arg(n), QStringLiteral("desk")};
    EnergyFigures e;
    e.Known = true;
    e.StartMWh = 80000;
    e.UsedMWh = 76000;
    e.AverageMW = uint32_t(7000 + 100 * n);
    e.RuntimeAtFullMs = 36000000;
    for (int slot = 0; slot < 2; ++slot) {
        BatteryEnergyFigures b;
        b.Slot = slot;
        b.HealthPercent = slot == 0 ? 95 : 90;
        // Full charge and health agree: 95 % of 50000 is 47500, and 90 % of 30000 is 27000.
        b.FullMWh = slot == 0 ? 47500 : 27000;
        b.DesignMWh = slot == 0 ? 50000 : 30000;
        e.Batteries.push_back(b);
        r.Batteries.push_back({slot, b.DesignMWh.value(), 2000, 4, {}});
    }
    r.Energy = e;
    r.Conditions = ResultConditions{{{"governor", "", std::string("powersave")},
                                     {"kernel", "", "6.12." + std::to_string(n)},
                                     {"backlight_percent", "intel_backlight", int64_t(60)}},
                                    std::nullopt};
    return ResultToJson(r);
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
            // Integer division keeps this between 100 and 1: the last row, i = 3599, gives 100 -
            // 99. The energy on the next line ends at 40000 - 35990 = 4010, so it does not pass
            // below zero either.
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

// A Samples.csv of `rows` rows, one a second, written as it is made.
bool WriteLongSamples(const QString& path, long rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::string text = SamplesHeader();
    for (long i = 0; i < rows; ++i) {
        EnergySample s;
        // The default 2000000 rows end at 1999999000 ms, within the 32 bits of the field, which
        // hold up to 4294967 rows at this step.
        s.ElapsedMs = uint32_t(i) * 1000;
        for (int b = 0; b < EnergySample::kSlots; ++b) {
            BatterySample& bs = s.Battery[b];
            bs.Present = true;
            bs.Percent = uint8_t(100 - i * 100 / rows);
            // Starts at 4000000 so that one unit a row can be taken off through the whole file:
            // the default length ends at 2000001.
            bs.EnergyMWh = uint32_t(4000000 - i);
            bs.RateMW = -int32_t(3500 + i % 50);
            bs.VoltageMV = 11800;
            bs.TemperatureDK = 3031;
            bs.FullMWh = 4000000;
            bs.DesignMWh = 4500000;
            bs.Cycles = 120;
            bs.SlopeMW = uint32_t(3500 + i % 70);
        }
        s.SlopeMW = uint32_t(7000 + i % 140);
        s.Frames = 60;
        s.Passes = 3;
        text += SampleRow(s);
        // Written out whenever more than 1 MiB has gathered, so the text held in memory stays
        // small whatever the number of rows. This also keeps the parent's memory low before the
        // fork, as the child begins with the parent's pages.
        if (text.size() > (1u << 20)) {
            if (f.write(text.data(), qint64(text.size())) != qint64(text.size()))
                return false;
            text.clear();
        }
    }
    // The rest below the 1 MiB mark; with nothing left, a write of 0 bytes still compares equal.
    return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

long MaxRssKb()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    // Linux gives this in kilobytes. It is a high-water mark: memory freed later does not lower
    // it.
    return u.ru_maxrss;
}

// 8 runs of `rows` samples compared in a child process; prints its figures.
int LongRuns(const QString& root, long rows)
{
    constexpr int kLongRuns = 8;
    const QString shared = QDir(root).absoluteFilePath(QStringLiteral("long-samples.csv"));
    if (!WriteLongSamples(shared, rows)) {
        std::fprintf(stderr, "bench_compare: cannot write %s\n", qPrintable(shared));
        return 1;
    }
    QStringList folders;
    for (int n = 0; n < kLongRuns; ++n) {
        const QString folder = QDir(root).absoluteFilePath(QStringLiteral("long%1").arg(n));
        QDir().mkpath(folder);
        const QString samples = folder + QLatin1Char('/') + SamplesFileName();
        // A folder named by the caller may still hold the link of an earlier run, and link() fails
        // when the name exists.
        QFile::remove(samples);
        // Hard links give each run a full Samples.csv for the disk space of one. They need one
        // file system, which the common root provides.
        if (!Write(folder + QStringLiteral("/Result.json"), Result(n)) ||
            ::link(QFile::encodeName(shared).constData(), QFile::encodeName(samples).constData()) != 0) {
            std::fprintf(stderr, "bench_compare: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        folders << folder;
    }
    const QString output = QDir(root).absoluteFilePath(QStringLiteral("Compare-long.html"));
    // Text still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    // The command runs in a child so that its peak is not mixed with that of the five timed
    // passes' process later on, and the parent only waits for the status.
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // What the child already holds from the parent, printed beside the peak so that the
        // command's own share can be told.
        const long before = MaxRssKb();
        QElapsedTimer t;
        t.start();
        const int status = CompareCommand(folders, output);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // _exit() does not flush stdio, so the table has to be pushed out by hand, and before the
        // figures that follow it on stderr. Leaving through _exit() also keeps the child from
        // running main's destructors, which would remove the temporary folder the parent still
        // owns.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "--compare of %d runs x %ld samples (Samples.csv %lld bytes each): %.2f s, peak memory %.1f MB "
                     "(%.1f MB before the command), Compare.html %lld bytes, status %d\n",
                     kLongRuns, rows, QFileInfo(shared).size(), seconds, double(MaxRssKb()) / 1024.0,
                     double(before) / 1024.0, QFileInfo(output).size(), status);
        std::fflush(stderr);
        ::_exit(status == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal counts as a failure, as does one with a status other than 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Made even when a folder is given, and then left unused. It is removed with its contents when
    // main returns; fixtures in a given folder stay.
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
    // Only the command is inside the timing, as the fixtures are ready by now. All five passes
    // write to the same output path, so from the second on the page already exists.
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
    // The tables go to stdout and the figures to stderr; flushing here keeps the figures after the
    // tables when both reach the same place.
    std::fflush(stdout);
    for (size_t i = 0; i < ms.size(); ++i)
        std::fprintf(stderr, "--compare of %d runs x %d samples, pass %zu: %.1f ms\n", kRuns, kSamples, i + 1, ms[i]);
    // A sorted copy, so that the passes above are listed in the order they ran; the median of five
    // is the third.
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::fprintf(stderr, "median %.1f ms (goal: under 200 ms); Compare.html %lld bytes\n", sorted[sorted.size() / 2],
                 QFileInfo(output).size());
    const long rows = argc > 2 ? std::atol(argv[2]) : 2000000;
    // A LONG_ROWS of 0, or text that atol reads as 0, leaves the long comparison out.
    return rows > 0 ? LongRuns(root, rows) : 0;
}
