// The program's time at a scale (--time-scale): the clocks, the waits, and a
// whole run on the simulated battery whose clock is the run clock's, on a
// machine clock of the test's own.
#include "testrun/RunControl.h"

#include "core/qvVars.h"
#include "platform/Simulation.h"
#include "report/DischargeGraph.h"
#include "records/ResultFile.h"
#include "testrun/RunClock.h"

#include "QVbattery.h"
#include "SimBattery.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

uint32_t gMachineMs = 0;
uint32_t MachineNow() { return gMachineMs; }

class ProgramTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        had_ = qEnvironmentVariableIsSet("QVBATTERY_POWER_SUPPLY_DIR");
        supplyDir_ = qgetenv("QVBATTERY_POWER_SUPPLY_DIR");
        SetTestClock(&MachineNow);
        gMachineMs = 429486730u; // 10 times this wraps 100 s into the run
    }
    void TearDown() override
    {
        SetTimeScale(1);
        SetTestClock(nullptr);
        RunLog.reset();
        if (had_)
            qputenv("QVBATTERY_POWER_SUPPLY_DIR", supplyDir_);
        else
            qunsetenv("QVBATTERY_POWER_SUPPLY_DIR");
        qunsetenv("XDG_STATE_HOME");
    }
    QTemporaryDir state_, dir_;
    bool had_ = false;
    QByteArray supplyDir_;
};

TEST_F(ProgramTime, ClocksAdvanceAndWaitsShrinkByTheScale)
{
    const struct {
        uint32_t set, scale;
        int poll, save, tiny;
    } cases[] = {
        {1, 1, 2500, 30000, 5}, // the machine's time: nothing changes
        {10, 10, 250, 3000, 1},  // a wait above 0 stays above 0
        {100, 100, 25, 300, 1},
        {0, 1, 2500, 30000, 5},   // below the range: its lower end
        {1000, 100, 25, 300, 1},  // above it: its upper end
    };
    for (const auto& c : cases) {
        SetTimeScale(c.set);
        EXPECT_EQ(TimeScale(), c.scale) << c.set;
        EXPECT_EQ(MachineMs(2500), c.poll) << c.set;
        EXPECT_EQ(MachineMs(30000), c.save) << c.set;
        EXPECT_EQ(MachineMs(5), c.tiny) << c.set;
        EXPECT_EQ(MachineMs(0), 0) << c.set;
        const uint32_t tick = GetTickCount32(), mono = MonotonicMs();
        gMachineMs += 1234;
        EXPECT_EQ(TickDelta(tick, GetTickCount32()), 1234u * c.scale) << c.set;
        EXPECT_EQ(TickDelta(mono, MonotonicMs()), 1234u * c.scale) << c.set;
    }
}

// A run of 198 s on the simulated battery at 10 times the machine's time:
// the machine's clock goes 19.8 s, the simulation's schedule (unplug at 2 s,
// replug at 200 s) and the run's elapsed time both go 198 s, and the energy
// figures are those of the simulated drain over 198 s.
TEST_F(ProgramTime, TheSimulatedBatteryAndTheRunClockAdvanceTogether)
{
    constexpr uint32_t kScale = 10;
    SetTimeScale(kScale);
    qvsim::SimOptions o;
    o.unplugAfter = 2;
    o.replugAfter = 200;
    TSimulatedPower sim(MonotonicMs, MachineMs(1000));
    QString error;
    ASSERT_TRUE(sim.Start(o, &error)) << error.toStdString();

    for (BatteryInfo& slot : SystemInfo.BatterySlot)
        slot = BatteryInfo{};
    QV_GetBatteryInfo(0, &SystemInfo.BatterySlot[0]);
    QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present);
    ASSERT_TRUE(SystemInfo.BatterySlot[0].Present);
    TestRunning = 0;
    BeginOnUnplug = 1;
    RunLog.reset();
    DischargeGraph = std::make_shared<TQVgraph>();
    RunFolder = dir_.filePath("02-01-2027");
    TRunControl control(RunLoad{});
    control.SetClockThreadEnabled(false);
    control.SetConditionsReader([] { return RunConditions{}; });
    bool mainsChanged = false;
    QObject::connect(&sim, &TSimulatedPower::MainsChanged, [&] { mainsChanged = true; });
    control.ReadPower();

    // The main window's loop, step by step: the simulation's step (100 ms
    // of the machine, 1 s of the program), the poll every 2.5 s of the
    // program, the run clock's update at each step.
    sim.Begin();
    const uint32_t machineBegin = gMachineMs;
    const uint32_t tickBegin = GetTickCount32();
    std::optional<uint32_t> startedAtMachine;
    bool ended = false;
    for (int step = 1; step <= 3000 && !ended; ++step) {
        gMachineMs += uint32_t(MachineMs(1000));
        sim.Step();
        if (mainsChanged) {
            mainsChanged = false;
            control.ReadPower();
            control.PowerStatusChanged();
            if (TestRunning && !startedAtMachine)
                startedAtMachine = gMachineMs;
            ended = startedAtMachine && !TestRunning;
        }
        if (TestRunning) {
            if (step % 5 == 0) {
                QV_GetBatteryStatus(0, &SystemInfo.BatterySlot[0].Status);
                control.PollTick();
            }
            control.ClockUpdate();
        }
    }
    ASSERT_TRUE(startedAtMachine) << "no run started on the simulated unplug";
    ASSERT_TRUE(ended) << "the simulated replug ended no run";

    // The simulation's clock and the tick count: 10 times the machine's.
    const uint32_t machineMs = gMachineMs - machineBegin;
    EXPECT_EQ(machineMs, 20000u);
    EXPECT_DOUBLE_EQ(sim.Seconds(), machineMs * kScale / 1000.0);
    EXPECT_EQ(TickDelta(tickBegin, GetTickCount32()), machineMs * kScale);

    // The run: from the unplug to the replug of the simulation's schedule.
    const Expected<RunResult> r = ReadResultFile(control.Folder());
    ASSERT_TRUE(r) << qPrintable(r.error().Text);
    EXPECT_EQ(r->ElapsedMs, 198000u);
    EXPECT_EQ(gMachineMs - *startedAtMachine, 19800u);
    ASSERT_TRUE(r->Energy && r->Energy->Known);
    const EnergyFigures& f = *r->Energy;
    const double fraction = qvsim::SimulatedBattery::kStartFraction[0];
    const double fullMWh = qvsim::SimulatedBattery::kEnergyFull[0] / 1000.0;
    const double powerMW = fullMWh * fraction / (o.drainMinutes * 60) * 3600;
    ASSERT_TRUE(f.UsedMWh && f.AverageMW && f.RuntimeAtFullMs);
    EXPECT_NEAR(*f.AverageMW, powerMW, 0.01 * powerMW);
    EXPECT_NEAR(*f.UsedMWh, powerMW * 198 / 3600, 0.01 * powerMW * 198 / 3600);
    const double atFullMs = fullMWh / powerMW * 3600000;
    EXPECT_NEAR(double(*f.RuntimeAtFullMs), atFullMs, 0.01 * atFullMs);
}

} // namespace
