// The energy figures over tables of sample series.
#include "records/Energy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTick = 10000; // ms between estimate ticks

// A battery as the series helper draws it: energy (mWh) as a function of
// the elapsed ms, or nullopt while it is absent.
struct Pack {
    std::function<std::optional<double>(uint32_t)> Energy;
    std::optional<uint32_t> Full = 50000, Design = 57000;
    std::function<int32_t(uint32_t)> Rate = [](uint32_t) { return 0; };
};

// Ticks every 10 s from 10 s up to `untilMs`.
std::vector<EnergySample> Series(uint32_t untilMs, const std::vector<Pack>& packs)
{
    std::vector<EnergySample> out;
    for (uint32_t t = kTick; t <= untilMs; t += kTick) {
        EnergySample s;
        s.ElapsedMs = t;
        for (size_t n = 0; n < packs.size(); ++n) {
            const std::optional<double> e = packs[n].Energy(t);
            if (!e)
                continue;
            BatterySample& b = s.Battery[n];
            b.Present = true;
            b.EnergyMWh = uint32_t(std::llround(*e));
            b.FullMWh = packs[n].Full;
            b.DesignMWh = packs[n].Design;
            b.RateMW = packs[n].Rate(t);
            if (packs[n].Full)
                b.Percent = uint8_t(std::lround(100.0 * *e / *packs[n].Full));
        }
        out.push_back(s);
    }
    return out;
}

// Energy falling at `mw` from `startMWh` at 0 ms.
std::function<std::optional<double>(uint32_t)> Drain(double startMWh, double mw)
{
    return [=](uint32_t t) { return std::optional<double>(startMWh - mw * t / 3600000.0); };
}

constexpr uint32_t kMinute = 60000;
constexpr uint64_t kHour = 3600000;

struct Case {
    std::string Name;
    std::vector<EnergySample> Samples;
    bool Known;
    double UsedMWh, AverageMW, RuntimeAtFullMs, EstimateEnergyMs; // when known; 0: not checked
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

std::vector<Case> Cases()
{
    std::vector<Case> c;
    // 10 W from a full 50 Wh: 5 hours from full, 5 hours in all.
    c.push_back({"SteadyDrain", Series(30 * kMinute, {{Drain(50000, 10000)}}), true,
                 10000.0 * (30 * kMinute - kTick) / kHour, 10000, 5 * kHour, 5 * kHour});
    // From 60 %: still 5 hours from full, 3 hours in all.
    c.push_back({"StartBelowFull", Series(30 * kMinute, {{Drain(30000, 10000)}}), true,
                 10000.0 * (30 * kMinute - kTick) / kHour, 10000, 5 * kHour, 3 * kHour});
    // Firmware that updates its energy once a minute: the same figures.
    c.push_back({"EnergyStepsEveryMinute",
                 Series(30 * kMinute,
                        {{[](uint32_t t) {
                             return std::optional<double>(50000 - 10000.0 * (t / kMinute) * kMinute / kHour);
                         }}}),
                 true, 10000.0 * 30 * kMinute / kHour, 0, 0, 0});
    // Two packs, 10 W and 5 W: used and power summed, runtimes of the sum.
    c.push_back({"TwoBatteries",
                 Series(30 * kMinute, {{Drain(50000, 10000)}, {Drain(25000, 5000), 25000, 30000}}), true,
                 15000.0 * (30 * kMinute - kTick) / kHour, 15000, 5 * kHour, 5 * kHour});
    // A recalibration adds 3 Wh after 10 minutes: it is not taken as used,
    // and the drain after it counts.
    c.push_back({"EnergyRisesOnce",
                 Series(30 * kMinute,
                        {{[](uint32_t t) {
                             return std::optional<double>(50000 - 10000.0 * t / kHour + (t > 10 * kMinute ? 3000 : 0));
                         }}}),
                 true, 10000.0 * (30 * kMinute - 2 * kTick) / kHour, 0, 0, 0});
    // Readings that wobble by 40 mWh around the drain (more than a tick's
    // drain) count no more than the drain and the wobble.
    c.push_back({"EnergyWobbles",
                 Series(30 * kMinute,
                        {{[](uint32_t t) {
                             return std::optional<double>(50000 - 10000.0 * t / kHour + ((t / kTick) % 2 ? 40 : -40));
                         }}}),
                 true, 10000.0 * (30 * kMinute - kTick) / kHour + 80, 0, 0, 0});
    // Unknown full and design capacity: no runtime at full, the rest known.
    c.push_back({"UnknownCapacities", Series(30 * kMinute, {{Drain(30000, 10000), std::nullopt, std::nullopt}}),
                 true, 10000.0 * (30 * kMinute - kTick) / kHour, 10000, -1, 3 * kHour});
    // Not yet known: before 2 minutes, and before 1 % of the energy.
    c.push_back({"BeforeTwoMinutes", Series(110000, {{Drain(50000, 10000)}}), false, 0, 0, 0, 0});
    c.push_back({"BelowOnePercent", Series(30 * kMinute, {{Drain(50000, 800)}}), false, 0, 0, 0, 0});
    // A pack gone after 10 minutes keeps what it used.
    c.push_back({"BatteryVanishes",
                 Series(30 * kMinute, {{Drain(50000, 10000)},
                                       {[](uint32_t t) {
                                            return t <= 10 * kMinute ? std::optional<double>(25000 - 5000.0 * t / kHour)
                                                                     : std::nullopt;
                                        },
                                        25000, 30000}}),
                 true, 10000.0 * (30 * kMinute - kTick) / kHour + 5000.0 * (10 * kMinute - kTick) / kHour, 0, 0, 0});
    // A pack put in after 10 minutes (another one, fuller) counts from its
    // first reading; a second pack swapped in counts from its own.
    c.push_back({"BatteryAppearsAndIsSwapped",
                 Series(30 * kMinute, {{Drain(50000, 10000)},
                                       {[](uint32_t t) -> std::optional<double> {
                                            if (t < 10 * kMinute || (t > 20 * kMinute && t < 21 * kMinute))
                                                return std::nullopt;
                                            return (t < 20 * kMinute ? 20000 : 24000) - 5000.0 * t / kHour;
                                        },
                                        25000, 30000}}),
                 true,
                 10000.0 * (30 * kMinute - kTick) / kHour + 5000.0 * (10 * kMinute - kTick) / kHour +
                     5000.0 * (9 * kMinute) / kHour,
                 0, 0, 0});
    return c;
}

class EnergyFiguresTable : public ::testing::TestWithParam<Case> {};

TEST_P(EnergyFiguresTable, MatchTheDrain)
{
    const Case& c = GetParam();
    const EnergyFigures f = EnergyFiguresOf(c.Samples);
    EXPECT_EQ(f.Known, c.Known);
    ASSERT_TRUE(f.StartMWh); // known from the first reading on
    if (!c.Known) {
        EXPECT_FALSE(f.UsedMWh);
        EXPECT_FALSE(f.AverageMW);
        EXPECT_FALSE(f.RuntimeAtFullMs);
        EXPECT_FALSE(f.EstimateEnergyMs);
        for (const BatteryEnergyFigures& b : f.Batteries) {
            EXPECT_FALSE(b.UsedMWh);
            EXPECT_FALSE(b.AverageMW);
        }
        return;
    }
    ASSERT_TRUE(f.UsedMWh && f.AverageMW && f.EstimateEnergyMs);
    EXPECT_NEAR(*f.UsedMWh, c.UsedMWh, 2) << c.Name;
    if (c.AverageMW > 0) {
        EXPECT_NEAR(*f.AverageMW, c.AverageMW, c.AverageMW * 0.002) << c.Name;
    }
    if (c.RuntimeAtFullMs < 0) {
        EXPECT_FALSE(f.RuntimeAtFullMs);
    } else if (c.RuntimeAtFullMs > 0) {
        ASSERT_TRUE(f.RuntimeAtFullMs);
        EXPECT_NEAR(double(*f.RuntimeAtFullMs), c.RuntimeAtFullMs, c.RuntimeAtFullMs * 0.002) << c.Name;
    }
    if (c.EstimateEnergyMs > 0) {
        EXPECT_NEAR(double(*f.EstimateEnergyMs), c.EstimateEnergyMs, c.EstimateEnergyMs * 0.002) << c.Name;
    }
}

INSTANTIATE_TEST_SUITE_P(Series, EnergyFiguresTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST(EnergyFigures, TheSlopeSmoothsAnEnergyThatStepsEveryMinute)
{
    // 12 W, the energy figure updated once a minute: a 10 s difference is 0
    // or six times the power; the 60 s slope is the power at every tick.
    const auto samples = Series(20 * kMinute, {{[](uint32_t t) {
        return std::optional<double>(50000 - 12000.0 * (t / kMinute) * kMinute / kHour);
    }}});
    EnergyTracker t;
    int checked = 0;
    for (const EnergySample& s : samples) {
        t.Add(s);
        if (s.ElapsedMs < 2 * kMinute) {
            EXPECT_FALSE(t.SlopeMW()) << "at " << s.ElapsedMs << " ms the changes span less than a minute";
            continue;
        }
        ASSERT_TRUE(t.SlopeMW()) << s.ElapsedMs;
        EXPECT_NEAR(*t.SlopeMW(), 12000, 1) << "at " << s.ElapsedMs << " ms";
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

TEST(EnergyFigures, PerBatteryFiguresHealthCyclesAndTheReportedRate)
{
    auto samples = Series(30 * kMinute, {{Drain(50000, 10000), 45600, 57000, [](uint32_t) { return -9500; }},
                                          {Drain(25000, 5000), 25000, std::nullopt}});
    for (EnergySample& s : samples)
        s.Battery[0].Cycles = 187;
    const EnergyFigures f = EnergyFiguresOf(samples);
    ASSERT_EQ(f.Batteries.size(), 2u);
    const BatteryEnergyFigures& a = f.Batteries[0];
    const BatteryEnergyFigures& b = f.Batteries[1];
    EXPECT_EQ(a.Slot, 0);
    EXPECT_EQ(b.Slot, 1);
    ASSERT_TRUE(a.HealthPercent);
    EXPECT_DOUBLE_EQ(*a.HealthPercent, 80.0);
    EXPECT_FALSE(b.HealthPercent); // no design capacity
    EXPECT_EQ(a.Cycles, std::optional<uint32_t>(187));
    EXPECT_FALSE(b.Cycles);
    EXPECT_EQ(a.ReportedMW, std::optional<int32_t>(9500)); // positive while discharging
    EXPECT_FALSE(b.ReportedMW);
    EXPECT_EQ(f.ReportedMW, std::optional<int32_t>(9500));
    ASSERT_TRUE(a.AverageMW && b.AverageMW && a.SlopeMW && b.SlopeMW && f.SlopeMW);
    EXPECT_NEAR(*a.AverageMW, 10000, 20);
    EXPECT_NEAR(*b.AverageMW, 5000, 10);
    EXPECT_NEAR(*f.SlopeMW, 15000, 5);
    EXPECT_EQ(a.StartMWh, std::optional<uint32_t>(uint32_t(std::llround(50000 - 10000.0 * kTick / kHour))));
}

TEST(EnergyFigures, ABatteryWithoutEnergyGivesNoEnergyFigures)
{
    // A pack that reports only its percent: present, but nothing to count.
    std::vector<EnergySample> samples = Series(30 * kMinute, {{Drain(50000, 10000)}});
    for (EnergySample& s : samples)
        s.Battery[0].EnergyMWh.reset();
    const EnergyFigures f = EnergyFiguresOf(samples);
    ASSERT_EQ(f.Batteries.size(), 1u);
    EXPECT_FALSE(f.Known);
    EXPECT_FALSE(f.StartMWh);
    EXPECT_FALSE(f.SlopeMW);
    EXPECT_FALSE(f.Batteries[0].UsedMWh);
}

TEST(EnergyFigures, TheSlopeWindowKeepsConstantStateForCloseTicks)
{
    // Ticks 1 s apart (more than the ring holds in a minute): the window
    // still gives the power once its readings span a minute.
    SlopeWindow w;
    for (uint32_t t = 0; t <= 5 * kMinute; t += 1000)
        w.Add(t, 6000.0 * t / kHour);
    ASSERT_TRUE(w.PowerMW());
    EXPECT_NEAR(*w.PowerMW(), 6000, 300);
}

} // namespace
