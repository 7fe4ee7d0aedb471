// The design voltage the program shows, on fixture trees: the battery's own
// voltage_min_design, else the library's estimate from the cell count.
#include "platform/DesignVoltage.h"

#include "FixtureTree.h"
#include "QVbattery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using qvtest::Entry;
using qvtest::FixtureTree;
using qvtest::With;

class DesignVoltage : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }
};

TEST_F(DesignVoltage, TheBatterysOwnElseTheLibrarysEstimate)
{
    // LaptopBat0 states 11.52 V; at 12.285 V and 90 % the library counts 3
    // lithium-ion cells: 10.8 V.
    const Entry bat0 = qvtest::LaptopBat0();
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        uint32_t battery;
        int32_t shown;
        bool stated; // the battery's own, not the library's
    } const cases[] = {
        {"voltage_min_design", {bat0}, 0, 11520, true},
        {"none: the cell estimate", {With(bat0, "voltage_min_design", nullptr)}, 0, 10800, false},
        {"0: the cell estimate", {With(bat0, "voltage_min_design", "0")}, 0, 10800, false},
        {"below 1 mV: the cell estimate", {With(bat0, "voltage_min_design", "999")}, 0, 10800, false},
        {"voltage_max_design is no minimum",
         {With(With(bat0, "voltage_min_design", nullptr), "voltage_max_design", "12600000")}, 0, 10800, false},
        {"a charge battery's own", {qvtest::ChargeUnitsBattery()}, 0, 11100, true},
        {"the second battery's own", {qvtest::Mains(false), bat0, qvtest::LaptopBat1()}, 1, 11400, true},
        {"battery 1 after an empty bay 0", {qvtest::EmptyBay("BAT0"), qvtest::LaptopBat1()}, 1, 11400, true},
        {"a peripheral is no battery 0", {qvtest::Peripheral(), qvtest::LaptopBat1()}, 0, 11400, true},
        {"no battery", {qvtest::Mains(true)}, 0, -1, false},
    };
    for (const Case& c : cases) {
        FixtureTree tree(c.entries);
        tree.Use();
        EXPECT_EQ(ShownDesignVoltage(c.battery), c.shown) << c.what;
        EXPECT_EQ(StatedDesignVoltage(tree.Root(), c.battery).has_value(), c.stated) << c.what;
        if (!c.stated) {
            int32_t estimate = 0;
            QV_GetBatteryDesVoltage(c.battery, &estimate);
            EXPECT_EQ(estimate, c.shown) << c.what << ": not the library's own answer";
        }
    }
}

// The library's answer stays its estimate, whatever the battery states.
TEST_F(DesignVoltage, TheLibraryKeepsItsEstimate)
{
    FixtureTree tree({qvtest::LaptopBat0()});
    tree.Use();
    int32_t estimate = 0;
    EXPECT_EQ(QV_GetBatteryDesVoltage(0, &estimate), QV_OK);
    EXPECT_EQ(estimate, 10800);
    EXPECT_EQ(ShownDesignVoltage(0), 11520);
}

} // namespace
