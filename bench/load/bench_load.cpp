// Figures of the load generation, each measured in alternating pairs
// (A, B, A, B, ...) and given as the median of the pairs' ratios:
//  1. the render loop with the render thread's hand-over against the same
//     frame drawn in a plain loop on the main thread, without and with the
//     load thread running; the one-request-at-a-time hand-over (the render
//     thread posts the next frame only once it has woken up after the
//     last) beside it for comparison;
//  2. passes per second of the load thread beside the render loop;
//  3. the disk pass rewriting the load file in place against cutting it to
//     0 first (what O_TRUNC does);
//  4. the frame rate with two batteries present (two percent queries of
//     the battery library in each frame) against none;
//  5. resident memory after repeated runs of the render window.
// Usage: bench_load [SECONDS per measurement, default 1] [PAIRS, default 15]
// (needs an X display; pin it with taskset -c 0,1 for the 2-core figures)
#include "core/LoadProfile.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/LoadRun.h"
#include "load/Textures.h"
#include "load/RenderWindow.h"
#include "load/RenderThread.h"
#include "load/MemoryLoad.h"
#include "platform/Paths.h"

#include "FixtureTree.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

namespace {

int g_seconds = 1;
int g_pairs = 15;

void Quiet(const QString& text, const QString& caption, bool)
{
    std::fprintf(stderr, "message: %s (%s)\n", qPrintable(text), qPrintable(caption));
}

void Serve(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

template <class T>
void StopAndWait(QPointer<T>& t)
{
    if (!t)
        return;
    t->requestInterruption();
    while (t && !t->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    for (int i = 0; i < 5 && t; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string List(const std::vector<double>& v, const char* format = "%.3f")
{
    std::string s;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, format, x);
        s += (s.empty() ? "" : " ") + std::string(buf);
    }
    return s;
}

// Frames per second while `run` serves the frames for g_seconds.
double Fps(const std::function<void(int ms)>& run)
{
    const uint32_t before = SystemInfo.RenderFrames;
    QElapsedTimer t;
    t.start();
    run(g_seconds * 1000);
    return (SystemInfo.RenderFrames - before) * 1000.0 / double(t.elapsed());
}

// The same frame in a plain loop on the main thread.
void PlainLoop(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        RenderFrameFor(RenderScene(), nullptr);
        QCoreApplication::processEvents();
    }
}

// The render thread as the program runs it (two requests in flight).
void PipelinedHandOver(int ms)
{
    QPointer<OpenGlDraw> th = new OpenGlDraw(RenderScene());
    th->start();
    Serve(ms);
    th->Stop();
    StopAndWait(th);
}

// One request at a time from an idle-priority thread: the next frame is
// posted only after the thread has woken up from the last one.
class SerialHandOverThread : public QThread {
protected:
    void run() override
    {
        sched_param sp{};
        sched_setscheduler(0, SCHED_IDLE, &sp);
        while (!isInterruptionRequested())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { RenderFrameFor(RenderScene(), nullptr); },
                                      Qt::BlockingQueuedConnection);
    }
};

void SerialHandOver(int ms)
{
    QPointer<SerialHandOverThread> th = new SerialHandOverThread;
    QObject::connect(th.data(), &QThread::finished, th.data(), &QObject::deleteLater);
    th->start();
    Serve(ms);
    StopAndWait(th);
}

QPointer<MemoryDraw> StartLoadThread(RewriteMode mode = RewriteMode::InPlace)
{
    QPointer<MemoryDraw> m = new MemoryDraw(mode);
    m->start();
    return m;
}

void HandOverFigures()
{
    for (bool withLoad : {false, true}) {
        std::vector<double> pipelined, serial, plainFps, handFps, passes;
        QPointer<MemoryDraw> load;
        if (withLoad)
            load = StartLoadThread();
        for (int i = 0; i < g_pairs; ++i) {
            const double plain = Fps(PlainLoop);
            const uint32_t disk0 = SystemInfo.DiskWrites.load();
            QElapsedTimer t;
            t.start();
            const double hand = Fps(PipelinedHandOver);
            passes.push_back((SystemInfo.DiskWrites.load() - disk0) * 1000.0 / double(t.elapsed()));
            const double plain2 = Fps(PlainLoop);
            const double old = Fps(SerialHandOver);
            plainFps.push_back(plain);
            handFps.push_back(hand);
            pipelined.push_back(hand / plain);
            serial.push_back(old / plain2);
        }
        StopAndWait(load);
        std::printf("%s the load thread:\n", withLoad ? "with" : "without");
        std::printf("  plain loop            median %8.1f frames/s  (%s)\n", Median(plainFps),
                    List(plainFps, "%.0f").c_str());
        std::printf("  render thread         median %8.1f frames/s  (%s)\n", Median(handFps),
                    List(handFps, "%.0f").c_str());
        std::printf("  hand-over / plain     median %.3f  (%s)\n", Median(pipelined), List(pipelined).c_str());
        std::printf("  one at a time / plain median %.3f  (%s)\n", Median(serial), List(serial).c_str());
        if (withLoad)
            std::printf("  load thread beside the render loop: median %.1f passes/s  (%s)\n", Median(passes),
                        List(passes, "%.0f").c_str());
    }
}

double LoadPassesPerSecond(RewriteMode mode)
{
    const uint32_t before = SystemInfo.DiskWrites.load();
    QElapsedTimer t;
    t.start();
    QPointer<MemoryDraw> m = StartLoadThread(mode);
    Serve(g_seconds * 1000);
    const double rate = (SystemInfo.DiskWrites.load() - before) * 1000.0 / double(t.elapsed());
    StopAndWait(m);
    return rate;
}

void DiskPassFigures()
{
    std::vector<double> inPlace, truncate, ratio;
    for (int i = 0; i < g_pairs; ++i) {
        const double a = LoadPassesPerSecond(RewriteMode::InPlace);
        const double b = LoadPassesPerSecond(RewriteMode::Truncate);
        inPlace.push_back(a);
        truncate.push_back(b);
        ratio.push_back(b > 0 ? a / b : 0.0);
    }
    std::printf("load thread alone, disk pass in place (pwrite from 0, ftruncate): median %.1f passes/s  (%s)\n",
                Median(inPlace), List(inPlace, "%.0f").c_str());
    std::printf("load thread alone, disk pass cut to 0 first (as O_TRUNC):         median %.1f passes/s  (%s)\n",
                Median(truncate), List(truncate, "%.0f").c_str());
    std::printf("  in place / cut to 0 first: median %.3f  (%s)\n", Median(ratio), List(ratio).c_str());
}

void BatteryFigures()
{
    std::vector<double> none, two, ratio;
    for (int i = 0; i < g_pairs; ++i) {
        SystemInfo.BatterySlot[0].Present = 0;
        SystemInfo.BatterySlot[1].Present = 0;
        const double a = Fps(PipelinedHandOver);
        SystemInfo.BatterySlot[0].Present = 1;
        SystemInfo.BatterySlot[1].Present = 1;
        const double b = Fps(PipelinedHandOver);
        none.push_back(a);
        two.push_back(b);
        ratio.push_back(a > 0 ? b / a : 0.0);
    }
    SystemInfo.BatterySlot[0].Present = 0;
    SystemInfo.BatterySlot[1].Present = 0;
    const double fa = Median(none), fb = Median(two);
    std::printf("render loop, no battery:    median %8.1f frames/s  (%s)\n", fa, List(none, "%.0f").c_str());
    std::printf("render loop, two batteries: median %8.1f frames/s  (%s)\n", fb, List(two, "%.0f").c_str());
    std::printf("  two / none: median %.3f  (%s); the two percent queries cost %.3f ms a frame\n", Median(ratio),
                List(ratio).c_str(), (fa > 0 && fb > 0) ? 1000.0 / fb - 1000.0 / fa : 0.0);
}

long ResidentKiB()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory after runs of the render window: the second and later
// runs must not grow it.
void OpenCloseCycles()
{
    long after[21] = {};
    for (int i = 1; i <= 20; ++i) {
        StartLoad(ChosenLoad());
        Serve(200);
        FDraw->close();
        WaitForLoadThreads(30000);
        for (int k = 0; k < 5; ++k) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        malloc_trim(0); // count what is in use, not what the allocator keeps
        after[i] = ResidentKiB();
    }
    std::printf("resident memory after run 1: %ld KiB, run 2: %ld KiB, run 10: %ld KiB, run 20: %ld KiB\n",
                after[1], after[2], after[10], after[20]);
}

double LoadAverage()
{
    double l = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = -1;
        std::fclose(f);
    }
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_seconds = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        g_pairs = std::max(1, std::atoi(argv[2]));
    if (!QDir(QStringLiteral("Data")).exists())
        QDir::setCurrent(QStringLiteral(QV_SOURCE_DIR));
    QTemporaryDir tmp;
    qvpaths::SetLoadFilePath(tmp.filePath(QStringLiteral("cache/delete.me")));
    qvpaths::EnsureParentDir(qvpaths::LoadFilePath());
    // Two discharging batteries and mains offline.
    const qvtest::FixtureTree supplies(
        {qvtest::Mains(false), qvtest::ThreeQuarterBattery("BAT0"), qvtest::ThreeQuarterBattery("BAT1")});
    supplies.Use();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetLoadMessageHandler(&Quiet);
    // The design's load (heavy): the figures here are of its render loop and load thread.
    {
        LoadRequest heavy;
        heavy.Profile = LoadProfile::Heavy;
        SetChosenLoad(ResolveLoadSettings(heavy));
    }
    LoadLanguageFrom(tmp.filePath(QStringLiteral("none.ini")), QStringLiteral("English"));

    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::printf("cores: %d usable of %ld online; load average at start %.2f; %d s a measurement, %d pairs\n",
                CPU_COUNT(&set), sysconf(_SC_NPROCESSORS_ONLN), LoadAverage(), g_seconds, g_pairs);

    FDraw = new TFDraw(RenderScene(), false, &RenderWindowClosing);
    FDraw->show();
    Serve(300); // mapped and exposed
    if (FDraw->MakeCurrent())
        std::printf("renderer: %s, OpenGL %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    else
        std::printf("renderer: none (overlay only)\n");
    std::fflush(stdout);

    HandOverFigures();
    std::fflush(stdout);
    BatteryFigures();
    std::fflush(stdout);
    delete FDraw.data();
    DiskPassFigures();
    std::fflush(stdout);
    OpenCloseCycles();
    std::printf("load average at the end %.2f\n", LoadAverage());
    return 0;
}
