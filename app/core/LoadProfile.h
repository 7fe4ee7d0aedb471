// The load profile of a test run and the conditions it sets: how much of
// the machine the load uses, the screen's brightness, a full-screen render
// window and the GPU the render window draws on.  Plain values: the
// command line, the configuration file and the options window choose
// them; the load, the screen and the GPU set-up read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class LoadProfile {
    Max,   // every core, memory past the caches, the disk itself, full screen
    Heavy, // the render loop and one load thread, page-cache writes
    Light, // a still frame redrawn once a second, no load thread
};

enum class GpuChoice { Default, Discrete, Integrated };

// "max", "heavy", "light"; "default", "discrete", "integrated".
std::string_view LoadProfileName(LoadProfile p);
std::optional<LoadProfile> ParseLoadProfile(std::string_view name);
std::string_view GpuChoiceName(GpuChoice g);
std::optional<GpuChoice> ParseGpuChoice(std::string_view name);

// The profile a run uses when nothing chooses one.
constexpr LoadProfile kDefaultLoadProfile = LoadProfile::Max;
// --brightness takes a whole percent in this range.
constexpr int kMinBrightnessPercent = 0;
constexpr int kMaxBrightnessPercent = 100;

// What the user asked for; unset fields take the profile's defaults.
struct LoadRequest {
    std::optional<LoadProfile> Profile = std::nullopt;   // --load, else the configuration file
    std::optional<int> BrightnessPercent = std::nullopt; // --brightness
    std::optional<bool> Fullscreen = std::nullopt;       // --fullscreen / --windowed
    std::optional<GpuChoice> Gpu = std::nullopt;         // --gpu
};

// A request with every default applied.
struct LoadSettings {
    LoadProfile Profile = kDefaultLoadProfile;
    std::optional<int> BrightnessPercent; // none: the screen is left alone
    bool Fullscreen = false;
    GpuChoice Gpu = GpuChoice::Default;
};

// max: 100 % brightness, full screen and the discrete GPU unless told
// otherwise; heavy and light leave all three alone unless told.
LoadSettings ResolveLoadSettings(const LoadRequest& request);
// The settings of a program start: the command line's request, its
// profile the configuration file's when the command line names none.
LoadSettings StartLoadSettings(const LoadRequest& commandLine, LoadProfile configured);
// The settings of `profile` chosen later (the options window), the command
// line's brightness, full-screen and GPU choices kept.
LoadSettings ProfileLoadSettings(const LoadRequest& commandLine, LoadProfile profile);

// The profile and thread count as the log's start line and the report
// show them: "max, 15 threads", "light, 1 thread".
std::string LoadRecordText(LoadProfile profile, unsigned threads);

// The settings of this program's runs (main thread; set at start-up and
// by the options window).
const LoadSettings& ChosenLoad();
void SetChosenLoad(const LoadSettings& settings);
