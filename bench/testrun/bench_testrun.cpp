// A test run on the simulated battery with the real load, clock thread,
// poll and saves, as the program wires them, and its figures:
//  1. lateness of the 2.5 s battery poll: when its reading was taken (the
//     poll's thread) against its deadline, and when the main thread
//     consumed it (ApplyPoll) against the same deadline and, as the figure
//     of a poll timer on the main thread was computed, against the grid
//     fitted to the consumptions (the least late one on time); the time a
//     consumption takes (with its Result.json write); lateness of the 30 s
//     save (SaveTimer) against its ideal schedule; p50, p99 and max in ms; the
//     time a save takes;
//  2. ElapsedTotal against CLOCK_BOOTTIME over the run (ratio), and how old
//     ElapsedTotal is when the poll's reading is consumed (the clock
//     update's lag);
//  3. clock updates and frames per second.
// Usage: xvfb-run -a bench/testrun/bench_testrun [--load max|heavy|light]
//        [SECONDS of run, default 60]
// (pin it with taskset -c 0,1 for the 2-core figures)
#include "core/LoadProfile.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "platform/Paths.h"
#include "platform/PowerMonitor.h"
#include "platform/PowerStatus.h"
#include "platform/Simulation.h"
#include "report/DischargeGraph.h"
#include "testrun/BatteryPoll.h"
#include "testrun/RunClock.h"
#include "testrun/RunControl.h"
#include "ui/Painting.h"
#include "ui/MainWindow.h"

#include "QVbattery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

double BootMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
    size_t n = 0;
};

Stats Of(std::vector<double> v)
{
    Stats s;
    s.n = v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.max = v.back();
    return s;
}

void Print(const char* what, const Stats& s)
{
    std::printf("%-34s n=%-4zu p50=%7.2f  p99=%7.2f  max=%7.2f ms\n", what, s.n, s.p50, s.p99, s.max);
}

// Records when a timer's QTimerEvent arrives, before its handler runs.
class TimerWatch : public QObject {
public:
    TimerWatch(QTimer* timer, std::vector<double>* arrivals) : arrivals_(arrivals) { timer->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            arrivals_->push_back(BootMs());
        return false;
    }

private:
    std::vector<double>* arrivals_;
};

// Lateness against the grid of `interval` fitted to the arrivals: the
// least late arrival on time.
std::vector<double> FittedLateness(const std::vector<double>& arrivals, double interval)
{
    std::vector<double> out;
    if (arrivals.empty())
        return out;
    double best = arrivals.front();
    for (size_t k = 0; k < arrivals.size(); ++k)
        best = std::min(best, arrivals[k] - double(k) * interval);
    for (size_t k = 0; k < arrivals.size(); ++k)
        out.push_back(arrivals[k] - (best + double(k) * interval));
    return out;
}

std::vector<double> Lateness(const std::vector<double>& arrivals, double start, double interval)
{
    std::vector<double> out;
    for (size_t k = 0; k < arrivals.size(); ++k)
        out.push_back(arrivals[k] - (start + double(k + 1) * interval));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    LoadProfile profile = kDefaultLoadProfile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc) {
            const std::optional<LoadProfile> p = ParseLoadProfile(argv[++i]);
            if (!p) {
                std::fprintf(stderr, "bench_testrun: --load max|heavy|light\n");
                return 2;
            }
            profile = *p;
        } else {
            seconds = std::max(5, std::atoi(argv[i]));
        }
    }
    QApplication app(argc, argv);
    LoadRequest request;
    request.Profile = profile;
    SetChosenLoad(ResolveLoadSettings(request));
    // The textures and texts of the source tree's Data folder.
    QDir::setCurrent(QStringLiteral(QV_SOURCE_DIR));
    InstallFontSubstitutions();
    BackgroundTile = BuildBackgroundTile();
    LoadLanguageFrom(QStringLiteral("/nonexistent/quorvel-bench/language.ini"), QStringLiteral("English"));

    QTemporaryDir work;
    qvpaths::SetLoadFilePath(work.filePath(QStringLiteral("load/delete.me")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(work.filePath(QStringLiteral("state"))));

    TSimulatedPower simulation(MonotonicMs, MachineMs(1000));
    qvsim::SimOptions settings;
    settings.drainMinutes = 600;
    settings.unplugAfter = 1;
    QString error;
    if (!simulation.Start(settings, &error)) {
        std::fprintf(stderr, "bench_testrun: %s\n", qPrintable(error));
        return 1;
    }
    PowerMonitor monitor;
    monitor.Start();
    TRunControl control;
    RunControl = &control;
    QObject::connect(&simulation, &TSimulatedPower::MainsChanged, &monitor, &PowerMonitor::Nudge);

    QV_GetDllInfo(&SystemInfo.LibraryInfo);
    for (uint32_t n = 0; n < 2; ++n) {
        QV_GetBatteryInfo(n, &SystemInfo.BatterySlot[n]);
        QV_GetBatteryPresence(n, &SystemInfo.BatterySlot[n].Present);
    }
    DischargeGraph = std::make_shared<TQVgraph>();
    RunFolder = work.filePath(QStringLiteral("run"));
    BeginOnUnplug = 1;

    auto* menu = new TFMenu(true);
    FMenu = menu;
    RunHost host = menu->MakeRunHost();
    // The save timer's schedule starts when the run switches it on.
    double saveStart = 0;
    host.EnableSaveTimer = [menu, &saveStart](bool on) {
        if (on) {
            menu->SaveTimer->start();
            saveStart = BootMs();
        } else {
            menu->SaveTimer->stop();
        }
    };
    control.SetHost(host);
    menu->show();
    monitor.SetHandler([menu] { menu->PowerStatusChanged(); });
    // As the start-up does: the mains as they are before the unplug.  The
    // simulated battery's time runs from when the window watches the mains.
    PowerStatus = ReadPowerStatus();
    simulation.Begin();

    std::vector<double> taken, consumed, consumeTook, polls, saves, saveEnds, lag;
    TimerWatch saveWatch(menu->SaveTimer, &saves);
    QObject::connect(menu->SaveTimer, &QTimer::timeout, [&] { saveEnds.push_back(BootMs()); });
    // The window's poll, its readings consumed as the window does, timed.
    delete menu->Poll;
    menu->Poll = new BatteryPoll(
        [&, menu](const PollReading& r) {
            const double at = BootMs();
            // The age of ElapsedTotal at each poll: now minus the last update's tick.
            if (TestRunning)
                lag.push_back(double(GetTickCount32() - menu->LastTick));
            menu->ApplyPoll(r);
            const double deadline = double(r.DeadlineNs) / 1e6;
            taken.push_back(double(r.TakenNs) / 1e6 - deadline);
            consumed.push_back(at - deadline);
            polls.push_back(at);
            consumeTook.push_back(BootMs() - at);
        },
        menu);
    menu->Poll->Start();

    // Wait for the unplug start.
    QElapsedTimer wait;
    wait.start();
    while (!TestRunning && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!TestRunning) {
        std::fprintf(stderr, "bench_testrun: the run did not start\n");
        return 1;
    }
    const uint32_t startTick = menu->LastTick;
    // Poll lateness from the run's start on (the poll runs since the window).
    taken.clear();
    consumed.clear();
    consumeTook.clear();
    polls.clear();
    lag.clear();
    QEventLoop loop;
    // A little past the last save that falls within the run.
    QTimer::singleShot(seconds * 1000 + 500, &loop, &QEventLoop::quit);
    loop.exec();

    control.ClockUpdate();
    const double elapsed = double(ElapsedTotal);
    const double boot = double(GetTickCount32() - startTick);
    const uint32_t cycles = SystemInfo.ClockCycles;
    const uint32_t frames = SystemInfo.RenderFrames;
    control.Stop(StopReason::Exit);

    std::vector<double> saveTook;
    for (size_t k = 0; k < std::min(saves.size(), saveEnds.size()); ++k)
        saveTook.push_back(saveEnds[k] - saves[k]);

    std::printf("bench_testrun: %d s run on the simulated battery, load %s, %d cores, load average %.2f\n",
                seconds, std::string(LoadProfileName(profile)).c_str(), QThread::idealThreadCount(), [] {
                    double l[1] = {0};
                    return getloadavg(l, 1) == 1 ? l[0] : -1.0;
                }());
    Print("poll reading lateness (2.5 s)", Of(taken));
    Print("poll consumption lateness", Of(consumed));
    Print("poll consumption lateness, fitted", Of(FittedLateness(polls, 2500.0)));
    Print("poll consumption duration", Of(consumeTook));
    Print("save lateness (30 s, Timer1)", Of(Lateness(saves, saveStart, 30000.0)));
    Print("save duration", Of(saveTook));
    Print("ElapsedTotal age at the poll", Of(lag));
    std::printf("ElapsedTotal / CLOCK_BOOTTIME       %.6f (%.0f ms of %.0f ms, %+.4f %%)\n", elapsed / boot, elapsed,
                boot, (elapsed / boot - 1.0) * 100.0);
    std::printf("clock updates per second            %.1f\n", double(cycles) / (elapsed / 1000.0));
    std::printf("frames per second                   %.1f\n", double(frames) / (elapsed / 1000.0));

    monitor.SetHandler({});
    control.SetHost({});
    delete menu;
    RunControl = nullptr;
    return 0;
}
