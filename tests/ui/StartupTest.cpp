// The whole start-up on a simulated battery: the announced steps in order,
// the state it leaves, the main window it creates.
#include "Guards.h"
#include "UiTestSupport.h"

#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/LoadFile.h"
#include "platform/Paths.h"
#include "ui/PictureBox.h"
#include "ui/ProgressBox.h"
#include "ui/Painting.h"
#include "ui/Splash.h"
#include "startup/Startup.h"
#include "ui/MainWindow.h"

#include "SimBattery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

// Records what the progress panel showed at each of its paints.
class ProgressRecorder : public QObject {
public:
    std::vector<std::pair<QString, int>> Seen;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint &&
            (Seen.empty() || Seen.back().first != StatusMessage || Seen.back().second != SplashProgress))
            Seen.emplace_back(StatusMessage, SplashProgress);
        return false;
    }
};

// The start-up changes the working folder, the power-supply tree the library
// reads, the load file's path, the texts and the windows: all put back when
// the test ends, however it ends.
class Startup : public ::testing::Test {
protected:
    void TearDown() override
    {
        delete FMenu;
        FMenu = nullptr;
        FSplash = nullptr;
        qvpaths::SetLoadFilePath(QString());
        uitest::LoadDefaultTexts();
    }
    // The working folder with its texts and a simulated battery of one
    // cell, both used from here on.
    void EnterWorkFolder()
    {
        ASSERT_TRUE(work_.isValid());
        QDir(work_.path()).mkpath(QStringLiteral("Data"));
        {
            QFile f(work_.path() + QStringLiteral("/Data/language.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[English]\n[Deutsch]\nACStatus=Netzstatus:\n");
        }
        QDir::setCurrent(work_.path());

        qvsim::SimOptions so;
        so.batteries = 1;
        sim_ = std::make_unique<qvsim::SimulatedBattery>(so);
        std::string error;
        ASSERT_TRUE(sim_->Create((work_.path() + QStringLiteral("/supply")).toStdString(), &error)) << error;
        qputenv("QVBATTERY_POWER_SUPPLY_DIR", QFile::encodeName(work_.path() + QStringLiteral("/supply")));
    }

    // Ended in this order: the main window (TearDown), the splash, the
    // working folder and environment put back, the battery, the folder
    // removed.
    QTemporaryDir work_;
    std::unique_ptr<qvsim::SimulatedBattery> sim_;
    RestoresProcessState restored_{"QVBATTERY_POWER_SUPPLY_DIR"};
    std::unique_ptr<TFSplash> splash_;
};

TEST_F(Startup, RunsTheAnnouncedStepsAndCreatesTheMainWindow)
{
    const QTemporaryDir& work = work_;
    ASSERT_NO_FATAL_FAILURE(EnterWorkFolder());

    const QString loadFile = work.path() + QStringLiteral("/delete.me");
    {
        QFile f(loadFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old load");
    }
    qvpaths::SetLoadFilePath(loadFile);
    // Beside it, the read file a run that died left: ours, it goes.  Kept
    // here by second links while the reader that made it goes.
    const QString readFile = ReadFilePath(loadFile);
    const QString readRecord = LoadFileRecordPath(readFile);
    bool leftReadFile = false;
    {
        DirectReadFile reader(readFile, DirectReadBytes);
        if (reader.Prepare() == DirectReadFile::Result::Ready && reader.Fill() == DirectReadFile::Result::Ready) {
            ASSERT_EQ(link(QFile::encodeName(readFile).constData(), QFile::encodeName(readFile + ".keep").constData()), 0);
            ASSERT_EQ(link(QFile::encodeName(readRecord).constData(), QFile::encodeName(readRecord + ".keep").constData()),
                      0);
            leftReadFile = true;
        }
    }
    if (leftReadFile) {
        ASSERT_TRUE(QFile::rename(readFile + ".keep", readFile));
        ASSERT_TRUE(QFile::rename(readRecord + ".keep", readRecord));
        ASSERT_EQ(CheckReadFile(readFile), LoadFileState::Own);
    }

    // A warning box would wait for a click: close any that opens.
    int boxes = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ++boxes;
            w->close();
        }
    });
    closer.start(50);

    SystemInfo.BatterySlot[0] = BatteryInfo{};
    SystemInfo.BatterySlot[1] = BatteryInfo{};
    StatusMessage.clear();
    SplashProgress = 0;

    splash_ = std::make_unique<TFSplash>();
    TFSplash& splash = *splash_;
    FSplash = &splash;
    ProgressRecorder rec;
    splash.ProgressPanel->installEventFilter(&rec);
    StartupOptions opts;
    opts.LanguageOverride = QStringLiteral("Deutsch");
    opts.SimulatedBattery = true;
    splash.FormCreate(opts);
    closer.stop();

    // The steps, in order, each seen on the panel.
    const std::vector<std::pair<QString, int>> steps = {
        {"Deleting temporary files...", 10},       {"Loading configuration...", 20},
        {"Detecting System OS...", 35},            {"Extracting Batteries Info...", 45},
        {"Extracting Video Info...", 65},          {"Extracting Memory Info...", 75},
        {"Extracting CPU Info...", 80},            {"Extracting HDD Info...", 90},
        {"Building Graphics User Interface...", 100}};
    std::vector<std::pair<QString, int>> seen;
    for (const auto& s : rec.Seen)
        if (s.second > 0)
            seen.push_back(s);
    EXPECT_EQ(seen, steps);
    EXPECT_EQ(boxes, 0);

    // The state start-up leaves.
    EXPECT_EQ(RunFolder, MakeRunFolder(QDir::currentPath(), QDate::currentDate(), QLocale::system()));
    EXPECT_FALSE(RunFolder.mid(QDir::currentPath().size() + 1).contains(QLatin1Char('/')));
    // A file at the load file's place that the load did not write is the
    // user's: it stays as it was.
    {
        QFile f(loadFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old load"));
    }
    EXPECT_FALSE(QFile::exists(readFile)) << "the read file of a run that died stayed";
    EXPECT_FALSE(QFile::exists(readRecord));
    EXPECT_EQ(LT("ACStatus"), QStringLiteral("Netzstatus:"));
    EXPECT_EQ(SystemInfo.BatterySlot[0].Present, 1);
    EXPECT_EQ(SystemInfo.BatterySlot[1].Present, 0);
    const uint32_t capacity = SystemInfo.BatterySlot[0].Status.Capacity; // a packed field
    EXPECT_GT(capacity, 0u);
    EXPECT_GT(SystemInfo.LibraryInfo.Version.Length, 0);
    EXPECT_EQ(PowerStatus.ACLineStatus, 1);
    EXPECT_EQ(BackgroundTile.size(), QSize(500, 4));
    EXPECT_FALSE(SystemInfo.OSName.isEmpty());
    EXPECT_TRUE(DischargeGraph);

    // The main window took over with the banner; the splash is hidden.
    ASSERT_NE(FMenu, nullptr);
    EXPECT_TRUE(FMenu->isVisible());
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(FMenu->windowTitle(), QStringLiteral("Quorvel (simulated battery)"));
    EXPECT_EQ(FMenu->Banner->Picture(), splash.Banner->Picture());
    EXPECT_EQ(FMenu->MainsLabel->text(), QStringLiteral("Netzstatus:"));
    EXPECT_EQ(FMenu->MainsStatusLabel->text(), LT("Online"));
}

// The processor's clock is measured beside the steps and stored only once
// measured: a stand-in measurement that ends only after the last step has
// been shown still gives the figure the start-up stores.
TEST_F(Startup, StoresTheClockMeasuredBesideTheStepsOnceItEnded)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorkFolder());
    qvpaths::SetLoadFilePath(work_.path() + QStringLiteral("/delete.me"));

    std::promise<void> lastShown;
    std::shared_future<void> lastShownSeen = lastShown.get_future().share();
    std::vector<int> shown;
    StartupHost host;
    host.ShowProgress = [&] {
        shown.push_back(SplashProgress);
        if (SplashProgress == 100)
            lastShown.set_value();
    };
    host.Warn = [](const QString&) {};
    host.MeasureCpuClock = [&]() -> uint32_t {
        // Without the measurement beside the steps, the last one would
        // never be shown: the bound ends the wait with a figure refused.
        const bool seen = lastShownSeen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        return seen ? 4321u : 1u;
    };
    SystemInfo.CpuClock = 0;
    StartupOptions opts;
    opts.Unattended = true;
    ASSERT_TRUE(RunStartupSequence(opts, host));
    EXPECT_EQ(SystemInfo.CpuClock, 4321);
    EXPECT_EQ(shown, std::vector<int>({10, 20, 35, 45, 65, 75, 80, 90, 100})) << "the steps, in their order";
}

TEST_F(Startup, AnnounceStepSetsStateAndPaintsTheProgress)
{
    TFSplash splash;
    FSplash = &splash;
    splash.show();
    ProgressRecorder rec;
    splash.ProgressPanel->installEventFilter(&rec);
    AnnounceStep(splash.Host(), QStringLiteral("Extracting HDD Info..."), 90);
    EXPECT_EQ(StatusMessage, QStringLiteral("Extracting HDD Info..."));
    EXPECT_EQ(SplashProgress, 90);
    ASSERT_FALSE(rec.Seen.empty());
    EXPECT_EQ(rec.Seen.back(), std::make_pair(QStringLiteral("Extracting HDD Info..."), 90));
}

// A step's work runs once within its pause, after its progress was shown;
// the pause's event loop still runs after the work (a call the work queued
// is delivered before the step returns).
TEST_F(Startup, AStepsWorkRunsOnceWithinItsPauseAfterItWasShown)
{
    std::vector<std::string> events;
    StartupHost host;
    host.ShowProgress = [&] { events.push_back("shown " + std::to_string(SplashProgress)); };
    QObject context;
    AnnounceStep(host, QStringLiteral("Extracting Video Info..."), 65, [&] {
        events.push_back("work while " + StatusMessage.toStdString());
        QMetaObject::invokeMethod(&context, [&] { events.push_back("queued"); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(events, std::vector<std::string>({"shown 65", "work while Extracting Video Info...", "queued"}));
}

} // namespace
