// The energy figures of whole runs against a known truth: a battery whose
// firmware writes its counters to a fixture tree the way real firmware
// does (every second, every 10, 30 or 60 s, in charge units only, a
// current in power_now, more than full), while the run control polls it
// on a clock of the test's own.  Every figure must be within 2 % of the
// truth after 3 minutes, the run must have one start figure, and its files
// must read back.
#include "testrun/RunControl.h"

#include "FixtureTree.h"
#include "core/qvVars.h"
#include "platform/PowerStatus.h"
#include "report/DischargeGraph.h"
#include "records/Compare.h"
#include "records/LastRun.h"
#include "records/RunListing.h"
#include "records/EnergyReport.h"
#include "records/ResultFile.h"
#include "records/SamplesFile.h"

#include "QVbattery.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qvtest;

namespace {

uint32_t gNow = 0;
uint32_t TestNow() { return gNow; }

constexpr double kRunS = 180;   // the run: 3 minutes
constexpr double kPollS = 2.5;  // the main window's battery poll
constexpr double kPhaseS = 1.3; // the firmware's updates fall between polls

// A firmware and the truth it follows: the true power from the unplug at
// t = 0, and a pack voltage falling from 12.6 V to 11.4 V over 200 s.
struct Firmware {
    std::string Name;
    double PeriodS = 1;                       // the counters' update interval
    std::function<double(double)> PowerW = [](double) { return 20.0; };
    bool ChargeOnly = false;                  // charge_* in µAh, no energy_*
    std::optional<double> DesignVoltageV = 11.1;
    bool CurrentInPowerNow = false;           // power_now holds the current (µA)
    double StartWh = 40, FullWh = 48;
    std::optional<double> DesignWh = 57;      // nullopt: no design attribute
    bool FirstSecondsAboveFull = false;       // energy_now above energy_full at the start

    static double VoltageV(double t) { return 12.6 - 1.2 * std::min(t, 200.0) / 200.0; }
    // The true energy used (Wh) and charge used (Ah) up to t, integrated finely.
    void Used(double t, double* wh, double* ah) const
    {
        constexpr double dt = 0.01;
        double e = 0, q = 0;
        for (double s = 0; s < t; s += dt) {
            const double h = std::min(dt, t - s);
            const double p = PowerW(s + h / 2);
            e += p * h / 3600;
            q += p / VoltageV(s + h / 2) * h / 3600;
        }
        *wh = e;
        *ah = q;
    }
    double StartAh() const { return StartWh / 12.0; }

    // The attributes as the firmware has them at t: its newest update's.
    void Write(const FixtureTree& tree, double t) const
    {
        const double u = std::max(0.0, std::floor((t - kPhaseS) / PeriodS) * PeriodS + kPhaseS);
        const double at = t < kPhaseS ? 0 : u;
        double wh = 0, ah = 0;
        Used(at, &wh, &ah);
        const double v = VoltageV(at);
        const double p = PowerW(at);
        const auto micro = [](double x) { return std::to_string(std::llround(x * 1e6)); };
        tree.Set("BAT0", "voltage_now", micro(v));
        tree.Set("BAT0", "power_now", CurrentInPowerNow ? micro(p / v) : micro(p));
        const double start = FirstSecondsAboveFull ? FullWh * 1.03 : StartWh;
        if (ChargeOnly) {
            tree.Set("BAT0", "charge_now", micro(StartAh() - ah));
        } else {
            tree.Set("BAT0", "energy_now", micro(start - wh));
            tree.Set("BAT0", "capacity", std::to_string(std::min(100L, std::lround(100 * (start - wh) / FullWh))));
        }
    }

    Entry Battery() const
    {
        Attributes a = {{"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"technology", "Li-ion"},
                        {"model_name", "FW-" + Name}, {"manufacturer", "Test"}, {"cycle_count", "12"}};
        const auto micro = [](double x) { return std::to_string(std::llround(x * 1e6)); };
        if (ChargeOnly) {
            a.push_back({"charge_full", micro(FullWh / 12.0)});
            if (DesignWh)
                a.push_back({"charge_full_design", micro(*DesignWh / 12.0)});
            if (DesignVoltageV)
                a.push_back({"voltage_min_design", micro(*DesignVoltageV)});
        } else {
            a.push_back({"energy_full", micro(FullWh)});
            if (DesignWh)
                a.push_back({"energy_full_design", micro(*DesignWh)});
        }
        return {"BAT0", a};
    }
};

// What the run should show.
struct Truth {
    double UsedWh, AverageW, SlopeW;
};

struct Case {
    Firmware Fw;
    bool RateLooksLikeCurrent = false;
    bool FromCharge = false;
    bool HealthKnown = true;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Fw.Name; }

std::vector<Case> Cases()
{
    std::vector<Case> c;
    for (const double period : {1.0, 10.0, 30.0, 60.0}) {
        Firmware f;
        f.Name = "EnergyEvery" + std::to_string(int(period)) + "s";
        f.PeriodS = period;
        c.push_back({f});
    }
    {
        Firmware f;
        f.Name = "PowerStepsUpMidRun";
        f.PowerW = [](double t) { return t < 90 ? 10.0 : 25.0; };
        c.push_back({f});
    }
    {
        Firmware f;
        f.Name = "ChargeOnlyWithDesignVoltage";
        f.PeriodS = 10;
        f.ChargeOnly = true;
        c.push_back({f, false, true});
    }
    {
        Firmware f;
        f.Name = "ChargeOnlyWithoutDesignVoltage";
        f.PeriodS = 10;
        f.ChargeOnly = true;
        f.DesignVoltageV.reset();
        c.push_back({f, false, true});
    }
    {
        Firmware f;
        f.Name = "CurrentInPowerNow";
        f.PowerW = [](double) { return 12.0; };
        f.CurrentInPowerNow = true;
        c.push_back({f, true});
    }
    {
        Firmware f;
        f.Name = "EnergyAboveFull";
        f.FirstSecondsAboveFull = true;
        c.push_back({f});
    }
    {
        Firmware f;
        f.Name = "DesignZero";
        f.DesignWh = 0;
        c.push_back({f, false, false, false});
    }
    {
        Firmware f;
        f.Name = "DesignMissing";
        f.DesignWh.reset();
        c.push_back({f, false, false, false});
    }
    return c;
}

class FirmwareTable : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
        SetTestClock(&TestNow);
        gNow = 5000000;
    }
    void TearDown() override
    {
        SetTestClock(nullptr);
        RunLog.reset();
        qunsetenv("XDG_STATE_HOME");
    }
    QTemporaryDir state_, dir_;
};

TEST_P(FirmwareTable, FiguresFollowTheTruth)
{
    const Case& c = GetParam();
    const Firmware& fw = c.Fw;
    FixtureTree tree({Mains(true), fw.Battery()});
    tree.Use();
    fw.Write(tree, 0);
    for (BatteryInfo& slot : SystemInfo.BatterySlot)
        slot = BatteryInfo{};
    QV_GetBatteryInfo(0, &SystemInfo.BatterySlot[0]);
    QV_GetBatteryPresence(0, &SystemInfo.BatterySlot[0].Present);
    TestRunning = 0;
    BeginOnUnplug = 1;
    RunLog.reset();
    DischargeGraph = std::make_shared<TQVgraph>();
    RunFolder = dir_.filePath("02-01-2027");

    TRunControl control(RunLoad{});
    control.SetClockThreadEnabled(false);
    control.SetConditionsReader([] { return RunConditions{}; });

    // The unplug at t = 0.
    control.ReadPower();
    tree.Set("AC", "online", "0");
    control.ReadPower();
    control.PowerStatusChanged();
    ASSERT_EQ(TestRunning, 1);
    LastEstimateTick = gNow;
    const uint32_t t0 = gNow;
    for (int step = 1; step * kPollS <= kRunS + 1e-9; ++step) {
        gNow = t0 + uint32_t(std::lround(step * kPollS * 1000));
        fw.Write(tree, step * kPollS);
        QV_GetBatteryStatus(0, &SystemInfo.BatterySlot[0].Status);
        control.PollTick();
        control.ClockUpdate();
    }
    const EnergyFigures live = control.CurrentEnergy();
    control.Stop(StopReason::Mains);
    ASSERT_EQ(TestRunning, 0);

    double trueWh = 0, trueAh = 0;
    fw.Used(kRunS, &trueWh, &trueAh);
    const Truth truth{trueWh, trueWh * 3600 / kRunS, fw.PowerW(kRunS)};

    const Expected<RunResult> r = ReadResultFile(control.Folder());
    ASSERT_TRUE(r) << qPrintable(r.error().Text);
    ASSERT_TRUE(r->Energy);
    const EnergyFigures& f = *r->Energy;
    ASSERT_TRUE(f.Known) << fw.Name;
    ASSERT_TRUE(f.UsedMWh && f.AverageMW);
    EXPECT_NEAR(*f.UsedMWh / 1000.0, truth.UsedWh, 0.02 * truth.UsedWh) << fw.Name;
    EXPECT_NEAR(*f.AverageMW / 1000.0, truth.AverageW, 0.02 * truth.AverageW) << fw.Name;
    EXPECT_NEAR(double(*f.UsedMWh) * 3600000.0 / r->ElapsedMs, double(*f.AverageMW), 0.005 * *f.AverageMW)
        << "energy used / elapsed is the average power";
    // The runtime at full charge: a charge pack's full charge at its design
    // voltage, else at the mean voltage of the run (not the last one's sag).
    double meanV = 0;
    for (int i = 0; i < 1800; ++i)
        meanV += Firmware::VoltageV((i + 0.5) * kRunS / 1800) / 1800;
    const double fullWh = fw.ChargeOnly ? fw.FullWh / 12.0 * fw.DesignVoltageV.value_or(meanV) : fw.FullWh;
    ASSERT_TRUE(f.RuntimeAtFullMs);
    EXPECT_NEAR(double(*f.RuntimeAtFullMs), fullWh / truth.AverageW * 3600000, 0.02 * fullWh / truth.AverageW * 3600000)
        << fw.Name;

    // One start figure: the battery's, the energy's total and its battery's.
    ASSERT_EQ(r->Batteries.size(), 1u);
    ASSERT_EQ(f.Batteries.size(), 1u);
    EXPECT_EQ(f.StartMWh, std::optional<uint32_t>(r->Batteries[0].StartMWh));
    EXPECT_EQ(f.Batteries[0].StartMWh, std::optional<uint32_t>(r->Batteries[0].StartMWh));
    EXPECT_EQ(r->Batteries[0].StartMWh, StartCapacity[0]);
    EXPECT_LE(r->Batteries[0].Percent, 100);

    // The slope column of the last row, and the figures' slope.
    const Expected<SamplesTable> table = ReadSamplesFile(control.Folder() + "/Samples.csv");
    ASSERT_TRUE(table) << qPrintable(table.error().Text);
    ASSERT_GE(table->Samples.size(), 18u);
    const EnergySample& last = table->Samples.back();
    EXPECT_EQ(last.ElapsedMs, r->ElapsedMs) << "the final reading is the last row";
    ASSERT_TRUE(last.SlopeMW && last.Battery[0].SlopeMW);
    EXPECT_NEAR(*last.SlopeMW / 1000.0, truth.SlopeW, 0.02 * truth.SlopeW) << fw.Name;
    EXPECT_EQ(last.SlopeMW, last.Battery[0].SlopeMW);

    EXPECT_EQ(live.Batteries.at(0).FromCharge, c.FromCharge);
    EXPECT_EQ(live.Batteries.at(0).RateLooksLikeCurrent, c.RateLooksLikeCurrent);
    if (c.RateLooksLikeCurrent) {
        EXPECT_FALSE(live.ReportedMW) << "a current is not shown as the reported power";
        QFile log(control.Folder() + "/Log.txt");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("looks like a current")), 1);
    } else {
        ASSERT_TRUE(live.ReportedMW);
        EXPECT_NEAR(*live.ReportedMW / 1000.0, fw.PowerW(kRunS), 0.02 * fw.PowerW(kRunS));
    }
    EXPECT_EQ(f.Batteries[0].HealthPercent.has_value(), c.HealthKnown);

    // The result read back by --last-result, --runs and --compare alike.
    EXPECT_TRUE(RunSummary(control.Folder(), *r).contains(QStringLiteral("  Energy:   "))) << fw.Name;
    const RunListEntry entry = ReadListEntry(control.Folder());
    EXPECT_EQ(entry.State, "stopped");
    ASSERT_TRUE(entry.AverageMw);
    EXPECT_EQ(*entry.AverageMw, double(*f.AverageMW));
    const Expected<CompareRun> compared = ReadCompareRun(control.Folder());
    ASSERT_TRUE(compared) << qPrintable(compared.error().Text);
    EXPECT_EQ(compared->UsedMWh, std::optional<double>(*f.UsedMWh));
}

INSTANTIATE_TEST_SUITE_P(Runs, FirmwareTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.Fw.Name; });

TEST(Meters, ReadTheCountersAsTheFirmwareWritesThem)
{
    // Energy packs give their energy; charge packs their charge with the
    // voltages; an empty bay and a missing slot are absent.
    Entry charge = ChargeUnitsBattery("BAT1");
    FixtureTree tree({Mains(false), LaptopBat0(), charge});
    tree.Use();
    MeterReading m[EnergySample::kSlots];
    ReadMeters(m);
    EXPECT_TRUE(m[0].Present);
    EXPECT_EQ(m[0].EnergyUWh, std::optional<uint64_t>(43200000));
    EXPECT_FALSE(m[0].ChargeUAh);
    EXPECT_EQ(m[0].VoltageUV, std::optional<uint32_t>(12285000));
    EXPECT_TRUE(m[1].Present);
    EXPECT_FALSE(m[1].EnergyUWh);
    EXPECT_TRUE(m[1].ChargeUAh);
    tree.Set("BAT1", "present", "0");
    ReadMeters(m);
    EXPECT_FALSE(m[1].Present);
}

} // namespace
