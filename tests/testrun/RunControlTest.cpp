// The run control on a fixture power-supply tree, with the main window and
// a load that only counts what it is asked (no GL); the clock updates are
// driven by hand.
#include "testrun/RunControl.h"

#include "FixtureTree.h"
#include "core/qvVars.h"
#include "platform/PowerStatus.h"
#include "report/c_logs.h"
#include "report/qvGraph.h"
#include "testrun/ResultFile.h"
#include "ui/mainmenu.h"

#include "QVbattery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvtest;

namespace {

QStringList LogLines(const QString& folder)
{
    QFile f(folder + "/Log.txt");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        tree_ = std::make_unique<FixtureTree>(std::vector<Entry>{Mains(true), LaptopBat0()});
        tree_->Use();
        SystemInfo.BatterySlot[0] = BatteryInfo{};
        SystemInfo.BatterySlot[1] = BatteryInfo{};
        QV_GetBatteryInfo(0, &SystemInfo.BatterySlot[0]);
        QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present);
        QV_GetBatteryPresence(1, &SystemInfo.BatterySlot[1].Present);
        StartCapacity[0] = StartCapacity[1] = 0;
        TestRunning = 0;
        BeginOnUnplug = 0;
        RunLog.reset();
        DischargeGraph = std::make_shared<TQVgraph>();
        RunFolder = dir_.filePath("20-12-2026");

        RunLoad load;
        load.Start = [this] { calls_.push_back("start"); };
        load.StopRenderThread = [this] { calls_.push_back("render"); };
        load.StopMemoryThread = [this] { calls_.push_back("memory"); };
        load.ReleaseRenderWindow = [this] { calls_.push_back("window"); };
        control_ = std::make_unique<TRunControl>(load);
        control_->SetClockThreadEnabled(false);
        RunControl = control_.get();
        menu_ = std::make_unique<TFMenu>();
        FMenu = menu_.get();
        RunHost host = menu_->MakeRunHost();
        host.Notify = [this](const QString& text) { notices_ << text; };
        control_->SetHost(host);
    }
    void TearDown() override
    {
        if (TestRunning)
            control_->Stop(StopReason::Exit);
        control_->SetHost({});
        menu_.reset();
        control_.reset();
        RunLog.reset();
        qunsetenv("XDG_STATE_HOME");
    }

    RunResult Result() const
    {
        const std::optional<RunResult> r = ReadResultFile(RunFolder);
        EXPECT_TRUE(r) << "no readable Result.json in " << qPrintable(RunFolder);
        return r.value_or(RunResult{});
    }
    // The clock update with the 10 s estimate due.
    void EstimateTick()
    {
        LastEstimateTick = GetTickCount32() - 20000;
        control_->ClockUpdate();
    }

    QTemporaryDir state_, dir_;
    std::unique_ptr<FixtureTree> tree_;
    std::unique_ptr<TRunControl> control_;
    std::unique_ptr<TFMenu> menu_;
    std::vector<std::string> calls_;
    QStringList notices_;
};

TEST_F(RunControlTest, UnplugWithTheOptionOffStartsNothingUntilTheNextBroadcast)
{
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(menu_->Label7->text(), "Offline");
    EXPECT_FALSE(QFileInfo::exists(RunFolder));

    // Ticking the option starts nothing by itself...
    BeginOnUnplug = 1;
    QTest::qWait(50);
    EXPECT_EQ(TestRunning, 0);
    // ...the next broadcast with mains offline does, taking StartCapacity.
    SystemInfo.BatterySlot[0].Status.Capacity = 43210;
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 1);
    EXPECT_EQ(StartCapacity[0], 43210u);
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});
    EXPECT_TRUE(menu_->Timer1->isActive());
    EXPECT_EQ(LogLines(RunFolder).size(), 2) << "start line and separator";
    EXPECT_TRUE(Result().Running);
}

TEST_F(RunControlTest, ShiftF3StartsOnceAndMainsBackStopsWithAFinalSave)
{
    menu_->show();
    StartCapacity[0] = 777;
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_EQ(TestRunning, 1);
    EXPECT_EQ(StartCapacity[0], 777u) << "a hand start leaves StartCapacity alone";
    RunLog->WriteError("marker");
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(menu_.get(), Qt::Key_F3); // without Shift: nothing either
    EXPECT_EQ(calls_, std::vector<std::string>{"start"}) << "Shift+F3 during a run does nothing";
    EXPECT_EQ(LogLines(RunFolder).size(), 3) << "the log was not emptied again";

    EstimateTick();
    EstimateTick();
    EXPECT_TRUE(menu_->Label1->text().startsWith("Elapsed:")) << qPrintable(menu_->Label1->text());
    EXPECT_TRUE(menu_->Label2->text().startsWith("Total:")) << qPrintable(menu_->Label2->text());
    EXPECT_EQ(Result().Batteries.at(0).Samples.size(), 2u) << "each estimate tick rewrites Result.json";

    // Mains stay online: the next broadcast stops the hand-started run.
    calls_.clear();
    QTest::qWait(20);
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(ElapsedTotal, 0u);
    EXPECT_FALSE(menu_->Timer1->isActive());
    EXPECT_EQ(calls_, (std::vector<std::string>{"render", "memory", "window"}));
    // The final save: report and graph under the plain names (first save),
    // Result.json stopped/mains with the elapsed time, then "Log ended".
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Report.html"));
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Discharge.bmp"));
    const RunResult r = Result();
    EXPECT_FALSE(r.Running);
    EXPECT_EQ(r.Reason, "mains");
    EXPECT_GE(r.ElapsedMs, 20u);
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 5);
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.last());
    EXPECT_EQ(log[log.size() - 2], QString(79, '='));

    // Nothing more is written after the stop.
    control_->SaveTick();
    control_->ClockUpdate();
    EXPECT_EQ(LogLines(RunFolder), log);
    EXPECT_FALSE(QFileInfo::exists(RunFolder + "/_Report.html"));
}

TEST_F(RunControlTest, SecondRunInTheSameFolderStartsWithPlainNamesAndAnEmptiedLog)
{
    ASSERT_TRUE(control_->Start());
    control_->SaveTick(); // Report.html
    control_->SaveTick(); // _Report.html
    control_->Stop(StopReason::Mains); // final save: Report.html
    EXPECT_EQ(SaveToggle, 1);
    QFile::remove(RunFolder + "/Report.html");
    QFile::remove(RunFolder + "/_Report.html");
    QFile::remove(RunFolder + "/Discharge.bmp");
    QFile::remove(RunFolder + "/_Discharge.bmp");

    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(SaveToggle, 0);
    const QStringList log = LogLines(RunFolder);
    ASSERT_EQ(log.size(), 2) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log[0].startsWith("Log started: "));
    EXPECT_TRUE(Result().Running) << "the first run's result is replaced";
    control_->SaveTick();
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Report.html"));
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Discharge.bmp"));
    EXPECT_FALSE(QFileInfo::exists(RunFolder + "/_Report.html"));
}

TEST_F(RunControlTest, FailedStatusQueriesGiveOneLinePerTickAndBayDuringARunOnly)
{
    control_->LogBatteryError(0, QV_E_IO); // no run: nothing
    ASSERT_TRUE(control_->Start());
    QVShortString text{};
    QV_GetErrorCode(QV_E_IO, &text);
    const QString message = ShortStringToQString(text);
    ASSERT_FALSE(message.isEmpty());
    for (int tick = 0; tick < 3; ++tick) {
        control_->LogBatteryError(0, QV_E_IO);
        control_->LogBatteryError(1, QV_E_HANDLE);
        control_->LogBatteryError(0, QV_OK); // a good read adds nothing
    }
    const QStringList log = LogLines(RunFolder);
    ASSERT_EQ(log.size(), 2 + 6) << qPrintable(log.join('\n'));
    for (int tick = 0; tick < 3; ++tick) {
        EXPECT_TRUE(log[2 + 2 * tick].endsWith("  Error:[Bat #1] " + message)) << qPrintable(log[2 + 2 * tick]);
        EXPECT_TRUE(log[3 + 2 * tick].contains("  Error:[Bat #2] ")) << qPrintable(log[3 + 2 * tick]);
    }
}

TEST_F(RunControlTest, ACriticalBatterySavesAtOnce)
{
    ASSERT_TRUE(control_->Start());
    menu_->PowerStatusChanged(); // mains online would stop it: go offline first
    ASSERT_EQ(TestRunning, 0);
    tree_->Set("AC", "online", "0");
    ASSERT_TRUE(control_->Start());
    menu_->PowerStatusChanged();
    EXPECT_FALSE(QFileInfo::exists(RunFolder + "/_Report.html"));
    const bool plainBefore = QFileInfo::exists(RunFolder + "/_Discharge.bmp");
    EXPECT_FALSE(plainBefore);

    tree_->Set("BAT0", "energy_now", "960000"); // 2 %
    tree_->Set("BAT0", "capacity", "2");
    tree_->Set("BAT0", "capacity_level", "Critical");
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    const int flag = PowerStatus.BatteryFlag;
    EXPECT_TRUE(flag & 4) << flag;
    // The first run's saves used both names; this run's first save is plain.
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Report.html"));
    EXPECT_EQ(SaveToggle, 1) << "one save at once";
    menu_->PowerStatusChanged();
    EXPECT_EQ(SaveToggle, 1) << "only when the level first appears";
}

TEST_F(RunControlTest, AFolderThatCannotBeMadeLeavesTheRunGoingWithoutALog)
{
    RunFolder = dir_.filePath("missing/20-12-2026");
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(TestRunning, 1);
    EXPECT_FALSE(RunLog);
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].contains(QDir::toNativeSeparators(RunFolder))) << qPrintable(notices_[0]);
    EXPECT_TRUE(notices_[0].contains("No such file or directory")) << qPrintable(notices_[0]);
    control_->LogBatteryError(0, QV_E_IO);
    control_->SaveTick();
    EstimateTick();
    EXPECT_EQ(notices_.size(), 1) << "told once";
    control_->Stop(StopReason::Mains);
    EXPECT_EQ(TestRunning, 0);
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("missing")));
}

TEST_F(RunControlTest, ThePowerLossWritesNothingMore)
{
    ASSERT_TRUE(control_->Start());
    EstimateTick();
    const QByteArray before = [&] {
        QFile f(ResultFilePath(RunFolder));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const QStringList log = LogLines(RunFolder);
    control_->PowerLost();
    EXPECT_EQ(TestRunning, 0);
    control_->SaveTick();
    control_->Stop(StopReason::Exit);
    QFile f(ResultFilePath(RunFolder));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(LogLines(RunFolder), log) << "no \"Log ended\"";
    EXPECT_TRUE(Result().Running);
    EXPECT_FALSE(control_->Start()) << "a dead machine starts no run";
}

// A link and a FIFO (held open by a reader that never reads) planted at run
// files' names: those saves fail at once with their log lines, nothing goes
// through them, and the run goes on.
TEST_F(RunControlTest, ALinkOrFifoAtARunFileFailsThatSaveAndTheRunGoesOn)
{
    ASSERT_TRUE(control_->Start());
    control_->SaveTick(); // the plain names; the next save takes "_"
    const QString victim = dir_.filePath("victim.html");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's page");
    }
    ASSERT_TRUE(QFile::link(victim, RunFolder + "/_Report.html"));
    const QByteArray fifo = QFile::encodeName(RunFolder + "/_Discharge.bmp");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A save blocked on the FIFO would hang the test: after 60 s a watchdog
    // reads it empty until the save returns, and the test fails.
    std::atomic<bool> saved{false}, drained{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !saved; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buf[65536];
        while (!saved) {
            drained = true;
            if (::read(reader, buf, sizeof buf) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    control_->SaveTick();
    saved = true;
    watchdog.join();
    EXPECT_FALSE(drained) << "the save blocked on the FIFO";
    char c;
    EXPECT_LT(::read(reader, &c, 1), 1) << "the graph went into the FIFO";
    ::close(reader);
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("someone else's page"));
    EXPECT_TRUE(QFileInfo(RunFolder + "/_Report.html").isSymLink());
    const QStringList log = LogLines(RunFolder);
    EXPECT_EQ(log.filter("[Report] Can'not save report").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("[Graph] Can'not save graph").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(TestRunning, 1);
    EXPECT_TRUE(Result().Running);
}

} // namespace
