#include "ui/Startup.h"

#include "core/qvVars.h"
#include "lang/Config.h"
#include "lang/qvlanguage.h"
#include "platform/Inhibitor.h"
#include "platform/OsDetect.h"
#include "platform/Paths.h"
#include "platform/PowerStatus.h"
#include "ui/Painting.h"
#include "ui/Splash.h"

#include "QVbattery.h"

#include "report/qvGraph.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <memory>

const char* const NotNTClassMessage = "This Programm must be run under NT class operating system.";
const char* const RelativeCapacityMessage =
    "Your battery not support information. Your Battery capacity value may be not in mWh.";

namespace {

std::unique_ptr<IdleInhibitor> g_inhibitor;

QWidget* SplashWidget()
{
    return FSplash;
}

void Warn(const char* text)
{
    QMessageBox::warning(SplashWidget(), QStringLiteral("Quorvel"), QString::fromUtf8(text), QMessageBox::Ok);
}

// The discharge graph of the runs; it lives until exit and keeps its
// samples across runs.
void CreateDischargeGraph()
{
    DischargeGraph = std::make_unique<TQVgraph>();
}

} // namespace

void PreciseWait(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void AnnounceStep(const QString& message, int progress)
{
    StatusMessage = message;
    SplashProgress = uint8_t(progress);
    if (FSplash)
        FSplash->RepaintProgress();
    PreciseWait(150);
}

QString MakeRunFolder(const QString& currentDir, const QDate& today, const QLocale& locale)
{
    return currentDir + QLatin1Char('/') + RunFolderDateText(locale.toString(today, QLocale::ShortFormat));
}

void ReleaseScreenSaverInhibitor()
{
    if (g_inhibitor)
        g_inhibitor->Release();
    g_inhibitor.reset();
}

void CollectSystemInfo()
{
    AnnounceStep(QStringLiteral("Extracting Video Info..."), 65);
    // Display adapter, OpenGL renderer and version, shader versions and the
    // screen size are filled here by the system information part.
    PowerStatus = ReadPowerStatus();
    FillPowerSnapshot(PowerStatus, SystemInfo.PowerSnapshot);

    AnnounceStep(QStringLiteral("Extracting Memory Info..."), 75);
    // TotalMemory and MemoryLoad: system information part.

    AnnounceStep(QStringLiteral("Extracting CPU Info..."), 80);
    // Processor identity and caches, then the machine's maker and model:
    // system information part.

    AnnounceStep(QStringLiteral("Extracting HDD Info..."), 90);
    // The system disk's identity: system information part.
}

void RunStartupSequence(const StartupOptions& options)
{
    // 1-4: output folder, random seed, old load file.
    AnnounceStep(QStringLiteral("Deleting temporary files..."), 10);
    RunFolder = MakeRunFolder(QDir::currentPath(), QDate::currentDate(), QLocale::system());
    std::srand(unsigned(std::time(nullptr)) ^ GetTickCount32());
    const QString loadFile = qvpaths::LoadFilePath();
    if (QFile::exists(loadFile))
        QFile::remove(loadFile);

    // 5-7: configuration and texts.
    AnnounceStep(QStringLiteral("Loading configuration..."), 20);
    CreateDischargeGraph();
    const QString language =
        options.LanguageOverride.isEmpty() ? ReadConfiguredLanguage() : options.LanguageOverride.left(255);
    LoadLanguage(language);

    // 8-9: can the battery library work here?
    AnnounceStep(QStringLiteral("Detecting System OS..."), 35);
    SystemInfo.OSName = CutTo255(DetectOSName());
    if (!IsNTClass())
        Warn(NotNTClassMessage);

    // 10-11: the battery snapshot; return codes are ignored.
    AnnounceStep(QStringLiteral("Extracting Batteries Info..."), 45);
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
    for (uint32_t n = 0; n < 2; ++n) {
        int32_t voltage = slot[n].DesignVoltage;
        QV_GetBatteryDesVoltage(n, &voltage);
        slot[n].DesignVoltage = voltage;
    }
    QV_GetBatteryPresence(0, &slot[0].Present);
    QV_GetBatteryPresence(1, &slot[1].Present);
    QV_GetBatteryStatus(0, &slot[0].Status);
    QV_GetBatteryStatus(1, &slot[1].Status);

    // 12: keep the desktop from blanking or idling while the program runs.
    g_inhibitor = std::make_unique<IdleInhibitor>();
    g_inhibitor->Acquire();

    // 13: system information.
    CollectSystemInfo();

    // 14-15: the windows' background.
    AnnounceStep(QStringLiteral("Building Graphics User Interface..."), 100);
    BackgroundTile = BuildBackgroundTile();

    // 16: capacities that are not in mWh.
    if (slot[0].Present && slot[0].CapacityRelative)
        Warn(RelativeCapacityMessage);
}
