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
    Video, // a clip played in a loop, full screen; no scene, no load thread
    Web,   // a browser reading a page set on a fixed schedule, full screen
};

// How the video profile decodes: a hardware decoder where one takes the
// clip, else software (auto); or one of the two.
enum class VideoDecoder { Auto, Hardware, Software };

enum class GpuChoice { Default, Discrete, Integrated };

// "max", "heavy", "light", "video", "web"; "default", "discrete", "integrated";
// "auto", "hardware", "software".
std::string_view LoadProfileName(LoadProfile p);
std::optional<LoadProfile> ParseLoadProfile(std::string_view name);
// The profiles' names joined by '|' ("max|heavy|light|video"), for the
// help and the messages that list them.
std::string LoadProfileChoices();
std::string_view VideoDecoderName(VideoDecoder d);
std::optional<VideoDecoder> ParseVideoDecoder(std::string_view name);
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
    std::optional<std::string> VideoFile = std::nullopt;    // --video
    std::optional<VideoDecoder> Decoder = std::nullopt;     // --video-decoder
    bool VideoAudio = false;                                // --video-audio
    std::optional<std::string> WebPagesFile = std::nullopt; // --web-pages
};

// A request with every default applied.
struct LoadSettings {
    LoadProfile Profile = kDefaultLoadProfile;
    std::optional<int> BrightnessPercent; // none: the screen is left alone
    bool Fullscreen = false;
    GpuChoice Gpu = GpuChoice::Default;
    // The video profile's: the clip (empty: the default clip of the data
    // folder), the decoder choice and whether the clip's audio plays (at
    // the system's volume; else it is muted: no audio sink at all).
    std::string VideoFile;
    VideoDecoder Decoder = VideoDecoder::Auto;
    bool VideoAudio = false;
    // The web profile's list of URLs (empty: the built-in page set).
    std::string WebPagesFile;
};

// max: 100 % brightness, full screen and the discrete GPU unless told
// otherwise; video and web: full screen unless told; heavy and light leave all
// three alone unless told.  The video settings are taken as asked.
LoadSettings ResolveLoadSettings(const LoadRequest& request);
// The settings of a program start: the command line's request, its
// profile the configuration file's when the command line names none.
LoadSettings StartLoadSettings(const LoadRequest& commandLine, LoadProfile configured);
// The settings of `profile` chosen later (the options window), the command
// line's brightness, full-screen and GPU choices kept.
LoadSettings ProfileLoadSettings(const LoadRequest& commandLine, LoadProfile profile);

// What the video profile played and how, as the run records it.
struct VideoRecord {
    std::string Clip;  // the file's name, without its folder
    std::string Codec; // as GStreamer names it: "H.264 (High Profile)"
    int Width = 0, Height = 0;
    double FrameRate = 0; // frames a second; 0 unknown
    long long Bitrate = 0; // bits a second; 0 unknown
    std::string Decoder;   // the decoder element: "avdec_h264"
    bool Hardware = false; // whether that is a hardware decoder
    std::string Sink;      // the video sink: "appsink"
    bool Audio = false;    // whether the clip's audio played
    bool operator==(const VideoRecord&) const = default;
};

// What the web profile browsed and with what, as the run records it.
struct WebRecord {
    std::string Engine;  // "Chromium 102.0.5005.177, Qt WebEngine 6.4.2"
    std::string PageSet; // "built-in", else the URL list file's name
    unsigned Urls = 0;   // the pages of the set
    int PageSeconds = 0; // the schedule: seconds a page
    bool operator==(const WebRecord&) const = default;
};

// The profile and thread count as the log's start line, the report, the
// summary and the comparison show them: "max, 15 threads", "light, 1
// thread"; the video profile with what it played: "video:
// quorvel-loop-1080p30.mkv (H.264 (High Profile), 1920 x 1080, 30 fps,
// 8.0 Mbit/s), decoder avdec_h264 (software), sink appsink, audio muted";
// the web profile with what it browsed: "web: the built-in page set (30
// pages), 20 s a page, Chromium 102.0.5005.177, Qt WebEngine 6.4.2".
std::string LoadRecordText(LoadProfile profile, unsigned threads, const VideoRecord* video = nullptr,
                           const WebRecord* web = nullptr);

// The settings of this program's runs (main thread; set at start-up and
// by the options window).
const LoadSettings& ChosenLoad();
void SetChosenLoad(const LoadSettings& settings);
