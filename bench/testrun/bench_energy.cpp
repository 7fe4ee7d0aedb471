// The cost of a run's energy samples as the estimate tick makes them:
//  - one tick's append to Samples.csv (SamplesFile::Append: open, one
//    write, fdatasync, close) when the file holds 1, 360 (1 h), 3600 (10 h)
//    and 65535 rows, against a plain append of the same bytes (open with
//    O_APPEND, write, fdatasync, close), taken in pairs;
//  - the power chart (PowerChartSvg) and the report's energy sections at
//    the same numbers of samples.
// Prints medians and p99 in ms.
// Usage: bench/testrun/bench_energy [FOLDER (default: a temporary folder
// under the current directory)] [APPENDS per length, default 200]
#include "report/DurableFile.h"
#include "records/EnergyReport.h"
#include "records/SamplesFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

EnergySample SampleAt(uint32_t i)
{
    EnergySample s;
    s.ElapsedMs = i * 10000;
    for (int n = 0; n < 2; ++n) {
        BatterySample& b = s.Battery[n];
        b.Present = true;
        // Falls by 4.5 a sample, the second battery 1000 below the first. The first reaches zero
        // after about 11111 samples, so most rows of the longest file sit at the floor. Clamping
        // comes before the casts because converting a negative double to an unsigned type is
        // undefined.
        const double e = 50000 - 4.5 * i - 1000 * n;
        b.EnergyMWh = uint32_t(std::max(0.0, e));
        // 500 is a hundredth of the full charge: the first sample gives 50000 / 500 = 100 for one
        // battery and 49000 / 500 = 98 for the other.
        b.Percent = uint8_t(std::clamp(e / 500, 0.0, 100.0));
        b.RateMW = -9876 - int32_t(i % 50);
        b.VoltageMV = 12285 - i % 400;
        b.TemperatureDK = 3031;
        b.FullMWh = 50000;
        b.DesignMWh = 57000;
        b.Cycles = 187;
    }
    s.Frames = 600;
    s.Passes = 40;
    return s;
}

// The value at quantile q by nearest rank, without interpolation. For 200 values q = 0.5 picks
// index 100 and q = 0.99 index 197. The vector is taken by value, so sorting leaves the caller's
// untouched; it must not be empty, since size() - 1 would wrap.
double At(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The yardstick for SamplesFile::Append: the same system calls with nothing around them. A short
// write counts as a failure, and a failure ends the program, since timings from a broken file
// would mean nothing.
void PlainAppend(int dirFd, const char* name, const std::string& bytes)
{
    const int fd = ::openat(dirFd, name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fdatasync(fd) != 0) {
        std::perror("plain append");
        std::exit(1);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir temp(QDir::currentPath() + QStringLiteral("/bench_energy-XXXXXX"));
    // An empty first argument selects the temporary folder too, which allows APPENDS to be given
    // without naming a folder.
    const QString base = argc > 1 && argv[1][0] ? QString::fromLocal8Bit(argv[1]) : temp.path();
    const int appends = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    std::printf("folder %s, %d appends per length\n", qPrintable(base), appends);
    const std::vector<uint32_t> lengths = {1, 360, 3600, 65535};

    std::printf("\nSamples.csv, one tick's append (ms)\n");
    std::printf("%7s %11s %10s %10s %10s %10s %8s\n", "rows", "file bytes", "append p50", "append p99", "plain p50",
                "plain p99", "p50 x");
    for (const uint32_t rows : lengths) {
        const QString folder = base + QStringLiteral("/rows-%1").arg(rows);
        QDir().mkpath(folder);
        // One folder handle serves both sides: SamplesFile shares it, and PlainAppend opens its
        // files relative to the same descriptor.
        auto held = std::make_shared<const qvdurable::FolderHandle>(folder);
        SamplesFile file(held);
        // The first row goes through SamplesFile itself, outside the timing, so the measured
        // appends meet a file it has already started.
        if (const Expected<void> first = file.Append(SampleAt(0)); !first) {
            std::fprintf(stderr, "%s\n", qPrintable(first.error().Text));
            return 1;
        }
        {
            // The rows before: written at once (their cost is not measured).
            std::string rest;
            for (uint32_t i = 1; i < rows; ++i)
                rest += SampleRow(SampleAt(i));
            // With rows = 1 there is nothing to add, and the write of 0 bytes passes the size
            // check.
            PlainAppend(held->Fd(), "Samples.csv", rest.empty() ? std::string() : rest);
            // Header, first row and the rest in one go, to bring the second file to the same
            // number of rows before the pairs begin.
            PlainAppend(held->Fd(), "plain.csv", SamplesHeader() + SampleRow(SampleAt(0)) + rest);
        }
        std::vector<double> mine, plain;
        // The two appends alternate, so a change in the disk's speed during the run falls on both.
        // The files grow as they are measured: with 200 appends the 1-row case ends at 201 rows.
        for (int k = 0; k < appends; ++k) {
            const EnergySample s = SampleAt(rows + uint32_t(k));
            QElapsedTimer t;
            t.start();
            const Expected<void> appended = file.Append(s);
            // Read before the result is checked, so the check is not in the figure.
            mine.push_back(Ms(t));
            if (!appended) {
                std::fprintf(stderr, "%s\n", qPrintable(appended.error().Text));
                return 1;
            }
            // The text is made before the clock restarts, so the plain side is timed for its file
            // work alone, while Append receives the sample and has its formatting inside the
            // timing.
            const std::string row = SampleRow(s);
            t.restart();
            PlainAppend(held->Fd(), "plain.csv", row);
            plain.push_back(Ms(t));
        }
        const qint64 bytes = QFileInfo(folder + QStringLiteral("/Samples.csv")).size();
        std::printf("%7u %11lld %10.3f %10.3f %10.3f %10.3f %8.2f\n", rows, static_cast<long long>(bytes),
                    At(mine, 0.5), At(mine, 0.99), At(plain, 0.5), At(plain, 0.99), At(mine, 0.5) / At(plain, 0.5));
    }

    std::printf("\nThe chart and the report's energy sections (ms)\n");
    std::printf("%7s %10s %10s %11s %12s %12s\n", "samples", "chart p50", "chart p99", "chart bytes", "sections p50",
                "figures p50");
    const QString names[2] = {QStringLiteral("Bat #1 5B10W13930"), QStringLiteral("Bat #2")};
    for (const uint32_t n : lengths) {
        std::vector<EnergySample> samples;
        for (uint32_t i = 0; i < n; ++i)
            samples.push_back(SampleAt(i));
        std::vector<double> chart, sections, figures;
        qsizetype bytes = 0;
        // Fewer rounds for the longest series to keep the run short. With 20 values the p99 is
        // simply the slowest: 0.99 * 19 + 0.5 gives index 19.
        const int rounds = n > 10000 ? 20 : 100;
        for (int k = 0; k < rounds; ++k) {
            QElapsedTimer t;
            t.start();
            const QString svg = PowerChartSvg(samples, names);
            chart.push_back(Ms(t));
            bytes = svg.size();
            t.restart();
            // Timed apart from the sections, which take the finished figures as input; the two
            // columns therefore add up to the cost of both steps.
            const EnergyFigures f = EnergyFiguresOf(samples);
            figures.push_back(Ms(t));
            t.restart();
            QStringList lines;
            EnergySections(lines, f, samples, names);
            sections.push_back(Ms(t));
        }
        std::printf("%7u %10.3f %10.3f %11lld %12.3f %12.3f\n", n, At(chart, 0.5), At(chart, 0.99),
                    static_cast<long long>(bytes), At(sections, 0.5), At(figures, 0.5));
    }
    return 0;
}
