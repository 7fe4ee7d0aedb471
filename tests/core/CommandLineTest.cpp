// The command line: every option, its value forms and the refusals.
#include "core/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds argument lists to ParseCommandLine and checks either the options it fills in or the
// message it refuses with. Accepted and refused lines are two tables, each with its case struct, a
// PrintTo for readable test output and one parameterised test. The later tests take up what is
// done with the parsed values: resolving a load request into settings, turning names and times
// into values, wording the stop rule, deciding whether a run is unattended, and the help and
// version texts. Each test builds its own input, so they share no state and can run in any order.
struct GoodCase {
    std::vector<std::string> args;
    // A predicate instead of a full expected struct lets a row name just the fields it is about.
    // Fields it leaves out are not checked by that row.
    std::function<bool(const CommandLineOptions&)> check;
    const char* what;
};

// A std::function has no readable form, so the label is printed for the row. GoogleTest finds this
// overload through the argument's namespace, so it has to stay in the same one as GoodCase.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.what; }

class CommandLineGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CommandLineGood, Parses)
{
    const GoodCase& c = GetParam();
    const CommandLineResult r = ParseCommandLine(c.args);
    // ASSERT ends the test here, so the predicate does not judge the options of a refused line,
    // and the parser's own message shows why it was refused.
    ASSERT_TRUE(r.Ok) << c.what << ": " << r.Error;
    EXPECT_TRUE(c.check(r.Options)) << c.what;
}

// Rows mix the two value forms, "--option value" and "--option=value", and put options in
// different orders, since neither may change the result. A new option needs a row for its value
// here and its default in the "defaults" row.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineGood,
    ::testing::Values(
        GoodCase{{}, [](const CommandLineOptions& o) {
                     // The simulation's times and the render test use -1 for "not given". Zero
                     // could not serve for that: --replug-after=0 is a valid request in a row
                     // below.
                     const qvsim::SimOptions& s = o.Simulation;
                     return !o.Simulate && !o.BeginOnUnplug && o.Language.empty() && s.drainMinutes == 90 &&
                            s.chargeMinutes == 90 &&
                            s.unplugAfter == -1 && s.replugAfter == -1 && s.batteries == 1 &&
                            o.WriteReport.empty() && o.RenderTestSeconds == -1 && o.LoadFile.empty() && !o.Help &&
                            !o.Version && o.TimeScale == 1;
                 }, "defaults"},
        GoodCase{{"--simulate", "--time-scale", "10"},
                 [](const CommandLineOptions& o) { return o.Simulate && o.TimeScale == 10; }, "a test's time scale"},
        GoodCase{{"--time-scale=100", "--simulate"}, [](const CommandLineOptions& o) { return o.TimeScale == 100; },
                 "the upper end of the time scale, before --simulate"},
        GoodCase{{"--simulate", "--time-scale", "1"}, [](const CommandLineOptions& o) { return o.TimeScale == 1; },
                 "the machine's time, as without it"},
        GoodCase{{"--simulate", "--drain-minutes", "30", "--unplug-after", "5"},
                 [](const CommandLineOptions& o) {
                     // Unplugging alone does not bring mains back: replugAfter keeps its -1 until
                     // its own option is given.
                     const qvsim::SimOptions& s = o.Simulation;
                     return o.Simulate && s.drainMinutes == 30 && s.unplugAfter == 5 && s.replugAfter == -1;
                 }, "simulation"},
        GoodCase{{"--drain-minutes=2.5", "--simulate", "--replug-after=0", "--batteries=2"},
                 [](const CommandLineOptions& o) {
                     // Here --drain-minutes comes before --simulate and is still accepted, so
                     // whether --simulate is present can be decided only after the whole line has
                     // been read. 2.5 also shows that the minutes may be fractional.
                     const qvsim::SimOptions& s = o.Simulation;
                     return o.Simulate && s.drainMinutes == 2.5 && s.replugAfter == 0 && s.batteries == 2;
                 }, "= forms, simulation option before --simulate"},
        GoodCase{{"--simulate", "--replug-after", "60", "--charge-minutes", "45"},
                 [](const CommandLineOptions& o) {
                     // Charge and drain times are independent: 45 for the one leaves the other at
                     // its default of 90.
                     const qvsim::SimOptions& s = o.Simulation;
                     return s.replugAfter == 60 && s.chargeMinutes == 45 && s.drainMinutes == 90;
                 }, "the simulated charge's minutes"},
        GoodCase{{"--begin-on-unplug", "--language", "Deutsch"},
                 [](const CommandLineOptions& o) { return o.BeginOnUnplug && o.Language == "Deutsch"; },
                 "option and language"},
        GoodCase{{"--language=Русский"}, [](const CommandLineOptions& o) { return o.Language == "Русский"; },
                 "UTF-8 language name"},
        GoodCase{{"--write-report", "/tmp/r.html", "--render-test", "3", "--load-file", "/tmp/x"},
                 [](const CommandLineOptions& o) {
                     return o.WriteReport == "/tmp/r.html" && o.RenderTestSeconds == 3 && o.LoadFile == "/tmp/x";
                 }, "lead's options"},
        GoodCase{{"--render-test=0.5"}, [](const CommandLineOptions& o) { return o.RenderTestSeconds == 0.5; },
                 "fractional seconds"},
        GoodCase{{"--simulate", "--unplug-after", "604800", "--replug-after=604800", "--drain-minutes", "10080"},
                 [](const CommandLineOptions& o) {
                     // Both ends are inclusive. 604800 seconds are 7 * 24 * 3600 and 10080 minutes
                     // are 7 * 24 * 60; the next whole values, 604801 and 10081, are in the table
                     // of refusals.
                     const qvsim::SimOptions& s = o.Simulation;
                     return s.unplugAfter == 604800 && s.replugAfter == 604800 && s.drainMinutes == 10080;
                 }, "a week is the upper end of each range"},
        GoodCase{{"--render-test", "604800"}, [](const CommandLineOptions& o) { return o.RenderTestSeconds == 604800; },
                 "a render test of a week"},
        GoodCase{{"--exit-after-run"}, [](const CommandLineOptions& o) { return o.ExitAfterRun && !o.LastResult; },
                 "exit after the run"},
        GoodCase{{"--last-result", "--json"}, [](const CommandLineOptions& o) { return o.LastResult && o.Json; },
                 "last result as JSON"},
        GoodCase{{"--runs"}, [](const CommandLineOptions& o) { return o.Runs && !o.Json && !o.LastResult; },
                 "the history of runs"},
        GoodCase{{"--json", "--runs"}, [](const CommandLineOptions& o) { return o.Runs && o.Json && !o.LastResult; },
                 "the history as JSON, --json first"},
        GoodCase{{"--compare", "run1", "@2", "run/Result.json"},
                 [](const CommandLineOptions& o) {
                     // --compare takes the arguments that follow it as runs, in the order typed.
                     // "@2" and the path are kept as text here, not looked up or rewritten.
                     return o.Compare == std::vector<std::string>{"run1", "@2", "run/Result.json"} && o.Output.empty();
                 }, "the runs after --compare are its values"},
        GoodCase{{"--compare=a", "b", "--output", "c.html"},
                 [](const CommandLineOptions& o) {
                     // The value after '=' is the first run and "b" is still gathered as the
                     // second. --output then ends the list: a further bare argument after its
                     // value is refused, as the other table shows.
                     return o.Compare == std::vector<std::string>{"a", "b"} && o.Output == "c.html";
                 }, "--compare with '=' and --output"},
        GoodCase{{"--help"}, [](const CommandLineOptions& o) { return o.Help; }, "help"},
        GoodCase{{"--version"}, [](const CommandLineOptions& o) { return o.Version; }, "version"},
        GoodCase{{"--help", "--batteries", "2"}, [](const CommandLineOptions& o) { return o.Help; },
                 "help wins over a missing --simulate"},
        GoodCase{{"--language", "--simulate"}, [](const CommandLineOptions& o) { return o.Language == "--simulate" && !o.Simulate; },
                 "a value is taken as it stands"},
        GoodCase{{}, [](const CommandLineOptions& o) {
                     // The '!' asks whether a choice was made, not what it was: a requested
                     // brightness of 0 would count as given. Choices left empty here are filled in
                     // later by ResolveLoadSettings.
                     return !o.Load.Profile && !o.Load.BrightnessPercent && !o.Load.Fullscreen && !o.Load.Gpu;
                 }, "no load choice given: the configuration and the profile decide"},
        GoodCase{{"--load", "light", "--brightness=0", "--gpu", "integrated", "--fullscreen"},
                 [](const CommandLineOptions& o) {
                     // Comparing an optional with a value is false when it is empty, so "== 0"
                     // proves both that the brightness was given and that 0 was kept as a real
                     // percentage.
                     return o.Load.Profile == LoadProfile::Light && o.Load.BrightnessPercent == 0 &&
                            o.Load.Gpu == GpuChoice::Integrated && o.Load.Fullscreen == true;
                 }, "every load choice"},
        GoodCase{{"--load=max", "--fullscreen", "--windowed", "--brightness", "100"},
                 [](const CommandLineOptions& o) {
                     // Fullscreen has three states. --windowed must store an explicit false, not
                     // just clear the choice, because an empty one would let the max profile go
                     // back to its default of full screen.
                     return o.Load.Profile == LoadProfile::Max && o.Load.Fullscreen == false &&
                            o.Load.BrightnessPercent == 100;
                 }, "the last of --fullscreen and --windowed holds"},
        GoodCase{{"--load", "video", "--video", "/tmp/clip.webm", "--video-decoder=software", "--video-audio"},
                 [](const CommandLineOptions& o) {
                     return o.Load.Profile == LoadProfile::Video && o.Load.VideoFile == "/tmp/clip.webm" &&
                            o.Load.Decoder == VideoDecoder::Software && o.Load.VideoAudio;
                 }, "every video choice"},
        GoodCase{{"--load", "video"},
                 [](const CommandLineOptions& o) {
                     // Choosing the video profile fills in nothing else: file and decoder stay
                     // empty, so a later step can still tell "not given" from a choice that equals
                     // the default.
                     return o.Load.Profile == LoadProfile::Video && !o.Load.VideoFile && !o.Load.Decoder &&
                            !o.Load.VideoAudio;
                 }, "the video profile's defaults: the default clip, auto, muted"},
        GoodCase{{"--load=web", "--web-pages", "/tmp/urls.txt"},
                 [](const CommandLineOptions& o) {
                     return o.Load.Profile == LoadProfile::Web && o.Load.WebPagesFile == "/tmp/urls.txt";
                 }, "the web profile on a URL list"},
        GoodCase{{"--stop-at", "3", "--stop-after=2:30", "--require-checklist"},
                 [](const CommandLineOptions& o) {
                     // 2:30 is read as hours and minutes: 2 * 60 + 30 = 150 minutes, times 60000
                     // gives 9000000 ms.
                     return o.Rules.StopAtPercent == 3 && o.Rules.StopAfterMs == 150u * 60000u && o.Rules.RequireChecklist;
                 }, "a lab's rules"},
        GoodCase{{}, [](const CommandLineOptions& o) { return o.Rules == RunRules{}; }, "no rule: the design's run"}));

struct BadCase {
    std::vector<std::string> args;
    // Rows often give only the part that matters, such as the range, so the rest of the wording
    // can change without touching them.
    const char* errorPart; // text the message must contain
};

// The arguments as typed.
void PrintTo(const BadCase& c, std::ostream* os)
{
    // One blank goes between arguments and none before the first, so a failing row reads like the
    // line somebody would type.
    for (size_t i = 0; i < c.args.size(); ++i)
        *os << (i ? " " : "") << c.args[i];
}

class CommandLineBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(CommandLineBad, RefusesWithAMessage)
{
    const BadCase& c = GetParam();
    const CommandLineResult r = ParseCommandLine(c.args);
    // EXPECT lets the test go on, so a line that was wrongly accepted also reports what the
    // message held.
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(c.errorPart), std::string::npos) << "message: " << r.Error;
}

// The kinds of number differ. Times accept fractions and exponents, so 1e10 is read as a number
// and refused for its range, while percentages and the time scale take plain whole digits: "1e1"
// and "0100" are refused although their values, 10 and 100, would be in range. When a line breaks
// two rules the row fixes which one is reported: --json with --batteries names the missing
// --simulate, not the missing --last-result or --runs. Names are matched with their case, so "MAX"
// is no profile.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineBad,
    ::testing::Values(BadCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
                      BadCase{{"--simulate=yes"}, "takes no value"},
                      BadCase{{"-s"}, "unexpected argument '-s'"},
                      BadCase{{"report.html"}, "unexpected argument"},
                      BadCase{{"--compare", "a"}, "at least two runs"},
                      BadCase{{"--compare", "a", "--output", "x.html", "b"}, "unexpected argument 'b'"},
                      BadCase{{"--output", "x.html"}, "needs --compare"},
                      BadCase{{"--"}, "unexpected argument"},
                      BadCase{{"--simulate", "--drain-minutes"}, "needs a value"},
                      BadCase{{"--simulate", "--drain-minutes", "abc"}, "needs a number"},
                      BadCase{{"--simulate", "--drain-minutes", "0"}, "from 0.1 (6 s)"},
                      BadCase{{"--simulate", "--drain-minutes", "-5"}, "from 0.1 (6 s)"},
                      BadCase{{"--simulate", "--drain-minutes", "inf"}, "needs a number"},
                      BadCase{{"--simulate", "--drain-minutes", "nan"}, "needs a number"},
                      BadCase{{"--simulate", "--unplug-after", "-1"}, "0 or more"},
                      BadCase{{"--simulate", "--unplug-after", "5s"}, "needs a number"},
                      BadCase{{"--simulate", "--batteries", "3"}, "1 or 2"},
                      BadCase{{"--simulate", "--batteries", "1.5"}, "1 or 2"},
                      BadCase{{"--batteries", "2"}, "needs --simulate"},
                      BadCase{{"--unplug-after", "5"}, "needs --simulate"},
                      BadCase{{"--render-test", "0"}, "above 0"},
                      BadCase{{"--language="}, "non-empty"},
                      BadCase{{"--write-report"}, "needs a value"},
                      BadCase{{"--load-file="}, "non-empty"},
                      // Every numeric option has a range, named in the message.
                      BadCase{{"--render-test", "2147484"}, "at most 604800 (a week), not '2147484'"},
                      BadCase{{"--render-test", "1e10"}, "at most 604800"},
                      BadCase{{"--render-test", "-0.2"}, "above 0"},
                      BadCase{{"--render-test", "604800.5"}, "at most 604800"},
                      BadCase{{"--simulate", "--unplug-after", "604801"}, "at most 604800"},
                      BadCase{{"--simulate", "--replug-after", "1e300"}, "at most 604800"},
                      BadCase{{"--simulate", "--drain-minutes", "10081"}, "to 10080 (a week)"},
                      BadCase{{"--simulate", "--drain-minutes", "1e-300"}, "from 0.1 (6 s) to 10080"},
                      BadCase{{"--json"}, "option '--json' needs --last-result or --runs"},
                      BadCase{{"--json", "--simulate"}, "option '--json' needs --last-result or --runs"},
                      BadCase{{"--json", "--batteries", "2"}, "option '--batteries' needs --simulate"},
                      BadCase{{"--exit-after-run=1"}, "takes no value"},
                      BadCase{{"--load", "medium"}, "needs one of max|heavy|light|video|web, not 'medium'"},
                      BadCase{{"--load="}, "needs one of max|heavy|light|video|web"},
                      BadCase{{"--load", "MAX"}, "needs one of max|heavy|light|video|web"},
                      BadCase{{"--web-pages="}, "non-empty"},
                      BadCase{{"--video-decoder", "vaapi"}, "needs one of auto|hardware|software, not 'vaapi'"},
                      BadCase{{"--video="}, "non-empty"},
                      BadCase{{"--video-audio=1"}, "takes no value"},
                      BadCase{{"--stop-at", "0"}, "needs a whole percent from 1 to 99, not '0'"},
                      BadCase{{"--stop-at", "100"}, "from 1 to 99"},
                      BadCase{{"--stop-at", "20%"}, "from 1 to 99"},
                      BadCase{{"--stop-after", "1:75"}, "needs minutes or H:MM from 1 minute to 10080 (a week), not '1:75'"},
                      BadCase{{"--stop-after", "0"}, "minutes or H:MM"},
                      BadCase{{"--stop-after", "10081"}, "minutes or H:MM"},
                      BadCase{{"--stop-after", "1.5"}, "minutes or H:MM"},
                      BadCase{{"--require-checklist=yes"}, "takes no value"},
                      BadCase{{"--gpu", "nvidia"}, "needs one of default|discrete|integrated, not 'nvidia'"},
                      BadCase{{"--brightness", "101"}, "whole percent from 0 to 100, not '101'"},
                      BadCase{{"--brightness", "-1"}, "whole percent from 0 to 100"},
                      BadCase{{"--brightness", "50.5"}, "whole percent from 0 to 100"},
                      BadCase{{"--brightness", "0100"}, "whole percent from 0 to 100"},
                      BadCase{{"--brightness", ""}, "whole percent from 0 to 100"},
                      BadCase{{"--windowed=no"}, "takes no value"},
                      // The time scale is for runs of the simulated battery only.
                      BadCase{{"--time-scale", "10"}, "option '--time-scale' needs --simulate"},
                      BadCase{{"--time-scale=10", "--begin-on-unplug", "--exit-after-run"}, "needs --simulate"},
                      BadCase{{"--simulate", "--time-scale"}, "needs a value"},
                      BadCase{{"--simulate", "--time-scale", "0"}, "whole number from 1 to 100, not '0'"},
                      BadCase{{"--simulate", "--time-scale", "101"}, "whole number from 1 to 100, not '101'"},
                      BadCase{{"--simulate", "--time-scale", "2.5"}, "whole number from 1 to 100"},
                      BadCase{{"--simulate", "--time-scale", "-10"}, "whole number from 1 to 100"},
                      BadCase{{"--simulate", "--time-scale", "1e1"}, "whole number from 1 to 100"},
                      BadCase{{"--simulate", "--time-scale", "1000"}, "whole number from 1 to 100"},
                      BadCase{{"--simulate", "--time-scale="}, "whole number from 1 to 100"}));

// Pairs what was asked for, where a choice may be empty, with the settings that must come out. The
// expected side spells out the profile's defaults, so changing a default means changing its row.
struct SettingsCase {
    LoadRequest Request;
    LoadSettings Expected;
    const char* What;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.What; }

class LoadSettingsDefaults : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LoadSettingsDefaults, ComeFromTheProfileUnlessAsked)
{
    const SettingsCase& c = GetParam();
    // The four settings are compared one by one instead of as a whole, so a failure says which of
    // them is wrong. A new field in LoadSettings needs its own line here.
    const LoadSettings s = ResolveLoadSettings(c.Request);
    EXPECT_EQ(s.Profile, c.Expected.Profile) << c.What;
    EXPECT_EQ(s.BrightnessPercent, c.Expected.BrightnessPercent) << c.What;
    EXPECT_EQ(s.Fullscreen, c.Expected.Fullscreen) << c.What;
    EXPECT_EQ(s.Gpu, c.Expected.Gpu) << c.What;
}

// Builds an expected result. A brightness of nullopt is a result of its own here: the profile
// leaves the screen's brightness as it is.
LoadSettings Settings(LoadProfile p, std::optional<int> brightness, bool fullscreen, GpuChoice gpu)
{
    LoadSettings s;
    s.Profile = p;
    s.BrightnessPercent = brightness;
    s.Fullscreen = fullscreen;
    s.Gpu = gpu;
    return s;
}

// Builds a request in which profile, full screen and GPU are always given, for the rows where
// nothing may come from the profile. The fields not set here keep the defaults of LoadRequest.
LoadRequest Request(LoadProfile p, std::optional<int> brightness, bool fullscreen, GpuChoice gpu)
{
    LoadRequest r;
    r.Profile = p;
    r.BrightnessPercent = brightness;
    r.Fullscreen = fullscreen;
    r.Gpu = gpu;
    return r;
}

// The first five rows leave choices empty and show the defaults: an empty request gives max at 100
// %, full screen, on the discrete GPU. The last three give every choice, and the result must equal
// the request. Their values differ from the defaults on purpose where it counts: windowed for max
// must beat its full screen, and brightness 0 for light must not be taken for "not given".
INSTANTIATE_TEST_SUITE_P(
    Profiles, LoadSettingsDefaults,
    ::testing::Values(
        SettingsCase{{}, Settings(LoadProfile::Max, 100, true, GpuChoice::Discrete), "max is the default"},
        SettingsCase{{.Profile = LoadProfile::Heavy}, Settings(LoadProfile::Heavy, std::nullopt, false, GpuChoice::Default),
                     "heavy leaves the screen and the GPU alone"},
        SettingsCase{{.Profile = LoadProfile::Light}, Settings(LoadProfile::Light, std::nullopt, false, GpuChoice::Default),
                     "light leaves the screen and the GPU alone"},
        SettingsCase{{.Profile = LoadProfile::Video}, Settings(LoadProfile::Video, std::nullopt, true, GpuChoice::Default),
                     "video plays full screen and leaves the brightness and the GPU alone"},
        SettingsCase{{.Profile = LoadProfile::Web}, Settings(LoadProfile::Web, std::nullopt, true, GpuChoice::Default),
                     "web browses full screen and leaves the brightness and the GPU alone"},
        SettingsCase{Request(LoadProfile::Max, 40, false, GpuChoice::Integrated),
                     Settings(LoadProfile::Max, 40, false, GpuChoice::Integrated), "max as told"},
        SettingsCase{Request(LoadProfile::Light, 0, true, GpuChoice::Discrete),
                     Settings(LoadProfile::Light, 0, true, GpuChoice::Discrete), "light as told"},
        SettingsCase{Request(LoadProfile::Video, 60, false, GpuChoice::Default),
                     Settings(LoadProfile::Video, 60, false, GpuChoice::Default), "video as told"}));

TEST(LoadProfileNames, RoundTripAndRefuseOthers)
{
    // Going from value to name and back also proves that the names differ: if two profiles shared
    // one, the parser could return only one of them. The list is kept by hand, so a new profile
    // has to be added here to be covered.
    for (LoadProfile p : {LoadProfile::Max, LoadProfile::Heavy, LoadProfile::Light, LoadProfile::Video, LoadProfile::Web})
        EXPECT_EQ(ParseLoadProfile(LoadProfileName(p)), p);
    for (GpuChoice g : {GpuChoice::Default, GpuChoice::Discrete, GpuChoice::Integrated})
        EXPECT_EQ(ParseGpuChoice(GpuChoiceName(g)), g);
    EXPECT_FALSE(ParseLoadProfile(""));
    // The accepted spelling is "heavy"; the capital letter alone is enough for a refusal.
    EXPECT_FALSE(ParseLoadProfile("Heavy"));
    EXPECT_FALSE(ParseGpuChoice("dgpu"));
    for (VideoDecoder d : {VideoDecoder::Auto, VideoDecoder::Hardware, VideoDecoder::Software})
        EXPECT_EQ(ParseVideoDecoder(VideoDecoderName(d)), d);
    EXPECT_FALSE(ParseVideoDecoder("vaapi"));
    // The order counts as well as the names, since this text appears in the help and in the
    // message that refuses an unknown profile.
    EXPECT_EQ(LoadProfileChoices(), "max|heavy|light|video|web");
}

TEST(RunRules, StopAfterTakesMinutesOrHoursAndMinutes)
{
    // Plain minutes may pass 59, so "90" and "1:30" both give 5400000 ms, but after a colon
    // exactly two digits up to 59 are needed: "1:5" and "1:60" are refused. The upper end is
    // inclusive: 168:00 is 168 * 60 = 10080 minutes, or 604800000 ms, which fits 32 bits. 99999999
    // minutes would not fit once multiplied by 60000, so it has to be refused and not wrapped into
    // a small valid time.
    const struct {
        const char* text;
        std::optional<uint32_t> ms;
    } cases[] = {
        {"90", 90u * 60000u},  {"1:30", 90u * 60000u}, {"0:01", 60000u},       {"168:00", 10080u * 60000u},
        {"1", 60000u},         {"0", std::nullopt},    {"0:00", std::nullopt}, {"168:01", std::nullopt},
        {"1:5", std::nullopt}, {"1:60", std::nullopt}, {":30", std::nullopt},  {"-5", std::nullopt},
        {"", std::nullopt},    {"1:30:00", std::nullopt}, {"99999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseStopAfter(c.text), c.ms) << c.text;
    // One set of rules is changed step by step, so the order of these lines matters: no rule,
    // percent only, both, then time only.
    RunRules r;
    EXPECT_EQ(StopRuleText(r), "");
    r.StopAtPercent = 5;
    EXPECT_EQ(StopRuleText(r), "stops at 5 %");
    // 125 minutes are 2 hours and 5 minutes. The minutes are padded to two digits, giving "2:05",
    // which is also a form that --stop-after accepts.
    r.StopAfterMs = 125u * 60000u;
    EXPECT_EQ(StopRuleText(r), "stops at 5 % or after 2:05");
    // Only the percent is taken away. The text must then drop "at 5 % or" and still read as a
    // sentence.
    r.StopAtPercent.reset();
    EXPECT_EQ(StopRuleText(r), "stops after 2:05");
}

// A command nobody watches: no box may wait for a click.
TEST(CommandLineUnattended, TheCommandsThatEndByThemselves)
{
    // The pairs show what decides. --begin-on-unplug alone still leaves somebody at the machine,
    // while the same option with --exit-after-run does not. A render test of 0.2 s counts like one
    // of 2 s, so the test for it may not cut the seconds to a whole number, which would give 0.
    const struct {
        std::vector<std::string> args;
        bool unattended;
    } cases[] = {
        {{}, false},
        {{"--simulate", "--begin-on-unplug"}, false},
        {{"--load", "max", "--gpu", "discrete"}, false},
        {{"--write-report", "r.html"}, true},
        {{"--render-test", "2"}, true},
        {{"--render-test", "0.2"}, true},
        {{"--simulate", "--unplug-after", "1", "--begin-on-unplug", "--exit-after-run"}, true},
    };
    for (const auto& c : cases) {
        const CommandLineResult r = ParseCommandLine(c.args);
        // A refused line would leave no options worth judging. ASSERT ends the whole test, so the
        // cases after it are not run.
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(RunsUnattended(r.Options), c.unattended) << ::testing::PrintToString(c.args);
    }
}

TEST(CommandLineTexts, HelpNamesEveryOptionAndVersionTheProgram)
{
    // One copy of the text serves all the checks below: first that the options are named, then the
    // exact layout of some rows, including their blanks and line breaks.
    const std::string usage = UsageText();
    for (const char* o : {"--simulate", "--drain-minutes", "--unplug-after", "--replug-after", "--charge-minutes",
                          "--batteries",
                          "--begin-on-unplug", "--language", "--write-report", "--render-test", "--load-file",
                          "--load", "--brightness", "--fullscreen", "--windowed", "--gpu",
                          "--exit-after-run", "--last-result", "--json", "--runs", "--help", "--version"})
        EXPECT_NE(usage.find(o), std::string::npos) << o;
    // Rows in their columns: an option under another, a value, a second line.
    for (const char* row : {"    --unplug-after SECONDS take mains power away after SECONDS\n",
                            "    --drain-minutes N      minutes on battery from the starting charge to\n"
                            "                           empty (default 90)\n",
                            "  --render-test SECONDS    after start-up run the load for SECONDS, print its\n"
                            "                           counters and exit\n",
                            "    --json                 print that run's Result.json instead\n",
                            "  --runs                   list the test runs of the history, newest first,\n"
                            "                           and exit\n"
                            "    --json                 print the list as a JSON array instead\n",
                            // An option too long for its column has its help below it.
                            "  --gpu default|discrete|integrated\n"
                            "                           the GPU the render window draws on, on a machine\n",
                            // The two estimates of a run's total, named for what they assume.
                            "two estimates of its total time: one as if\nthe run began at 100 %"})
        EXPECT_NE(usage.find(row), std::string::npos) << row;
    // The profiles the help lists are the profiles there are.
    EXPECT_NE(usage.find("--load " + LoadProfileChoices()), std::string::npos);
    // A test's option stays out of the help.
    EXPECT_EQ(usage.find("--time-scale"), std::string::npos);
    // Only the start is fixed, the program's name and a blank, so a new version number does not
    // break the test.
    EXPECT_EQ(VersionText().rfind("quorvel ", 0), 0u);
    // This is the status that the test of the simulated battery's options expects from both
    // programs on a refused value, so the two have to change together.
    EXPECT_EQ(CommandLineErrorStatus, 2);
}

} // namespace
