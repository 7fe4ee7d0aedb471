// The qvbattery report: what it collects and how it prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BatteryReport.h"
#include "FixtureTree.h"

using namespace qvtest;

namespace {

// Collects the answers of the battery library into a report and checks both the collected calls
// and the text and JSON made from them. Fixture trees describe the supplies; a tree's Use comes
// before the collecting or counting that is to see it. Find then picks one call out of the report
// by section and name. The escaping of strings is tested without a tree, and the number of present
// batteries is tested over several mixes of supplies.
class Tool : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so the variable does not stay set for the next test.
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }
};

// The section is needed because both battery sections list the same call names. The pointer leads
// into r and is valid only as long as r is; null means that no such call was listed.
const qvtool::ReportCall* Find(const qvtool::Report& r, const std::string& section, const std::string& name)
{
    for (const auto& s : r.sections)
        if (s.title == section)
            for (const auto& c : s.calls)
                if (c.name == name)
                    return &c;
    return nullptr;
}

TEST_F(Tool, EveryExportForBothBatteries)
{
    // Mains takes no battery number, so BAT0 is battery 0 and battery 1 does not exist.
    FixtureTree tree({Mains(false), LaptopBat0()});
    tree.Use();
    const qvtool::Report r = qvtool::CollectReport({});
    // The missing battery must be listed with the same calls as the present one; its failures are
    // part of the report.
    for (const char* battery : {"battery 0", "battery 1"}) {
        for (const char* name :
             {"QV_GetBatteryPresence", "QV_GetBatteryInfo", "QV_GetBatteryStatus", "QV_GetBatteryLifePercent",
              "QV_GetBatteryTemperature", "QV_GetBatteryManDate", "QV_GetBatteryUID", "QV_GetBatteryCellCount",
              "QV_GetBatteryDesVoltage", "QV_GetBatteryDesCapacity", "QV_SetBatteryCharge",
              "QV_SetBatteryDischarge"})
            EXPECT_NE(Find(r, battery, name), nullptr) << battery << " " << name;
    }
    ASSERT_NE(Find(r, "library", "QV_GetDllInfo"), nullptr);
    const auto* presence = Find(r, "battery 1", "QV_GetBatteryPresence");
    EXPECT_EQ(presence->result, -3);
    EXPECT_EQ(presence->resultText, "There is error during handle battery");
    const auto* estimate = Find(r, "estimate", "QV_CalculateResultTime");
    // ASSERT ends the test here, before the next line would follow a null pointer.
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(estimate->result, 0);
    EXPECT_FALSE(Find(r, "battery 0", "QV_SetBatteryCharge")->called); // writes nothing unasked
    // The attribute is read back from the tree, so a write that the report did not mention would
    // be noticed too.
    EXPECT_EQ(tree.Read("BAT0", "charge_behaviour"), "[auto] inhibit-charge force-discharge\n");

    // The blanks are part of the expected text, so a changed column width fails here. Energy is
    // printed in Wh with three decimals, while the JSON below keeps whole mWh.
    const std::string text = qvtool::FormatText(r);
    EXPECT_NE(text.find("  QV_GetBatteryInfo:        0 (No errors)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    energy-full:            48.000 Wh\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    model:                  5B10W13930\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    temperature:            30.1 degrees C\n"), std::string::npos) << text;

    const std::string json = qvtool::FormatJson(r);
    EXPECT_NE(json.find("\"full_charged_capacity_mWh\": 48000"), std::string::npos) << json;
    EXPECT_NE(json.find("\"QV_GetBatteryPresence\": {\"called\": true, \"result\": -3, "
                        "\"result_text\": \"There is error during handle battery\", \"present\": false}"),
              std::string::npos)
        << json;
    // The unknown chemistry of the missing battery: four zero bytes.
    EXPECT_NE(json.find("\"chemistry\": \"\\u0000\\u0000\\u0000\\u0000\""), std::string::npos) << json;
}

TEST(ToolText, JsonStringEscapes)
{
    EXPECT_EQ(qvtool::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(qvtool::JsonString(std::string("x\0y", 3)), "\"x\\u0000y\"");
    EXPECT_EQ(qvtool::JsonString("\xC3\xA9"), "\"\xC3\xA9\"");
    EXPECT_EQ(qvtool::JsonString("\xFF"), "\"\\u00ff\"");
    EXPECT_EQ(qvtool::JsonString("\xC3"), "\"\\u00c3\"");
    EXPECT_EQ(qvtool::Printable(std::string("\0\0", 2)), "\\x00\\x00");
}

} // namespace

namespace {

TEST_F(Tool, CountOfPresentBatteries)
{
    // Only a battery that is really there counts: mains, peripherals and empty bays add nothing,
    // and an empty bay does not hide the battery beside it.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int count;
    } const cases[] = {
        {"no supplies", {}, 0},
        {"mains only", {Mains(true)}, 0},
        {"one battery", {Mains(false), LaptopBat0()}, 1},
        {"two batteries", {LaptopBat0(), LaptopBat1()}, 2},
        {"empty bay beside a battery", {EmptyBay("BAT0"), LaptopBat1()}, 1},
        {"empty bay alone", {Mains(true), EmptyBay()}, 0},
        {"peripheral only", {Mains(true), Peripheral()}, 0},
    };
    for (const auto& c : cases) {
        FixtureTree tree(c.entries);
        tree.Use();
        EXPECT_EQ(qvtool::CountPresentBatteries(), c.count) << c.name;
    }
}

} // namespace
