// The program once its command line has been read: the commands that
// need no window, then the application, the simulated battery, the power
// monitor and the run control, the start-up on the splash, the windows and
// the message loop.
#include "main/Program.h"

#include "core/CommandLine.h"
#include "core/LoadProfile.h"
#include "startup/Startup.h"
#include "core/qvVars.h"
#include "lang/Config.h"
#include "load/LoadRun.h"
#include "load/WebBrowseBasics.h"
#include "load/RenderTest.h"
#include "load/Textures.h"
#include "platform/Backlight.h"
#include "platform/Diag.h"
#include "platform/GpuSetup.h"
#include "platform/Inhibitor.h"
#include "platform/Paths.h"
#include "platform/PowerMonitor.h"
#include "platform/SessionInhibit.h"
#include "platform/SignalQuit.h"
#include "platform/Simulation.h"
#include "report/ReportCommand.h"
#include "records/LastRun.h"
#include "records/Compare.h"
#include "ui/LastRunNotice.h"
#include "records/ResultFile.h"
#include "testrun/RunClock.h"
#include "testrun/RunControl.h"
#include "records/RunListing.h"
#include "records/RunLock.h"
#include "platform/Guarded.h"
#include "ui/Options.h"
#include "ui/Painting.h"
#include "ui/Splash.h"
#include "ui/InfoWindow.h"
#include "ui/MainWindow.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Qt's messages while the application opens the display are held back: a
// fatal one (no platform could be opened: no X11 or Wayland display) ends
// the program with this line and exit status 2, in place of Qt's abort;
// once the display is open the held messages are passed on.
constexpr int NoDisplayExitStatus = 2;
const char* const NoDisplayMessage =
    "quorvel: no display (X11 or Wayland) to open; run it in a desktop session, or under xvfb-run\n";

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<HeldMessage> g_heldMessages;

void HoldDisplayMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayMessage, stderr);
        std::_Exit(NoDisplayExitStatus);
    }
    g_heldMessages.push_back({type, context.category ? context.category : "", text});
}

// The application, or the program's end when no display can be opened.
class DisplayGuard {
public:
    DisplayGuard() : previous_(qInstallMessageHandler(HoldDisplayMessage)) {}
    ~DisplayGuard() { Release(); }
    void Release()
    {
        if (released_)
            return;
        released_ = true;
        qInstallMessageHandler(previous_);
        for (const HeldMessage& m : g_heldMessages) {
            const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
            if (previous_)
                previous_(m.type, context, m.text);
            else
                qt_message_output(m.type, context, m.text);
        }
        g_heldMessages.clear();
    }

private:
    QtMessageHandler previous_;
    bool released_ = false;
};

// A message of the load (the render window's, the texture loader's) in an
// unattended command: one line on stderr, "CAPTION: TEXT", in place of a
// box that nobody would dismiss.
void LoadMessageOnStderr(const QString& text, const QString& caption, bool)
{
    Diag("%s: %s", qPrintable(PrintableText(caption)), qPrintable(PrintableText(text)));
}

// The place for what the command line asks of a program that has started:
// --write-report PATH and --render-test SECONDS are carried out here.
// Returns an exit status to end the program with at once, or -1 to go on
// into the message loop.
int RunCommandAfterStartup(const CommandLineOptions& opts)
{
    if (!opts.WriteReport.empty())
        return WriteReportCommand(QString::fromLocal8Bit(opts.WriteReport.c_str()));
    if (opts.RenderTestSeconds >= 0)
        return RenderTestCommand(int(std::ceil(opts.RenderTestSeconds)), ChosenLoad()); // 0.2 s runs 1 s, never 0
    return -1;
}

// The GPU step, before the application opens the display: every OpenGL
// context of the program goes to the chosen GPU; the choice and what it
// set are the runs' record.
void SetUpRunGpu(GpuChoice choice, bool explicitChoice)
{
    SystemInfo.RunGpu.Choice = QString::fromUtf8(GpuChoiceName(choice));
    SystemInfo.RunGpu.Environment.clear();
    if (choice == GpuChoice::Default)
        return;
    const GpuPlan plan = SetUpGpu(choice == GpuChoice::Discrete ? GpuKind::Discrete : GpuKind::Integrated,
                                  explicitChoice);
    for (const std::string& e : EnvironmentTexts(plan.Changes))
        SystemInfo.RunGpu.Environment << QString::fromStdString(e);
}

} // namespace

int RunProgram(int argc, char** argv, const CommandLineOptions& opts)
{
    // The commands without a window: a signal leaves no temporary file.
    if (opts.LastResult || opts.Runs || !opts.Compare.empty())
        EndCommandOnSignal();
    if (opts.LastResult)
        return LastResultCommand(opts.Json);
    if (opts.Runs)
        return RunsCommand(opts.Json);
    if (!opts.Compare.empty()) {
        QStringList references;
        for (const std::string& r : opts.Compare)
            references << QString::fromLocal8Bit(r.c_str());
        return CompareCommand(references, QString::fromLocal8Bit(opts.Output.c_str()));
    }

    // The program's time (a test's --time-scale), before any clock is read.
    SetTimeScale(opts.TimeScale);
    if (!opts.LoadFile.empty())
        qvpaths::SetLoadFilePath(QString::fromLocal8Bit(opts.LoadFile.c_str()));
    BeginOnUnplug = opts.BeginOnUnplug ? 1 : 0;
    // The load of this program's runs: the command line's choices, the
    // profile from the configuration file when the command line names none.
    SetChosenLoad(StartLoadSettings(opts.Load, ReadConfiguredLoad()));
    // The video profile the command line asks for plays, or the program
    // says why not before it opens a window.
    if (ChosenLoad().Profile == LoadProfile::Video && (opts.Load.Profile || opts.Load.VideoFile)) {
        if (const Expected<void> playable = CheckVideoLoad(ChosenLoad()); !playable) {
            Diag("--load video: %s", qPrintable(PrintableText(playable.error().Text)));
            return 1;
        }
    } else if (opts.Load.VideoFile) {
        Diag("--video: the clip plays in the video profile only (--load video)");
    }
    if (ChosenLoad().Profile == LoadProfile::Web && (opts.Load.Profile || opts.Load.WebPagesFile)) {
        if (const Expected<void> browsable = CheckWebLoad(ChosenLoad()); !browsable) {
            Diag("--load web: %s", qPrintable(PrintableText(browsable.error().Text)));
            return 1;
        }
    } else if (opts.Load.WebPagesFile) {
        Diag("--web-pages: the pages are read in the web profile only (--load web)");
    }
    // The browser engine shares its GL contexts with the program's: set
    // before the application, for a program that starts in the web profile.
    if (ChosenLoad().Profile == LoadProfile::Web)
        PrepareWebEngine();
    SetUpRunGpu(ChosenLoad().Gpu, opts.Load.Gpu.has_value());

    DisplayGuard displayGuard;
    QApplication app(argc, argv);
    displayGuard.Release();
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    // Wayland matches the window to the menu entry and its icon by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.quorvel"));
    InstallFontSubstitutions();
    InstallQuitOnSignal();
    // A screen a program that died left as its run set it is put back,
    // unless a live program's run holds the lock (its values are its own).
    if (!HeldRunLock())
        PutBackLeftBrightness();

    // The simulated battery's folder exists before the first library call
    // (the first one is in the start-up).
    std::unique_ptr<TSimulatedPower> simulation;
    if (opts.Simulate) {
        // The simulation's time is the run clock's: its 1 s step and its
        // schedule keep with the run's elapsed time at any time scale.
        simulation = std::make_unique<TSimulatedPower>(MonotonicMs, MachineMs(1000));
        QString error;
        if (!simulation->Start(opts.Simulation, &error)) {
            Diag("--simulate: %s", qPrintable(error));
            return 1;
        }
    }

    // Power changes are watched from here on; one noticed before the main
    // window exists reaches it once it does.
    // Changes are coalesced over 100 ms of the program's time.
    PowerMonitor powerMonitor(nullptr, MachineMs(PowerMonitor::CoalesceMs));
    powerMonitor.Start();
    // The test run's owner; its exit step comes before the load's.
    TRunControl runControl;
    RunControl = &runControl;
    runControl.SetSimulatedBattery(opts.Simulate);
    runControl.SetExitAfterRun(opts.ExitAfterRun);
    runControl.SetRules(opts.Rules);
    if (simulation) {
        QObject::connect(simulation.get(), &TSimulatedPower::MainsChanged, &powerMonitor, &PowerMonitor::Nudge);
        QObject::connect(simulation.get(), &TSimulatedPower::BatteryEmpty, &runControl, &TRunControl::SimulatedBatteryEmpty);
    }

    StartupOptions startup;
    startup.LanguageOverride = QString::fromLocal8Bit(opts.Language.c_str());
    startup.SimulatedBattery = opts.Simulate;
    startup.Unattended = RunsUnattended(opts);
    if (startup.Unattended)
        SetLoadMessageHandler(&LoadMessageOnStderr);

    // Held from the start-up's inhibitor step until the main window is gone.
    IdleInhibitor idleInhibitor;

    // The splash runs the start-up and creates the main window.
    auto splash = std::make_unique<TFSplash>();
    FSplash = splash.get();
    if (!FSplash->FormCreate(startup, &idleInhibitor)) {
        splash.reset();
        idleInhibitor.Release();
        return QuitExitStatus();
    }
    std::unique_ptr<TFMenu> menu(FMenu);
    // The information window, after the main window, whose banner its
    // creation copies.
    auto info = std::make_unique<TFInfo>();
    FInfo = info.get();
    auto options = std::make_unique<TFOptions>();
    FOptions = options.get();
    FOptions->SetCommandLineLoad(opts.Load);

    // Sleep, shut-down and log-out are refused while the main window exists.
    SessionInhibit sessionInhibit;
    runControl.SetHost(FMenu->MakeRunHost());
    runControl.SetInhibitorsProbe([&idleInhibitor] {
        return InhibitorsHeld{idleInhibitor.HoldsScreenSaver(), idleInhibitor.HoldsIdleLock()};
    });

    int status = QuitSignalReceived() ? 0 : RunCommandAfterStartup(opts);
    if (status < 0 && !QuitSignalReceived()) {
        sessionInhibit.Acquire();
        powerMonitor.SetHandler([] { Guarded("power broadcast", [] {
            if (FMenu)
                FMenu->PowerStatusChanged();
        }); });
        ShowPowerLossNotice(FMenu);
        // A second program: its runs are refused while the other's goes on.
        if (const std::optional<RunLockHolder> other = HeldRunLock()) {
            const QString line = RunInProgressText(*other);
            Diag("%s", qPrintable(line));
            ShowOtherRunNotice(FMenu, *other);
        }
        // Armed from the start: the checklist is measured and shown.
        if (BeginOnUnplug)
            runControl.Arm();
        // The main window watches the mains now: the simulation's time runs.
        if (simulation)
            simulation->Begin();
        status = app.exec();
    }
    // A run's screen is put back whatever ended the program.
    RestoreRunBrightness();

    powerMonitor.SetHandler({});
    runControl.SetHost({});
    runControl.SetInhibitorsProbe({});
    options.reset();
    info.reset();
    menu.reset();
    sessionInhibit.Release();
    // The desktop may blank the screen and go idle again.
    idleInhibitor.Release();
    splash.reset();
    RunControl = nullptr;
    // A run cut short by a signal never reports success.
    if (QuitSignalReceived())
        status = QuitExitStatus();
    return status;
}
