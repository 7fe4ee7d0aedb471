// The querying exports, the library information, the result texts and the
// charge / discharge requests, on fixture trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "FixtureTree.h"
#include "QVbattery.h"

using namespace qvtest;

namespace {

// The text carries its length and no terminator, so the string is built from pointer and count.
// Zero bytes inside it survive, which lets the chemistry tests compare four NUL characters.
std::string Str(const QVShortString& s)
{
    return std::string(s.Text, s.Length);
}

// A record full of a byte that no export writes on its own.
BatteryInfo Filled()
{
    // The fill covers the whole record, so a test can tell a field written as 0 from one left
    // alone, and two records filled this way can be compared byte by byte with memcmp.
    BatteryInfo info;
    std::memset(&info, 0xAB, sizeof info);
    return info;
}

// Each test picks its own class directory. TearDown runs after the body even when an ASSERT ended
// it early, so the variable cannot leak into the next test of the same process.
class Exports : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("QVBATTERY_POWER_SUPPLY_DIR"); }
};

// The reference case: with every text step succeeding the code is QV_OK, and the expected values
// here (43200 of 48000 mWh, rate -9876) are the ones later tests change or fall back to.
TEST_F(Exports, InfoOfAFullyDescribedBattery)
{
    FixtureTree tree({Mains(false), LaptopBat0(), LaptopBat1()});
    tree.Use();
    BatteryInfo info = Filled();
    ASSERT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    // The unary plus makes a copy of the field. EXPECT_EQ binds its arguments by reference, which
    // a field of a packed record does not allow, and the copy of a one-byte field is an int, so a
    // failure prints a number and not a character.
    EXPECT_EQ(+info.Present, 1);
    EXPECT_EQ(+info.ChargeSupported, 1);
    EXPECT_EQ(+info.DischargeSupported, 1);
    EXPECT_EQ(+info.CapacityRelative, 0);
    EXPECT_EQ(+info.DesignedCapacity, 57000u);
    EXPECT_EQ(+info.FullChargedCapacity, 48000u);
    EXPECT_EQ(+info.CycleCount, 187u);
    EXPECT_EQ(Str(info.DeviceName), "5B10W13930");
    EXPECT_EQ(Str(info.ManufactureName), "SMP");
    EXPECT_EQ(Str(info.SerialNumber), "1234");
    // The unique ID is serial number, maker and model joined in that order without separators:
    // "1234" + "SMP" + "5B10W13930".
    EXPECT_EQ(Str(info.UniqueID), "1234SMP5B10W13930");
    EXPECT_EQ(Str(info.Chemistry), "Lithium Ion");
    EXPECT_EQ(+info.Status.PowerState, QV_POWER_DISCHARGING);
    EXPECT_EQ(+info.Status.Capacity, 43200u);
    EXPECT_EQ(+info.Status.Rate, -9876);
    EXPECT_EQ(+info.Status.Voltage, 12285u);
    // Fields this export never writes keep what the caller had.
    EXPECT_EQ(+info.CellCount, 0xAB);
    // The field is signed, so the four fill bytes have to be cast to the same type before they
    // compare equal.
    EXPECT_EQ(+info.DesignVoltage, int32_t(0xABABABAB));
    EXPECT_EQ(+info.Temperature, 0xABABABABu);
    EXPECT_EQ(+info.ManufactureDate.Year, 0xABAB);
    // Only the length byte and the characters of a text are written.
    EXPECT_EQ(static_cast<unsigned char>(info.SerialNumber.Text[4]), 0xABu);

    BatteryInfo second = Filled();
    ASSERT_EQ(QV_GetBatteryInfo(1, &second), QV_OK);
    EXPECT_EQ(Str(second.DeviceName), "01AV419");
    EXPECT_EQ(Str(second.Chemistry), "Lithium Ion"); // Li-poly
    EXPECT_EQ(+second.ChargeSupported, 0);            // no charge_behaviour
    EXPECT_EQ(+second.DischargeSupported, 0);
}

// The peripheral's entry does not count as a battery, so number 1 names nothing. What each export
// does to its output then differs: status and temperature are overwritten, date and unique ID stay
// as the caller had them.
TEST_F(Exports, SecondBatteryOfAOneBatteryMachine)
{
    FixtureTree tree({Mains(true), LaptopBat0(), Peripheral()});
    tree.Use();
    uint8_t present = 7;
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_E_HANDLE);
    EXPECT_EQ(present, 0);

    BatteryInfo info = Filled();
    EXPECT_EQ(QV_GetBatteryInfo(1, &info), QV_E_UNIQUE_ID); // the unique-ID step fails last
    EXPECT_EQ(+info.Present, 0);
    EXPECT_EQ(+info.DeviceName.Length, 0);
    EXPECT_EQ(+info.ManufactureName.Length, 0);
    EXPECT_EQ(+info.SerialNumber.Length, 0);
    EXPECT_EQ(+info.UniqueID.Length, 0);
    // Without a battery the chemistry is four NUL characters, not an empty text. The length is
    // asserted first, and memcmp is needed because a C string comparison would stop at the first
    // NUL.
    ASSERT_EQ(+info.Chemistry.Length, 4);
    EXPECT_EQ(std::memcmp(info.Chemistry.Text, "\0\0\0\0", 4), 0);
    EXPECT_EQ(+info.DesignedCapacity, 0u);
    EXPECT_EQ(+info.FullChargedCapacity, 0u);
    EXPECT_EQ(+info.CycleCount, 0u);
    // Temperature is cleared on this path, although a successful call leaves it alone (see
    // InfoOfAFullyDescribedBattery). CellCount is left alone on both.
    EXPECT_EQ(+info.Temperature, 0u);
    EXPECT_EQ(+info.Status.PowerState, 0u);
    EXPECT_EQ(+info.Status.Capacity, 0u);
    EXPECT_EQ(+info.CellCount, 0xAB);

    BatteryStatus st;
    // Starting from 0xFF shows that the zeros below were written by the failing call.
    std::memset(&st, 0xFF, sizeof st);
    EXPECT_EQ(QV_GetBatteryStatus(1, &st), QV_E_HANDLE);
    EXPECT_EQ(+st.PowerState, 0u);
    EXPECT_EQ(+st.Voltage, 0u);
    uint32_t temp = 5;
    EXPECT_EQ(QV_GetBatteryTemperature(1, &temp), QV_E_HANDLE);
    EXPECT_EQ(temp, QV_UNKNOWN_TEMPERATURE);
    // The initialiser's order is day, month, year. A failed call must leave the date whole, so the
    // year is still 9999 afterwards.
    BatteryManDate date{9, 9, 9999};
    EXPECT_EQ(QV_GetBatteryManDate(1, &date), QV_E_HANDLE);
    EXPECT_EQ(+date.Year, 9999);
    QVShortString uid;
    std::memset(&uid, 0x11, sizeof uid);
    EXPECT_EQ(QV_GetBatteryUID(1, &uid), QV_E_HANDLE);
    EXPECT_EQ(uid.Length, 0x11);

    // The set requests send nothing and report success here.
    const std::string before = tree.Read("BAT0", "charge_behaviour");
    // This differs from an entry that exists but cannot take the request, which gives QV_E_IO (see
    // EmptyBay and ForcedChargeAndDischarge). BAT0 is compared before and after, so a request for
    // number 1 that reached battery 0 would be noticed.
    EXPECT_EQ(QV_SetBatteryCharge(1), QV_OK);
    EXPECT_EQ(QV_SetBatteryDischarge(1), QV_OK);
    EXPECT_EQ(tree.Read("BAT0", "charge_behaviour"), before);
}

// An empty bay still has an entry and so keeps its number: the presence call succeeds and answers
// 0, where a number without an entry gives QV_E_HANDLE. The other exports fail with the code of
// their own step instead of the handle error.
TEST_F(Exports, EmptyBay)
{
    FixtureTree tree({LaptopBat0(), EmptyBay("BAT1")});
    tree.Use();
    uint8_t present = 7;
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_OK);
    EXPECT_EQ(present, 0);
    BatteryInfo info = Filled();
    EXPECT_EQ(QV_GetBatteryInfo(1, &info), QV_E_UNIQUE_ID);
    EXPECT_EQ(+info.Present, 0);
    EXPECT_EQ(+info.Temperature, 0u);
    EXPECT_EQ(+info.FullChargedCapacity, 0u);
    BatteryStatus st;
    std::memset(&st, 0xFF, sizeof st);
    EXPECT_EQ(QV_GetBatteryStatus(1, &st), QV_E_IO);
    EXPECT_EQ(+st.Capacity, 0u);
    EXPECT_EQ(+st.Rate, 0);
    uint32_t temp = 5;
    EXPECT_EQ(QV_GetBatteryTemperature(1, &temp), QV_E_TEMPERATURE);
    EXPECT_EQ(temp, QV_UNKNOWN_TEMPERATURE);
    BatteryManDate date{9, 9, 9999};
    EXPECT_EQ(QV_GetBatteryManDate(1, &date), QV_E_MANUFACTURE_DATE);
    EXPECT_EQ(+date.Day, 9);
    QVShortString uid{};
    EXPECT_EQ(QV_GetBatteryUID(1, &uid), QV_E_UNIQUE_ID);
    // With the attribute in place, the refusal below must come from the missing battery and not
    // from a missing file. The content has to stay exactly as it was set.
    tree.Set("BAT1", "charge_behaviour", "[auto] force-discharge");
    EXPECT_EQ(QV_SetBatteryCharge(1), QV_E_IO);
    EXPECT_EQ(tree.Read("BAT1", "charge_behaviour"), "[auto] force-discharge\n");
}

// Values with and without the trailing newline of sysfs read the same.
class ExportsNewline : public Exports, public ::testing::WithParamInterface<bool> {};

// The parameter goes to the tree as its second argument and decides whether values end in a
// newline. Texts, numbers, status words and dates are all read, since a newline left on any of
// them would change the match or the parse.
TEST_P(ExportsNewline, SameAnswers)
{
    FixtureTree tree({Mains(true), LaptopBat0()}, GetParam());
    tree.Use();
    BatteryInfo info{};
    ASSERT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    EXPECT_EQ(+info.FullChargedCapacity, 48000u);
    EXPECT_EQ(Str(info.DeviceName), "5B10W13930");
    EXPECT_EQ(Str(info.Chemistry), "Lithium Ion");
    // The two bits come from different attributes, "online" of the charger and "status" of the
    // battery, so both can be set at once. The battery's status is not corrected because mains is
    // present.
    EXPECT_EQ(+info.Status.PowerState, QV_POWER_ONLINE | QV_POWER_DISCHARGING);
    uint32_t temp = 0;
    EXPECT_EQ(QV_GetBatteryTemperature(0, &temp), QV_OK);
    EXPECT_EQ(temp, 3033u);
    BatteryManDate date{};
    EXPECT_EQ(QV_GetBatteryManDate(0, &date), QV_OK);
    EXPECT_EQ(+date.Day, 23);
    EXPECT_EQ(+date.Month, 11);
    EXPECT_EQ(+date.Year, 2021);
}

// Bool() yields false and true, so every TEST_P of the class runs once for each form.
INSTANTIATE_TEST_SUITE_P(TrailingNewline, ExportsNewline, ::testing::Bool());

// Charge attributes become energy by multiplying with a voltage. Capacities take the design
// voltage, so that they do not drift as the battery drains, while the rate takes the voltage of
// the moment.
TEST_F(Exports, ChargeUnitsAreConvertedWithTheDesignVoltage)
{
    FixtureTree tree({ChargeUnitsBattery()});
    tree.Use();
    BatteryInfo info{};
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    EXPECT_EQ(+info.DesignedCapacity, 55500u); // 5 Ah x 11.1 V
    // 4.5 Ah x 11.1 V is 49950 mWh, and the 24975 mWh left are 2.25 Ah at the same voltage, which
    // makes the 50 percent below.
    EXPECT_EQ(+info.FullChargedCapacity, 49950u);
    EXPECT_EQ(+info.Status.Capacity, 24975u);
    EXPECT_EQ(+info.Status.Rate, -17700);      // 1.5 A x 11.8 V
    EXPECT_EQ(+info.Status.Voltage, 11800u);
    EXPECT_EQ(+info.CapacityRelative, 0);
    uint8_t percent = 0;
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_OK);
    EXPECT_EQ(percent, 50);

    // Without a design voltage, the voltage now stands in.
    tree.Remove("BAT0", "voltage_min_design");
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    EXPECT_EQ(+info.DesignedCapacity, 59000u); // 5 Ah x 11.8 V
}

// When the percentage is all there is, the record switches units: CapacityRelative is 1 and the
// capacities count in percent of 100, not in mWh. Code that reads them has to look at that flag
// first.
TEST_F(Exports, CapacityAloneGivesRelativeUnits)
{
    FixtureTree tree({CapacityOnlyBattery()});
    tree.Use();
    BatteryInfo info = Filled();
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_E_UNIQUE_ID);
    EXPECT_EQ(+info.Present, 1);
    EXPECT_EQ(+info.CapacityRelative, 1);
    EXPECT_EQ(+info.DesignedCapacity, 100u);
    EXPECT_EQ(+info.FullChargedCapacity, 100u);
    EXPECT_EQ(+info.Status.Capacity, 42u);
    EXPECT_EQ(+info.Status.Voltage, QV_UNKNOWN_VOLTAGE);
    EXPECT_EQ(+info.Status.Rate, QV_UNKNOWN_RATE);
    EXPECT_EQ(+info.CycleCount, 0u);
    EXPECT_EQ(+info.ChargeSupported, 0);
    uint8_t percent = 0;
    // The code reports the missing texts, yet the percentage is valid and written. A caller that
    // drops the value on any error would lose it.
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_E_UNIQUE_ID);
    EXPECT_EQ(percent, 42);
}

// A battery without a design capacity (no attribute, or 0) has none in the
// record: 0, never the full capacity standing in for it.  What is derived
// from the full capacity stays as it is.
TEST_F(Exports, AMissingDesignCapacityIsZero)
{
    // The expected percentages show that the design capacity has no part in them: 43200 of 48000
    // is 90, and 24975 of 49950 is 50, both taken from the full capacity.
    struct Case {
        const char* what;
        Entry battery;
        uint32_t full;
        uint8_t percent;
    } const cases[] = {
        {"no energy_full_design", With(LaptopBat0(), "energy_full_design", nullptr), 48000, 90},
        {"energy_full_design 0", With(LaptopBat0(), "energy_full_design", "0"), 48000, 90},
        {"no charge_full_design", With(ChargeUnitsBattery(), "charge_full_design", nullptr), 49950, 50},
        {"charge_full_design 0", With(ChargeUnitsBattery(), "charge_full_design", "0"), 49950, 50},
    };
    for (const auto& c : cases) {
        FixtureTree tree({c.battery});
        tree.Use();
        BatteryInfo info{};
        EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK) << c.what;
        EXPECT_EQ(+info.DesignedCapacity, 0u) << c.what;
        EXPECT_EQ(+info.FullChargedCapacity, c.full) << c.what;
        uint8_t percent = 0;
        EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_OK) << c.what;
        EXPECT_EQ(percent, c.percent) << c.what;
        // Starts at 1, so that the expected 0 must have been written by the call.
        uint16_t mAh = 1;
        EXPECT_EQ(QV_GetBatteryDesCapacity(0, &mAh), QV_OK) << c.what;
        EXPECT_EQ(mAh, 0u) << c.what;
    }
}

TEST_F(Exports, TextStepsAndTheirCodes)
{
    // When several steps fail, one code wins over the others: a missing serial number hides a
    // missing technology, and an empty unique ID hides both the serial number and the I/O error of
    // maker or model. The ID itself is joined from whatever is there, so without the maker "1234"
    // and "5B10W13930" meet as "12345B10W13930".
    struct Case {
        const char* name;
        std::vector<const char*> removed;
        int32_t result;
        const char* uniqueId;
    } const cases[] = {
        {"all there", {}, QV_OK, "1234SMP5B10W13930"},
        {"no serial", {"serial_number"}, QV_E_SERIAL, "SMP5B10W13930"},
        {"no model", {"model_name"}, QV_E_IO, "1234SMP"},
        {"no maker", {"manufacturer"}, QV_E_IO, "12345B10W13930"},
        {"none of the three", {"serial_number", "manufacturer", "model_name"}, QV_E_UNIQUE_ID, ""},
        {"no technology", {"technology"}, QV_E_CHEMISTRY, "1234SMP5B10W13930"},
        {"no technology, no serial", {"technology", "serial_number"}, QV_E_SERIAL, "SMP5B10W13930"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the full battery, and the loop below strips its
        // attributes one after the other.
        Entry bat = LaptopBat0();
        for (const char* r : c.removed)
            bat = With(bat, r, nullptr);
        FixtureTree tree({bat});
        tree.Use();
        BatteryInfo info = Filled();
        EXPECT_EQ(QV_GetBatteryInfo(0, &info), c.result) << c.name;
        EXPECT_EQ(Str(info.UniqueID), c.uniqueId) << c.name;
        EXPECT_EQ(+info.FullChargedCapacity, 48000u) << c.name; // all other fields still filled
        QVShortString uid;
        std::memset(&uid, 0x11, sizeof uid);
        const int32_t r = QV_GetBatteryUID(0, &uid);
        // Tests the first character: an empty expected ID means that QV_GetBatteryUID must fail.
        // In every other case it succeeds, even where QV_GetBatteryInfo reported an error for
        // another step.
        if (*c.uniqueId) {
            EXPECT_EQ(r, QV_OK) << c.name;
            EXPECT_EQ(Str(uid), c.uniqueId) << c.name;
        } else {
            EXPECT_EQ(r, QV_E_UNIQUE_ID) << c.name;
            EXPECT_EQ(uid.Length, 0x11) << c.name; // untouched
        }
    }
}

TEST_F(Exports, ChemistryFromTechnology)
{
    // There are three outcomes. Known names are translated, with both lithium kinds giving one
    // text; LiFe and LiMn are passed on as they are but still reported as QV_E_CHEMISTRY;
    // everything else becomes four NULs. The match is case-sensitive, so "li-ion" falls in the
    // last group.
    struct Case {
        const char* technology; // nullptr: no attribute
        // A std::string and not a C string, because the four NULs have to count towards its
        // length.
        std::string text;
        int32_t result;
    } const cases[] = {
        {"Li-ion", "Lithium Ion", QV_OK},
        {"Li-poly", "Lithium Ion", QV_OK},
        {"NiMH", "Nickel Metal Hydride", QV_OK},
        {"NiCd", "Nickel Cadmium", QV_OK},
        {"LiFe", "LiFe", QV_E_CHEMISTRY},
        {"LiMn", "LiMn", QV_E_CHEMISTRY},
        {"Unknown", std::string(4, '\0'), QV_E_CHEMISTRY},
        {"li-ion", std::string(4, '\0'), QV_E_CHEMISTRY},
        {nullptr, std::string(4, '\0'), QV_E_CHEMISTRY},
    };
    for (const auto& c : cases) {
        FixtureTree tree({With(LaptopBat0(), "technology", c.technology)});
        if (!c.technology)
            tree.Remove("BAT0", "technology");
        tree.Use();
        BatteryInfo info = Filled();
        EXPECT_EQ(QV_GetBatteryInfo(0, &info), c.result) << (c.technology ? c.technology : "(none)");
        EXPECT_EQ(Str(info.Chemistry), c.text) << (c.technology ? c.technology : "(none)");
    }
}

// Texts that need cleaning or cutting are no error: the call still returns QV_OK.
TEST_F(Exports, FirmwareTextsAreSanitisedAndCut)
{
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9"; // é, two bytes
    // Each end of the maker's text has blanks to trim, and 0x01 and 0x7F are control characters
    // inside it. The lone 0xFF makes the whole text invalid as UTF-8.
    FixtureTree tree({With(With(LaptopBat0(), "model_name", accented.c_str()), "manufacturer",
                           "  S\x01M\x7FP\xFF  ")});
    tree.Use();
    BatteryInfo info{};
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    // The length is one byte, so 255 is the most a text can hold, and the 400 bytes of the model
    // name have to be cut.
    EXPECT_EQ(+info.DeviceName.Length, 254); // 127 characters: 255 would split one
    EXPECT_EQ(Str(info.DeviceName), accented.substr(0, 254));
    // Not UTF-8 (the 0xFF): read as Latin-1, controls dropped.
    EXPECT_EQ(Str(info.ManufactureName), "SMP\xC3\xBF");
    // The parts before the model take 9 bytes: 4 for the serial number, 3 for "SMP" and 2 for the
    // converted 0xFF. That leaves 246, which is 123 whole accents, so here the full 255 bytes are
    // used.
    EXPECT_EQ(+info.UniqueID.Length, 255); // "1234SMPÿ" + accents, cut at a boundary
    EXPECT_EQ(Str(info.UniqueID), "1234SMP\xC3\xBF" + accented.substr(0, 246));
}

TEST_F(Exports, FirmwareTextThatIsNotUtf8IsLatin1)
{
    // The decision is made for the whole text, not for each character. In the third case the last
    // byte is bad, so the valid pair C3 A9 before it is converted byte by byte as well and becomes
    // C3 83 C2 A9. In the last case ED and A0 each become two bytes and 80 is dropped; the
    // resulting no-break space is not trimmed.
    struct Case {
        const char* raw;
        const char* text;
    } const cases[] = {
        {"Caf\xE9", "Caf\xC3\xA9"},                      // Latin-1 é
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},                  // already UTF-8: kept
        {"\xC3\xA9t\xE9", "\xC3\x83\xC2\xA9t\xC3\xA9"},   // one bad byte: the whole text is Latin-1
        {"Sch\xF6n\x85", "Sch\xC3\xB6n"},                // C1 control (0x85) dropped
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0"},            // a surrogate is not UTF-8; 0x80 is a C1 control
    };
    for (const auto& c : cases) {
        FixtureTree tree({With(LaptopBat0(), "manufacturer", c.raw)});
        tree.Use();
        BatteryInfo info{};
        EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
        EXPECT_EQ(Str(info.ManufactureName), c.text) << c.raw;
    }
}

TEST_F(Exports, PowerStateBits)
{
    // ONLINE is set when at least one supply, whether mains, USB or wireless, is online, and a
    // supply without that attribute counts as offline. CHARGING and DISCHARGING follow the
    // battery's status, so "Full" and "Not charging" give neither. CRITICAL comes from the
    // capacity level.
    struct Case {
        std::vector<Entry> supplies;
        const char* status;
        const char* level;
        uint32_t powerState;
    } const cases[] = {
        {{Mains(true)}, "Charging", "Normal", QV_POWER_ONLINE | QV_POWER_CHARGING},
        {{Mains(false)}, "Discharging", "Critical", QV_POWER_DISCHARGING | QV_POWER_CRITICAL},
        {{Mains(true)}, "Full", "Full", QV_POWER_ONLINE},
        {{Mains(true)}, "Not charging", "High", QV_POWER_ONLINE},
        {{Mains(false), UsbSupply(true)}, "Charging", "Low", QV_POWER_ONLINE | QV_POWER_CHARGING},
        {{Mains(false), UsbSupply(false)}, "Discharging", "Normal", QV_POWER_DISCHARGING},
        {{Entry{"WPC", {{"type", "Wireless"}, {"online", "1"}}}}, "Charging", "Normal",
         QV_POWER_ONLINE | QV_POWER_CHARGING},
        {{Entry{"AC", {{"type", "Mains"}}}}, "Unknown", "Unknown", 0}, // no online attribute
        {{}, "Discharging", "Normal", QV_POWER_DISCHARGING},
    };
    for (const auto& c : cases) {
        std::vector<Entry> entries = c.supplies;
        // The battery is added after the supplies and is still number 0, since supplies are not
        // counted.
        entries.push_back(With(With(LaptopBat0(), "status", c.status), "capacity_level", c.level));
        FixtureTree tree(entries);
        tree.Use();
        // The fixture's power value stays the same in all cases: the rate is 9876 and turns
        // negative for "Discharging" alone, so "Full" and "Unknown" give a positive one.
        BatteryStatus st{};
        EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK) << c.status;
        EXPECT_EQ(+st.PowerState, c.powerState) << c.status << " / " << c.level;
        // The rate takes its sign from the status.
        EXPECT_EQ(+st.Rate, std::string(c.status) == "Discharging" ? -9876 : 9876) << c.status;
    }
}

TEST_F(Exports, StatusFallbacksAndLayout)
{
    // Leaves the battery without its direct power and voltage readings, so that each value has to
    // come from its substitute. The average voltage serves for the voltage field but is not used
    // to compute a rate.
    Entry bat = With(With(LaptopBat0(), "power_now", nullptr), "voltage_now", nullptr);
    bat = With(With(bat, "voltage_avg", "12100000"), "current_now", "-800000");
    FixtureTree tree({bat});
    tree.Use();
    BatteryStatus st{};
    EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK);
    EXPECT_EQ(+st.Voltage, 12100u);
    EXPECT_EQ(+st.Rate, QV_UNKNOWN_RATE); // current x voltage needs voltage_now

    // Now the rate can be computed. The sign of current_now is ignored and the status decides, so
    // -0.8 A at 12.5 V while discharging gives -10000 mW.
    tree.Set("BAT0", "voltage_now", "12500000");
    std::memset(&st, 0, sizeof st);
    EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK);
    EXPECT_EQ(+st.Rate, -10000); // |-0.8 A| x 12.5 V, discharging
    // Looks at the record as raw bytes, because programs built against the header depend on the
    // offsets. Reordered or padded fields would pass the checks by name above but fail here.
    unsigned char raw[16];
    std::memcpy(raw, &st, sizeof raw);
    int32_t rateAt8;
    uint32_t voltageAt12;
    std::memcpy(&rateAt8, raw + 8, 4);
    std::memcpy(&voltageAt12, raw + 12, 4);
    EXPECT_EQ(rateAt8, -10000);
    EXPECT_EQ(voltageAt12, 12500u);

    // Removes the direct reading, so the percentage times the full capacity has to stand in: 0.9 x
    // 48000 is 43200, the same figure energy_now gives in the first test.
    tree.Remove("BAT0", "energy_now");
    EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK);
    EXPECT_EQ(+st.Capacity, 43200u); // 90 % of 48000 mWh
}

TEST_F(Exports, GarbageNumbersCountAsMissing)
{
    Entry bat = LaptopBat0();
    // A number must be plain decimal from its first to its last character. Trailing letters, a
    // hexadecimal prefix, an empty value and one too large to hold are all refused, as is a
    // negative cycle count. The vector is a temporary, which the range-based for keeps alive for
    // the whole loop.
    for (const auto& [attr, value] : std::vector<std::pair<const char*, const char*>>{
             {"energy_now", "12abc"},
             {"capacity", "n/a"},
             {"energy_full", "99999999999999999999999"},
             {"cycle_count", "-1"},
             {"temp", "hot"},
             {"manufacture_year", "20x4"},
             {"voltage_now", ""},
             {"power_now", "0x10"}})
        bat = With(bat, attr, value);
    FixtureTree tree({bat});
    tree.Use();
    BatteryInfo info{};
    // Unusable numbers do not change the code, which here depends on the text steps. Each field
    // gets its own substitute: 0 for the full capacity and the cycle count, the QV_UNKNOWN values
    // in the status part.
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    EXPECT_EQ(+info.FullChargedCapacity, 0u);
    // Its attribute was not touched, so one bad value does not spoil its neighbours.
    EXPECT_EQ(+info.DesignedCapacity, 57000u);
    EXPECT_EQ(+info.CycleCount, 0u);
    EXPECT_EQ(+info.Status.Capacity, QV_UNKNOWN_CAPACITY);
    EXPECT_EQ(+info.Status.Voltage, QV_UNKNOWN_VOLTAGE);
    EXPECT_EQ(+info.Status.Rate, QV_UNKNOWN_RATE);
    uint32_t temp = 0;
    EXPECT_EQ(QV_GetBatteryTemperature(0, &temp), QV_E_TEMPERATURE);
    EXPECT_EQ(temp, QV_UNKNOWN_TEMPERATURE);
    BatteryManDate date{1, 2, 3};
    EXPECT_EQ(QV_GetBatteryManDate(0, &date), QV_E_MANUFACTURE_DATE);
    EXPECT_EQ(+date.Year, 3);
    uint8_t percent = 0;
    // The opposite of CapacityAloneGivesRelativeUnits: here the call succeeds and the value is the
    // unknown marker. The code alone does not tell whether there is a percentage.
    EXPECT_EQ(QV_GetBatteryLifePercent(0, &percent), QV_OK);
    EXPECT_EQ(percent, QV_UNKNOWN_PERCENT);
    EXPECT_EQ(QV_UNKNOWN_PERCENT, 255) << "the records' marker is part of the interface";
}

// FIFOs (no writer) and directories where attributes are expected: every
// export answers at once, as for missing attributes.
TEST_F(Exports, AttributesThatAreNoFilesAreMissing)
{
    FixtureTree tree({Mains(false), LaptopBat0(), LaptopBat1()});
    tree.Use();
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so an export
    // that opened one that way would hang the test instead of failing it.
    tree.MakeFifo("BAT0", "serial_number");
    tree.MakeFifo("BAT0", "energy_now");
    tree.MakeFifo("BAT0", "temp");
    tree.MakeDirectory("BAT0", "manufacture_day");
    tree.MakeFifo("BAT1", "type"); // no longer a battery
    tree.MakeFifo("AC", "online");

    BatteryInfo info = Filled();
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_E_SERIAL);
    EXPECT_EQ(+info.Present, 1);
    EXPECT_EQ(Str(info.SerialNumber), "");
    EXPECT_EQ(Str(info.UniqueID), "SMP5B10W13930");
    EXPECT_EQ(+info.Status.Capacity, 43200u); // 90 % of 48000 mWh stands in
    EXPECT_EQ(+info.Status.PowerState, QV_POWER_DISCHARGING);
    uint32_t temp = 0;
    EXPECT_EQ(QV_GetBatteryTemperature(0, &temp), QV_E_TEMPERATURE);
    BatteryManDate date{1, 2, 3};
    EXPECT_EQ(QV_GetBatteryManDate(0, &date), QV_E_MANUFACTURE_DATE);
    uint8_t present = 9;
    // An entry whose type cannot be read is not counted as a battery, so number 1 no longer
    // exists, although the rest of BAT1 is intact.
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_E_HANDLE);
    int32_t total = 0;
    EXPECT_EQ(QV_CalculateResultTime(1800000, &total), QV_OK);
    // With 43200 of 48000 mWh left, a tenth has been used, and 1800000 divided by a tenth is
    // 18000000. The capacity comes from the percentage here, because energy_now is a FIFO.
    EXPECT_EQ(total, 18000000);
}

// A charger with scope Device (a tablet's own, a peripheral's dock) is no
// mains supply of the machine.
TEST_F(Exports, DeviceScopeChargerIsNoMains)
{
    // The dock is online and the real mains supply is not, so an ONLINE bit below could have come
    // from the dock alone.
    FixtureTree tree({With(Mains(true, "dock"), "scope", "Device"), Mains(false), LaptopBat0()});
    tree.Use();
    BatteryStatus st{};
    EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK);
    EXPECT_EQ(+st.PowerState, QV_POWER_DISCHARGING);
    // Switching on the machine's own supply in the same tree shows that the bit was missing
    // because of the scope.
    tree.Set("AC", "online", "1");
    EXPECT_EQ(QV_GetBatteryStatus(0, &st), QV_OK);
    EXPECT_EQ(+st.PowerState, QV_POWER_ONLINE | QV_POWER_DISCHARGING);
}

TEST_F(Exports, BatteryThatVanishesBetweenCalls)
{
    FixtureTree tree({Mains(false), LaptopBat0(), LaptopBat1()});
    tree.Use();
    uint8_t present = 0;
    ASSERT_EQ(QV_GetBatteryPresence(1, &present), QV_OK);
    EXPECT_EQ(present, 1);

    // Pulled from its bay: the entry stays, present drops to 0.
    tree.Set("BAT1", "present", "0");
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_OK);
    EXPECT_EQ(present, 0);

    // Gone altogether: the numbers follow the entries of the moment.
    tree.RemoveEntry("BAT0");
    BatteryInfo info{};
    // The code is not checked here, just the record: an empty device name and no presence show
    // that BAT0's data is gone.
    QV_GetBatteryInfo(0, &info);
    EXPECT_EQ(Str(info.DeviceName), "");
    EXPECT_EQ(+info.Present, 0); // BAT1, still empty, is battery 0 now
    tree.Set("BAT1", "present", "1");
    // A number is a position among the current entries, not a fixed name for one battery. The same
    // number 0 that answered for BAT0 now answers for BAT1, so a caller that keeps a number
    // between calls may reach another battery.
    EXPECT_EQ(QV_GetBatteryInfo(0, &info), QV_OK);
    EXPECT_EQ(Str(info.DeviceName), "01AV419");
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_E_HANDLE);
    tree.RemoveEntry("BAT1");
    EXPECT_EQ(QV_GetBatteryPresence(0, &present), QV_E_HANDLE);
}

TEST_F(Exports, ClassDirectoryIsReadAtEveryCall)
{
    FixtureTree one({LaptopBat0()});
    FixtureTree two({LaptopBat0(), LaptopBat1()});
    uint8_t present = 0;
    one.Use();
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_E_HANDLE);
    // Both trees exist at the same time and nothing but the choice changes, so a directory
    // remembered from the first call would still answer QV_E_HANDLE.
    two.Use();
    EXPECT_EQ(QV_GetBatteryPresence(1, &present), QV_OK);
    EXPECT_EQ(present, 1);
    setenv("QVBATTERY_POWER_SUPPLY_DIR", "", 1); // empty: the real class directory
    present = 9;
    // This reads the machine the test runs on. Number 200 lies far beyond the batteries of a real
    // machine, so the answer does not depend on the host.
    const int32_t r = QV_GetBatteryPresence(200, &present);
    EXPECT_EQ(r, QV_E_HANDLE);
    EXPECT_EQ(present, 0);
}

TEST_F(Exports, CallsFromTwoThreadsAnswerAsOne)
{
    // Each thread has its own reading scope: calls that overlap answer as
    // a call alone does.
    FixtureTree tree({Mains(false), LaptopBat0(), LaptopBat1()});
    // The tree is chosen before the second thread starts and is not changed while both run, so all
    // calls see the same files.
    tree.Use();
    BatteryInfo alone = Filled();
    ASSERT_EQ(QV_GetBatteryInfo(0, &alone), QV_OK);
    int32_t totalAlone = 0;
    ASSERT_EQ(QV_CalculateResultTime(1800000, &totalAlone), QV_OK);
    // Both threads share the captured reference results but just read them, and each counts into
    // its own variable, so no lock is needed. The memcmp also covers fields and text tails the
    // export leaves alone, which works because Filled gives them the same bytes each time.
    auto calls = [&](int* mismatches) {
        for (int i = 0; i < 300; ++i) {
            BatteryInfo info = Filled();
            int32_t total = 0;
            if (QV_GetBatteryInfo(0, &info) != QV_OK || std::memcmp(&info, &alone, sizeof info) != 0
                || QV_CalculateResultTime(1800000, &total) != QV_OK || total != totalAlone)
                ++*mismatches;
        }
    };
    int first = 0, second = 0;
    std::thread other(calls, &second);
    calls(&first);
    // The join has to come before second is read; it also makes the other thread's last count
    // visible here.
    other.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(Exports, OnlyTheLowEightBitsOfTheBatteryNumberCount)
{
    FixtureTree tree({LaptopBat0(), LaptopBat1()});
    tree.Use();
    uint8_t present = 0;
    // 0x101 has the low byte 1 and reaches BAT1. 0x102 below has the low byte 2, which no entry
    // has.
    EXPECT_EQ(QV_GetBatteryPresence(0x101, &present), QV_OK);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(QV_GetBatteryPresence(0x102, &present), QV_E_HANDLE);
}

TEST_F(Exports, TemperatureAndManufactureDate)
{
    FixtureTree tree({With(LaptopBat0(), "temp", "-55")});
    tree.Use();
    uint32_t temp = 0;
    EXPECT_EQ(QV_GetBatteryTemperature(0, &temp), QV_OK);
    // The result is in tenths of a kelvin and the attribute in tenths of a degree Celsius: -55 +
    // 2732 = 2677. Adding the offset first keeps temperatures below freezing positive in the
    // unsigned result.
    EXPECT_EQ(temp, 2677u); // -5.5 degrees
    tree.Remove("BAT0", "temp");
    EXPECT_EQ(QV_GetBatteryTemperature(0, &temp), QV_E_TEMPERATURE);
    EXPECT_EQ(temp, QV_UNKNOWN_TEMPERATURE);

    // A date needs all three parts. With the day gone, nothing is written, not even the month and
    // year that could still be read.
    tree.Remove("BAT0", "manufacture_day");
    BatteryManDate date{1, 2, 3};
    EXPECT_EQ(QV_GetBatteryManDate(0, &date), QV_E_MANUFACTURE_DATE);
    EXPECT_EQ(+date.Day, 1);
    EXPECT_EQ(+date.Month, 2);
    // A value that is a proper number but no possible day is refused as well, not cut down: its
    // low eight bits alone would be 0.
    tree.Set("BAT0", "manufacture_day", "256");
    EXPECT_EQ(QV_GetBatteryManDate(0, &date), QV_E_MANUFACTURE_DATE);
}

TEST_F(Exports, TemperatureIntoAPackedField)
{
    FixtureTree tree({LaptopBat0()});
    tree.Use();
    BatteryInfo info = Filled();
    // Byte 5 of the record is where Temperature lies, which is no multiple of 4. The export has to
    // write through a pointer that is not aligned for uint32_t, and the checks below show that the
    // neighbouring fields keep their fill.
    uint32_t* field = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(&info) + 5);
    EXPECT_EQ(QV_GetBatteryTemperature(0, field), QV_OK);
    EXPECT_EQ(+info.Temperature, 3033u);
    EXPECT_EQ(+info.CellCount, 0xAB);
    EXPECT_EQ(+info.DesignVoltage, int32_t(0xABABABAB));
}

TEST_F(Exports, ForcedChargeAndDischarge)
{
    FixtureTree tree({LaptopBat0(), LaptopBat1()});
    tree.Use();
    EXPECT_EQ(QV_SetBatteryDischarge(0), QV_OK);
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    // What follows the word in the file, such as a newline, does not matter.
    EXPECT_EQ(tree.Read("BAT0", "charge_behaviour").rfind("force-discharge", 0), 0u);
    EXPECT_EQ(QV_SetBatteryCharge(0), QV_OK);
    EXPECT_EQ(tree.Read("BAT0", "charge_behaviour").rfind("auto", 0), 0u);
    // BAT1 has no charge_behaviour: nothing is created.
    EXPECT_EQ(QV_SetBatteryCharge(1), QV_E_IO);
    EXPECT_EQ(QV_SetBatteryDischarge(1), QV_E_IO);
    struct stat st;
    EXPECT_NE(stat((tree.EntryDir("BAT1") + "/charge_behaviour").c_str(), &st), 0);
    // An attribute that cannot be written (here a folder in its place).
    ASSERT_EQ(mkdir((tree.EntryDir("BAT1") + "/charge_behaviour").c_str(), 0755), 0);
    // A folder cannot be opened for writing by any user, so this case fails the same way when the
    // tests run as root, where permission bits would not stop the write.
    EXPECT_EQ(QV_SetBatteryDischarge(1), QV_E_IO);
}

TEST_F(Exports, ErrorTexts)
{
    // The codes are written as plain numbers and not as the QV_E names, so a renumbered constant
    // is noticed. 1 and -11 lie just outside the known range of 0 to -10, and INT32_MIN is the
    // value whose negation overflows, which matters to a lookup that turns the code into an index.
    struct Case {
        int32_t code;
        const char* text;
    } const cases[] = {
        {0, "No errors"},
        {-1, "Battery not present"},
        {-2, "Can't recognize battery's chemistry"},
        {-3, "There is error during handle battery"},
        {-4, "I/O Error"},
        {-5, "Can't get battery voltage"},
        {-6, "Can't get battery Unique ID"},
        {-7, "Can't get battery Serial Number"},
        {-8, "Can't get battery Temperature"},
        {-9, "Can't get battery Manufacture Date"},
        {-10, "Cannnot calculate Total Time"},
        {1, "Unknown error code"},
        {-11, "Unknown error code"},
        {INT32_MIN, "Unknown error code"},
    };
    for (const auto& c : cases) {
        QVShortString s;
        std::memset(&s, 0xEE, sizeof s);
        QV_GetErrorCode(c.code, &s);
        EXPECT_EQ(Str(s), c.text) << c.code;
        // The byte right after the text keeps its fill: no terminator is written, so callers must
        // go by Length.
        EXPECT_EQ(static_cast<unsigned char>(s.Text[s.Length]), 0xEEu) << c.code;
    }
}

TEST_F(Exports, LibraryInformation)
{
    DllInfo info;
    std::memset(&info, 0xFF, sizeof info);
    EXPECT_EQ(QV_GetDllInfo(&info), QV_OK);
    EXPECT_EQ(Str(info.Version), "0.98b");
    EXPECT_EQ(Str(info.Date), "04.09.2003");
    EXPECT_EQ(Str(info.OS), "Linux");
    EXPECT_EQ(Str(info.Compatibility), "Linux power_supply class battery");
    EXPECT_GT(+info.Author.Length, 0);
    // Checks every byte from the end of each text to the end of its buffer, where ErrorTexts looks
    // at just the first. The information call must not clear or pad what it does not use.
    for (const QVShortString* s : {&info.Version, &info.Author, &info.Date, &info.OS, &info.Compatibility}) {
        for (size_t i = s->Length; i < sizeof s->Text; ++i)
            ASSERT_EQ(static_cast<unsigned char>(s->Text[i]), 0xFFu);
    }
}

} // namespace
