// The figures of a recharge: charging power, time to 80 % and to full,
// energy put in.
#include "records/Recharge.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr uint32_t kMinute = 60000;
constexpr double kFull = 50000; // mWh

// A row a minute from `startMs` for `minutes`, the level (%) at minute m
// given by `level(m)`; energies, percents or both.
enum class Gives { Energy, Percent, Both };
std::vector<ChargeRow> Rows(uint32_t startMs, int minutes, const std::function<double(int)>& level, Gives gives)
{
    std::vector<ChargeRow> rows;
    for (int m = 0; m <= minutes; ++m) {
        ChargeRow r;
        r.ElapsedMs = startMs + uint32_t(m) * kMinute;
        const double l = level(m);
        if (gives != Gives::Percent)
            r.EnergyMWh = l * kFull / 100.0;
        if (gives != Gives::Energy)
            r.Percent = l;
        r.FullMWh = kFull;
        rows.push_back(r);
    }
    return rows;
}

// 1 % a minute from 20 % (30 W into 50 Wh).
double Linear(int m) { return std::min(100.0, 20.0 + m); }
// The same to 80 %, then half as fast (constant current, then constant
// voltage).
double Tapering(int m) { return m <= 60 ? 20.0 + m : std::min(100.0, 80.0 + (m - 60) * 0.5); }

TEST(Recharge, LinearAndTapering)
{
    struct Case {
        const char* what;
        std::vector<ChargeRow> rows;
        std::optional<uint32_t> to80, toFull;
        double energyIn;
    } cases[] = {
        {"linear, energies", Rows(7 * kMinute, 80, Linear, Gives::Energy), 60 * kMinute, 80 * kMinute, 40000},
        {"linear, percents", Rows(7 * kMinute, 80, Linear, Gives::Percent), 60 * kMinute, 80 * kMinute, 40000},
        {"linear, both", Rows(0, 80, Linear, Gives::Both), 60 * kMinute, 80 * kMinute, 40000},
        {"tapering", Rows(3 * kMinute, 100, Tapering, Gives::Energy), 60 * kMinute, 100 * kMinute, 40000},
        {"stopped before 80 %", Rows(0, 50, Linear, Gives::Both), std::nullopt, std::nullopt, 25000},
        {"stopped before full", Rows(0, 90, Tapering, Gives::Percent), 60 * kMinute, std::nullopt, 37500},
    };
    for (const Case& c : cases) {
        const RechargeFigures f = RechargeFiguresOf(c.rows);
        EXPECT_EQ(f.TimeTo80Ms, c.to80) << c.what;
        EXPECT_EQ(f.TimeToFullMs, c.toFull) << c.what;
        ASSERT_TRUE(f.EnergyInMWh) << c.what;
        EXPECT_NEAR(*f.EnergyInMWh, c.energyIn, 1e-6) << c.what;
        EXPECT_DOUBLE_EQ(*f.StartPercent, 20) << c.what;
        ASSERT_TRUE(f.ChargingMW) << c.what;
    }
    // The power of the linear charge is its slope; the tapering one's lies
    // between its two rates and below the linear one's.
    EXPECT_NEAR(*RechargeFiguresOf(Rows(0, 80, Linear, Gives::Energy)).ChargingMW, 30000, 1e-6);
    EXPECT_NEAR(*RechargeFiguresOf(Rows(0, 50, Linear, Gives::Percent)).ChargingMW, 30000, 1e-6);
    const double tapering = *RechargeFiguresOf(Rows(0, 100, Tapering, Gives::Energy)).ChargingMW;
    EXPECT_GT(tapering, 15000);
    EXPECT_LT(tapering, 30000);
}

TEST(Recharge, WhereItBeganAndWhatIsUnknown)
{
    // Begun above 80 %: no time to 80 %; the time to full still counts.
    auto high = [](int m) { return std::min(100.0, 85.0 + m * 0.5); };
    RechargeFigures f = RechargeFiguresOf(Rows(0, 40, high, Gives::Both));
    EXPECT_EQ(f.TimeTo80Ms, std::nullopt);
    EXPECT_EQ(f.TimeToFullMs, 30 * kMinute);
    EXPECT_DOUBLE_EQ(*f.EndPercent, 100);

    // Full by the battery's word, below 100 % by its counter.
    std::vector<ChargeRow> rows = Rows(0, 70, Linear, Gives::Energy);
    rows[65].Full = true;
    EXPECT_EQ(RechargeFiguresOf(rows).TimeToFullMs, 65 * kMinute);

    // Begun full: nothing to time.
    f = RechargeFiguresOf(Rows(0, 10, [](int) { return 100.0; }, Gives::Both));
    EXPECT_EQ(f.TimeToFullMs, std::nullopt);
    EXPECT_EQ(f.ChargingMW, std::nullopt); // a slope of 0
    EXPECT_DOUBLE_EQ(*f.EnergyInMWh, 0);

    // Percents without a full-charge energy: levels, no energy.
    rows = Rows(0, 80, Linear, Gives::Percent);
    for (ChargeRow& r : rows)
        r.FullMWh.reset();
    f = RechargeFiguresOf(rows);
    EXPECT_EQ(f.TimeTo80Ms, 60 * kMinute);
    EXPECT_EQ(f.ChargingMW, std::nullopt);
    EXPECT_EQ(f.EnergyInMWh, std::nullopt);

    // One row or none.
    EXPECT_EQ(RechargeFiguresOf(Rows(0, 0, Linear, Gives::Both)).ChargingMW, std::nullopt);
    EXPECT_EQ(RechargeFiguresOf({}).EnergyInMWh, std::nullopt);
    // Rows before the first are left out.
    rows = Rows(10 * kMinute, 80, Linear, Gives::Both);
    rows.insert(rows.begin() + 1, ChargeRow{0, 0.0, 0.0, kFull, false});
    EXPECT_EQ(RechargeFiguresOf(rows).TimeTo80Ms, 60 * kMinute);
    EXPECT_NEAR(*RechargeFiguresOf(rows).ChargingMW, 30000, 1e-6);
}

TEST(LeastSquares, Slope)
{
    EXPECT_EQ(LeastSquaresSlope({}), std::nullopt);
    EXPECT_EQ(LeastSquaresSlope({{1, 2}}), std::nullopt);
    EXPECT_EQ(LeastSquaresSlope({{1, 2}, {1, 5}}), std::nullopt);
    EXPECT_DOUBLE_EQ(*LeastSquaresSlope({{0, 1}, {2, 5}}), 2);
    // Scattered points: the least-squares line (14 / 5), not the ends' (8 / 3).
    EXPECT_NEAR(*LeastSquaresSlope({{0, 1.5}, {1, 3.5}, {2, 7.5}, {3, 9.5}}), 2.8, 1e-12);
    EXPECT_NEAR(*LeastSquaresSlope({{1e9, 10}, {1e9 + 1, 11}, {1e9 + 2, 12}}), 1, 1e-9);
}

} // namespace
