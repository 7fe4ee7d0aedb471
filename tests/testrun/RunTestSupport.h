// What the tests of a run with the run control and the main window set up
// alike: a fixture power-supply tree (mains online, one laptop battery), the
// globals a run reads set as at the program's start, the state folder and
// the run folder in temporary folders, and the run control with its main
// window made as the program makes them.
#pragma once

#include "testrun/RunControl.h"

#include "FixtureTree.h"
#include "core/qvVars.h"
#include "report/DischargeGraph.h"
#include "report/RunLog.h"
#include "ui/MainWindow.h"

#include "QVbattery.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvtest {

class RunFixture : public ::testing::Test {
protected:
    // The tree in use, the batteries read from it, no run going, the option
    // "begin on unplug" as given, an empty log and graph, and the run's
    // folder and state folder in the temporary folders.
    void PrepareRun(bool beginOnUnplug)
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        tree_ = std::make_unique<FixtureTree>(std::vector<Entry>{Mains(true), LaptopBat0()});
        tree_->Use();
        SystemInfo.BatterySlot[0] = BatteryInfo{};
        SystemInfo.BatterySlot[1] = BatteryInfo{};
        QV_GetBatteryInfo(0, &SystemInfo.BatterySlot[0]);
        QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present);
        QV_GetBatteryPresence(1, &SystemInfo.BatterySlot[1].Present);
        SystemInfo.RenderFrames = 0;
        StartCapacity[0] = StartCapacity[1] = 0;
        TestRunning = 0;
        BeginOnUnplug = beginOnUnplug ? 1 : 0;
        RunLog.reset();
        DischargeGraph = std::make_shared<TQVgraph>();
        RunFolder = dir_.filePath("20-12-2026");
    }
    // The run control on `load`, its clock updates driven by the test, and
    // the main window; both in the globals the program's parts find them in.
    void MakeRunControl(const RunLoad& load)
    {
        control_ = std::make_unique<TRunControl>(load);
        control_->SetClockThreadEnabled(false);
        RunControl = control_.get();
        menu_ = std::make_unique<TFMenu>();
        FMenu = menu_.get();
    }
    // Ends a run still going, as the program's exit does.
    void StopRun()
    {
        if (TestRunning && control_)
            control_->Stop(StopReason::Exit);
    }
    // Lets go of the run control, the main window, the log and the state
    // folder.
    void ReleaseRun()
    {
        if (control_)
            control_->SetHost({});
        menu_.reset();
        control_.reset();
        RunLog.reset();
        qunsetenv("XDG_STATE_HOME");
    }

    QTemporaryDir state_, dir_;
    std::unique_ptr<FixtureTree> tree_;
    std::unique_ptr<TRunControl> control_;
    std::unique_ptr<TFMenu> menu_;
};

} // namespace qvtest
