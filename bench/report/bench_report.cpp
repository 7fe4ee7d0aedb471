// Times of the reporting steps of a save: DrawGraph + SaveGraph for curves
// of 10, 1000 and 65535 samples, and BuildReport.
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "DescribedMachine.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "report/Report.h"
#include "report/DischargeGraph.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median and minimum of `runs` timings in milliseconds.
void Time(const char* name, int runs, const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // Sorting puts the minimum first and the median at index size / 2, the upper of the two middle
    // values when the count is even: of 30 timings it is the 16th smallest. At least one run is
    // needed, since both figures index the vector.
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %9.3f ms   min %9.3f ms   (%d runs)\n", name, ms[ms.size() / 2], ms.front(), runs);
}

// The tests' described machine with both batteries, and an adapter name
// with characters the report escapes.
void FillMachine()
{
    qvtest::SetFixedMachine(SystemInfo, true, true);
    SystemInfo.Display.Adapter = QStringLiteral("Intel Corporation Alder Lake-P GT2 <Iris Xe> & more");
    qvtest::LoadDefaultTexts();
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QGuiApplication is built, because the platform plugin is chosen in its
    // constructor. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    // A folder on the disk the program runs from, so the syncs are real.
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    // The folder and the files written into it are removed when dir goes out of scope at the end
    // of main.
    QTemporaryDir dir(base + QStringLiteral("/qvbench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a folder in %s\n", qPrintable(base));
        return 1;
    }
    std::printf("folder %s\n", qPrintable(dir.path()));
    FillMachine();

    for (const uint32_t n : {10u, 1000u, 65535u}) {
        TQVgraph g;
        // Both curves fall in whole percents. With n = 10 the last sample, i = 9, gives 100 - 900
        // / 10 = 10 and 95 - 855 / 10 = 10. As i stays below n, neither subtraction goes under
        // zero, and the largest time, 65534 * 10000 = 655340000, fits 32 bits.
        for (uint32_t i = 0; i < n; ++i) {
            g.AddSample1(i * 10000u, uint8_t(100 - (i * 100u) / n));
            g.AddSample2(i * 10000u, uint8_t(95 - (i * 95u) / n));
        }
        // One step past the last sample's time. The value of the last pass, 655350000, is also
        // what ReportPage gets at the end.
        ElapsedTotal = n * 10000u;
        const QString file = dir.filePath(QStringLiteral("Discharge.bmp"));
        char name[64];
        std::snprintf(name, sizeof name, "DrawGraph, %u samples per curve", n);
        Time(name, 30, [&] { g.DrawGraph(); });
        // The drawing is done by now, so this figure holds the saving alone; the next one times
        // the pair as one step.
        std::snprintf(name, sizeof name, "SaveGraph (%u samples per curve)", n);
        Time(name, 30, [&] { g.SaveGraph(file); });
        std::snprintf(name, sizeof name, "DrawGraph + SaveGraph, %u samples", n);
        Time(name, 30, [&] {
            g.DrawGraph();
            g.SaveGraph(file);
        });
    }
    QStringList lines;
    const QString report = dir.filePath(QStringLiteral("Report.html"));
    Time("BuildReport (two batteries)", 100, [&] { BuildReport(lines, report, ReportTitle()); });
    // Each call gets a list of its own, so the lines of earlier calls do not pile up in it.
    Time("ReportPage only (no file)", 1000, [&] {
        QStringList l;
        ReportPage(l, ReportTitle(), SystemInfo, StartCapacity, ElapsedTotal);
    });
    return 0;
}
