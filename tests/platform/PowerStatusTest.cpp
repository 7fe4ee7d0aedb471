/*
 * Checks the power status that is computed from a folder of supply attributes: mains state,
 * battery flag, percent and remaining seconds. FixtureTree lays out the given supplies on disk,
 * ReadPowerStatusFrom reads that tree, and the fields are compared with a table. A second table
 * puts the same trees through the battery library and requires both to agree on percent and mains.
 * Tests that go through the library's default folder point it at their tree with Use and unset the
 * environment variable afterwards, since it would otherwise outlive the tree.
 */
#include "platform/PowerStatus.h"

#include "FixtureTree.h"
#include "QVbattery.h"
#include "SupplyReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using qvtest::Entry;
using qvtest::FixtureTree;
using qvtest::With;
using Supply = qvtest::Entry;

const Supply kMainsOn{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply kMainsOff{"AC", {{"type", "Mains"}, {"online", "0"}}};

// Builds a present battery from energy texts in microwatt-hours and an optional power in
// microwatts. Without a power the power_now attribute is left out, so no remaining time can be
// worked out.
Supply Battery(const char* name, const char* status, const char* now, const char* full,
               const char* power = nullptr)
{
    Supply s{name, {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"energy_now", now},
                    {"energy_full", full}}};
    if (power)
        s.attributes.push_back({"power_now", power});
    return s;
}

// All bits set marks a time that is not known.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// One set of supplies with the status expected from it. For ac, 1 is online, 0 offline and 255
// unknown; a percent of 255 means that the charge is unknown.
struct StatusCase {
    const char* name;
    std::vector<Supply> supplies;
    // The flag is 1 above 66 percent, 2 below 34, 4 below 5 and 0 in between, with 8 added while
    // charging. 128 stands for no battery and 255 for a battery of unknown charge.
    int ac, flag, percent;
    // Times in seconds: what is left now, and what a full battery would last at the present power.
    uint32_t life, fullLife;
};

std::vector<StatusCase> Cases()
{
    // A peripheral's battery, marked by its scope. Were it counted, its 10 percent would show up
    // in the two cases that use it.
    const Supply hid{"hid-00:11:22:33:44:55-battery",
                     {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "10"}}};
    // Times are energy divided by power: 25000000 at 10000000 is 2.5 hours, so 9000 seconds, and
    // the full 50000000 gives 18000. Batteries are summed first: 30000000 and 10000000 of
    // 100000000 make 40 percent, and at 6000000 they last 24000 seconds. Charge units are turned
    // into energy with the voltage: 1000000 µAh at 10 V is 10 Wh, which lasts 7200 seconds at 0.5
    // A and 10 V. Without a mains supply, a discharging battery means offline, while an unknown
    // status leaves the mains unknown.
    return {
        {"mains online full", {kMainsOn, Battery("BAT0", "Full", "50000000", "50000000")}, 1, 1, 100, kNone, kNone},
        {"mains offline discharging", {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "10000000")},
         0, 0, 50, 9000, 18000},
        {"no mains discharging", {Battery("BAT0", "Discharging", "10000000", "50000000", "10000000")}, 0, 2, 20,
         3600, 18000},
        {"no mains unknown status", {Battery("BAT0", "Unknown", "40000000", "50000000")}, 255, 1, 80, kNone, kNone},
        {"no supplies at all", {}, 255, 128, 255, kNone, kNone},
        {"USB online", {{"usb", {{"type", "USB"}, {"online", "1"}}}, kMainsOff,
                        Battery("BAT0", "Charging", "15000000", "50000000")}, 1, 2 | 8, 30, kNone, kNone},
        {"Wireless online", {{"wls", {{"type", "Wireless"}, {"online", "1"}}}}, 1, 128, 255, kNone, kNone},
        {"mains without online attribute", {{"AC", {{"type", "Mains"}}}}, 255, 128, 255, kNone, kNone},
        {"unreadable mains beside offline USB",
         {{"AC", {{"type", "Mains"}}}, {"usb", {{"type", "USB"}, {"online", "0"}}}}, 0, 128, 255, kNone, kNone},
        {"several supplies one online",
         {kMainsOff, {"usb", {{"type", "USB"}, {"online", "1"}}}, Battery("BAT0", "Charging", "1000000", "50000000")},
         1, 4 | 8, 2, kNone, kNone},
        {"peripheral battery ignored", {kMainsOff, hid}, 0, 128, 255, kNone, kNone},
        {"peripheral beside system battery",
         {hid, Battery("BAT0", "Discharging", "45000000", "50000000", "5000000")}, 0, 1, 90, 32400, 36000},
        {"empty bay", {kMainsOn, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}}, 1, 128, 255, kNone, kNone},
        {"charging above 66", {kMainsOn, Battery("BAT0", "Charging", "45000000", "50000000")}, 1, 1 | 8, 90, kNone,
         kNone},
        {"charging between 33 and 66", {kMainsOn, Battery("BAT0", "Charging", "25000000", "50000000")}, 1, 8, 50,
         kNone, kNone},
        {"unknown charge", {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}}}}, 0, 255, 255,
         kNone, kNone},
        {"two batteries summed",
         {kMainsOff, Battery("BAT0", "Discharging", "30000000", "50000000", "6000000"),
          Battery("BAT1", "Unknown", "10000000", "50000000")},
         0, 0, 40, 24000, 60000},
        {"charge units with design voltage",
         {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1000000"},
                               {"charge_full", "4000000"}, {"voltage_min_design", "10000000"},
                               {"current_now", "500000"}, {"voltage_now", "10000000"}}}},
         0, 2, 25, 7200, 28800},
        {"capacity attribute only",
         {kMainsOff, {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "3"}}}}, 0, 4, 3, kNone,
         kNone},
        {"negative power while discharging",
         {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "-10000000")}, 0, 0, 50, 9000, 18000},
        {"zero power gives unknown time",
         {kMainsOff, Battery("BAT0", "Discharging", "25000000", "50000000", "0")}, 0, 0, 50, kNone, kNone},
        {"exact half rounds to even", {kMainsOff, Battery("BAT0", "Discharging", "125000", "1000000")}, 0, 2, 12,
         kNone, kNone},
        {"device-scope charger is no mains",
         {{"dock", {{"type", "Mains"}, {"scope", "Device"}, {"online", "1"}}},
          Battery("BAT0", "Discharging", "25000000", "50000000")},
         0, 0, 50, kNone, kNone},
        {"discharging while mains online", {kMainsOn, Battery("BAT0", "Discharging", "25000000", "50000000", "1000")},
         1, 0, 50, kNone, kNone},
    };
}

TEST(PowerStatus, Table)
{
    for (const StatusCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        FixtureTree tree(c.supplies);
        // The root is passed directly, so this table does not depend on the environment variable.
        const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
        EXPECT_EQ(s.ACLineStatus, c.ac);
        EXPECT_EQ(s.BatteryFlag, c.flag);
        EXPECT_EQ(s.BatteryLifePercent, c.percent);
        EXPECT_EQ(s.Reserved1, 0);
        EXPECT_EQ(s.BatteryLifeTime, c.life);
        EXPECT_EQ(s.BatteryFullLifeTime, c.fullLife);
    }
}

TEST(PowerStatus, Bands)
{
    // Pairs on both sides of each limit: 4 and 5, 33 and 34, 66 and 67, besides the two ends.
    const std::pair<int, int> bands[] = {{0, 4},   {4, 4},   {5, 2},  {20, 2}, {33, 2}, {34, 0},
                                         {50, 0},  {66, 0},  {67, 1}, {100, 1}};
    for (auto [percent, flag] : bands) {
        SCOPED_TRACE(percent);
        EXPECT_EQ(BatteryFlagBand(percent), flag);
        // The full energy is 100000000, so each percent is exactly 1000000 and no rounding can
        // move a value over a limit: 33 gives 33000000, which is 33 percent.
        const std::string now = std::to_string(percent * 1000000);
        FixtureTree tree({kMainsOff, Battery("BAT0", "Discharging", now.c_str(), "100000000")});
        const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
        EXPECT_EQ(s.BatteryLifePercent, percent);
        EXPECT_EQ(s.BatteryFlag, flag);
    }
}

TEST(PowerStatus, MissingRoot)
{
    // A folder that does not exist reads the same as one without supplies: mains unknown, no
    // battery.
    const QVPowerStatus s = ReadPowerStatusFrom("/nonexistent/power_supply");
    EXPECT_EQ(s.ACLineStatus, 255);
    EXPECT_EQ(s.BatteryFlag, 128);
    EXPECT_EQ(s.BatteryLifePercent, 255);
    EXPECT_EQ(s.BatteryLifeTime, kNone);
}

TEST(PowerStatus, ReadsTheLibrarysFolder)
{
    FixtureTree tree({kMainsOff, Battery("BAT0", "Discharging", "10000000", "50000000")});
    tree.Use();
    const QVPowerStatus s = ReadPowerStatus();
    // Unset before the checks, so the variable is cleared whatever they find.
    unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
    EXPECT_EQ(s.ACLineStatus, 0);
    EXPECT_EQ(s.BatteryLifePercent, 20);
}

// The first word packs the four byte fields with the mains state lowest: 1, then 8, then 55
// (0x37), then the reserved 0, which gives 0x00370801. The two times follow as whole words.
TEST(PowerSnapshot, FirstFourBytesLittleEndian)
{
    QVPowerStatus s;
    s.ACLineStatus = 1;
    s.BatteryFlag = 8;
    s.BatteryLifePercent = 55;
    s.Reserved1 = 0;
    s.BatteryLifeTime = 1234;
    s.BatteryFullLifeTime = kNone;
    EXPECT_EQ(PowerSnapshotWord(s), 0x00370801u);
    uint32_t out[3] = {};
    FillPowerSnapshot(s, out);
    EXPECT_EQ(out[0], 0x00370801u);
    EXPECT_EQ(out[1], 1234u);
    EXPECT_EQ(out[2], kNone);
    // Four single bytes and two 32-bit words add up to 12, so this fails to compile if a field or
    // padding is added.
    static_assert(sizeof(QVPowerStatus) == 12);
    unsigned char bytes[4];
    // Looks at the structure's own memory, so a change in the order of the byte fields is noticed
    // even if the packing function still gives the right word.
    std::memcpy(bytes, &s, 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 8);
    EXPECT_EQ(bytes[2], 55);
}

// The library's view of a tree: the sums of the present batteries' records
// under the library's percent rule (the mean of their life percents when a
// battery has relative units), and the mains bit of battery 0's status.
struct LibraryView {
    // Stays at -1 when there is no battery or when the charge of one is unknown.
    int percent = -1;
    bool mainsOnline = false;
};

// Computes the percent from the library's records, independently of ReadPowerStatusFrom, so the
// two can be compared.
LibraryView LibraryViewOf(const FixtureTree& tree)
{
    tree.Use();
    LibraryView v;
    uint64_t now = 0, full = 0, percents = 0;
    int count = 0;
    bool relative = false, unknown = false;
    uint8_t present = 0;
    // Battery numbers run from 0 without gaps, and the first number that the library refuses ends
    // the loop. An empty bay still has a number and is skipped further down.
    for (uint32_t n = 0; QV_GetBatteryPresence(n, &present) == QV_OK; ++n) {
        BatteryInfo info{};
        QV_GetBatteryInfo(n, &info);
        // Taken before the check for presence, so that an empty bay as battery 0 still delivers
        // the mains bit.
        if (n == 0)
            v.mainsOnline = (info.Status.PowerState & QV_POWER_ONLINE) != 0;
        if (!info.Present)
            continue;
        uint8_t life = QV_UNKNOWN_PERCENT;
        QV_GetBatteryLifePercent(n, &life);
        ++count;
        // One battery of unknown charge makes the whole percent unknown, because a sum over the
        // others would be misleading.
        unknown = unknown || life == QV_UNKNOWN_PERCENT;
        // Relative capacities have no common unit, so a single such battery rules out adding the
        // energies.
        relative = relative || info.CapacityRelative;
        now += info.Status.Capacity;
        full += info.FullChargedCapacity;
        // A life above 100 counts as 100, so one battery cannot lift the mean past full.
        percents += std::min<uint8_t>(life, 100);
    }
    unsetenv("QVBATTERY_POWER_SUPPLY_DIR");
    int64_t p;
    if (count == 0 || unknown)
        return v;
    // The normal way is the summed energy over the summed full energy, capped at 100. With
    // relative units, or if those sums give no percent, it is the mean of the lives: 40 and 43 are
    // 83 of 200, which is 41.5 percent before rounding.
    if (!relative && qvsupply::ChargePercent(now, full, &p))
        v.percent = int(std::min<int64_t>(p, 100));
    else if (qvsupply::ChargePercent(percents, 100 * uint64_t(count), &p))
        v.percent = int(p);
    return v;
}

TEST(PowerStatus, PercentAndMainsAsTheLibrarySeesThem)
{
    // The halves test the rounding: 30000000 of 48000000 is 62.5 percent, and with the second
    // battery 45000000 of 72000000 is 62.5 again, so both sides must round the sum alike and not
    // battery by battery.
    struct Case {
        const char* name;
        std::vector<Entry> entries;
    } const cases[] = {
        {"two batteries", {qvtest::Mains(false), qvtest::LaptopBat0(), qvtest::LaptopBat1()}},
        {"charge units", {qvtest::Mains(true), qvtest::ChargeUnitsBattery()}},
        {"charge units, voltage_max_design only",
         {qvtest::Mains(false),
          With(With(qvtest::ChargeUnitsBattery(), "voltage_min_design", nullptr), "voltage_max_design",
               "12600000")}},
        {"capacity alone", {qvtest::Mains(false), qvtest::CapacityOnlyBattery()}},
        {"two batteries by capacity alone, mean at a half",
         {qvtest::CapacityOnlyBattery("BAT0"), With(qvtest::CapacityOnlyBattery("BAT1"), "capacity", "43")}},
        {"energy beside capacity alone", {qvtest::LaptopBat0(), qvtest::CapacityOnlyBattery("BAT1")}},
        {"full energy and the percent", {qvtest::Mains(true), With(qvtest::LaptopBat0(), "energy_now", nullptr)}},
        {"empty bay", {qvtest::Mains(true), qvtest::LaptopBat0(), qvtest::EmptyBay()}},
        {"hid peripheral with scope Device", {qvtest::Peripheral(), qvtest::LaptopBat0()}},
        {"exact half", {qvtest::Mains(false), With(qvtest::LaptopBat0(), "energy_now", "30000000")}}, // 62.5 %
        {"exact half of two",
         {With(qvtest::LaptopBat0(), "energy_now", "30000000"),
          With(With(qvtest::LaptopBat1(), "energy_now", "15000000"), "energy_full", "24000000")}}, // 62.5 %
        {"USB supply online", {qvtest::Mains(false), qvtest::UsbSupply(true), qvtest::LaptopBat0()}},
        {"device-scope charger online",
         {With(qvtest::Mains(true, "dock"), "scope", "Device"), qvtest::Mains(false), qvtest::LaptopBat0()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree tree(c.entries);
        const LibraryView lib = LibraryViewOf(tree);
        const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
        // Makes sure that the library came to a percent; otherwise the comparison below would be
        // against the -1 placeholder.
        ASSERT_NE(lib.percent, -1);
        EXPECT_EQ(s.BatteryLifePercent, lib.percent);
        // The library has one bit for the mains, so offline and unknown both count as not online
        // here.
        EXPECT_EQ(s.ACLineStatus == 1, lib.mainsOnline);
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, so a reader that treated it as
// a plain file could hang here. It has to count as a missing attribute instead, and the percent is
// then found without energy_now.
TEST(PowerStatus, FifoInPlaceOfAnAttributeIsMissing)
{
    FixtureTree tree({qvtest::Mains(true), qvtest::LaptopBat0()});
    tree.MakeFifo("AC", "online");
    tree.MakeFifo("BAT0", "energy_now");
    const QVPowerStatus s = ReadPowerStatusFrom(tree.Root());
    EXPECT_EQ(s.ACLineStatus, 0); // a discharging battery and no mains that says anything
    EXPECT_EQ(s.BatteryLifePercent, 90);
}

} // namespace
