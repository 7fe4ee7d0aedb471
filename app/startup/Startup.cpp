#include "startup/Startup.h"

#include "core/qvVars.h"
#include "lang/Config.h"
#include "load/LoadFile.h"
#include "platform/DesignVoltage.h"
#include "platform/Diag.h"
#include "platform/Inhibitor.h"
#include "platform/OsDetect.h"
#include "platform/Paths.h"
#include "platform/PowerStatus.h"
#include "platform/SignalQuit.h"
#include "sysinfo/ClockMeasurement.h"
#include "sysinfo/Collect.h"
#include "records/LastRun.h"
#include "records/RunFolder.h"
#include "records/RunLock.h"

#include "QVbattery.h"

#include "report/DischargeGraph.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <memory>

const char* const NotNTClassMessage = "This Programm must be run under NT class operating system.";
const char* const RelativeCapacityMessage =
    "Your battery not support information. Your Battery capacity value may be not in mWh.";

namespace {

void Warn(const StartupHost& host, const char* text)
{
    if (host.Warn)
        host.Warn(QString::fromUtf8(text));
}

} // namespace

void PreciseWait(int ms, const std::function<void()>& meanwhile)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(TQuitNotifier::Instance(), &TQuitNotifier::Requested, &loop, &QEventLoop::quit);
    const bool quit = QuitSignalReceived();
    if (!quit)
        timer.start(ms);
    if (meanwhile)
        meanwhile();
    if (quit || QuitSignalReceived())
        return;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void AnnounceStep(const StartupHost& host, const QString& message, int progress, const std::function<void()>& work)
{
    StatusMessage = message;
    SplashProgress = uint8_t(progress);
    if (host.ShowProgress)
        host.ShowProgress();
    PreciseWait(StartupStepPauseMs, work);
}

QString MakeRunFolder(const QString& currentDir, const QDate& today, const QLocale& locale)
{
    return currentDir + QLatin1Char('/') + RunFolderDateText(locale.toString(today, QLocale::ShortFormat));
}

namespace {

// Power status and its snapshot, then the announced stages of the machine's
// description, each stage's work within its pause.
void CollectSystemInfo(const StartupHost& host)
{
    ::CollectSystemInfo([&host](const QString& message, int progress, const std::function<void()>& work) {
        AnnounceStep(host, message, progress, work);
    });
}

// Steps of the sequence, each ending when a quit signal arrived.
#define QV_STEP(call)              \
    do {                           \
        call;                      \
        if (QuitSignalReceived())  \
            return false;          \
    } while (0)

} // namespace

bool RunStartupSequence(const StartupOptions& options, const StartupHost& host)
{
    // The clock's second of busy-waiting runs on a thread of its own beside
    // the steps and their pauses; its figure is stored at the end.
    ClockMeasurement clock(host.MeasureCpuClock ? host.MeasureCpuClock : CpuClockMhz);

    // 1-4: output folder, random seed, old load file.
    QV_STEP(AnnounceStep(host, QStringLiteral("Deleting temporary files..."), 10));
    RunFolder = MakeRunFolder(QDir::currentPath(), QDate::currentDate(), QLocale::system());
    std::srand(unsigned(std::time(nullptr)) ^ GetTickCount32());
    // What a cut save left in the latest run folder goes.
    if (const std::optional<QString> last = ReadLastRun())
        RemoveStaleTempFiles(*last);
    // The old load file is removed unless another program's live run writes it.
    const QString loadFile = qvpaths::LoadFilePath();
    if (loadFile.isEmpty())
        Diag("no home folder ($HOME is unset and the password database has none): "
             "the disk load has no scratch file; name one with --load-file PATH");
    else if (!HeldRunLock()) {
        if (const Expected<void> removed = RemoveOwnLoadFile(loadFile); !removed)
            Diag("the load file %s %s", qPrintable(loadFile), qPrintable(removed.error().Text));
        const QString readFile = ReadFilePath(loadFile);
        if (const Expected<void> removed = RemoveOwnReadFile(readFile); !removed)
            Diag("the read file %s %s", qPrintable(readFile), qPrintable(removed.error().Text));
    }

    // 5-7: configuration and texts.
    QV_STEP(AnnounceStep(host, QStringLiteral("Loading configuration..."), 20));
    DischargeGraph = std::make_unique<TQVgraph>();
    LoadChosenLanguage(options.LanguageOverride);

    // 8-9: can the battery library work here?
    QV_STEP(AnnounceStep(host, QStringLiteral("Detecting System OS..."), 35));
    SystemInfo.OSName = CutTo255(DetectOSName());
    if (!IsNTClass())
        QV_STEP(Warn(host, NotNTClassMessage));

    // 10-11: the battery snapshot; return codes are ignored.
    QV_STEP(AnnounceStep(host, QStringLiteral("Extracting Batteries Info..."), 45));
    BatteryInfo* slot = SystemInfo.BatterySlot;
    QV_GetDllInfo(&SystemInfo.LibraryInfo);
    QV_GetBatteryInfo(0, &slot[0]);
    QV_GetBatteryInfo(1, &slot[1]);
    // The packed records' 32-bit fields are not aligned: answers go through
    // an aligned value into the slot.
    for (uint32_t n = 0; n < 2; ++n) {
        uint32_t temperature = slot[n].Temperature;
        QV_GetBatteryTemperature(n, &temperature);
        slot[n].Temperature = temperature;
    }
    QV_GetBatteryManDate(0, &slot[0].ManufactureDate);
    QV_GetBatteryManDate(1, &slot[1].ManufactureDate);
    QV_GetBatteryCellCount(0, &slot[0].CellCount);
    QV_GetBatteryCellCount(1, &slot[1].CellCount);
    // The battery's own design voltage where it states one, else the
    // library's estimate from the cell count.
    for (uint32_t n = 0; n < 2; ++n)
        slot[n].DesignVoltage = ShownDesignVoltage(n);
    QV_GetBatteryPresence(0, &slot[0].Present);
    QV_GetBatteryPresence(1, &slot[1].Present);
    QV_GetBatteryStatus(0, &slot[0].Status);
    QV_GetBatteryStatus(1, &slot[1].Status);

    // 12: keep the desktop from blanking or idling while the program runs.
    if (host.Inhibitor)
        host.Inhibitor->Acquire();

    // 13: system information.
    QV_STEP(CollectSystemInfo(host));

    // 14-15: the windows' background.
    QV_STEP(AnnounceStep(host, QStringLiteral("Building Graphics User Interface..."), 100));
    if (host.BuildBackground)
        BackgroundTile = host.BuildBackground();
    StoreCpuClock(SystemInfo, clock.Mhz());

    // 16: capacities that are not in mWh.
    if (slot[0].Present && slot[0].CapacityRelative)
        QV_STEP(Warn(host, RelativeCapacityMessage));
    return true;
}
