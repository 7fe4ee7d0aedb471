// The checklist's rules: each item's ok and warn cases from plain inputs,
// the whole list and its line for the log.
#include "sysinfo/Checklist.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Inputs under which every item is ok.
ChecklistInputs AllOk()
{
    // Each value sits on the ok side of its rule, so a test that changes one of them can blame any
    // warning on that change. The batteries hold energy now, energy when full and a percent; 48 of
    // 50 gives 96 %, above the 95 % limit.
    ChecklistInputs in;
    in.Batteries = {{48.0, 50.0, std::nullopt}};
    in.WantedBrightness = 40;
    in.ArmedBrightness = 40;
    in.UnplugBrightness = 40;
    in.Conditions.PowerProfile = "balanced";
    in.Conditions.CpuGovernor = "powersave";
    in.Conditions.CpuEnergyPreference = "balance_power";
    in.Conditions.Wifi = RadioState::On;
    in.Conditions.Bluetooth = RadioState::SoftBlocked;
    // Equal to the three settings in Conditions above. Change one side only and power_settings
    // warns.
    in.PreviousPowerSettings = PowerSettings{"balanced", "powersave", "balance_power"};
    // A load of 1.2 less this program's own 1.0 leaves 0.2 cores busy, under the half core that
    // still passes.
    in.LoadAverage = 1.2;
    in.OwnCores = 1.0;
    // The first flag is the screen-saver inhibition, the second the idle lock.
    in.Inhibitors = {true, true};
    in.CriticalAction = "PowerOff";
    in.UPowerConfig.PercentageAction = 2;
    return in;
}

// Finds an item by name, so the table doesn't depend on positions. The reference points into the
// caller's vector, which must outlive it. A missing name throws, which fails the test instead of
// handing back a wrong item.
const ChecklistItem& Item(const std::vector<ChecklistItem>& items, const std::string& name)
{
    for (const ChecklistItem& i : items)
        if (i.Name == name)
            return i;
    throw std::runtime_error("no item " + name);
}

} // namespace

TEST(Checklist, NamesInOrderAndAllOk)
{
    const auto items = EvaluateChecklist(AllOk());
    // Fatal on a mismatch, because the loop and the checks below index up to items[5].
    ASSERT_EQ(items.size(), 6u);
    const char* names[] = {"charge", "brightness", "power_settings", "radios", "busy_processes", "screen_and_suspend"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(items[i].Name, names[i]);
        EXPECT_TRUE(items[i].Ok) << items[i].Name << ": " << items[i].Value;
    }
    EXPECT_FALSE(AnyWarning(items));
    // Items that are ok appear by name alone; their values are left out of the line.
    EXPECT_EQ(ChecklistLine(items), "checklist: charge ok, brightness ok, power_settings ok, radios ok, "
                                    "busy_processes ok, screen_and_suspend ok");
    EXPECT_EQ(items[0].Value, "96 % of full");
    EXPECT_EQ(items[1].Value, "40 % (set to 40 %)");
    EXPECT_EQ(items[2].Value, "power profile balanced, governor powersave, EPP balance_power (as the last run)");
    EXPECT_EQ(items[3].Value, "Wi-Fi on, Bluetooth off");
    EXPECT_EQ(items[5].Value,
              "the screen is kept on (screen-saver inhibition and idle lock held); at 2 % UPower will power off");
}

// One change to the all-ok inputs per row, and what the changed item says.
struct Case {
    // Serves as failure text and, through CaseName, as the test's name. Two rows must therefore
    // still differ once punctuation and spaces are dropped.
    const char* What;
    // A plain function pointer, so a row's lambda can't capture anything and works only on the
    // inputs it is given.
    void (*Change)(ChecklistInputs&);
    const char* Name;
    // Expected state of the named item, and the inverse of what AnyWarning must give for the whole
    // list.
    bool Ok;
    // Compared as the full text, so any rewording of an item has to be repeated here.
    const char* Value;
};

// Charge percents are cut, not rounded: 94.9 of 100 reads 94, so a warning never shows the 95 that
// would pass. Two batteries are summed by energy: (50 + 20) / (50 + 30) = 87.5 %, shown as 87, and
// their percents of 10 are ignored. 51 of 50 is capped at 100. Brightness tolerates one point from
// the set value, but no change between arming and unplug.
const Case kCases[] = {
    {"charge below 95 %", [](ChecklistInputs& in) { in.Batteries = {{41.0, 50.0, std::nullopt}}; }, "charge", false,
     "82 % of full: the runtime at full charge is extrapolated"},
    {"charge just below 95 % reads 94", [](ChecklistInputs& in) { in.Batteries = {{94.9, 100.0, std::nullopt}}; },
     "charge", false, "94 % of full: the runtime at full charge is extrapolated"},
    {"charge of two batteries by energy",
     [](ChecklistInputs& in) { in.Batteries = {{50.0, 50.0, 10.0}, {20.0, 30.0, 10.0}}; }, "charge", false,
     "87 % of full: the runtime at full charge is extrapolated"},
    {"charge by percent", [](ChecklistInputs& in) { in.Batteries = {{std::nullopt, std::nullopt, 97.0}}; }, "charge",
     true, "97 % of full"},
    {"charge above full", [](ChecklistInputs& in) { in.Batteries = {{51.0, 50.0, std::nullopt}}; }, "charge", true,
     "100 % of full"},
    {"charge unknown", [](ChecklistInputs& in) { in.Batteries.clear(); }, "charge", false,
     "unknown: no battery's charge could be read"},
    {"brightness changed between arming and unplug", [](ChecklistInputs& in) { in.UnplugBrightness = 41; },
     "brightness", false, "changed from 40 % when armed to 41 % at the unplug"},
    {"brightness off the set value", [](ChecklistInputs& in) { in.ArmedBrightness = in.UnplugBrightness = 45; },
     "brightness", false, "45 %, set to 40 %"},
    {"brightness one point off is ok", [](ChecklistInputs& in) { in.ArmedBrightness = in.UnplugBrightness = 41; },
     "brightness", true, "41 % (set to 40 %)"},
    {"brightness set but unread",
     [](ChecklistInputs& in) {
         // With a brightness wanted, a missing reading is a warning, since nothing confirms that
         // it was set.
         in.ArmedBrightness.reset();
         in.UnplugBrightness.reset();
     },
     "brightness", false, "set to 40 %, the backlight could not be read"},
    {"brightness left alone, armed only",
     [](ChecklistInputs& in) {
         // With no wanted value there is nothing to miss, and the armed reading alone is enough
         // for an ok.
         in.WantedBrightness.reset();
         in.ArmedBrightness = 70;
         in.UnplugBrightness.reset();
     },
     "brightness", true, "70 % (left alone)"},
    {"governor differs from the last run", [](ChecklistInputs& in) { in.PreviousPowerSettings->Governor = "performance"; },
     "power_settings", false, "governor powersave, the last run had performance"},
    {"profile and EPP differ",
     [](ChecklistInputs& in) {
         // Only the settings that differ are named, joined by a semicolon; the matching governor
         // is left out. An EPP that is unknown now but was recorded last time counts as a
         // difference, while the next row shows that the reverse doesn't.
         in.PreviousPowerSettings->PowerProfile = "power-saver";
         in.Conditions.CpuEnergyPreference.reset();
     },
     "power_settings", false,
     "power profile balanced, the last run had power-saver; EPP unknown, the last run had balance_power"},
    {"last run did not record EPP",
     [](ChecklistInputs& in) { in.PreviousPowerSettings->EnergyPreference.reset(); }, "power_settings", true,
     "power profile balanced, governor powersave, EPP balance_power (as the last run)"},
    {"last run's value printed safely",
     [](ChecklistInputs& in) { in.PreviousPowerSettings->Governor = "perf\x1b[2Jormance\n"; }, "power_settings", false,
     "governor powersave, the last run had perf[2Jormance"},
    {"no earlier run", [](ChecklistInputs& in) { in.PreviousPowerSettings.reset(); }, "power_settings", true,
     "power profile balanced, governor powersave, EPP balance_power (no earlier run)"},
    {"no network for a URL list", [](ChecklistInputs& in) { in.NeedsNetwork = true; }, "radios", false,
     "Wi-Fi on, Bluetooth off: the run's pages need a network and none is up"},
    {"network up for a URL list",
     [](ChecklistInputs& in) {
         // NetworkUp decides, not the radios: one is blocked and the other unknown here, yet the
         // item stays ok.
         in.NeedsNetwork = true;
         in.NetworkUp = true;
         in.Conditions.Wifi = RadioState::HardBlocked;
         in.Conditions.Bluetooth.reset();
     },
     "radios", true, "Wi-Fi off (hardware switch), Bluetooth unknown"},
    {"a busy process",
     [](ChecklistInputs& in) {
         // 2.9 less our 1.0 gives 1.9 cores. The processes come unsorted and are listed by falling
         // use, three of the four: 1.26 prints as 1.3, and the kworker at 0.1 is left out.
         in.LoadAverage = 2.9;
         in.TopProcesses = {{12, "Xorg", 0.2}, {4711, "firefox-bin", 1.26}, {99, "tracker-miner-f", 0.4},
                            {5, "kworker/0:1", 0.1}};
     },
     "busy_processes", false,
     "1.9 cores busy besides this program (load 2.90 over the last minute, 1.0 of it ours): firefox-bin (4711) 1.3, "
     "tracker-miner-f (99) 0.4, Xorg (12) 0.2"},
    {"half a core busy is ok", [](ChecklistInputs& in) { in.LoadAverage = 1.5; }, "busy_processes", true,
     "0.5 cores busy besides this program (load 1.50 over the last minute, 1.0 of it ours)"},
    {"load unknown", [](ChecklistInputs& in) { in.LoadAverage.reset(); }, "busy_processes", false,
     "unknown: the load average could not be read"},
    {"a hibernate critical action", [](ChecklistInputs& in) { in.CriticalAction = "Hibernate"; },
     "screen_and_suspend", false,
     "the screen is kept on (screen-saver inhibition and idle lock held); at 2 % UPower will hibernate: the run "
     "ends early there, and its result says so"},
    {"suspend by time left",
     [](ChecklistInputs& in) {
         in.CriticalAction = "Suspend";
         // False selects the time left instead of the percentage, so the 2.0 goes unused and 300
         // seconds read as 5 min.
         in.UPowerConfig = {false, 2.0, 300};
     },
     "screen_and_suspend", false,
     "the screen is kept on (screen-saver inhibition and idle lock held); with 5 min left UPower will suspend: the "
     "run ends early there, and its result says so"},
    {"no screen-saver inhibition, UPower absent",
     [](ChecklistInputs& in) {
         // Two causes in one item: both must show up in its text, neither hiding the other.
         in.Inhibitors = {false, true};
         in.CriticalAction.reset();
     },
     "screen_and_suspend", false,
     "the screen may blank or dim: no screen-saver inhibition (idle lock held); UPower's critical action unknown "
     "(UPower did not answer)"},
    {"critical action of a name not known",
     [](ChecklistInputs& in) {
         in.CriticalAction = "Explode";
         // A default configuration has no level to quote, hence "at its action level" in place of
         // a percent or minutes.
         in.UPowerConfig = {};
     },
     "screen_and_suspend", false,
     "the screen is kept on (screen-saver inhibition and idle lock held); at its action level UPower will take the "
     "action \"Explode\": the run may end early there"},
};

// GoogleTest finds this by argument lookup and prints the row's words; without it a Case would
// show as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.What;
}

// The test's name: the row's words in camel case.
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // GoogleTest refuses test names with spaces or punctuation, so only ASCII letters and digits
    // are kept: "charge below 95 %" becomes "ChargeBelow95".
    std::string name;
    bool upper = true;
    for (const char* p = info.param.What; *p; ++p) {
        const char ch = *p;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            // Only a lower-case letter at a word's start is changed; digits and capitals such as
            // those in "UPower" pass as they are.
            name += upper && ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
            upper = false;
        } else {
            // Any other character starts a new word, the apostrophe too: "run's" gives "RunS".
            upper = true;
        }
    }
    return name;
}

class ChecklistCase : public ::testing::TestWithParam<Case> {};

TEST_P(ChecklistCase, ItemSays)
{
    const Case& c = GetParam();
    // Built anew for each row, so no change leaks into the next.
    ChecklistInputs in = AllOk();
    c.Change(in);
    // Kept in a variable because `item` below refers into it.
    const auto items = EvaluateChecklist(in);
    const ChecklistItem& item = Item(items, c.Name);
    EXPECT_EQ(item.Ok, c.Ok) << c.What;
    EXPECT_EQ(item.Value, c.Value) << c.What;
    // The other five items must stay ok, which shows that the change touches its own item only. It
    // also makes the AnyWarning check below exact: the named item alone decides it.
    for (const ChecklistItem& other : items) {
        if (other.Name != c.Name) {
            EXPECT_TRUE(other.Ok) << c.What << ": " << other.Name << " " << other.Value;
        }
    }
    EXPECT_EQ(AnyWarning(items), !c.Ok) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Rules, ChecklistCase, ::testing::ValuesIn(kCases), CaseName);

TEST(Checklist, LineNamesEachWarning)
{
    ChecklistInputs in = AllOk();
    // Two warnings at once, which the one-change rows can't show. Each carries its value in
    // brackets, and the items keep their order.
    in.Batteries = {{41.0, 50.0, std::nullopt}};
    in.NeedsNetwork = true;
    const auto items = EvaluateChecklist(in);
    EXPECT_TRUE(AnyWarning(items));
    EXPECT_EQ(ChecklistLine(items),
              "checklist: charge warn (82 % of full: the runtime at full charge is extrapolated), brightness ok, "
              "power_settings ok, radios warn (Wi-Fi on, Bluetooth off: the run's pages need a network and none is "
              "up), busy_processes ok, screen_and_suspend ok");
}

// Energies are used only if every battery has them; otherwise the percents are averaged, here (80
// + 100) / 2 = 90.
TEST(Checklist, ChargePercentNeedsEveryBattery)
{
    // One battery with energies, one with a percent only: the percents.
    EXPECT_EQ(ChargePercent({{40.0, 50.0, 80.0}, {std::nullopt, std::nullopt, 100.0}}), 90.0);
    // A battery with neither: unknown.
    EXPECT_EQ(ChargePercent({{40.0, 50.0, 80.0}, {}}), std::nullopt);
    // A full energy of 0 is no energy.
    EXPECT_EQ(ChargePercent({{0.0, 0.0, 50.0}}), 50.0);
    // No battery at all is unknown, not 0 %.
    EXPECT_EQ(ChargePercent({}), std::nullopt);
}
