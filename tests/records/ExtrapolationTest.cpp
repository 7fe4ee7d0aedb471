// The runtime extrapolated from the part of the charge a run used.
#include "records/Extrapolation.h"

#include "SimBattery.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint64_t kHour = 3600000;

TEST(Extrapolation, FromEnergiesAndPercents)
{
    const std::optional<double> none;
    struct Case {
        const char* what;
        RuntimeExtrapolation got;
        RuntimeExtrapolation want;
    } cases[] = {
        // An hour used 10 Wh of 40 Wh at the start, 50 Wh full.
        {"energy", ExtrapolateFromEnergy(kHour, 10000, 40000, 50000), {4 * kHour, 5 * kHour}},
        {"energies", ExtrapolateFromEnergies(kHour, 40000, 30000, 50000), {4 * kHour, 5 * kHour}},
        {"no full-charge energy", ExtrapolateFromEnergies(kHour, 40000, 30000, none), {4 * kHour, std::nullopt}},
        {"no start energy", ExtrapolateFromEnergy(kHour, 10000, none, 50000), {std::nullopt, 5 * kHour}},
        {"nothing used", ExtrapolateFromEnergies(kHour, 40000, 40000, 50000), {}},
        {"a rise", ExtrapolateFromEnergies(kHour, 40000, 41000, 50000), {}},
        {"used unknown", ExtrapolateFromEnergy(kHour, none, 40000, 50000), {}},
        {"last unknown", ExtrapolateFromEnergies(kHour, 40000, none, 50000), {}},
        {"a drain too small to scale", ExtrapolateFromEnergies(kHour, 40000, 39999.999, 50000), {}},
        {"rounded to a ms", ExtrapolateFromEnergy(1000, 3, 10, 20), {3333, 6667}},
        // A pack that gives only percents: 90 % to 75 % in 90 minutes.
        {"percent", ExtrapolateFromPercent(90 * 60000, 90, 75), {9 * kHour, 10 * kHour}},
        {"percent unchanged", ExtrapolateFromPercent(kHour, 80, 80), {}},
        {"percent unknown", ExtrapolateFromPercent(kHour, none, 80), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.FromStartMs, c.want.FromStartMs) << c.what;
        EXPECT_EQ(c.got.AtFullMs, c.want.AtFullMs) << c.what;
    }
}

TEST(Extrapolation, FromTheFiguresOfARun)
{
    EnergyFigures f;
    f.ElapsedMs = 2 * kHour;
    BatteryEnergyFigures a, b, gone;
    a.StartMWh = 40000;
    a.LastMWh = 30000;
    a.FullMWh = 50000;
    b.Slot = 1;
    b.StartMWh = 20000;
    b.LastMWh = 15000;
    b.FullMWh = 25000;
    gone.Slot = 1;
    gone.StartMWh = 20000; // no last energy: left out
    f.Batteries = {a, b};
    EXPECT_EQ(ExtrapolateRun(f), (RuntimeExtrapolation{8 * kHour, 10 * kHour}));
    // A battery without a full-charge energy: no runtime at full.
    f.Batteries[1].FullMWh.reset();
    EXPECT_EQ(ExtrapolateRun(f), (RuntimeExtrapolation{8 * kHour, std::nullopt}));
    f.Batteries = {a, gone};
    EXPECT_EQ(ExtrapolateRun(f), (RuntimeExtrapolation{8 * kHour, 10 * kHour}));
    f.Batteries = {gone};
    EXPECT_EQ(ExtrapolateRun(f), RuntimeExtrapolation{});
}

// The simulated battery drains linearly from its start to empty in its
// drain minutes; a run stopped at 50 % extrapolates to that.
TEST(Extrapolation, LinearSimulatedDrainStoppedAtHalf)
{
    for (double minutes : {6.0, 90.0, 600.0}) {
        qvsim::SimOptions o;
        o.drainMinutes = minutes;
        o.unplugAfter = 0;
        const qvsim::SimulatedBattery sim(o);
        const double full = double(qvsim::SimulatedBattery::kEnergyFull[0]) / 1000.0; // mWh
        // mWh as the library reads them (whole mWh), a tick every 10 s.
        auto energyAt = [&](double s) { return std::floor(sim.StateAt(s).fraction[0] * full); };
        const double start = energyAt(0);
        double t = 0;
        while (sim.StateAt(t).fraction[0] * 100.0 > 50.0)
            t += 10;
        const RuntimeExtrapolation r =
            ExtrapolateFromEnergies(uint64_t(t * 1000), start, energyAt(t), full);
        ASSERT_TRUE(r.FromStartMs && r.AtFullMs) << minutes;
        const double simulated = minutes * 60000.0;
        EXPECT_NEAR(double(*r.FromStartMs), simulated, simulated * 0.01) << minutes;
        const double simulatedFull = simulated / qvsim::SimulatedBattery::kStartFraction[0];
        EXPECT_NEAR(double(*r.AtFullMs), simulatedFull, simulatedFull * 0.01) << minutes;
    }
}

} // namespace
