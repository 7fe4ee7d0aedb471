// The power_supply reader: the rules of system batteries and mains
// supplies, attribute files that are not files, the per-call scope, and the
// status half's check of the battery's tag.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BatteryQueries.h"
#include "CallScope.h"
#include "FixtureTree.h"
#include "PowerSupplySysfs.h"
#include "SupplyReading.h"

using namespace qvtest;
using namespace qvsupply;

namespace {

class Supply : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }
};

TEST_F(Supply, SystemBatteryAndMainsRules)
{
    struct Case {
        const char* type;
        const char* scope; // nullptr: no attribute
        bool battery, mains;
    } const cases[] = {
        {"Battery", nullptr, true, false},  {"Battery", "System", true, false},
        {"Battery", "Unknown", true, false}, {"Battery", "Device", false, false},
        {"Mains", nullptr, false, true},     {"Mains", "Device", false, false},
        {"USB", "Unknown", false, true},     {"USB", "Device", false, false},
        {"Wireless", nullptr, false, true},  {"UPS", nullptr, false, false},
        {"battery", nullptr, false, false},  {nullptr, nullptr, false, false},
    };
    for (const auto& c : cases) {
        Entry e{"X", {{"online", "1"}}};
        if (c.type)
            e = With(e, "type", c.type);
        if (c.scope)
            e = With(e, "scope", c.scope);
        FixtureTree tree({e});
        const SupplyReading r = ReadSupply(tree.Root(), "X", kType | kIdentity);
        const std::string what = std::string(c.type ? c.type : "(no type)") + "/" + (c.scope ? c.scope : "-");
        EXPECT_EQ(IsSystemBattery(r), c.battery) << what;
        EXPECT_EQ(IsMainsSupply(r), c.mains) << what;
        EXPECT_EQ(MainsOnline(r), c.mains) << what;
        EXPECT_EQ(AnyMainsOnline(tree.Root()), c.mains) << what;
    }
}

TEST_F(Supply, ListSuppliesSortedMainsAndSystemBatteriesOnly)
{
    FixtureTree tree({LaptopBat1(), Peripheral(), UsbSupply(true), EmptyBay("BAT2"), LaptopBat0(), Mains(false),
                      Entry{"ups", {{"type", "UPS"}}}, With(Mains(true, "dock"), "scope", "Device")});
    std::string names;
    for (const SupplyReading& r : ListSupplies(tree.Root()))
        names += r.name + (r.kind == SupplyKind::Battery && !r.present ? "(empty)" : "") + " ";
    EXPECT_EQ(names, "AC BAT0 BAT1 BAT2(empty) ucsi-source-psy-USBC000:001 ");
    EXPECT_EQ(NthSystemBattery(tree.Root(), 2).value_or("none"), "BAT2");
    EXPECT_FALSE(NthSystemBattery(tree.Root(), 3));
}

TEST_F(Supply, ChargeBecomesEnergyWithTheDesignVoltage)
{
    struct Case {
        const char* name;
        Entry entry;
        int64_t full, now; // µWh, -1: none
        bool relative;
    } const cases[] = {
        {"energy", LaptopBat0(), 48000000, 43200000, false},
        {"charge x voltage_min_design", ChargeUnitsBattery(), 49950000, 24975000, false},
        {"charge x voltage_max_design",
         With(With(ChargeUnitsBattery(), "voltage_min_design", "0"), "voltage_max_design", "12000000"), 54000000,
         27000000, false},
        {"charge x voltage_now", With(ChargeUnitsBattery(), "voltage_min_design", nullptr), 53100000, 26550000,
         false},
        {"charge without any voltage",
         With(With(With(ChargeUnitsBattery(), "voltage_min_design", nullptr), "voltage_now", nullptr), "capacity",
              nullptr),
         -1, -1, false},
        {"capacity alone", CapacityOnlyBattery(), -1, -1, true},
        {"full energy and the percent", With(LaptopBat0(), "energy_now", nullptr), 48000000, 43200000, false},
    };
    for (const auto& c : cases) {
        FixtureTree tree({c.entry});
        const SupplyReading r = ReadSupply(tree.Root(), c.entry.name, kAllParts);
        EXPECT_EQ(r.energyFull.value_or(-1), c.full) << c.name;
        EXPECT_EQ(r.energyNow.value_or(-1), c.now) << c.name;
        EXPECT_EQ(r.relativeOnly, c.relative) << c.name;
    }
}

// A FIFO without a writer, a directory or a device where an attribute is
// expected: a missing attribute, at once.
TEST_F(Supply, AttributeThatIsNoRegularFileIsMissing)
{
    FixtureTree tree({LaptopBat0()});
    tree.MakeFifo("BAT0", "energy_now");
    tree.MakeDirectory("BAT0", "model_name");
    const std::string dir = tree.EntryDir("BAT0");
    EXPECT_FALSE(qvsysfs::ReadAttr(dir, "energy_now"));
    EXPECT_FALSE(qvsysfs::ReadAttr(dir, "model_name"));
    EXPECT_FALSE(qvsysfs::ReadAttr("/dev", "null"));
    EXPECT_EQ(qvsysfs::ReadAttr(dir, "status").value_or(""), "Discharging");
    EXPECT_FALSE(qvsysfs::WriteAttr(dir, "energy_now", "1")); // no reader: refused, not blocked

    const SupplyReading r = ReadSupply(tree.Root(), "BAT0", kAllParts);
    EXPECT_FALSE(r.model);
    EXPECT_EQ(r.energyNow.value_or(-1), 43200000); // 90 % of the full energy stands in
}

// Every kind of file where an attribute is expected: what one read gives,
// at once, and bounded.
TEST_F(Supply, AttributeFileKinds)
{
    FixtureTree tree({LaptopBat0()});
    const std::string dir = tree.EntryDir("BAT0");
    const std::string page(4096, 'p');
    const std::string huge(1 << 20, 'h');
    tree.Set("BAT0", "page", page);
    tree.Set("BAT0", "huge", huge);
    std::fclose(std::fopen((dir + "/empty").c_str(), "w")); // no newline: a read answers nothing
    tree.MakeFifo("BAT0", "fifo");
    tree.MakeFifo("BAT0", "fifo_with_writer");
    tree.MakeDirectory("BAT0", "directory");
    tree.MakeLink("BAT0", "link_to_status", dir + "/status");
    tree.MakeLink("BAT0", "link_to_null", "/dev/null");
    tree.MakeLink("BAT0", "link_to_zero", "/dev/zero");
    tree.MakeLink("BAT0", "link_to_urandom", "/dev/urandom");
    tree.MakeLink("BAT0", "link_to_fifo", dir + "/fifo");
    tree.MakeLink("BAT0", "dangling_link", dir + "/nowhere");
    // A writer that holds the FIFO open but writes nothing: a read would
    // wait for it without O_NONBLOCK.
    const int writer = open((dir + "/fifo_with_writer").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    struct Case {
        const char* attr;
        const char* text; // nullptr: missing
    } const cases[] = {
        {"status", "Discharging"},
        {"empty", ""},
        {"fifo", nullptr},
        {"fifo_with_writer", nullptr},
        {"directory", nullptr},
        {"link_to_status", "Discharging"},
        {"link_to_null", nullptr},
        {"link_to_zero", nullptr},
        {"link_to_urandom", nullptr},
        {"link_to_fifo", nullptr},
        {"dangling_link", nullptr},
        {"nowhere", nullptr},
    };
    for (const auto& c : cases) {
        const auto text = qvsysfs::ReadAttr(dir, c.attr);
        EXPECT_EQ(text.has_value(), c.text != nullptr) << c.attr;
        if (text && c.text) {
            EXPECT_EQ(*text, c.text) << c.attr;
        }
    }
    EXPECT_EQ(qvsysfs::ReadAttr(dir, "page").value_or(""), page);
    const auto cut = qvsysfs::ReadAttr(dir, "huge"); // read up to 64 KiB and a page, no further
    ASSERT_TRUE(cut);
    EXPECT_GT(cut->size(), 65536u);
    EXPECT_LE(cut->size(), 65536u + 4096u);
    close(writer);
}

TEST_F(Supply, AttributeLongerThanOneRead)
{
    const std::string text(10000, 'x');
    FixtureTree tree({With(LaptopBat0(), "model_name", text.c_str())});
    EXPECT_EQ(qvsysfs::ReadAttr(tree.EntryDir("BAT0"), "model_name").value_or(""), text);
}

TEST_F(Supply, ScopeReadsEachAttributeOnceAndEndsWithTheCall)
{
    FixtureTree tree({Mains(false), LaptopBat0()});
    {
        CallScope scope;
        EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kValues).status, "Discharging");
        EXPECT_FALSE(AnyMainsOnline(tree.Root()));
        tree.Set("BAT0", "status", "Charging");
        tree.Set("AC", "online", "1");
        tree.AddEntry(LaptopBat1());
        {
            CallScope nested; // joins the open scope
            EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kValues).status, "Discharging");
            EXPECT_FALSE(AnyMainsOnline(tree.Root()));
            EXPECT_FALSE(NthSystemBattery(tree.Root(), 1)); // listed once, before BAT1 came
        }
        EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kValues).status, "Discharging");
    }
    EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kValues).status, "Charging");
    EXPECT_TRUE(AnyMainsOnline(tree.Root()));
    EXPECT_EQ(NthSystemBattery(tree.Root(), 1).value_or("none"), "BAT1");
}

TEST_F(Supply, WithinAScopeABatteryIsReadThroughItsOwnDirectory)
{
    // The entries are links, as on sysfs.  BAT0 is renamed away and BAT1
    // takes its name after the first reading: what is read later in the
    // call still comes from the first battery.
    FixtureTree tree(LinkedEntries{}, {LaptopBat0(), LaptopBat1()});
    CallScope scope;
    EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kType | kIdentity | kSerial).serial.value_or(""), "1234");
    tree.RenameEntry("BAT0", "BAT9");
    tree.RenameEntry("BAT1", "BAT0");
    const SupplyReading r = ReadSupply(tree.Root(), "BAT0", kAllParts);
    EXPECT_EQ(r.model.value_or(""), "5B10W13930");
    EXPECT_EQ(r.energyNow.value_or(-1), 43200000);
}

TEST_F(Supply, ALinkRepointedWithinACallIsStillReadFromItsFirstEntry)
{
    FixtureTree tree(LinkedEntries{}, {Mains(false), LaptopBat0(), LaptopBat1()});
    tree.Use();
    {
        CallScope scope;
        EXPECT_EQ(NthSystemBattery(tree.Root(), 0).value_or(""), "BAT0"); // reads type, scope, present
        tree.RepointEntry("BAT0", "BAT1");
        const SupplyReading r = ReadSupply(tree.Root(), "BAT0", kAllParts);
        EXPECT_EQ(r.serial.value_or(""), "1234");
        EXPECT_EQ(r.energyNow.value_or(-1), 43200000);
    }
    // The next call reads the entry the link points to now.
    EXPECT_EQ(ReadSupply(tree.Root(), "BAT0", kSerial).serial.value_or(""), "S77");
}

TEST_F(Supply, AScopeReadsTheClassDirectoryPathOnce)
{
    FixtureTree one({LaptopBat0()});
    FixtureTree two({LaptopBat0(), LaptopBat1()});
    one.Use();
    {
        CallScope scope;
        EXPECT_EQ(scope.PowerSupplyRoot(), one.Root());
        two.Use(); // in the middle of the call
        EXPECT_EQ(scope.PowerSupplyRoot(), one.Root());
        qvbat::TBatteryDevice second;
        EXPECT_FALSE(qvbat::OpenBattery(1, &second)) << "the call's lookups agree on one class directory";
    }
    CallScope next;
    EXPECT_EQ(next.PowerSupplyRoot(), two.Root());
}

TEST_F(Supply, ATreeLargerThanTheScopesRoomIsReadWhole)
{
    // Sixty peripherals sorted before the battery, each looked at, and a
    // model name longer than a page: more than the scope keeps in its own
    // room.
    std::vector<Entry> entries;
    for (int i = 0; i < 60; ++i)
        entries.push_back(Peripheral("A-hid-0018:046D:4051." + std::to_string(1000 + i) + "-battery"));
    const std::string model(10000, 'm');
    entries.push_back(With(LaptopBat0(), "model_name", model.c_str()));
    FixtureTree tree(entries);
    CallScope scope;
    EXPECT_EQ(NthSystemBattery(tree.Root(), 0).value_or(""), "BAT0");
    const SupplyReading r = ReadSupply(tree.Root(), "BAT0", kAllParts);
    EXPECT_EQ(r.model.value_or(""), model);
    EXPECT_EQ(r.serial.value_or(""), "1234");
    EXPECT_EQ(r.energyNow.value_or(-1), 43200000);
    const std::vector<SupplyReading> all = ListSupplies(tree.Root(), kAllParts);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].model.value_or(""), model);
}

TEST_F(Supply, StatusHalfChecksTheTag)
{
    FixtureTree tree({Mains(false), LaptopBat0(), LaptopBat1()});
    tree.Use();
    uint32_t tag0 = 0, tag1 = 0;
    {
        qvbat::TBatteryDevice d0, d1;
        ASSERT_TRUE(qvbat::OpenBattery(0, &d0));
        ASSERT_TRUE(qvbat::OpenBattery(1, &d1));
        ASSERT_TRUE(d0.QueryTag(&tag0));
        ASSERT_TRUE(d1.QueryTag(&tag1));
    }
    BatteryStatus st;
    std::memset(&st, 0xAB, sizeof st);
    ASSERT_TRUE(qvbat::QueryStatusOfTag(0, tag0, &st));
    EXPECT_EQ(+st.Capacity, 43200u);

    // Battery 0 goes away between the halves: number 0 is BAT1 now.
    tree.RenameEntry("BAT0", "zBAT0");
    std::memset(&st, 0xAB, sizeof st);
    EXPECT_FALSE(qvbat::QueryStatusOfTag(0, tag0, &st));
    const BatteryStatus zero{};
    EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0);
    EXPECT_TRUE(qvbat::QueryStatusOfTag(0, tag1, &st));
    EXPECT_EQ(+st.Capacity, 16100u);

    // A battery that the information half did not see (tag 0) and that is
    // there now is not taken either.
    EXPECT_FALSE(qvbat::QueryStatusOfTag(0, 0, &st));
    EXPECT_TRUE(qvbat::QueryStatusOfTag(5, 0, &st));
}

TEST(SysfsParse, Integers)
{
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    } const cases[] = {
        {"0", 0},          {"57000000", 57000000}, {"-800000", -800000}, {"+5", 5},
        {"", std::nullopt}, {"-", std::nullopt},    {"+-5", std::nullopt}, {"12abc", std::nullopt},
        {"0x10", std::nullopt}, {"9223372036854775807", INT64_MAX},       {"9223372036854775808", std::nullopt},
        {" 5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvsysfs::ParseInt(c.text), c.value) << c.text;
    EXPECT_EQ(qvsysfs::ParseAttr(" \tDischarging\n"), "Discharging");
    // A cut at 255 bytes that lands after a blank leaves no blank at the end.
    EXPECT_EQ(qvsysfs::SanitizeText(std::string(254, 'x') + "  y"), std::string(254, 'x'));
    EXPECT_EQ(qvsysfs::ParseAttr("\n\n"), "");
}

} // namespace
