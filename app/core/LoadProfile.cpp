/*
 * Turns a request with optional fields into complete load settings, translates profile and GPU
 * names both ways, and keeps the settings chosen for the program's runs. StartLoadSettings and
 * ProfileLoadSettings only decide the profile and leave the defaults to ResolveLoadSettings. The
 * chosen settings are one static object without a lock, so reading and setting them belongs on one
 * thread.
 */
#include "core/LoadProfile.h"

namespace {

struct ProfileName {
    LoadProfile Profile;
    std::string_view Name;
};
constexpr ProfileName kProfiles[] = {
    {LoadProfile::Max, "max"},
    {LoadProfile::Heavy, "heavy"},
    {LoadProfile::Light, "light"},
};

struct GpuName {
    GpuChoice Gpu;
    std::string_view Name;
};
constexpr GpuName kGpus[] = {
    {GpuChoice::Default, "default"},
    {GpuChoice::Discrete, "discrete"},
    {GpuChoice::Integrated, "integrated"},
};

LoadSettings& Chosen()
{
    // Built at the first call from an empty request, so a reader that comes before SetChosenLoad
    // gets max at 100 percent brightness, full screen, on the discrete GPU.
    static LoadSettings settings = ResolveLoadSettings({});
    return settings;
}

} // namespace

std::string_view LoadProfileName(LoadProfile p)
{
    for (const ProfileName& n : kProfiles)
        if (n.Profile == p)
            return n.Name;
    return "max";
}

std::optional<LoadProfile> ParseLoadProfile(std::string_view name)
{
    for (const ProfileName& n : kProfiles)
        if (n.Name == name)
            return n.Profile;
    return std::nullopt;
}

std::string_view GpuChoiceName(GpuChoice g)
{
    for (const GpuName& n : kGpus)
        if (n.Gpu == g)
            return n.Name;
    return "default";
}

std::optional<GpuChoice> ParseGpuChoice(std::string_view name)
{
    for (const GpuName& n : kGpus)
        if (n.Name == name)
            return n.Gpu;
    return std::nullopt;
}

LoadSettings ResolveLoadSettings(const LoadRequest& request)
{
    LoadSettings s;
    s.Profile = request.Profile.value_or(kDefaultLoadProfile);
    const bool max = s.Profile == LoadProfile::Max;
    s.BrightnessPercent = request.BrightnessPercent;
    // Tests whether a value is present, not whether it is 0: a requested brightness of 0 is kept
    // even with max.
    if (!s.BrightnessPercent && max)
        s.BrightnessPercent = kMaxBrightnessPercent;
    s.Fullscreen = request.Fullscreen.value_or(max);
    s.Gpu = request.Gpu.value_or(max ? GpuChoice::Discrete : GpuChoice::Default);
    return s;
}

LoadSettings StartLoadSettings(const LoadRequest& commandLine, LoadProfile configured)
{
    // A profile named on the command line wins over the configured one.
    return ProfileLoadSettings(commandLine, commandLine.Profile.value_or(configured));
}

LoadSettings ProfileLoadSettings(const LoadRequest& commandLine, LoadProfile profile)
{
    LoadRequest r = commandLine;
    r.Profile = profile;
    return ResolveLoadSettings(r);
}

std::string LoadRecordText(LoadProfile profile, unsigned threads)
{
    return std::string(LoadProfileName(profile)) + ", " + std::to_string(threads) +
           (threads == 1 ? " thread" : " threads");
}

const LoadSettings& ChosenLoad()
{
    return Chosen();
}

void SetChosenLoad(const LoadSettings& settings)
{
    Chosen() = settings;
}
