// Cell count, design voltage, design capacity, life percent and the result
// time through the exports, on fixture trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FixtureTree.h"
#include "QVbattery.h"

using namespace qvtest;

namespace {

// Runs the exported functions on fixture trees and checks the values derived from a battery's
// attributes: cell count, design voltage, design capacity, life percent and estimated total time.
// Pack describes a battery, a FixtureTree holds it, and Use has to come before the exports are
// asked. Check then compares the three values that rest on the cell count, results and outputs
// alike. The time tests go further and vary which batteries are present and which attributes state
// their charge. After each test the variable that names the supply folder is removed.
class Derived : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }
};

// A battery in energy units (mWh given) with the given chemistry, charge
// and terminal voltage.
Entry Pack(const std::string& name, const char* technology, long long designedMWh, long long fullMWh,
           long long nowMWh, const char* voltageMicroV)
{
    // Starts from a complete laptop battery, so attributes not replaced below keep plausible
    // values.
    Entry e = LaptopBat0();
    e.name = name;
    e = With(e, "technology", technology);
    // The kernel's energy attributes are in µWh, hence the factor: 27 mWh is written as 27000. The
    // voltage is passed as text already in µV.
    e = With(e, "energy_full_design", std::to_string(designedMWh * 1000).c_str());
    e = With(e, "energy_full", std::to_string(fullMWh * 1000).c_str());
    e = With(e, "energy_now", std::to_string(nowMWh * 1000).c_str());
    e = With(e, "voltage_now", voltageMicroV);
    return e;
}

// Each result code is paired with the output expected beside it. The outputs matter on failure
// too, and the two are independent: a call can return QV_OK and still give 255, -1 or 0 for a
// value that is not available.
struct Expect {
    int32_t cellResult;
    uint8_t cells;
    int32_t voltageResult;
    int32_t voltage;
    int32_t capacityResult;
    uint16_t capacity;
};

// Asks battery 0, so the tree must place the battery under test first.
void Check(const Expect& e, const char* what)
{
    uint8_t cells = 0;
    EXPECT_EQ(QV_GetBatteryCellCount(0, &cells), e.cellResult) << what;
    EXPECT_EQ(cells, e.cells) << what;
    int32_t mV = 0;
    EXPECT_EQ(QV_GetBatteryDesVoltage(0, &mV), e.voltageResult) << what;
    EXPECT_EQ(mV, e.voltage) << what;
    // Starts at 1 because 0 is the answer expected for an unavailable capacity; an output left
    // unwritten would otherwise look right.
    uint16_t mAh = 1;
    EXPECT_EQ(QV_GetBatteryDesCapacity(0, &mAh), e.capacityResult) << what;
    EXPECT_EQ(mAh, e.capacity) << what;
}

TEST_F(Derived, LithiumIonAt90Percent)
{
    // v = 4.0949998 V; 12285 mV -> 3 cells; 27 mWh / (3 x 3.6f) = 2.50000007 -> 3 mAh
    FixtureTree tree({Pack("BAT0", "Li-ion", 27, 48000, 43200, "12285000")});
    tree.Use();
    // The percent comes from the full energy, 43200 / 48000 = 90 %, and not from the design
    // energy, which is why 27 mWh can be used to hit the rounding of the capacity.
    Check({QV_OK, 3, QV_OK, 10800, QV_OK, 3}, "Li-ion 90 %");
    uint8_t percent = 0;
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_OK);
    EXPECT_EQ(percent, 90);
}

TEST_F(Derived, Table)
{
    // Shows how a missing input travels on. A voltage that is 0 or absent makes all three calls
    // fail. A chemistry without a cell model fails only the design voltage, and a full capacity of
    // 0, which allows no percent, fails none of them but leaves their outputs at 255, -1 and 0. In
    // the last row 16600 / 4150 gives 4 cells, and 60000 mWh / 14.4 V = 4166.7 gives 4167 mAh.
    struct Case {
        const char* what;
        Entry pack;
        Expect expect;
    } const cases[] = {
        {"Li-ion 50 %, a little below 3 x 3875 mV", Pack("BAT0", "Li-ion", 48000, 48000, 24000, "11600000"),
         {QV_OK, 3, QV_OK, 10800, QV_OK, 4444}},
        {"NiMH 0 %, 7200 mV", Pack("BAT0", "NiMH", 7200, 7000, 0, "7200000"),
         {QV_OK, 6, QV_OK, 7200, QV_OK, 1000}},
        {"LiFe: no cell model", Pack("BAT0", "LiFe", 48000, 48000, 24000, "13200000"),
         {QV_OK, 255, QV_E_CHEMISTRY, -1, QV_OK, 0}},
        {"voltage 0", Pack("BAT0", "Li-ion", 48000, 48000, 24000, "0"),
         {QV_E_VOLTAGE, 0, QV_E_VOLTAGE, 0, QV_E_VOLTAGE, 0}},
        {"no voltage at all", With(Pack("BAT0", "Li-ion", 48000, 48000, 24000, "1"), "voltage_now", nullptr),
         {QV_E_VOLTAGE, 255, QV_E_VOLTAGE, -1, QV_E_VOLTAGE, 0}},
        {"full capacity 0", Pack("BAT0", "Li-ion", 48000, 0, 24000, "12000000"),
         {QV_OK, 255, QV_OK, -1, QV_OK, 0}},
        {"100 % at 4.15 V a cell, 4 cells", Pack("BAT0", "Li-ion", 60000, 60000, 60000, "16600000"),
         {QV_OK, 4, QV_OK, 14400, QV_OK, 4167}},
    };
    for (const auto& c : cases) {
        FixtureTree tree({c.pack});
        tree.Use();
        Check(c.expect, c.what);
    }
}

TEST_F(Derived, NoBattery)
{
    // Mains alone is a supply but no battery, so the calls must report errors and still set their
    // outputs.
    FixtureTree tree({Mains(true)});
    tree.Use();
    // The zeroed status has voltage 0: -5 from the cell count and what uses it.
    Check({QV_E_VOLTAGE, 255, QV_E_UNIQUE_ID, -1, QV_E_VOLTAGE, 0}, "no battery");
    uint8_t percent = 0;
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_E_UNIQUE_ID);
    EXPECT_EQ(percent, QV_UNKNOWN_PERCENT);
    int32_t total = 0;
    EXPECT_EQ(QV_CalculateResultTime(1800000, &total), QV_E_TOTAL_TIME);
    EXPECT_EQ(total, -1);
}

TEST_F(Derived, LifePercentKeepsTheLowBits)
{
    // 60000 of 20000 mWh is 300 %. The arithmetic keeps that number; the 8-bit output of the
    // export holds 300 - 256 = 44.
    FixtureTree tree({Pack("BAT0", "Li-ion", 20000, 20000, 60000, "12000000")});
    tree.Use();
    uint8_t percent = 0;
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_OK);
    EXPECT_EQ(percent, 300 - 256);
}

TEST_F(Derived, ResultTime)
{
    // In the second row BAT1 holds 14000 of 20000 mWh, 70 % of its full energy though only 58 % of
    // its design energy; the average with 90 % is 80, so 1800000 / 20 x 100 = 9000000. An empty
    // bay does not enter the average, and a full battery leaves nothing to divide by.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        uint32_t elapsed;
        int32_t result, total;
    } const cases[] = {
        {"one battery at 90 %", {Pack("BAT0", "Li-ion", 48000, 48000, 43200, "12285000")}, 1800000, QV_OK,
         18000000},
        {"two at 90 % and 70 %",
         {Pack("BAT0", "Li-ion", 48000, 48000, 43200, "12285000"),
          Pack("BAT1", "Li-ion", 24000, 20000, 14000, "11900000")},
         1800000, QV_OK, 9000000},
        {"second battery bay empty",
         {Pack("BAT0", "Li-ion", 48000, 48000, 43200, "12285000"), EmptyBay("BAT1")}, 1800000, QV_OK,
         18000000},
        {"only battery full", {Pack("BAT0", "Li-ion", 48000, 48000, 48000, "12450000")}, 1800000,
         QV_E_TOTAL_TIME, -1},
        {"percent not available", {Pack("BAT0", "Li-ion", 48000, 0, 43200, "12285000")}, 1800000,
         QV_E_TOTAL_TIME, -1},
        {"battery bay empty", {EmptyBay("BAT0")}, 1800000, QV_E_TOTAL_TIME, -1},
    };
    for (const auto& c : cases) {
        FixtureTree tree(c.entries);
        tree.Use();
        // Neither a valid total nor the -1 of a failure, so the export has to write the output in
        // both cases.
        int32_t total = 77;
        EXPECT_EQ(QV_CalculateResultTime(c.elapsed, &total), c.result) << c.what;
        EXPECT_EQ(total, c.total) << c.what;
    }
}

// The estimate takes the presence and the life percent of batteries 0 and
// 1 from every way a battery states its charge, the stand-ins included.
// With one battery, 1800000 ms at p % gives R(1800000 / (100 - p)) x 100.
TEST_F(Derived, ResultTimeFromEveryKindOfCharge)
{
    const Entry charge = ChargeUnitsBattery(); // 2250000 of 4500000 µAh: 50 %
    // A null value takes the attribute away. With neither voltage left, charge cannot be turned
    // into energy, and the rows using this battery depend on its capacity percent.
    const Entry noVoltage = With(With(charge, "voltage_min_design", nullptr), "voltage_now", nullptr);
    // The quotient is rounded before it is multiplied by 100: at 30 %, 1800000 / 70 = 25714.3
    // gives 2571400, not 2571429. For 200 % and 70 % the sum 270 wraps to 14, the average is 7,
    // and 1800000 / 93 = 19354.8 gives 1935500. In the last row the two empty bays keep the
    // numbers 0 and 1, so the only real battery is number 2 and is left out.
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        int32_t result, total;
    } const cases[] = {
        {"energy units, 90 %", {LaptopBat0()}, QV_OK, 18000000},
        {"no design energy", {With(LaptopBat0(), "energy_full_design", nullptr)}, QV_OK, 18000000},
        {"design energy alone: no full capacity", {With(LaptopBat0(), "energy_full", nullptr)}, QV_E_TOTAL_TIME,
         -1},
        {"percent of the full energy for the energy now",
         {With(With(LaptopBat0(), "energy_now", nullptr), "capacity", "75")}, QV_OK, 7200000},
        {"charge with the design voltage", {charge}, QV_OK, 3600000},
        {"charge with voltage_now", {With(charge, "voltage_min_design", nullptr)}, QV_OK, 3600000},
        {"no design charge", {With(charge, "charge_full_design", nullptr)}, QV_OK, 3600000},
        {"design charge alone: no full capacity", {With(charge, "charge_full", nullptr)}, QV_E_TOTAL_TIME, -1},
        {"percent of the full charge for the charge now",
         {With(With(charge, "charge_now", nullptr), "capacity", "20")}, QV_OK, 2250000},
        {"charge without a voltage: relative units", {With(noVoltage, "capacity", "40")}, QV_OK, 3000000},
        {"design charge without a voltage: relative units",
         {With(With(noVoltage, "charge_full", nullptr), "capacity", "30")}, QV_OK, 2571400},
        {"charge without a voltage or a percent", {With(noVoltage, "capacity", nullptr)}, QV_E_TOTAL_TIME, -1},
        {"capacity alone", {CapacityOnlyBattery()}, QV_OK, 3103400},
        {"a peripheral is no battery 0", {Peripheral("AAA-mouse"), LaptopBat1()}, QV_OK, 6000000},
        {"empty bay 0, battery 1 at 70 %", {EmptyBay("BAT0"), LaptopBat1()}, QV_OK, 6000000},
        {"200 % and 70 %: the 8-bit sum", {With(LaptopBat0(), "energy_now", "96000000"), LaptopBat1()}, QV_OK,
         1935500},
        {"battery 2 is not asked", {EmptyBay("BAT0"), EmptyBay("BAT1"), Pack("BAT2", "Li-ion", 48000, 48000, 24000, "12000000")},
         QV_E_TOTAL_TIME, -1},
    };
    for (const auto& c : cases) {
        // A fresh tree for each row, so no attribute of the row before can supply a charge that
        // this row leaves out.
        FixtureTree tree(c.entries);
        tree.Use();
        int32_t total = 77;
        EXPECT_EQ(QV_CalculateResultTime(1800000, &total), c.result) << c.what;
        EXPECT_EQ(total, c.total) << c.what;
    }
}

} // namespace
