/*
 * Translates load profiles, video decoders and GPU choices to and from their names, and works out
 * the settings of a load from what was asked for. A LoadRequest may leave things open;
 * ResolveLoadSettings fills them in by profile, and StartLoadSettings and ProfileLoadSettings only
 * decide which profile it sees. The settings in force live in one object behind ChosenLoad and
 * SetChosenLoad. LoadRecordText describes a load in one line, with details for video and web when
 * a record is passed.
 */
#include "core/LoadProfile.h"

#include <cmath>
#include <cstdio>

namespace {

struct ProfileName {
    LoadProfile Profile;
    std::string_view Name;
};
// Read in both directions, and its order is that of LoadProfileChoices. The --load row in
// CommandLine.cpp spells out the same names, so a new profile has to be added there too.
constexpr ProfileName kProfiles[] = {
    {LoadProfile::Max, "max"},
    {LoadProfile::Heavy, "heavy"},
    {LoadProfile::Light, "light"},
    {LoadProfile::Video, "video"},
    {LoadProfile::Web, "web"},
};

struct DecoderName {
    VideoDecoder Decoder;
    std::string_view Name;
};
constexpr DecoderName kDecoders[] = {
    {VideoDecoder::Auto, "auto"},
    {VideoDecoder::Hardware, "hardware"},
    {VideoDecoder::Software, "software"},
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
    // Built on the first call, from an empty request, so ChosenLoad gives the default profile's
    // settings until SetChosenLoad is called.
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
    // The match is exact and case counts: "Max" gives no profile.
    for (const ProfileName& n : kProfiles)
        if (n.Name == name)
            return n.Profile;
    return std::nullopt;
}

std::string LoadProfileChoices()
{
    std::string s;
    for (const ProfileName& n : kProfiles)
        s += (s.empty() ? "" : "|") + std::string(n.Name);
    return s;
}

std::string_view VideoDecoderName(VideoDecoder d)
{
    for (const DecoderName& n : kDecoders)
        if (n.Decoder == d)
            return n.Name;
    return "auto";
}

std::optional<VideoDecoder> ParseVideoDecoder(std::string_view name)
{
    for (const DecoderName& n : kDecoders)
        if (n.Name == name)
            return n.Decoder;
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
    // A brightness that was asked for wins even under max; the other profiles leave it unset when
    // none was given.
    if (!s.BrightnessPercent && max)
        s.BrightnessPercent = kMaxBrightnessPercent;
    // An explicit false differs from unset, so --windowed keeps even max, video and web in a
    // window.
    s.Fullscreen = request.Fullscreen.value_or(max || s.Profile == LoadProfile::Video || s.Profile == LoadProfile::Web);
    s.Gpu = request.Gpu.value_or(max ? GpuChoice::Discrete : GpuChoice::Default);
    s.VideoFile = request.VideoFile.value_or(std::string());
    s.Decoder = request.Decoder.value_or(VideoDecoder::Auto);
    s.VideoAudio = request.VideoAudio;
    s.WebPagesFile = request.WebPagesFile.value_or(std::string());
    return s;
}

LoadSettings StartLoadSettings(const LoadRequest& commandLine, LoadProfile configured)
{
    // The command line's profile goes before the configured one: with --load heavy and video
    // configured, the load is heavy.
    return ProfileLoadSettings(commandLine, commandLine.Profile.value_or(configured));
}

LoadSettings ProfileLoadSettings(const LoadRequest& commandLine, LoadProfile profile)
{
    LoadRequest r = commandLine;
    // Changed in a copy, so the caller's request stays as it was. The other choices carry over:
    // --windowed still holds when the profile changes to video, while what was left open follows
    // the new profile.
    r.Profile = profile;
    return ResolveLoadSettings(r);
}

namespace {

std::string Fixed(double v, int decimals)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

std::string VideoText(const VideoRecord& v)
{
    std::string clip;
    auto add = [&clip](const std::string& part) {
        if (!part.empty())
            clip += (clip.empty() ? "" : ", ") + part;
    };
    add(v.Codec);
    if (v.Width > 0 && v.Height > 0)
        add(std::to_string(v.Width) + " x " + std::to_string(v.Height));
    if (v.FrameRate > 0) {
        // Within 0.005 two decimals would show only zeros, so 59.998 reads "60 fps", while 29.97
        // keeps its decimals.
        const bool whole = std::abs(v.FrameRate - std::round(v.FrameRate)) < 0.005;
        add(Fixed(v.FrameRate, whole ? 0 : 2) + " fps");
    }
    if (v.Bitrate > 0)
        add(Fixed(double(v.Bitrate) / 1e6, 1) + " Mbit/s");
    std::string s = "video: " + (v.Clip.empty() ? std::string("?") : v.Clip);
    // Without any known detail the parentheses are left out altogether.
    if (!clip.empty())
        s += " (" + clip + ")";
    // Hardware or software is named only for a known decoder, as the flag says nothing without
    // one.
    s += ", decoder " + (v.Decoder.empty() ? std::string("unknown") : v.Decoder) +
         (v.Decoder.empty() ? "" : v.Hardware ? " (hardware)" : " (software)");
    if (!v.Sink.empty())
        s += ", sink " + v.Sink;
    s += v.Audio ? ", audio on" : ", audio muted";
    return s;
}

std::string WebText(const WebRecord& w)
{
    std::string s = "web: ";
    s += w.PageSet == "built-in" ? std::string("the built-in page set") : w.PageSet.empty() ? std::string("?") : w.PageSet;
    s += " (" + std::to_string(w.Urls) + (w.Urls == 1 ? " page)" : " pages)");
    if (w.PageSeconds > 0)
        s += ", " + std::to_string(w.PageSeconds) + " s a page";
    if (!w.Engine.empty())
        s += ", " + w.Engine;
    return s;
}

} // namespace

std::string LoadRecordText(LoadProfile profile, unsigned threads, const VideoRecord* video, const WebRecord* web)
{
    // The record may be null, which leaves the bare profile name; the thread count is shown only
    // for the other profiles, as in "heavy, 1 thread".
    if (profile == LoadProfile::Video)
        return video ? VideoText(*video) : std::string("video");
    if (profile == LoadProfile::Web)
        return web ? WebText(*web) : std::string("web");
    return std::string(LoadProfileName(profile)) + ", " + std::to_string(threads) +
           (threads == 1 ? " thread" : " threads");
}

const LoadSettings& ChosenLoad()
{
    // Refers to the one shared object, so a reference kept by a caller shows what a later
    // SetChosenLoad stores.
    return Chosen();
}

void SetChosenLoad(const LoadSettings& settings)
{
    Chosen() = settings;
}
