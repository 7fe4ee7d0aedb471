// The load settings of a start and of a profile chosen later, and the
// profile's record text.
#include "core/LoadProfile.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets nothing but the profile, so a test can see which defaults a profile brings when the request
// holds no other choice.
LoadRequest Asking(LoadProfile p)
{
    LoadRequest r;
    r.Profile = p;
    return r;
}

TEST(StartLoadSettings, TheCommandLineBeatsTheConfiguration)
{
    // An empty commandLine means no profile was named, and the configured one wins. The last three
    // rows give each profile against a different configured one, so a result taken from the
    // configuration fails.
    const struct {
        std::optional<LoadProfile> commandLine;
        LoadProfile configured;
        LoadProfile expected;
    } cases[] = {
        {std::nullopt, LoadProfile::Max, LoadProfile::Max},
        {std::nullopt, LoadProfile::Heavy, LoadProfile::Heavy},
        {std::nullopt, LoadProfile::Light, LoadProfile::Light},
        {LoadProfile::Heavy, LoadProfile::Light, LoadProfile::Heavy},
        {LoadProfile::Max, LoadProfile::Heavy, LoadProfile::Max},
        {LoadProfile::Light, LoadProfile::Max, LoadProfile::Light},
    };
    for (const auto& c : cases) {
        LoadRequest r;
        r.Profile = c.commandLine;
        const LoadSettings s = StartLoadSettings(r, c.configured);
        SCOPED_TRACE(std::string(LoadProfileName(c.expected)));
        EXPECT_EQ(s.Profile, c.expected);
        // The profile's own defaults follow the profile that won: max's
        // full brightness, full screen and discrete GPU, else none.
        const bool max = c.expected == LoadProfile::Max;
        // The defaults must not come from the losing profile: with Light asked and Max configured,
        // no brightness, no full screen and the default GPU are expected.
        EXPECT_EQ(s.BrightnessPercent, max ? std::optional<int>(100) : std::nullopt);
        EXPECT_EQ(s.Fullscreen, max);
        EXPECT_EQ(s.Gpu, max ? GpuChoice::Discrete : GpuChoice::Default);
    }
}

TEST(ProfileLoadSettings, AChosenProfileKeepsTheCommandLinesOtherChoices)
{
    // 30 and Integrated differ from max's defaults (100, Discrete) and from light's (none,
    // Default), so after the switch to Light they can only come from this request.
    LoadRequest commandLine;
    commandLine.Profile = LoadProfile::Max;
    commandLine.BrightnessPercent = 30;
    commandLine.Gpu = GpuChoice::Integrated;
    const LoadSettings light = ProfileLoadSettings(commandLine, LoadProfile::Light);
    EXPECT_EQ(light.Profile, LoadProfile::Light);
    EXPECT_EQ(light.BrightnessPercent, 30);
    EXPECT_EQ(light.Gpu, GpuChoice::Integrated);
    EXPECT_FALSE(light.Fullscreen) << "light's default: the command line named none";

    // Without choices of the command line the profile's defaults hold.
    const LoadSettings max = ProfileLoadSettings(Asking(LoadProfile::Light), LoadProfile::Max);
    // The request's own Light gives way to the Max passed as second argument, and its defaults
    // come along.
    EXPECT_EQ(max.BrightnessPercent, kMaxBrightnessPercent);
    EXPECT_TRUE(max.Fullscreen);
    EXPECT_EQ(max.Gpu, GpuChoice::Discrete);
}

TEST(LoadRecordText, ProfileAndThreads)
{
    EXPECT_EQ(LoadRecordText(LoadProfile::Max, 15), "max, 15 threads");
    EXPECT_EQ(LoadRecordText(LoadProfile::Heavy, 2), "heavy, 2 threads");
    // Only 1 takes the singular; 0 is plural like 2 and 15.
    EXPECT_EQ(LoadRecordText(LoadProfile::Light, 1), "light, 1 thread");
    EXPECT_EQ(LoadRecordText(LoadProfile::Light, 0), "light, 0 threads");
}

} // namespace
