// The tick's one reading of the batteries on fixture trees: what the
// library's own answers give, and the energy sample of it.
#include "testrun/TickReading.h"

#include "FixtureTree.h"

#include "QVbattery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvtest;

namespace {

TEST(TickReading, PercentAndEstimateAreTheLibrarysAnswers)
{
    const std::vector<std::vector<Entry>> trees = {
        {Mains(false), LaptopBat0(), LaptopBat1()},
        {Mains(false), ChargeUnitsBattery()},
        {Mains(false), CapacityOnlyBattery()},
        {Mains(false), ThreeQuarterBattery(), EmptyBay()},
        {Mains(false)},
    };
    for (size_t i = 0; i < trees.size(); ++i) {
        FixtureTree tree(trees[i]);
        // Makes this tree the one that is read, so it must come before both the reading and the
        // library calls it is compared with.
        tree.Use();
        const TickReading r = ReadBatteriesOnce();
        for (uint32_t n = 0; n < 2; ++n) {
            uint8_t percent = 0;
            QV_GetBatteryLifePercent(n, &percent);
            EXPECT_EQ(r.Percent[n], percent) << "tree " << i << " slot " << n;
        }
        for (const uint32_t elapsed : {0u, 10000u, 600000u, 36000000u}) {
            int32_t total = -1;
            QV_CalculateResultTime(elapsed, &total);
            const std::optional<uint32_t> mine = EstimateOf(r, elapsed);
            // No estimate is nullopt on one side and -1 on the other. Both are widened to 64 bits,
            // as a uint32_t of 4294967295 narrowed to 32 signed bits would pass for -1.
            EXPECT_EQ(mine ? int64_t(*mine) : -1, int64_t(total)) << "tree " << i << " at " << elapsed;
        }
    }
}

TEST(TickReading, AChargeBatteryGivesItsEnergyAsTheLibraryConvertsIt)
{
    FixtureTree tree({Mains(false), ChargeUnitsBattery()});
    tree.Use();
    const EnergySample s = SampleOf(ReadBatteriesOnce(), 20000, 600, 3);
    const BatterySample& b = s.Battery[0];
    ASSERT_TRUE(b.Present);
    EXPECT_FALSE(s.Battery[1].Present);
    // 2.25 Ah, 4.5 Ah and 5 Ah at the design voltage of 11.1 V; 1.5 A at 11.8 V.
    EXPECT_EQ(b.EnergyMWh, std::optional<uint32_t>(24975));
    // Charge times design voltage: 4.5 * 11.1 = 49.95 Wh, so 49950 mWh.
    EXPECT_EQ(b.FullMWh, std::optional<uint32_t>(49950));
    EXPECT_EQ(b.DesignMWh, std::optional<uint32_t>(55500));
    // The rate takes the present voltage instead: 1.5 * 11.8 = 17.7 W.
    EXPECT_EQ(b.RateMW, -17700);
    EXPECT_EQ(b.VoltageMV, std::optional<uint32_t>(11800));
    // Measured against the full charge, 2.25 / 4.5; against the design's 5 Ah it would be 45.
    EXPECT_EQ(b.Percent, std::optional<uint8_t>(50));
    EXPECT_FALSE(b.TemperatureDK);
    EXPECT_FALSE(b.Cycles);
    EXPECT_EQ(s.ElapsedMs, 20000u);
    EXPECT_EQ(s.Frames, 600u);
    EXPECT_EQ(s.Passes, 3u);
}

TEST(TickReading, WhatABatteryDoesNotReportIsUnknown)
{
    // Only a percent: present, no energy, rate, voltage or capacities.
    FixtureTree tree({Mains(false), CapacityOnlyBattery()});
    tree.Use();
    const BatterySample b = SampleOf(ReadBatteriesOnce(), 10000, 0, 0).Battery[0];
    ASSERT_TRUE(b.Present);
    EXPECT_EQ(b.Percent, std::optional<uint8_t>(42));
    EXPECT_FALSE(b.EnergyMWh);
    // An unknown rate is 0, where the other fields have no value.
    EXPECT_EQ(b.RateMW, 0);
    EXPECT_FALSE(b.VoltageMV);
    EXPECT_FALSE(b.FullMWh);
    EXPECT_FALSE(b.DesignMWh);

    // The record's markers, one by one.
    BatteryInfo info{};
    info.Present = 1;
    info.Status.Capacity = QV_UNKNOWN_CAPACITY;
    info.Status.Rate = QV_UNKNOWN_RATE;
    info.Status.Voltage = QV_UNKNOWN_VOLTAGE;
    const BatterySample m = BatterySampleOf(info, QV_UNKNOWN_TEMPERATURE, QV_UNKNOWN_PERCENT);
    BatterySample presentOnly;
    presentOnly.Present = true;
    EXPECT_EQ(m, presentOnly);
    // Present decides alone: at 0, the capacity, temperature and percent given here are all
    // dropped. This fits the samples file, whose reader refuses a row with values for an absent
    // battery.
    info.Present = 0;
    info.Status.Capacity = 1000;
    EXPECT_EQ(BatterySampleOf(info, 3000, 50), BatterySample{});
}

} // namespace
