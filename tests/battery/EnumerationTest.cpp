// Enumeration of battery entries, the driver layer over one entry, and the
// attribute conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "BatteryDevice.h"
#include "Chemistry.h"
#include "FixtureTree.h"
#include "SetupDI.h"
#include "SysfsMapping.h"

using namespace qvbat;
using namespace qvtest;

namespace {

// Fixture for the tests that look up battery paths by index. The directory override is an
// environment variable, which is shared by the whole process, so TearDown removes it even when an
// ASSERT ended the test early. Without that, a later test could start with the directory chosen
// here.
class Enumeration : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }

    // Returns the path found for an index, or a text that also shows the buffer after a failed
    // lookup. Since the buffer starts as "untouched", one string comparison checks two rules: the
    // lookup fails, and it leaves the caller's buffer alone. A new TSetupDI is built on each call,
    // so nothing held in an earlier object can affect the answer.
    static std::string PathOf(uint8_t index)
    {
        char buf[kDevicePathBuffer];
        std::strcpy(buf, "untouched");
        if (!TSetupDI(index).GetDevicePath(kBatteryInterfaceClass, buf, kDevicePathCapacity))
            return std::string("no path, buffer ") + buf;
        return buf;
    }
};

TEST_F(Enumeration, BatteriesInNameOrderPeripheralsAndSuppliesLeftOut)
{
    // Written in another order than their names; the peripheral and the
    // USB supply must not count.
    FixtureTree tree({LaptopBat1(), Peripheral(), UsbSupply(true), LaptopBat0(), Mains(true)});
    tree.Use();
    EXPECT_EQ(PathOf(0), tree.EntryDir("BAT0"));
    EXPECT_EQ(PathOf(1), tree.EntryDir("BAT1"));
    // Two batteries occupy indices 0 and 1, so 2 is the first index past the end, and 255 is the
    // largest a uint8_t can hold.
    EXPECT_EQ(PathOf(2), "no path, buffer untouched");
    EXPECT_EQ(PathOf(255), "no path, buffer untouched");
}

TEST_F(Enumeration, PeripheralSortingFirstIsSkipped)
{
    // A fuel-gauge battery with a lowercase name sorts after "hid-...".
    FixtureTree tree({Peripheral("hid-0005:046D:B33D.0001-battery"), Entry{"sbs-9-000b", LaptopBat0().attributes}});
    tree.Use();
    // "hid-..." sorts before "sbs-...", so a peripheral that was counted would take index 0 and
    // push the real battery to index 1.
    EXPECT_EQ(PathOf(0), tree.EntryDir("sbs-9-000b"));
    EXPECT_EQ(PathOf(1), "no path, buffer untouched");
}

TEST_F(Enumeration, OneBatteryMachine)
{
    FixtureTree tree({Mains(false), LaptopBat0()});
    tree.Use();
    EXPECT_EQ(PathOf(0), tree.EntryDir("BAT0"));
    EXPECT_EQ(PathOf(1), "no path, buffer untouched");
}

TEST_F(Enumeration, EntriesWithoutTypeOrOfOtherTypesDoNotCount)
{
    // The type attribute decides, not the entry's name, and its spelling is case-sensitive. BAT0
    // has no type and BAT1 has "battery" in lower case; both sort before CMB0, so counting either
    // one would move CMB0 away from index 0.
    FixtureTree tree({Entry{"BAT0", {{"present", "1"}}}, Entry{"BAT1", {{"type", "battery"}}},
                      Entry{"CMB0", {{"type", "Battery"}}}, Mains(true)});
    tree.Use();
    EXPECT_EQ(PathOf(0), tree.EntryDir("CMB0"));
    EXPECT_EQ(PathOf(1), "no path, buffer untouched");
}

TEST_F(Enumeration, PathLongerThan127CharactersGivesNoPath)
{
    FixtureTree longTree({LaptopBat0()}, true, std::string(120, 'p'));
    longTree.Use();
    // Guards the premise of the test: if the whole path were 127 characters or shorter, the failed
    // lookup below would prove nothing about the length limit.
    ASSERT_GT(longTree.EntryDir("BAT0").size(), 127u);
    EXPECT_EQ(PathOf(0), "no path, buffer untouched");
}

TEST_F(Enumeration, MissingClassDirectory)
{
    setenv("QVBATTERY_POWER_SUPPLY_DIR", "/nonexistent/qvbattery/power_supply", 1);
    EXPECT_EQ(PathOf(0), "no path, buffer untouched");
}

TEST_F(Enumeration, SeesTheTreeAsItIsAtEachCall)
{
    FixtureTree tree({LaptopBat0()});
    tree.Use();
    EXPECT_EQ(PathOf(1), "no path, buffer untouched");
    tree.AddEntry(LaptopBat1());
    EXPECT_EQ(PathOf(1), tree.EntryDir("BAT1"));
    // An index is a position among the current entries, not a lasting name. Once BAT0 is gone,
    // BAT1 moves from index 1 to index 0.
    tree.RemoveEntry("BAT0");
    EXPECT_EQ(PathOf(0), tree.EntryDir("BAT1"));
}

TEST(BatteryTag, NonzeroAndDependsOnNameAndSerial)
{
    EXPECT_NE(BatteryTag("BAT0", "1234"), 0u);
    EXPECT_NE(BatteryTag("BAT0", "1234"), BatteryTag("BAT1", "1234"));
    EXPECT_NE(BatteryTag("BAT0", "1234"), BatteryTag("BAT0", "1235"));
    // Joined together, both pairs read "BAT0", so the tag must also depend on where the name ends
    // and the serial begins.
    EXPECT_NE(BatteryTag("BAT0", ""), BatteryTag("BAT", "0"));
    EXPECT_EQ(BatteryTag("BAT0", "1234"), BatteryTag("BAT0", "1234"));
}

// The required order is Open, then QueryTag, then requests that carry the tag. Tag 0 is refused
// even on an open device, which is why BatteryTag must not produce it.
TEST(BatteryDevice, RequestsNeedATagAndAnEntryThatStillExists)
{
    FixtureTree tree({LaptopBat0()});
    TBatteryDevice dev;
    RawInformation info;
    RawStatus status;
    EXPECT_FALSE(dev.QueryInformation(1, &info)); // not opened
    dev.Open(tree.EntryDir("BAT0").c_str());
    ASSERT_TRUE(dev.IsOpen());
    uint32_t tag = 0;
    ASSERT_TRUE(dev.QueryTag(&tag));
    EXPECT_NE(tag, 0u);
    EXPECT_FALSE(dev.QueryInformation(0, &info));
    EXPECT_TRUE(dev.QueryInformation(tag, &info));
    EXPECT_EQ(+info.FullChargedCapacity, 48000u);

    tree.RemoveEntry("BAT0"); // the battery goes away while it is open
    EXPECT_FALSE(dev.QueryTag(&tag));
    EXPECT_FALSE(dev.QueryInformation(tag, &info));
    EXPECT_EQ(+info.FullChargedCapacity, 0u); // zero-filled answer
    EXPECT_FALSE(dev.QueryStatus(tag, &status));
    // Starts non-empty to show that a failed QueryText clears the caller's string instead of
    // leaving old text in it.
    std::string text = "x";
    EXPECT_FALSE(dev.QueryText(tag, TextLevel::DeviceName, &text));
    EXPECT_EQ(text, "");
}

TEST(BatteryDevice, OpenFailureMakesEveryRequestFail)
{
    TBatteryDevice dev;
    dev.Open("/nonexistent/BAT0");
    EXPECT_FALSE(dev.IsOpen());
    // The 99 makes it visible that a failed QueryTag sets the tag to 0, a value the requests
    // refuse.
    uint32_t tag = 99;
    EXPECT_FALSE(dev.QueryTag(&tag));
    EXPECT_EQ(tag, 0u);
}

TEST(BatteryDevice, TagNeedsPresentOneOrAbsent)
{
    // A null pointer stands for a missing attribute, which counts as present. An empty attribute
    // is a different case and gives no tag, just like "0" or "yes".
    struct Case {
        const char* present;
        bool ok;
    } const cases[] = {{"1", true}, {nullptr, true}, {"0", false}, {"", false}, {"yes", false}};
    for (const auto& c : cases) {
        FixtureTree tree({With(LaptopBat0(), "present", c.present)});
        TBatteryDevice dev;
        dev.Open(tree.EntryDir("BAT0").c_str());
        uint32_t tag;
        EXPECT_EQ(dev.QueryTag(&tag), c.ok) << (c.present ? c.present : "(absent)");
    }
}

TEST(Chemistry, DecodingTable)
{
    // A known code yields its long name and true; an unknown one is copied through as its four
    // characters and yields false. Several capitalisations of LION are accepted but "lion" is not,
    // and the code for RAM needs its trailing space.
    struct Case {
        const char* code;
        const char* text;
        bool known;
    } const cases[] = {
        {"PbAc", "Lead Acid", true},
        {"LION", "Lithium Ion", true},
        {"Lion", "Lithium Ion", true},
        {"LiON", "Lithium Ion", true},
        {"LIon", "Lithium Ion", true},
        {"Li-I", "Lithium Ion", true},
        {"NiCd", "Nickel Cadmium", true},
        {"NiMH", "Nickel Metal Hydride", true},
        {"NiZn", "Nickel Zinc", true},
        {"RAM ", "Rechargeable Alkaline-Manganese", true},
        {"lion", "lion", false},
        {"RAM_", "RAM_", false},
        {"LiFe", "LiFe", false},
    };
    for (const auto& c : cases) {
        QVShortString out;
        std::memset(&out, 0x77, sizeof out);
        EXPECT_EQ(DecodeChemistry(c.code, &out), c.known) << c.code;
        EXPECT_EQ(std::string(out.Text, out.Length), c.text) << c.code;
        EXPECT_EQ(static_cast<unsigned char>(out.Text[out.Length]), 0x77u) << "bytes after the text untouched";
    }
    QVShortString out;
    // The array has no terminator after its four bytes, so the decoder has to work by the fixed
    // code size. A zero code is copied like other unknown codes, giving length 4 and not an empty
    // text.
    const char zeros[4] = {0, 0, 0, 0};
    EXPECT_FALSE(DecodeChemistry(zeros, &out));
    EXPECT_EQ(+out.Length, 4);
    EXPECT_EQ(std::memcmp(out.Text, zeros, 4), 0);
}

TEST(SysfsMapping, ChargeBehaviourChoices)
{
    // Charge depends on "auto" being among the choices and discharge on "force-discharge". The
    // brackets around the selected choice are ignored, and words must match whole, so "autox" and
    // "force-discharged" count for nothing.
    struct Case {
        const char* text;
        bool charge, discharge;
    } const cases[] = {
        {"[auto] inhibit-charge force-discharge", true, true},
        {"auto [force-discharge]", true, true},
        {"[auto] inhibit-charge", true, false},
        {"force-discharge", false, true},
        {"autox force-discharged", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // Both flags start as the opposite of the expected value, so an output that is not written
        // fails the test.
        bool charge = !c.charge, discharge = !c.discharge;
        ParseChargeBehaviour(c.text, &charge, &discharge);
        EXPECT_EQ(charge, c.charge) << c.text;
        EXPECT_EQ(discharge, c.discharge) << c.text;
    }
}

TEST(SysfsMapping, UnitConversions)
{
    EXPECT_EQ(MilliFromMicro(57000000), 57000u);
    EXPECT_EQ(MilliFromMicro(999), 0u);
    EXPECT_EQ(MilliFromMicro(-5000), 0u);
    EXPECT_EQ(MilliFromMicro(int64_t(1) << 62), 0xFFFFFFFEu); // never the unknown marker
    // 5,000,000 µAh times 11,100,000 µV is 5.55e13; divided by 1e9 that is 55500 mWh. In the next
    // line the product is 2^80, too large for 64 bits, and the result must still be the upper
    // limit and not a wrapped number.
    EXPECT_EQ(MilliWattHoursFromCharge(5000000, 11100000), 55500u);
    EXPECT_EQ(MilliWattHoursFromCharge(int64_t(1) << 40, int64_t(1) << 40), 0xFFFFFFFEu);
    // The sign comes from the flag alone and the first argument gives the magnitude, because a
    // source may report a discharge as positive or negative. Too large a magnitude is limited to
    // 0x7FFFFFFF before the sign is applied.
    EXPECT_EQ(SignedRate(9876, true), -9876);
    EXPECT_EQ(SignedRate(-9876, true), -9876);
    EXPECT_EQ(SignedRate(-9876, false), 9876);
    EXPECT_EQ(SignedRate(int64_t(1) << 40, true), -0x7FFFFFFF);
    uint32_t k = 0;
    // The conversion adds 2732 tenths: 301 becomes 3033 and -100 becomes 2632. -2733 would give
    // -1, below absolute zero, and is refused.
    EXPECT_TRUE(KelvinTenthsFromCelsiusTenths(301, &k));
    EXPECT_EQ(k, 3033u);
    EXPECT_TRUE(KelvinTenthsFromCelsiusTenths(-100, &k));
    EXPECT_EQ(k, 2632u);
    EXPECT_FALSE(KelvinTenthsFromCelsiusTenths(-2733, &k));
}

TEST(SysfsMapping, TechnologyToChemistryCode)
{
    struct Case {
        const char* technology;
        const char code[5];
    } const cases[] = {
        {"Li-ion", "LION"}, {"Li-poly", "LION"}, {"NiMH", "NiMH"}, {"NiCd", "NiCd"},
        {"LiFe", "LiFe"},   {"LiMn", "LiMn"},    {"Unknown", ""},  {"li-ion", ""},
    };
    for (const auto& c : cases) {
        // The code is four bytes without a terminator. Filling it with 'x' first shows that an
        // unrecognised technology, such as "li-ion" in lower case, overwrites it with zeros.
        char code[4] = {'x', 'x', 'x', 'x'};
        TechnologyToChemistry(std::string(c.technology), code);
        char expect[4] = {};
        std::memcpy(expect, c.code, std::strlen(c.code));
        EXPECT_EQ(std::memcmp(code, expect, 4), 0) << c.technology;
    }
    char code[4] = {'x', 'x', 'x', 'x'};
    TechnologyToChemistry(std::nullopt, code);
    EXPECT_EQ(std::memcmp(code, "\0\0\0\0", 4), 0);
}

} // namespace
