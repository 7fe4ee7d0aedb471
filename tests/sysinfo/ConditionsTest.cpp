// The run conditions' readers on fixture trees, their summary and the
// comparison of a start and a stop.
#include "sysinfo/Conditions.h"

#include "FixtureTree.h"

#include <gtest/gtest.h>

using qvtest::Entry;
using qvtest::FixtureTree;

namespace {

// One cpufreq policy directory. A null argument leaves that attribute's file out altogether, which
// is how a test makes a value missing.
Entry Policy(const std::string& name, const char* driver, const char* governor, const char* epp)
{
    Entry e{name, {}};
    if (driver)
        e.attributes.emplace_back("scaling_driver", driver);
    if (governor)
        e.attributes.emplace_back("scaling_governor", governor);
    if (epp)
        e.attributes.emplace_back("energy_performance_preference", epp);
    return e;
}

// One rfkill switch. The type and name are always written, while a null soft or hard leaves that
// file out, so the switch's state can't be fully read.
Entry Rfkill(const std::string& name, const char* type, const char* soft, const char* hard)
{
    Entry e{name, {{"type", type}, {"name", "phy0"}}};
    if (soft)
        e.attributes.emplace_back("soft", soft);
    if (hard)
        e.attributes.emplace_back("hard", hard);
    return e;
}

// Sources that all point at paths which don't exist. A test then sets only the source it is about,
// and nothing from the machine running it can slip into the others.
ConditionSources Nowhere()
{
    ConditionSources s;
    s.CpufreqDir = "/nonexistent/quorvel-test/cpufreq";
    s.BacklightDir = "/nonexistent/quorvel-test/backlight";
    s.RfkillDir = "/nonexistent/quorvel-test/rfkill";
    s.PlatformProfileFile = "/nonexistent/quorvel-test/platform_profile";
    return s;
}

using Values = std::vector<std::optional<std::string>>;

} // namespace

TEST(Conditions, SummaryOfPolicyValues)
{
    // Every fourth of the 16 values, at 0, 4, 8 and 12, is performance, which makes 4 against 12.
    // The smaller count comes first in the text, so the parts are not ordered by count.
    const std::string many = "performance \u00d74, powersave \u00d712";
    Values mixed;
    for (int i = 0; i < 16; ++i)
        mixed.push_back(i % 4 == 0 ? "performance" : "powersave");
    // A value shared by all policies stands alone without a count. As soon as the policies differ,
    // each value gets its count, and missing ones are counted as "unknown". If nothing is known,
    // or there are no policies, there is no summary at all rather than "unknown ×2".
    struct Case {
        Values values;
        std::optional<std::string> summary;
    } cases[] = {
        {{"powersave", "powersave", "powersave"}, "powersave"},
        {mixed, many},
        {{"powersave", std::nullopt, "powersave"}, "powersave \u00d72, unknown \u00d71"},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummariseValues(c.values), c.summary) << (c.summary ? *c.summary : "none");
}

TEST(Conditions, CpuFrequencyPoliciesInNumericOrder)
{
    // Sorted as text, policy10 would come before policy2. The entries are also given out of order,
    // so the result can't be right by accident. policyX has no number and ondemand is no policy,
    // so both must be left out, which leaves three.
    FixtureTree tree({Policy("policy10", "intel_pstate", "powersave", "power"),
                      Policy("policy2", "intel_pstate", "performance", "performance"),
                      Policy("policy0", "intel_pstate", "performance", "performance"),
                      Policy("policyX", "other", "other", "other"), Policy("ondemand", "other", "other", "other")},
                     true, "cpufreq");
    const auto p = ReadCpuFrequencyPolicies(tree.Root());
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].Governor, "performance");
    // Index 2 is policy10, the only one with the powersave governor.
    EXPECT_EQ(p[2].Governor, "powersave");
    EXPECT_EQ(p[2].EnergyPerformancePreference, "power");

    // The same tree through the whole reader: the shared driver appears bare, while the governor
    // and the preference are counted over the three policies.
    ConditionSources s = Nowhere();
    s.CpufreqDir = tree.Root();
    const RunConditions c = ReadRunConditions(s, {});
    EXPECT_EQ(c.CpuFrequencyDriver, "intel_pstate");
    EXPECT_EQ(c.CpuGovernor, "performance \u00d72, powersave \u00d71");
    EXPECT_EQ(c.CpuEnergyPreference, "performance \u00d72, power \u00d71");
}

TEST(Conditions, MissingEnergyPreferenceIsUnknown)
{
    // acpi-cpufreq has no energy-performance preference.
    FixtureTree tree({Policy("policy0", "acpi-cpufreq", "schedutil", nullptr),
                      Policy("policy1", "acpi-cpufreq", "schedutil", nullptr)},
                     true, "cpufreq");
    ConditionSources s = Nowhere();
    s.CpufreqDir = tree.Root();
    const RunConditions c = ReadRunConditions(s, {});
    EXPECT_EQ(c.CpuFrequencyDriver, "acpi-cpufreq");
    EXPECT_EQ(c.CpuGovernor, "schedutil");
    // With the preference missing from both policies the field itself is unknown, not a text that
    // counts unknowns.
    EXPECT_EQ(c.CpuEnergyPreference, std::nullopt);
}

TEST(Conditions, FifoAtAnAttributeReadsAsMissingWithoutBlocking)
{
    // A plain open of a FIFO for reading waits until a writer comes, and here none ever does, so a
    // careless reader would hang the test. A directory in an attribute's place can't be read as
    // text either. Both count as missing, and the driver beside them is still read.
    FixtureTree tree({Policy("policy0", "intel_pstate", "powersave", "balance_power")}, true, "cpufreq");
    tree.MakeFifo("policy0", "scaling_governor");
    tree.MakeDirectory("policy0", "energy_performance_preference");
    const auto p = ReadCpuFrequencyPolicies(tree.Root());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].Driver, "intel_pstate");
    EXPECT_EQ(p[0].Governor, std::nullopt);
    EXPECT_EQ(p[0].EnergyPerformancePreference, std::nullopt);
}

TEST(Conditions, PowerProfileFromDaemonElsePlatformProfile)
{
    // The file stays at low-power through the first two steps, so a different answer in the second
    // can only come from the daemon.
    FixtureTree tree({{"acpi", {{"platform_profile", "low-power"}, {"platform_profile_choices", "low-power balanced"}}}},
                     true, "firmware");
    ConditionSources s = Nowhere();
    s.PlatformProfileFile = tree.EntryDir("acpi") + "/platform_profile";

    RunConditions c = ReadRunConditions(s, {});
    EXPECT_EQ(c.PowerProfile, "low-power");
    EXPECT_EQ(c.PowerProfileSource, "platform_profile");

    // When both sources have a profile the daemon's wins, and the source field records which of
    // them was used.
    ProgramConditions daemon;
    daemon.DaemonPowerProfile = "performance";
    c = ReadRunConditions(s, daemon);
    EXPECT_EQ(c.PowerProfile, "performance");
    EXPECT_EQ(c.PowerProfileSource, "power-profiles-daemon");

    // With no daemon value and no file the profile is unknown.
    tree.Remove("acpi", "platform_profile");
    c = ReadRunConditions(s, {});
    EXPECT_EQ(c.PowerProfile, std::nullopt);
    EXPECT_EQ(c.PowerProfileSource, "");
}

TEST(Conditions, RadiosFromRfkill)
{
    // Several switches of one type are folded into one state. One switch that is on makes the
    // radio on, even if another is blocked. If none is on, a hard block outranks a soft one:
    // rfkill0 with both bits set and rfkill3 with only the soft one give HardBlocked. A switch
    // lacking either file is unknown, never taken as on, and types other than wlan and bluetooth
    // change nothing.
    struct Case {
        const char* what;
        std::vector<Entry> switches;
        std::optional<RadioState> wifi, bluetooth;
    } cases[] = {
        {"both on", {Rfkill("rfkill0", "wlan", "0", "0"), Rfkill("rfkill1", "bluetooth", "0", "0")},
         RadioState::On, RadioState::On},
        {"soft-blocked", {Rfkill("rfkill0", "wlan", "1", "0"), Rfkill("rfkill1", "bluetooth", "1", "0")},
         RadioState::SoftBlocked, RadioState::SoftBlocked},
        {"hard-blocked wins over soft", {Rfkill("rfkill0", "wlan", "1", "1"), Rfkill("rfkill3", "wlan", "1", "0")},
         RadioState::HardBlocked, std::nullopt},
        {"one switch on is on", {Rfkill("rfkill0", "wlan", "1", "0"), Rfkill("rfkill1", "wlan", "0", "0")},
         RadioState::On, std::nullopt},
        {"laptop switch of its own", {Rfkill("rfkill0", "wlan", "0", "0"), Rfkill("rfkill2", "bluetooth", "0", "1")},
         RadioState::On, RadioState::HardBlocked},
        {"other kinds only", {Rfkill("rfkill0", "nfc", "0", "0"), Rfkill("rfkill1", "wwan", "1", "0")},
         std::nullopt, std::nullopt},
        {"unreadable state", {Rfkill("rfkill0", "wlan", nullptr, "0"), Rfkill("rfkill1", "bluetooth", "0", nullptr)},
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FixtureTree tree(c.switches, true, "rfkill");
        const RadioStates r = ReadRadioStates(tree.Root());
        EXPECT_EQ(r.Wifi, c.wifi) << c.what;
        EXPECT_EQ(r.Bluetooth, c.bluetooth) << c.what;
    }
}

TEST(Conditions, BacklightPercent)
{
    // The percent is rounded, not cut: 7 of 15 is 46.67 and gives 47. A brightness above the
    // maximum is capped, so 120 of 100 gives 100. Zero brightness is a real 0 %, while a maximum
    // of zero or less, a negative brightness or a missing number gives no percent.
    struct Case {
        std::optional<int64_t> brightness, max;
        std::optional<int> percent;
    } cases[] = {
        {50, 100, 50},  {7, 15, 47},    {96000, 96000, 100}, {0, 255, 0},      {120, 100, 100},
        {5, 0, std::nullopt}, {5, -1, std::nullopt}, {-1, 100, std::nullopt}, {std::nullopt, 100, std::nullopt},
        {5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const BacklightReading b{"x", c.brightness, c.max};
        // In the failure message -99 stands for a missing number.
        EXPECT_EQ(BacklightPercent(b), c.percent)
            << (c.brightness ? *c.brightness : -99) << "/" << (c.max ? *c.max : -99);
    }
}

TEST(Conditions, EveryBacklightByName)
{
    // The entries are given in the opposite of name order, to show that the reader sorts them. A
    // maximum of 0 makes the percent unknown but keeps acpi_video0 in the list; the other gives
    // 24000 / 96000 = 25 %.
    FixtureTree tree({{"intel_backlight", {{"brightness", "24000"}, {"max_brightness", "96000"}}},
                      {"acpi_video0", {{"brightness", "3"}, {"max_brightness", "0"}}}},
                     true, "backlight");
    ConditionSources s = Nowhere();
    s.BacklightDir = tree.Root();
    const RunConditions c = ReadRunConditions(s, {});
    ASSERT_EQ(c.Backlights.size(), 2u);
    EXPECT_EQ(c.Backlights[0].Name, "acpi_video0");
    EXPECT_EQ(c.Backlights[0].Percent, std::nullopt);
    EXPECT_EQ(c.Backlights[1].Name, "intel_backlight");
    EXPECT_EQ(c.Backlights[1].Percent, 25);
}

TEST(Conditions, MissingSourcesAreUnknown)
{
    // Neither the sources nor the program supply anything here, so the fields must come out
    // unknown instead of as zeros or guesses.
    const RunConditions c = ReadRunConditions(Nowhere(), {});
    EXPECT_FALSE(c.PowerProfile);
    EXPECT_FALSE(c.CpuFrequencyDriver);
    EXPECT_FALSE(c.CpuGovernor);
    EXPECT_FALSE(c.CpuEnergyPreference);
    EXPECT_TRUE(c.Backlights.empty());
    EXPECT_FALSE(c.Screen);
    EXPECT_FALSE(c.Wifi);
    EXPECT_FALSE(c.Bluetooth);
    EXPECT_FALSE(c.LoadProfile);
    EXPECT_FALSE(c.LoadThreads);
    EXPECT_FALSE(c.GLRenderer);
    // The kernel comes from uname, always there.
    EXPECT_TRUE(c.Kernel);
    // The same must hold in the exported list, where unknown is the monostate alternative.
    for (const ConditionField& f : ConditionFields(c)) {
        if (f.Key == "kernel")
            continue;
        // A plain yes or no with no unknown state, so it reads false when nobody sets it.
        if (f.Key == "simulated_battery")
            EXPECT_EQ(f.Value, ConditionValue(false));
        else
            EXPECT_TRUE(std::holds_alternative<std::monostate>(f.Value)) << f.Key;
    }
}

TEST(Conditions, SourcesFromTheRootDirVariables)
{
    // The two variables not set here must also be absent from the environment the test is started
    // in, or the default checks below fail.
    setenv(kCpufreqDirVariable, "/tmp/cpufreq-here", 1);
    setenv(kRfkillDirVariable, "", 1);
    const ConditionSources s = ConditionSourcesFromEnvironment();
    // Removed before the checks, so the settings can't leak into later tests of the same process.
    unsetenv(kCpufreqDirVariable);
    unsetenv(kRfkillDirVariable);
    EXPECT_EQ(s.CpufreqDir, "/tmp/cpufreq-here");
    EXPECT_EQ(s.RfkillDir, kRfkillDirDefault);
    EXPECT_EQ(s.BacklightDir, kBacklightDirDefault);
    EXPECT_EQ(s.PlatformProfileFile, kPlatformProfileFileDefault);
}

namespace {

// A record with every field filled, so each key has a known value. The comparison test uses it for
// both ends and changes single fields.
RunConditions Sample()
{
    RunConditions c;
    c.Kernel = "6.8.0-45-generic";
    c.PowerProfile = "balanced";
    c.PowerProfileSource = "power-profiles-daemon";
    c.CpuFrequencyDriver = "amd-pstate-epp";
    c.CpuGovernor = "powersave";
    c.CpuEnergyPreference = "balance_power";
    c.Backlights = {{"amdgpu_bl1", 40}};
    c.Screen = ScreenMode{2880, 1800, 120.003};
    c.Wifi = RadioState::On;
    c.Bluetooth = RadioState::SoftBlocked;
    c.LoadProfile = "heavy";
    c.LoadThreads = 2;
    c.GLRenderer = "AMD Radeon 780M";
    c.SimulatedBattery = true;
    return c;
}

} // namespace

TEST(Conditions, FieldsAreJsonReady)
{
    // The order of the keys is part of what is checked, and the indexes below rely on it: 6 is the
    // backlight, 7 to 9 the screen, 15 the simulated battery.
    const std::vector<ConditionField> f = ConditionFields(Sample());
    std::vector<std::string> keys;
    for (const ConditionField& x : f)
        keys.push_back(x.Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"kernel", "power_profile", "power_profile_source",
                                              "cpu_frequency_driver", "cpu_governor", "cpu_energy_preference",
                                              "backlight_percent", "screen_width_px", "screen_height_px",
                                              "screen_refresh_hz", "wifi", "bluetooth", "load_profile",
                                              "load_threads", "gl_renderer", "simulated_battery"}));
    // Member holds the device's name, so that several backlights can share the key
    // backlight_percent.
    EXPECT_EQ(f[6].Member, "amdgpu_bl1");
    // Two variants are equal only if they hold the same alternative, so the integer type has to
    // match as well as the number.
    EXPECT_EQ(f[6].Value, ConditionValue(int64_t(40)));
    EXPECT_EQ(f[7].Value, ConditionValue(int64_t(2880)));
    // The sample's 120.003 Hz is rounded on export.
    EXPECT_EQ(f[9].Value, ConditionValue(120.0));
    EXPECT_EQ(f[11].Value, ConditionValue(std::string("soft-blocked")));
    EXPECT_EQ(f[13].Value, ConditionValue(int64_t(2)));
    EXPECT_EQ(f[15].Value, ConditionValue(true));

    // A default-constructed value is the unknown one. Numbers are written without trailing zeros,
    // so 60.0 becomes 60.
    EXPECT_EQ(ConditionValueText(ConditionValue()), "unknown");
    EXPECT_EQ(ConditionValueText(ConditionValue(59.95)), "59.95");
    EXPECT_EQ(ConditionValueText(ConditionValue(60.0)), "60");
    EXPECT_EQ(ConditionValueText(ConditionValue(false)), "no");
}

TEST(Conditions, ComparisonMarksWhatChanged)
{
    // A record compared with itself must report no change in any field.
    const RunConditions start = Sample();
    for (const ConditionChange& c : CompareConditions(start, start))
        EXPECT_FALSE(c.Changed) << c.Key;

    RunConditions stop = Sample();
    stop.CpuGovernor = "performance";
    // The first backlight keeps its 40 %, so only the added one may count as changed.
    stop.Backlights = {{"amdgpu_bl1", 40}, {"external", 80}};
    stop.Wifi.reset(); // the switch went away
    const std::vector<ConditionChange> changes = CompareConditions(start, stop);
    std::vector<std::string> changed;
    for (const ConditionChange& c : changes)
        if (c.Changed)
            changed.push_back(c.Key + (c.Member.empty() ? "" : "." + c.Member));
    // The start's fields come first, in their own order, and those only the stop has are appended.
    // That is why the external backlight follows wifi here, although ConditionFields() puts
    // backlights before it.
    EXPECT_EQ(changed, (std::vector<std::string>{"cpu_governor", "wifi", "backlight_percent.external"}));
    // The stop's own field comes last, unknown at the start.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(changes.back().Start));
    EXPECT_EQ(changes.back().Stop, ConditionValue(int64_t(80)));

    // A backlight gone by the stop.
    stop = Sample();
    // Fields are paired by key and member, not by position: taking the backlight out must not
    // shift the screen and radio fields behind it into false changes.
    stop.Backlights.clear();
    // The checks in the loop would also pass if nothing were reported, so the count makes sure
    // that exactly one change was.
    int gone = 0;
    for (const ConditionChange& c : CompareConditions(start, stop))
        if (c.Changed) {
            ++gone;
            EXPECT_EQ(c.Member, "amdgpu_bl1");
            EXPECT_TRUE(std::holds_alternative<std::monostate>(c.Stop));
        }
    EXPECT_EQ(gone, 1);
}
