// The run control on a fixture power-supply tree, with the main window and
// a load that only counts what it is asked (no GL); the clock updates are
// driven by hand.
#include "testrun/RunControl.h"

#include "FixtureTree.h"
#include "Guards.h"
#include "RunTestSupport.h"
#include "TestFiles.h"
#include "core/TimeText.h"
#include "core/qvVars.h"
#include "platform/PowerStatus.h"
#include "report/RunLog.h"
#include "report/DischargeGraph.h"
#include "records/EnergyReport.h"
#include "records/LastRun.h"
#include "ui/LastRunNotice.h"
#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "records/RunLock.h"
#include "records/SamplesFile.h"
#include "ui/MainWindow.h"

#include "QVbattery.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvtest;

namespace {

class RunControlTest : public RunFixture {
protected:
    void SetUp() override
    {
        PrepareRun(false);
        PowerStatus = ReadPowerStatus();

        RunLoad load;
        load.Start = [this](const LoadSettings&) { calls_.push_back("start"); };
        load.StopRenderThread = [this] { calls_.push_back("render"); };
        load.StopMemoryThread = [this] { calls_.push_back("memory"); };
        load.ReleaseRenderWindow = [this] { calls_.push_back("window"); };
        load.SetScreen = [this](const LoadSettings&) { screen_.push_back("set"); };
        load.RestoreScreen = [this] { screen_.push_back("restore"); };
        load.TakeLogLine = [this]() -> std::optional<QString> {
            if (loadLines_.empty())
                return std::nullopt;
            QString line = loadLines_.front();
            loadLines_.erase(loadLines_.begin());
            return line;
        };
        MakeRunControl(load);
        control_->SetConditionsReader([this] {
            ++conditionReads_;
            RunConditions c;
            c.CpuGovernor = governor_;
            c.LoadProfile = "heavy";
            return c;
        });
        // The polls are driven by hand, and the clock update reads the
        // estimate's reading (the poll's thread would bring it).
        menu_->Poll->Stop();
        RunHost host = menu_->MakeRunHost();
        host.PollRun = {};
        host.Notify = [this](const QString& text) { notices_ << text; };
        host.RunEndNotice = [this](const QString& text, const QString& folder) {
            endNotices_ << text;
            endFolders_ << folder;
        };
        control_->SetHost(host);
    }
    void TearDown() override
    {
        StopRun();
        ReleaseRun();
    }

    RunResult Result() const
    {
        const Expected<RunResult> r = ReadResultFile(RunFolder);
        EXPECT_TRUE(r) << "no readable Result.json in " << qPrintable(RunFolder);
        return r.Optional().value_or(RunResult{});
    }
    // What a killed program leaves: its run control gone without a stop,
    // and with it the descriptor that held the run lock.
    void Kill()
    {
        control_.reset();
        TestRunning = 0;
        RunLog.reset();
    }
    // The clock update with the 10 s estimate due.
    void EstimateTick()
    {
        LastEstimateTick = GetTickCount32() - 20000;
        control_->ClockUpdate();
    }

    std::vector<std::string> calls_;
    std::vector<QString> loadLines_; // what the load has for the run's log
    std::vector<std::string> screen_; // the screen's set and restore steps
    QStringList notices_;
    QStringList endNotices_, endFolders_;
    int conditionReads_ = 0;
    std::string governor_ = "powersave";
};

TEST_F(RunControlTest, OnlyTheUnplugStartsARunAndOnlyThePlugStopsIt)
{
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0) << "the option is off";
    EXPECT_EQ(menu_->MainsStatusLabel->text(), "Offline");
    EXPECT_FALSE(QFileInfo::exists(RunFolder));

    // Ticking the option while mains are off: broadcasts that only find
    // mains offline (percent changes) start nothing.
    BeginOnUnplug = 1;
    menu_->PowerStatusChanged();
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_TRUE(calls_.empty());

    // The unplug itself does, taking StartCapacity from a reading of the
    // battery at the start (not the poll's, which may be 2.5 s old).
    tree_->Set("AC", "online", "1");
    menu_->PowerStatusChanged();
    tree_->Set("AC", "online", "0");
    SystemInfo.BatterySlot[0].Status.Capacity = 43210;
    tree_->Set("BAT0", "energy_now", "43150000");
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    EXPECT_EQ(StartCapacity[0], 43150u);
    ASSERT_TRUE(Result().Energy);
    EXPECT_EQ(Result().Energy->StartMWh, std::optional<uint32_t>(43150)) << "one start figure";
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});
    EXPECT_TRUE(menu_->SaveTimer->isActive());
    EXPECT_EQ(LogLines(RunFolder).size(), 2) << "start line and separator";
    EXPECT_TRUE(Result().Running);

    // A stopped run stays stopped while mains stay off.
    control_->Stop(StopReason::RenderWindowClosed);
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0) << "a broadcast restarted the stopped run";
    EXPECT_EQ(Result().Reason, "render-window-closed");
    EXPECT_FALSE(QFileInfo::exists(RunFolder + " (2)"));
}

TEST_F(RunControlTest, AnUnpluggedRunEndsWhenMainsComeBack)
{
    // The option has to be on before the mains go, because the start happens in the broadcast that
    // finds the change.
    BeginOnUnplug = 1;
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    menu_->PowerStatusChanged(); // still off: goes on
    EXPECT_EQ(TestRunning, 1);
    tree_->Set("AC", "online", "1");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(Result().Reason, "mains");
}

TEST_F(RunControlTest, AShiftF3RunOnMainsGoesOnUntilShiftF3Again)
{
    menu_->show();
    StartCapacity[0] = 777;
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_EQ(TestRunning, 1);
    EXPECT_EQ(StartCapacity[0], 43200u) << "a hand start takes the start reading too";
    RunLog->WriteError("marker");
    QTest::keyClick(menu_.get(), Qt::Key_F3); // without Shift: nothing
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});

    EstimateTick();
    EstimateTick();
    EXPECT_TRUE(menu_->ElapsedLabel->text().startsWith("Elapsed:")) << qPrintable(menu_->ElapsedLabel->text());
    EXPECT_TRUE(menu_->TotalLabel->text().startsWith("Total:")) << qPrintable(menu_->TotalLabel->text());
    {
        const QByteArray json = ReadAll(RunFolder + "/Result.json");
        EXPECT_TRUE(json.contains("\"version\": 2")) << json.constData();
        EXPECT_FALSE(json.contains("\"samples\"")) << "the samples are in Samples.csv";
        ASSERT_TRUE(Result().Energy) << "each estimate tick rewrites Result.json";
        EXPECT_EQ(Result().Energy->Batteries.at(0).Slot, 0);
    }

    // Mains stay online: battery changes do not end the run.
    tree_->Set("BAT0", "energy_now", "40000000");
    menu_->PowerStatusChanged();
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    EXPECT_EQ(LogLines(RunFolder).size(), 3) << "the log was not emptied again";

    calls_.clear();
    QTest::qWait(20);
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(ElapsedTotal, 0u);
    EXPECT_FALSE(menu_->SaveTimer->isActive());
    EXPECT_EQ(calls_, (std::vector<std::string>{"render", "memory", "window"}));
    // The final save: report and graph under the plain names (first save),
    // Result.json stopped with the elapsed time, then "Log ended".
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Report.html"));
    EXPECT_TRUE(QFileInfo::exists(RunFolder + "/Discharge.bmp"));
    const RunResult r = Result();
    EXPECT_FALSE(r.Running);
    EXPECT_EQ(r.Reason, "shift-f3");
    EXPECT_GE(r.ElapsedMs, 20u);
    // The report's Energy section names the library's estimate of the total
    // for what it assumes, with the value the run recorded.
    const QByteArray report = ReadAll(RunFolder + "/Report.html").replace('\r', "");
    EXPECT_TRUE(report.contains(("<td width=\"179\">Estimate (as if the run began at 100 %)</td>\n<td width=\"414\">" +
                                 (r.EstimateMs ? TimeText(*r.EstimateMs) : QString("unknown")) + "</td>")
                                    .toUtf8()))
        << report.constData();
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 5);
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.last());
    EXPECT_EQ(log[log.size() - 2], QString(79, '='));

    // Nothing more is written after the stop.
    control_->SaveTick();
    control_->ClockUpdate();
    control_->PollTick();
    EXPECT_EQ(LogLines(RunFolder), log);
    EXPECT_FALSE(QFileInfo::exists(RunFolder + "/_Report.html"));
}

TEST_F(RunControlTest, ClockUpdatesAddTheTicksAndNameASuspension)
{
    ASSERT_TRUE(control_->Start());
    ASSERT_EQ(TestRunning, 1);
    // The last update 1.5 s ago by the tick count (boot time), a moment ago
    // by the monotonic clock: the run goes on by the ticks, and 1.5 s is no
    // suspension.
    const uint32_t before = ElapsedTotal;
    // Moving LastTick back makes the next update see 1.5 s of ticks while the monotonic clock has
    // hardly moved.
    menu_->LastTick = GetTickCount32() - 1500u;
    const uint32_t tick = menu_->LastTick;
    control_->ClockUpdate();
    const uint32_t step = ElapsedTotal - before;
    // ClockUpdate leaves in LastTick the count it used, so the step can be checked exactly on a
    // slow machine too. If the update comes 2 ms later, LastTick has moved by 1502 and
    // ElapsedTotal must have grown by 1502.
    EXPECT_EQ(step, menu_->LastTick - tick);
    EXPECT_GE(step, 1500u);
    for (const QString& line : LogLines(RunFolder))
        EXPECT_FALSE(line.contains("[Clock]")) << qPrintable(line);

    // The tick count (boot time) an hour ahead of the monotonic clock since
    // the last update: the machine slept, which the log says; the hour
    // counts in the run.
    menu_->LastTick = GetTickCount32() - 3600000u;
    control_->ClockUpdate();
    // Counted from before the first update, so the step of about 1.5 s is part of the sum.
    EXPECT_GE(ElapsedTotal - before, step + 3600000u);
    const QStringList log = LogLines(RunFolder);
    ASSERT_FALSE(log.isEmpty());
    // The length is the lead of one clock over the other. A millisecond less than the hour already
    // reads 0:59:59, so both texts are accepted.
    EXPECT_TRUE(log.last().contains("[Clock] The machine was suspended for 0:59:59s.") ||
                log.last().contains("[Clock] The machine was suspended for 1:00:00s."))
        << qPrintable(log.last());
}

TEST_F(RunControlTest, AShiftF3RunOnBatteryIgnoresShiftF3AndEndsOnThePlug)
{
    // BeginOnUnplug is 0 here, so the unplug starts nothing and the run below comes from the key
    // alone. The same key that ends a run on mains must not end this one; the plug does.
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    menu_->show();
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    ASSERT_EQ(TestRunning, 1);
    QTest::keyClick(menu_.get(), Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(TestRunning, 1) << "Shift+F3 during a run on battery does nothing";
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});
    tree_->Set("AC", "online", "1");
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(Result().Reason, "mains");
}

TEST_F(RunControlTest, EveryPollRewritesTheElapsedTimeInResultJson)
{
    ASSERT_TRUE(control_->Start());
    const uint32_t before = Result().ElapsedMs;
    QTest::qWait(30);
    // The test makes no clock update between the two readings, so the later time in the file has
    // to come from the poll itself.
    menu_->PollBatteries();
    EXPECT_GE(Result().ElapsedMs, before + 30) << "the poll left Result.json as it was";
}

TEST_F(RunControlTest, LeavingDuringARunAsksAndStopsOnlyOnYes)
{
    struct Case {
        bool yes;
        bool running;      // after the answer
        const char* state; // Result.json
    };
    for (const Case c : {Case{false, true, "running"}, Case{true, false, "exit"}}) {
        ASSERT_TRUE(control_->Start());
        int asked = 0;
        menu_->ConfirmStopRun = [&] {
            ++asked;
            return c.yes;
        };
        EXPECT_EQ(menu_->MayLeave(), c.yes);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(TestRunning != 0, c.running) << c.yes;
        const RunResult r = ReadResultFile(control_->Folder()).Optional().value_or(RunResult{});
        EXPECT_EQ(r.Running ? QString("running") : r.Reason, c.state) << c.yes;
        if (!c.yes) {
            menu_->show();
            EXPECT_FALSE(menu_->close()) << "the main window closed during the run";
            EXPECT_EQ(asked, 2);
            EXPECT_EQ(TestRunning, 1);
            control_->Stop(StopReason::Mains);
        }
    }
    // Without a run nothing is asked.
    int asked = 0;
    menu_->ConfirmStopRun = [&] { return ++asked, false; };
    EXPECT_TRUE(menu_->MayLeave());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(endNotices_.size() == 1) << "the stop by mains is told, the exit is not";
}

TEST_F(RunControlTest, AnEndedRunIsToldWithWhyHowLongAndWhere)
{
    struct Case {
        StopReason reason;
        const char* why;
    };
    for (const Case c : {Case{StopReason::Mains, "mains power came back"},
                         Case{StopReason::RenderWindowClosed, "the render window was closed"},
                         Case{StopReason::HotKey, "Shift+F3 stopped it"}}) {
        endNotices_.clear();
        endFolders_.clear();
        ASSERT_TRUE(control_->Start());
        EstimateTick();
        control_->Stop(c.reason);
        ASSERT_EQ(endNotices_.size(), 1) << c.why;
        EXPECT_TRUE(endNotices_[0].contains(c.why)) << qPrintable(endNotices_[0]);
        EXPECT_TRUE(endNotices_[0].contains("Elapsed time: 0:00:")) << qPrintable(endNotices_[0]);
        EXPECT_TRUE(endNotices_[0].contains(control_->Folder())) << qPrintable(endNotices_[0]);
        EXPECT_EQ(endFolders_[0], control_->Folder());
        // The labels keep the run's final figures and the mark beside them
        // says that it ended.
        EXPECT_EQ(menu_->ElapsedLabel->text(), "Elapsed:" + TimeText(Result().ElapsedMs));
        EXPECT_TRUE(menu_->TotalLabel->text().startsWith("Total:")) << qPrintable(menu_->TotalLabel->text());
        EXPECT_FALSE(menu_->TotalLabel->text().contains("(ended)")) << qPrintable(menu_->TotalLabel->text());
        EXPECT_FALSE(menu_->EndedLabel->isHidden());
        EXPECT_EQ(menu_->EndedLabel->text(), "(ended)");
    }
    // A new run takes the mark away.
    ASSERT_TRUE(control_->Start());
    EXPECT_TRUE(menu_->EndedLabel->isHidden());
    control_->Stop(StopReason::HotKey);
}

TEST_F(RunControlTest, ExitAfterRunPrintsTheSummaryAlsoWhenTheProgramIsLeft)
{
    control_->SetExitAfterRun(true);
    ASSERT_TRUE(control_->Start());
    // The capture begins after the start, so it holds what the stop prints and nothing from
    // before. It must be ended by GetCapturedStdout before the checks, or their messages would be
    // captured too.
    testing::internal::CaptureStdout();
    control_->Stop(StopReason::Exit); // Exit, SIGINT, SIGTERM
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Test run ended: the program was left during the run"), std::string::npos) << out;
    EXPECT_NE(out.find(control_->Folder().toStdString()), std::string::npos) << out;
}

TEST_F(RunControlTest, ARunHoldsItsLockAndASecondProgramStartsNone)
{
    ASSERT_TRUE(control_->Start());
    const std::optional<RunLockHolder> live = LiveRunIn(control_->Folder());
    ASSERT_TRUE(live) << "no lock held during the run";
    // The holder's process number is read back from the lock, and the run belongs to this process.
    EXPECT_EQ(live->Pid, qint64(getpid()));

    // A second program (its own run control, its own lock file descriptor)
    // starts no run, by hand or on an unplug, and says why each time.
    RunLoad none;
    // The second control lives in the same process and so shares the globals with the first. An
    // empty load is enough, since its start is refused.
    TRunControl second(none);
    second.SetClockThreadEnabled(false);
    QStringList told;
    RunHost host;
    host.Notify = [&](const QString& text) { told << text; };
    second.SetHost(host);
    const uint8_t running = TestRunning;
    // With the flag left at 1 the start could be refused for that reason and the lock would not be
    // tested. It is put back afterwards, because a stop does nothing while the flag is 0.
    TestRunning = 0; // the shared state is the first program's
    EXPECT_FALSE(second.Start());
    TestRunning = running;
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], RunInProgressText(*live));
    EXPECT_TRUE(told[0].startsWith(QString("a test run is in progress in process %1 (").arg(getpid())))
        << qPrintable(told[0]);
    EXPECT_FALSE(QFileInfo::exists(RunFolder + " (2)")) << "the refused start made a folder";

    control_->Stop(StopReason::Mains);
    EXPECT_FALSE(HeldRunLock()) << "the lock outlived the run";
    // The host's callback refers to told, which is destroyed before second, so it is removed while
    // both exist.
    second.SetHost({});
}

TEST_F(RunControlTest, ARunThatCannotBeLockedDoesNotStart)
{
    // Something at the lock file's name that no lock is taken on: the run
    // would go on beside another, so it does not start, and one line says
    // where the lock should be.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(RunLockPath()).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(RunLockPath()).constData(), 0600), 0);
    EXPECT_FALSE(control_->Start());
    EXPECT_FALSE(TestRunning);
    ASSERT_EQ(notices_.size(), 1) << qPrintable(notices_.join('\n'));
    EXPECT_TRUE(notices_[0].contains(RunLockPath())) << qPrintable(notices_[0]);
    EXPECT_FALSE(QFileInfo::exists(RunFolder)) << "the refused start made a folder";
    EXPECT_TRUE(calls_.empty()) << "the refused start started the load";
}

TEST_F(RunControlTest, ARunWithoutAStopIsDeadOnceItsLockIsFreeAndToldOnce)
{
    ASSERT_TRUE(control_->Start());
    EstimateTick();
    const auto lastResult = [] {
        testing::internal::CaptureStdout();
        EXPECT_EQ(LastResultCommand(false), 0);
        return testing::internal::GetCapturedStdout();
    };
    std::string out = lastResult();
    EXPECT_EQ(out.rfind(QString("Test run in progress: running for 0:00:00s. in process %1\n").arg(getpid()).toStdString(), 0),
              0u)
        << out;
    EXPECT_FALSE(ShowPowerLossNotice(nullptr)) << "a live run is no power loss";

    Kill();
    out = lastResult();
    EXPECT_EQ(out.rfind("The last test run ended without a stop after 0:00:00s. (the machine lost power or the "
                        "program was killed)\nTest run ended: without a stop",
                        0),
              0u)
        << out;
    QMessageBox* box = ShowPowerLossNotice(nullptr);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("ended without a stop")) << qPrintable(box->text());
    box->close();
    EXPECT_FALSE(ShowPowerLossNotice(nullptr)) << "shown once per dead run";
    EXPECT_EQ(ReadLastRun(), QFileInfo(RunFolder).absoluteFilePath()) << "the record still names the run";
}

// The run folder renamed away after the start and a link to another folder
// put at its name: the link's folder gets nothing, the run's files go on in
// its own (renamed) folder, through the descriptor it holds.
TEST_F(RunControlTest, TheLoadsLinesReachTheLogAtThePollAndAtTheStop)
{
    ASSERT_TRUE(control_->Start());
    const qsizetype start = LogLines(RunFolder).size();
    loadLines_ = {"the load file /x/delete.me cannot be written (No space left on device): removed; the run goes on "
                  "without disk load"};
    control_->PollTick();
    control_->PollTick();
    loadLines_ = {"one more"};
    control_->Stop(StopReason::Mains);
    const QStringList log = LogLines(RunFolder);
    QStringList load;
    for (const QString& line : log)
        if (line.contains("[Load]"))
            load << line;
    ASSERT_EQ(load.size(), 2) << qPrintable(log.join('\n'));
    EXPECT_TRUE(load[0].endsWith("[Load] The load file /x/delete.me cannot be written (No space left on device): "
                                 "removed; the run goes on without disk load"))
        << qPrintable(load[0]);
    EXPECT_TRUE(load[1].endsWith("[Load] One more")) << qPrintable(load[1]);
    EXPECT_GT(log.indexOf(load[0]), start - 1);
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << "the load's lines come before the end line";
}

TEST_F(RunControlTest, ARunFolderReplacedByALinkGetsNothingMore)
{
    ASSERT_TRUE(control_->Start());
    QTemporaryDir other;
    const QString moved = dir_.filePath("moved");
    ASSERT_TRUE(QDir().rename(RunFolder, moved));
    ASSERT_EQ(symlink(QFile::encodeName(other.path()).constData(), QFile::encodeName(RunFolder).constData()), 0);
    control_->SaveTick();  // Report.html, Discharge.bmp
    control_->PollTick();
    control_->LogBatteryError(0, QV_E_IO);
    control_->Stop(StopReason::Mains); // _Report.html, _Discharge.bmp
    EXPECT_TRUE(QDir(other.path()).isEmpty()) << qPrintable(QDir(other.path()).entryList().join(' '));

    for (const char* name : {"Report.html", "Discharge.bmp", "_Report.html", "_Discharge.bmp"})
        EXPECT_TRUE(QFileInfo(moved + "/" + name).isFile()) << name;
    const QStringList log = LogLines(moved);
    ASSERT_GE(log.size(), 4) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log[log.size() - 3].contains("Error:[Bat #1] ")) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.join('\n'));
    const Expected<RunResult> r = ReadResultFile(moved);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Reason, "mains");
    EXPECT_TRUE(QDir(moved).entryList(QStringList{".*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RunControlTest, ABatteryPresentAtTheStartStaysInTheResult)
{
    tree_->Set("BAT0", "energy_now", "41000000");
    ASSERT_TRUE(control_->Start());
    SystemInfo.BatterySlot[0].Present = 0; // gone before the first sample
    control_->PollTick();
    const RunResult r = Result();
    ASSERT_EQ(r.Batteries.size(), 1u);
    EXPECT_EQ(r.Batteries[0].Slot, 0);
    EXPECT_EQ(r.Batteries[0].StartMWh, 41000u);
}

TEST_F(RunControlTest, EveryRunInOneSessionTakesAFolderOfItsOwn)
{
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(control_->Folder(), RunFolder);
    control_->SaveTick(); // Report.html
    control_->SaveTick(); // _Report.html
    control_->Stop(StopReason::Mains); // final save: Report.html
    // Lines and file names of the finished first run are kept, to be compared after two more runs
    // have written beside it.
    const QStringList firstLog = LogLines(RunFolder);
    const QStringList firstFiles = QDir(RunFolder).entryList(QDir::Files);

    for (const char* suffix : {" (2)", " (3)"}) {
        ASSERT_TRUE(control_->Start());
        // RunFolder keeps the plain name for the whole session. The suffix appears in the
        // control's Folder, and for this reason the later files are looked for there.
        EXPECT_EQ(control_->Folder(), RunFolder + suffix);
        // Each start sets the toggle back, so a run's first save has the plain name whatever the
        // run before it used last.
        EXPECT_EQ(SaveToggle, 0);
        const QStringList log = LogLines(control_->Folder());
        ASSERT_EQ(log.size(), 2) << qPrintable(log.join('\n'));
        EXPECT_TRUE(log[0].startsWith("Log started: "));
        control_->SaveTick();
        EXPECT_TRUE(QFileInfo::exists(control_->Folder() + "/Report.html"));
        EXPECT_TRUE(QFileInfo::exists(control_->Folder() + "/Discharge.bmp"));
        EXPECT_FALSE(QFileInfo::exists(control_->Folder() + "/_Report.html"));
        control_->Stop(StopReason::RenderWindowClosed);
    }
    // The first run is as it ended.
    EXPECT_EQ(LogLines(RunFolder), firstLog);
    EXPECT_EQ(QDir(RunFolder).entryList(QDir::Files), firstFiles);
    EXPECT_EQ(Result().Reason, "mains");
    // Each start is in the history of runs, the newest first.
    const QString first = QFileInfo(RunFolder).absoluteFilePath();
    EXPECT_EQ(RunHistory(), (QStringList{first + " (3)", first + " (2)", first}));
}

TEST_F(RunControlTest, ConditionsAreReadAtTheStartAndTheStopAndShownInTheReport)
{
    const auto page = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        return QString::fromUtf8(f.readAll()).remove(QLatin1Char('\r'));
    };
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(conditionReads_, 1);
    ASSERT_TRUE(control_->Conditions().Start);
    EXPECT_EQ(control_->Conditions().Start->CpuGovernor, "powersave");
    EXPECT_FALSE(control_->Conditions().Stop);
    control_->SaveTick(); // Report.html
    EXPECT_EQ(conditionReads_, 1) << "a save reads nothing";
    const QString running = page(RunFolder + "/Report.html");
    EXPECT_TRUE(running.contains("<strong>Conditions</strong>"));
    EXPECT_TRUE(running.contains("<td width=\"170\">(no stop at the last save)</td>"));
    // The headline of a page saved while the run goes on says its runtime
    // is the save's; the stop's page has the runtime alone.
    EXPECT_TRUE(running.indexOf("<strong>This run</strong>") >= 0 &&
                running.indexOf("<strong>This run</strong>") < running.indexOf("<strong>System Info</strong>"));
    EXPECT_TRUE(running.contains(" at the last save, no stop yet: a run that no longer goes on ended here without a stop"));

    governor_ = "performance";
    control_->Stop(StopReason::Mains); // final save: _Report.html
    EXPECT_EQ(conditionReads_, 2);
    ASSERT_TRUE(control_->Conditions().Stop);
    EXPECT_EQ(control_->Conditions().Stop->CpuGovernor, "performance");
    const QString last = page(RunFolder + "/_Report.html");
    EXPECT_TRUE(last.contains("<td width=\"179\">CPU governor</td>\n<td width=\"170\">powersave</td>\n"
                              "<td width=\"170\">performance</td>\n<td width=\"68\">changed</td>"))
        << qPrintable(last);
    EXPECT_TRUE(last.contains("<strong>This run</strong>"));
    EXPECT_FALSE(last.contains("no stop"));

    // The next run starts its own record; the simulated battery running
    // empty is a stop like the others and reads the stop's conditions.
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(conditionReads_, 3);
    EXPECT_EQ(control_->Conditions().Start->CpuGovernor, "performance");
    EXPECT_FALSE(control_->Conditions().Stop);
    control_->SimulatedBatteryEmpty();
    EXPECT_EQ(conditionReads_, 4);
    EXPECT_TRUE(control_->Conditions().Stop);
}

// A run records the load it started with: a profile chosen during the run
// is for the next one.  The counters of the last run start again at zero.
TEST_F(RunControlTest, ARunRecordsTheLoadItStartedWith)
{
    const LoadSettings before = ChosenLoad();
    LoadRequest light;
    light.Profile = LoadProfile::Light;
    light.BrightnessPercent = 20;
    SetChosenLoad(ResolveLoadSettings(light));
    SystemInfo.LoadThreads = 1; // what the light load starts
    SystemInfo.VectorPasses = 99;
    SystemInfo.MemoryBytes = 99;
    SystemInfo.DiskBytesSynced = 99;
    ASSERT_TRUE(control_->Start());
    SetChosenLoad(ResolveLoadSettings({}));
    SystemInfo.DiskBytesSynced.add(4096);
    control_->SaveTick(); // Report.html and Result.json
    const QString firstFolder = control_->Folder();

    const QStringList log = LogLines(firstFolder);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith("Log started: ")) << qPrintable(log[0]);
    EXPECT_TRUE(log[0].contains(" (load light, 1 thread) checklist: charge ")) << qPrintable(log[0]);
    RunResult r = Result();
    ASSERT_TRUE(r.Load);
    EXPECT_EQ(r.Load->Settings.Profile, LoadProfile::Light);
    EXPECT_EQ(r.Load->Settings.BrightnessPercent, 20);
    EXPECT_FALSE(r.Load->Settings.Fullscreen);
    EXPECT_EQ(r.Load->Threads, 1u);
    ASSERT_TRUE(r.LoadWork);
    EXPECT_EQ(r.LoadWork->VectorPasses, 0u);
    EXPECT_EQ(r.LoadWork->MemoryBytes, 0u);
    EXPECT_EQ(r.LoadWork->DiskBytesSynced, 4096u);
    const QByteArray report = ReadAll(firstFolder + "/Report.html");
    EXPECT_TRUE(report.contains("<td width=\"414\">light, 1 thread</td>")) << report.constData();
    control_->Stop(StopReason::Mains);

    // The next run takes the profile chosen meanwhile.
    SystemInfo.LoadThreads = 15;
    ASSERT_TRUE(control_->Start());
    const Expected<RunResult> next = ReadResultFile(control_->Folder());
    ASSERT_TRUE(next && next->Load);
    EXPECT_EQ(next->Load->Settings.Profile, LoadProfile::Max);
    EXPECT_EQ(next->Load->Threads, 15u);
    EXPECT_TRUE(LogLines(control_->Folder()).value(0).contains(" (load max, 15 threads) checklist: "));
    EXPECT_EQ(ReadResultFile(firstFolder)->Load->Settings.Profile, LoadProfile::Light) << "the first run's record stays";
    control_->Stop(StopReason::Mains);
    SetChosenLoad(before);
    SystemInfo.LoadThreads = 0;
}

// The options window may choose another profile while a run goes on; the
// choice is for the next run.  The run's load and screen are given the
// settings it started with, and this program's own conditions reader
// names the run's profile at the stop as at the start, so the report
// shows no change there.
TEST_F(RunControlTest, AProfileChosenDuringARunChangesNeitherItsLoadNorItsConditions)
{
    struct Restore {
        LoadSettings Chosen = ChosenLoad();
        ~Restore() { SetChosenLoad(Chosen); }
    } restore;
    LoadRequest light;
    light.Profile = LoadProfile::Light;
    light.BrightnessPercent = 20;
    SetChosenLoad(ResolveLoadSettings(light));

    std::vector<LoadSettings> started, screens;
    RunLoad load;
    load.Start = [&started](const LoadSettings& l) { started.push_back(l); };
    load.SetScreen = [&screens](const LoadSettings& l) { screens.push_back(l); };
    control_->SetHost({});
    control_ = std::make_unique<TRunControl>(load); // the program's conditions reader
    control_->SetClockThreadEnabled(false);
    RunControl = control_.get();
    RunHost host = menu_->MakeRunHost();
    host.PollRun = {};
    host.Notify = [this](const QString& text) { notices_ << text; };
    control_->SetHost(host);

    ASSERT_TRUE(control_->Start());
    // What the options window does when max is picked (TFOptions::ComboBox2Change).
    SetChosenLoad(ProfileLoadSettings(LoadRequest{}, LoadProfile::Max));
    ASSERT_EQ(ChosenLoad().Profile, LoadProfile::Max);
    control_->SaveTick();
    control_->Stop(StopReason::Mains);

    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Profile, LoadProfile::Light);
    EXPECT_FALSE(started[0].Fullscreen);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].BrightnessPercent, 20);
    ASSERT_TRUE(SystemInfo.RunLoad);
    EXPECT_EQ(SystemInfo.RunLoad->Profile, LoadProfile::Light);
    ASSERT_TRUE(control_->Conditions().Start);
    ASSERT_TRUE(control_->Conditions().Stop);
    EXPECT_EQ(control_->Conditions().Start->LoadProfile, "light");
    EXPECT_EQ(control_->Conditions().Stop->LoadProfile, "light");
    EXPECT_EQ(Result().Load->Settings.Profile, LoadProfile::Light);
    const QString last = QString::fromUtf8(ReadAll(RunFolder + "/_Report.html")).remove(QLatin1Char('\r'));
    EXPECT_TRUE(last.contains("<tr bgcolor=\"#0066FF\">\n<td width=\"179\">Load profile</td>\n"
                              "<td width=\"170\">light</td>\n<td width=\"170\">light</td>\n<td width=\"68\">same</td>"))
        << qPrintable(last);
}

TEST_F(RunControlTest, FailedStatusQueriesGiveOneLinePerTickAndBayDuringARunOnly)
{
    control_->LogBatteryError(0, QV_E_IO); // no run: nothing
    ASSERT_TRUE(control_->Start());
    // The expected text is asked from the same error table, so the test does not depend on its
    // wording.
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
    // Two lines from the start and two failing bays in each of three ticks give 8. The call before
    // the start and the good reads add none.
    ASSERT_EQ(log.size(), 2 + 6) << qPrintable(log.join('\n'));
    for (int tick = 0; tick < 3; ++tick) {
        // The pairs follow the two opening lines: tick 1 has bay 1 at index 4 and bay 2 at index
        // 5. The log counts bays from 1, the slots from 0.
        EXPECT_TRUE(log[2 + 2 * tick].endsWith("  Error:[Bat #1] " + message)) << qPrintable(log[2 + 2 * tick]);
        EXPECT_TRUE(log[3 + 2 * tick].contains("  Error:[Bat #2] ")) << qPrintable(log[3 + 2 * tick]);
    }
}

TEST_F(RunControlTest, ACriticalBatterySavesAtOnce)
{
    tree_->Set("AC", "online", "0");
    menu_->PowerStatusChanged();
    ASSERT_TRUE(control_->Start());
    menu_->PowerStatusChanged();
    // A broadcast on battery by itself saves nothing, so the report found later can be put down to
    // the critical level.
    EXPECT_FALSE(QFileInfo::exists(control_->Folder() + "/Report.html"));

    // The tree holds microwatt-hours: 960000 is 960 mWh, and 960 of the full 48000 mWh is 2 %.
    tree_->Set("BAT0", "energy_now", "960000"); // 2 %
    tree_->Set("BAT0", "capacity", "2");
    tree_->Set("BAT0", "capacity_level", "Critical");
    menu_->PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    const int flag = PowerStatus.BatteryFlag;
    EXPECT_TRUE(flag & 4) << flag;
    // This run's first save, at once, under the plain name.
    EXPECT_TRUE(QFileInfo::exists(control_->Folder() + "/Report.html"));
    EXPECT_FALSE(QFileInfo::exists(control_->Folder() + "/_Report.html"));
    // Each save flips the toggle, so 1 means an odd number of saves; with no underscore file
    // beside it, it was one. A repeated save on the next broadcast would turn it back to 0.
    EXPECT_EQ(SaveToggle, 1) << "one save at once";
    menu_->PowerStatusChanged();
    EXPECT_EQ(SaveToggle, 1) << "only when the level first appears";
}

TEST_F(RunControlTest, AFolderThatCannotBeMadeLeavesTheRunGoingWithoutALog)
{
    ASSERT_TRUE(RecordLastRun(dir_.filePath("good")));
    RunFolder = dir_.filePath("missing/20-12-2026");
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(ReadLastRun(), dir_.filePath("good")) << "a run without files hid the last good one";
    EXPECT_TRUE(RunHistory().isEmpty()) << "a folder that was never made is no run of the history";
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

// The screen set at a run's start is put back by every kind of stop, once,
// after the load's steps; a second run sets it again.
TEST_F(RunControlTest, EveryStopPutsTheScreenBack)
{
    const std::vector<std::string> once{"set", "restore"};
    for (const StopReason reason : {StopReason::Mains, StopReason::RenderWindowClosed, StopReason::Exit,
                                    StopReason::HotKey, StopReason::Empty, StopReason::RenderFailed}) {
        screen_.clear();
        ASSERT_TRUE(control_->Start());
        EXPECT_EQ(screen_, std::vector<std::string>{"set"});
        calls_.clear();
        control_->Stop(reason);
        control_->Stop(reason); // no run: nothing more
        EXPECT_EQ(screen_, once) << StopReasonName(reason);
        EXPECT_EQ(calls_, (std::vector<std::string>{"render", "memory", "window"}));
    }
    screen_.clear();
    ASSERT_TRUE(control_->Start());
    control_->SimulatedBatteryEmpty();
    EXPECT_EQ(screen_, once) << "the simulated battery ran empty";
}

// The program's own simulated battery running empty is a stop of its own
// (not a power loss): Result.json stopped with reason "empty", the log's line
// and end line, the summary's words, no next-start notice; no run starts
// after it.
TEST_F(RunControlTest, TheSimulatedBatteryRunningEmptyStopsTheRun)
{
    std::vector<int> exits;
    control_->SetExitAfterRun(true);
    control_->SetProgramExit([&exits](int status) { exits.push_back(status); });
    ASSERT_TRUE(control_->Start());
    EstimateTick();
    testing::internal::CaptureStdout();
    control_->SimulatedBatteryEmpty();
    control_->SimulatedBatteryEmpty(); // once
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(out.rfind("Test run ended: the simulated battery ran empty\n", 0), 0u) << out;
    EXPECT_EQ(out.find("Test run ended", 1), std::string::npos) << "one summary: " << out;
    EXPECT_EQ(exits, std::vector<int>{0}) << "--exit-after-run: left after the summary";
    control_->SetProgramExit({});

    const RunResult r = Result();
    EXPECT_FALSE(r.Running);
    EXPECT_EQ(r.Reason, "empty");
    EXPECT_TRUE(PowerLossNotice(r).isEmpty());
    EXPECT_TRUE(ReadAll(ResultFilePath(RunFolder)).contains("\"reason\": \"empty\""));
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 5) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log[log.size() - 3].endsWith("[Power] The simulated battery ran empty")) << qPrintable(log.join('\n'));
    EXPECT_EQ(log[log.size() - 2], QString(79, '='));
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.last());
    EXPECT_FALSE(HeldRunLock()) << "the lock outlived the run";

    EXPECT_FALSE(control_->Start()) << "a run started on the empty simulated battery";
    tree_->Set("AC", "online", "0");
    BeginOnUnplug = 1;
    menu_->PowerStatusChanged();
    EXPECT_EQ(TestRunning, 0) << "an unplug started a run on the empty simulated battery";
}

// Without --exit-after-run the simulated battery running empty stops the
// run and leaves the program with its windows open; with it the program
// leaves, after the run's summary, or at once when no run is going (no run
// could end it any more).
TEST_F(RunControlTest, TheSimulatedBatteryRunningEmptyEndsTheProgramOnlyWhenUnattended)
{
    std::vector<int> exits;
    control_->SetProgramExit([&exits](int status) { exits.push_back(status); });
    ASSERT_TRUE(control_->Start());
    control_->SimulatedBatteryEmpty();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(Result().Reason, "empty");
    EXPECT_TRUE(exits.empty()) << "the program was left under its open windows";
    EXPECT_FALSE(control_->Start()) << "a run started on the empty simulated battery";
    control_->SetProgramExit({});
}

TEST_F(RunControlTest, TheSimulatedBatteryRunningEmptyWithoutARunEndsAnUnattendedProgram)
{
    std::vector<int> exits;
    control_->SetExitAfterRun(true);
    control_->SetProgramExit([&exits](int status) { exits.push_back(status); });
    control_->SimulatedBatteryEmpty();
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_EQ(TestRunning, 0);
    EXPECT_FALSE(control_->Start());
    control_->SetProgramExit({});
}

// A render window that cannot draw: the run that started stops at once
// with reason "render-failed", its log line naming the window's message
// before the end line, the notice telling both, the summary its words, and
// with --exit-after-run the program's exit status 1.  The next run whose
// window draws is an ordinary run.
TEST_F(RunControlTest, ARenderWindowThatCannotDrawEndsTheRunAsRenderFailed)
{
    QString failure = QStringLiteral("Unable to find suitable pixel format");
    RunLoad load;
    load.Start = [this](const LoadSettings&) { calls_.push_back("start"); };
    load.StopRenderThread = [this] { calls_.push_back("render"); };
    load.StopMemoryThread = [this] { calls_.push_back("memory"); };
    load.ReleaseRenderWindow = [this] { calls_.push_back("window"); };
    load.RenderFailure = [&failure] { return failure; };
    control_->SetHost({});
    control_ = std::make_unique<TRunControl>(load);
    control_->SetClockThreadEnabled(false);
    RunControl = control_.get();
    RunHost host = menu_->MakeRunHost();
    host.Notify = [this](const QString& text) { notices_ << text; };
    host.RunEndNotice = [this](const QString& text, const QString&) { endNotices_ << text; };
    control_->SetHost(host);
    control_->SetExitAfterRun(true);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(control_->Start());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(TestRunning, 0);
    EXPECT_EQ(calls_, (std::vector<std::string>{"start", "render", "memory", "window"}));
    EXPECT_EQ(Result().Reason, "render-failed");
    EXPECT_FALSE(Result().Running);
    EXPECT_TRUE(ReadAll(ResultFilePath(RunFolder)).contains("\"reason\": \"render-failed\""));
    const QStringList log = LogLines(RunFolder);
    ASSERT_GE(log.size(), 5) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log[log.size() - 3].endsWith(
        "[Render] The render window could not draw: Unable to find suitable pixel format"))
        << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.last().startsWith("Log ended: ")) << qPrintable(log.last());
    EXPECT_EQ(out.rfind("Test run ended: the render window could not draw: no usable OpenGL context\n", 0), 0u) << out;
    ASSERT_EQ(endNotices_.size(), 1);
    EXPECT_TRUE(endNotices_[0].startsWith("The test run ended: the render window could not draw: no usable OpenGL "
                                          "context (Unable to find suitable pixel format).\n"))
        << qPrintable(endNotices_[0]);
    EXPECT_TRUE(notices_.isEmpty()) << qPrintable(notices_.join('\n'));
    EXPECT_FALSE(HeldRunLock()) << "the lock outlived the run";

    // A window that draws: the run goes on, and its notice has no brackets.
    failure.clear();
    calls_.clear();
    RunFolder = dir_.filePath("21-12-2026");
    control_->SetExitAfterRun(false);
    ASSERT_TRUE(control_->Start());
    EXPECT_EQ(TestRunning, 1);
    EXPECT_EQ(calls_, std::vector<std::string>{"start"});
    control_->Stop(StopReason::Mains);
    EXPECT_EQ(Result().Reason, "mains");
    ASSERT_EQ(endNotices_.size(), 2);
    EXPECT_TRUE(endNotices_[1].startsWith("The test run ended: mains power came back.\n")) << qPrintable(endNotices_[1]);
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
    // O_NONBLOCK lets the reading end open without a writer. Having a reader matters: without one,
    // a non-blocking open for writing would fail by itself, and the save would not be put to the
    // test.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // A save blocked on the FIFO would hang the test: after 60 s a watchdog
    // reads it empty until the save returns, and the test fails.
    std::atomic<bool> saved{false}, drained{false};
    // Waits in steps of 100 ms, 600 of them, and ends early once the save has returned. In that
    // case the loop below is not entered and drained stays false.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !saved; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buf[65536];
        while (!saved) {
            drained = true;
            // An empty pipe gives -1 and one without a writer 0. Both mean waiting a moment before
            // the next try instead of spinning.
            if (::read(reader, buf, sizeof buf) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    control_->SaveTick();
    // Must be set before the join, as the watchdog loops until it sees it.
    saved = true;
    watchdog.join();
    EXPECT_FALSE(drained) << "the save blocked on the FIFO";
    char c;
    // One byte read would mean that graph data went into the pipe; 0 or -1 means that there is
    // none.
    EXPECT_LT(::read(reader, &c, 1), 1) << "the graph went into the FIFO";
    ::close(reader);
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("someone else's page"));
    // The link is still a link: the save neither wrote through it nor put a file of its own in its
    // place.
    EXPECT_TRUE(QFileInfo(RunFolder + "/_Report.html").isSymLink());
    const QStringList log = LogLines(RunFolder);
    EXPECT_EQ(log.filter("[Report] Can'not save report").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter("[Graph] Can'not save graph").size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(TestRunning, 1);
    EXPECT_TRUE(Result().Running);
}

// The CPU's clock (two policies: 2.4 GHz on two CPUs, 1.2 GHz on one) and
// temperature (the package zone above the ACPI one) and the max profile's
// vector passes are in each row, read at its tick.
TEST_F(RunControlTest, EachRowCarriesTheCpuAtItsTickAndTheProfilesWork)
{
    RestoresProcessState env{"QUORVEL_CPUFREQ_DIR", "QUORVEL_THERMAL_DIR", "QUORVEL_CPU_DIR", "QUORVEL_HWMON_DIR"};
    FixtureTree cpufreq({{"policy0", {{"scaling_cur_freq", "2400000"}, {"affected_cpus", "0 1"}}},
                         {"policy2", {{"scaling_cur_freq", "1200000"}, {"affected_cpus", "2"}}}});
    FixtureTree thermal({{"thermal_zone0", {{"type", "acpitz"}, {"temp", "40000"}}},
                         {"thermal_zone1", {{"type", "x86_pkg_temp"}, {"temp", "61500"}}}});
    FixtureTree none({});
    qputenv("QUORVEL_CPUFREQ_DIR", QByteArray::fromStdString(cpufreq.Root()));
    qputenv("QUORVEL_THERMAL_DIR", QByteArray::fromStdString(thermal.Root()));
    qputenv("QUORVEL_CPU_DIR", QByteArray::fromStdString(none.Root()));
    qputenv("QUORVEL_HWMON_DIR", QByteArray::fromStdString(none.Root()));
    SetChosenLoad(ResolveLoadSettings({}));
    ASSERT_TRUE(control_->Start());
    SystemInfo.VectorPasses.add(7000);
    EstimateTick();
    // The clock and the heat change between the ticks; the files found at
    // the start are read again.
    std::ofstream(cpufreq.EntryDir("policy2") + "/scaling_cur_freq") << "3000000\n";
    std::ofstream(thermal.EntryDir("thermal_zone1") + "/temp") << "72250\n";
    SystemInfo.VectorPasses.add(500);
    EstimateTick();
    const Expected<SamplesTable> table = ReadSamplesFile(RunFolder + "/Samples.csv");
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    ASSERT_EQ(table->Samples.size(), 2u);
    EXPECT_EQ(table->Samples[0].CpuKHz, std::optional<uint32_t>(2000000));
    EXPECT_EQ(table->Samples[0].CpuTempMC, std::optional<int32_t>(61500));
    EXPECT_EQ(table->Samples[1].CpuKHz, std::optional<uint32_t>(2600000));
    EXPECT_EQ(table->Samples[1].CpuTempMC, std::optional<int32_t>(72250));
    EXPECT_EQ(table->Samples[0].VectorPasses, std::optional<uint32_t>(7000));
    EXPECT_EQ(table->Samples[1].VectorPasses, std::optional<uint32_t>(500));
    EXPECT_FALSE(table->Samples[0].Dropped) << "no video in the max profile";
    EXPECT_FALSE(table->Samples[0].Pages) << "no web in the max profile";
}

TEST_F(RunControlTest, EachEstimateTickAppendsASampleOfTheReadingTheGraphGets)
{
    ASSERT_TRUE(control_->Start());
    SystemInfo.RenderFrames = SystemInfo.RenderFrames + 30;
    SystemInfo.DiskWrites.add(2);
    EstimateTick();
    tree_->Set("BAT0", "energy_now", "42960000");
    tree_->Set("BAT0", "power_now", "11000000");
    SystemInfo.RenderFrames = SystemInfo.RenderFrames + 5;
    EstimateTick();

    const Expected<SamplesTable> table = ReadSamplesFile(RunFolder + "/Samples.csv");
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    ASSERT_EQ(table->Samples.size(), 2u);
    const BatterySample& a = table->Samples[0].Battery[0];
    const BatterySample& b = table->Samples[1].Battery[0];
    ASSERT_TRUE(a.Present && b.Present);
    EXPECT_FALSE(table->Samples[0].Battery[1].Present);
    EXPECT_EQ(a.EnergyMWh, std::optional<uint32_t>(43200));
    EXPECT_EQ(b.EnergyMWh, std::optional<uint32_t>(42960));
    EXPECT_EQ(a.RateMW, -9876);
    EXPECT_EQ(b.RateMW, -11000);
    EXPECT_EQ(a.VoltageMV, std::optional<uint32_t>(12285));
    EXPECT_EQ(a.FullMWh, std::optional<uint32_t>(48000));
    EXPECT_EQ(a.DesignMWh, std::optional<uint32_t>(57000));
    EXPECT_EQ(a.Cycles, std::optional<uint32_t>(187));
    uint32_t temperature = 0;
    QV_GetBatteryTemperature(0, &temperature);
    EXPECT_EQ(a.TemperatureDK, std::optional<uint32_t>(temperature));
    EXPECT_EQ(table->Samples[0].Frames, 30u);
    EXPECT_EQ(table->Samples[0].Passes, 2u);
    EXPECT_EQ(table->Samples[1].Frames, 5u);
    EXPECT_EQ(table->Samples[1].Passes, 0u);
    // Result.json has the newest tick's reading: its percent and the energy
    // figures of the same rows, with the conditions of the start.
    const RunResult r = Result();
    ASSERT_EQ(r.Version, 2);
    EXPECT_EQ(std::optional<uint8_t>(r.Batteries.at(0).Percent), b.Percent);
    ASSERT_TRUE(r.Energy);
    ASSERT_EQ(r.Energy->Batteries.size(), 1u);
    EXPECT_EQ(r.Energy->Batteries[0].StartMWh, a.EnergyMWh);
    EXPECT_EQ(r.Energy->Batteries[0].LastMWh, b.EnergyMWh);
    EXPECT_EQ(r.Energy->Batteries[0].ReportedMW, std::optional<int32_t>(11000));
    EXPECT_EQ(r.Energy->Batteries[0].Cycles, std::optional<uint32_t>(187));
    EXPECT_FALSE(r.Energy->Known) << "not before 2 minutes";
    EXPECT_FALSE(r.Energy->UsedMWh);
    ASSERT_TRUE(r.Conditions);
    EXPECT_FALSE(r.Conditions->Start.empty());
    EXPECT_FALSE(r.Conditions->Stop) << "null while the run goes on";
    ASSERT_TRUE(r.System);
    EXPECT_EQ(control_->EnergySamples(), table->Samples);

    // The report gets the Energy section and the chart after the design's.
    control_->SaveTick();
    const QString page = QString::fromUtf8(ReadAll(RunFolder + "/Report.html"));
    const qsizetype resultTime = page.indexOf("<strong>Result Time</strong>");
    const qsizetype energy = page.indexOf("<strong>Energy</strong>");
    ASSERT_GE(resultTime, 0);
    EXPECT_GT(energy, resultTime);
    EXPECT_GT(page.indexOf("<svg"), energy);
}

TEST_F(RunControlTest, TheLogTellsOnceWhenTheEnergyFiguresBecomeKnown)
{
    ASSERT_TRUE(control_->Start());
    EstimateTick();
    // 2 minutes later, 1.2 Wh used (more than 1 % of 43.2 Wh).
    ElapsedTotal = ElapsedTotal + 120000;
    tree_->Set("BAT0", "energy_now", "42000000");
    EstimateTick();
    // Taken before the third tick, which brings new figures. The line in the log has to match
    // those of the second tick. The third one is there to show that the line is not repeated.
    const EnergyFigures f = control_->CurrentEnergy(); // as the line was written
    EstimateTick();
    const QStringList lines = LogLines(RunFolder).filter("[Energy] ");
    ASSERT_EQ(lines.size(), 1) << qPrintable(LogLines(RunFolder).join('\n'));
    ASSERT_TRUE(f.Known && f.AverageMW && f.RuntimeAtFullMs);
    EXPECT_TRUE(lines[0].endsWith("Error:" + EnergyKnownLogLine(f))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains("[Energy] Average power ")) << qPrintable(lines[0]);
    // 1200 mWh over about 120 s: about 36 W, and 48 Wh last about 80 minutes.
    EXPECT_NEAR(*f.AverageMW, 36000, 1000);
    EXPECT_NEAR(double(*f.RuntimeAtFullMs), 4800000.0, 150000.0);
}

uint32_t gPollNow = 0;
uint32_t PollNow() { return gPollNow; }

// A poll's reading counts at the elapsed time it was taken, not when the
// main thread got to it; a reading of another run, or of none, is dropped.
TEST_F(RunControlTest, APollReadingCountsWhenItWasTakenAndOnlyForItsRun)
{
    struct Clock {
        Clock() { SetTestClock(&PollNow); }
        ~Clock() { SetTestClock(nullptr); }
    } clock;
    gPollNow = 9000000;
    ASSERT_TRUE(control_->Start());
    const uint32_t run = control_->RunNumber();
    ASSERT_GE(run, 1u);
    gPollNow += 2500;
    const PollReading estimate = ReadPoll(run, true); // taken at 2.5 s
    PollReading other = ReadPoll(run + 1, true);
    PollReading none = ReadPoll(0, true);
    gPollNow += 2000; // consumed at 4.5 s
    control_->ConsumePoll(other);
    control_->ConsumePoll(none);
    EXPECT_TRUE(control_->EnergySamples().empty()) << "a reading of another run counted";
    control_->ConsumePoll(estimate);
    EXPECT_EQ(ElapsedTotal, 4500u);
    ASSERT_EQ(control_->EnergySamples().size(), 1u);
    EXPECT_EQ(control_->EnergySamples().back().ElapsedMs, 2500u);
    control_->Stop(StopReason::Mains);
}

// The window's poll on its own thread, with short intervals: readings
// consumed in the order taken, and none after the stop's final reading.
TEST_F(RunControlTest, PollReadingsAreConsumedInOrderAndTheStopsFinalReadingIsTheLast)
{
    int delivered = 0;
    BatteryPoll poll(
        [&](const PollReading& r) {
            ++delivered;
            menu_->ApplyPoll(r);
        },
        nullptr, 20, 100);
    RunHost host = menu_->MakeRunHost();
    host.PollRun = [&](uint32_t run) { poll.SetRun(run); };
    host.WriteLater = [&](std::function<void()> write) { poll.HandOver(std::move(write)); };
    host.SettleWrites = [&] { poll.Settle(); };
    control_->SetHost(host);
    poll.Start();
    ASSERT_TRUE(control_->Start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return control_->EnergySamples().size() >= 3; }, 30000));
    control_->Stop(StopReason::Mains);
    const std::vector<EnergySample> atStop = control_->EnergySamples();
    const int deliveredAtStop = delivered;
    // Readings taken before the stop and delivered after it, and later ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered >= deliveredAtStop + 6; }, 30000));
    poll.Stop();
    EXPECT_EQ(control_->EnergySamples(), atStop) << "a reading counted after the stop";
    for (size_t k = 1; k < atStop.size(); ++k)
        EXPECT_GE(atStop[k].ElapsedMs, atStop[k - 1].ElapsedMs) << k;
    // Result.json, written on the poll's thread during the run, is the
    // stop's own.
    const RunResult r = Result();
    EXPECT_FALSE(r.Running);
    EXPECT_EQ(r.Reason, "mains");
    EXPECT_EQ(atStop.back().ElapsedMs, r.ElapsedMs) << "the final reading is the last sample";
    const Expected<SamplesTable> table = ReadSamplesFile(RunFolder + "/Samples.csv");
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    EXPECT_EQ(table->Samples, atStop);
    control_->SetHost({});
}

} // namespace
