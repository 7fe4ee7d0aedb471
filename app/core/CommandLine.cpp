/*
 * Turns the program's arguments into a CommandLineOptions and builds the help, both from the one
 * table kOptions. ParseCommandLine walks the arguments once: FindOption looks up a name, the row's
 * Kind decides how the value is checked, and the row's Set stores it. Checks that span several
 * options wait until the walk is over, so an option may stand before the one it needs. The first
 * error ends the parse with Ok still false. UsageText goes through the same rows, so a new option
 * is one new row, plus a case in the parser if its value is of a new kind.
 */
#include "core/CommandLine.h"
#include "core/Version.h"
#include "core/qvVars.h"

#include "SimOptions.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace {

// How an option takes its value.
enum class Kind {
    Flag,       // none
    Text,       // any non-empty text
    Seconds,    // seconds above 0, up to a week
    Percent,    // a whole percent, 0 to 100
    Profile,    // a load profile's name
    Gpu,        // a GPU choice's name
    Decoder,    // a video decoder choice's name
    StopAt,     // a whole percent, kMinStopAtPercent to kMaxStopAtPercent
    StopAfter,  // minutes or H:MM (ParseStopAfter)
    TimeScale,  // a whole number, kMinTimeScale to kMaxTimeScale
    Simulation, // the simulated battery's options (qvsim::SimOptionDefs)
};

// One row of the command line: it drives both the parser and the help.
struct OptionDef {
    const char* Name;     // nullptr for the row of the simulation's options
    Kind Type;
    const char* Argument; // the value's name in the help; nullptr for a flag
    int Depth;            // 1: listed under the option of depth 0 above it, and needs it (an
                          // option under several needs one of them)
    const char* Help;     // help lines, separated by '\n'; nullptr: a test option the help leaves out
    // Called only after the value has passed the check of its Kind, so it does no checking of its
    // own. The number is 0 for kinds that are not checked as a number. It is nullptr on the
    // simulation's row, which the parser handles before it reaches the call.
    void (*Set)(CommandLineOptions& o, const std::string& text, double number);
};

using Options = CommandLineOptions;
using Text = const std::string&;

// The order of the rows carries meaning: a row of depth 1 belongs to the nearest row of depth 0
// above it, so moving a row can change what it needs. It is also the order of the help and of the
// check for needed options. --json has two rows and FindOption hands out the first, so both must
// store the same thing. --fullscreen and --windowed write the same field, so the later one given
// wins.
const OptionDef kOptions[] = {
    {"--simulate", Kind::Flag, nullptr, 0,
     "use a simulated battery instead of the real ones\n(mains online, then as the options below say)",
     [](Options& o, Text, double) { o.Simulate = true; }},
    {nullptr, Kind::Simulation, nullptr, 1, nullptr, nullptr},
    {"--time-scale", Kind::TimeScale, "N", 1, nullptr, [](Options& o, Text, double n) { o.TimeScale = unsigned(n); }},
    {"--begin-on-unplug", Kind::Flag, nullptr, 0, "tick \"Begin test when disconnecting AC\" at start",
     [](Options& o, Text, double) { o.BeginOnUnplug = true; }},
    {"--language", Kind::Text, "NAME", 0, "use this language for this run only",
     [](Options& o, Text v, double) { o.Language = v; }},
    {"--write-report", Kind::Text, "PATH", 0, "after start-up write the report to PATH and exit",
     [](Options& o, Text v, double) { o.WriteReport = v; }},
    {"--render-test", Kind::Seconds, "SECONDS", 0,
     "after start-up run the load for SECONDS, print its\ncounters and exit",
     [](Options& o, Text, double n) { o.RenderTestSeconds = n; }},
    {"--load-file", Kind::Text, "PATH", 0, "the scratch file the disk load writes",
     [](Options& o, Text v, double) { o.LoadFile = v; }},
    {"--load", Kind::Profile, "max|heavy|light|video|web", 0,
     "the load of a test run: max (every core, memory past\nthe caches, synced disk writes; the default), heavy\n(the render loop and one load thread), light (a\nstill frame once a second), video (a clip played in\na loop, full screen) or web (a browser reading a\npage set on a fixed schedule, full screen)",
     [](Options& o, Text v, double) { o.Load.Profile = ParseLoadProfile(v); }},
    {"--video", Kind::Text, "FILE", 0,
     "the clip the video profile plays (any file GStreamer\nplays; default: the clip of the data folder)",
     [](Options& o, Text v, double) { o.Load.VideoFile = v; }},
    {"--video-decoder", Kind::Decoder, "auto|hardware|software", 0,
     "how the video profile decodes: a hardware decoder\nwhere one takes the clip, else software (auto; the\ndefault), or only one of the two",
     [](Options& o, Text v, double) { o.Load.Decoder = ParseVideoDecoder(v); }},
    {"--web-pages", Kind::Text, "FILE", 0,
     "the pages the web profile reads: a list of URLs,\none a line, # comments (default: the built-in\npage set, served on the loopback)",
     [](Options& o, Text v, double) { o.Load.WebPagesFile = v; }},
    {"--video-audio", Kind::Flag, nullptr, 0, "play the clip's audio at the system's volume (the\nvideo profile mutes it unless told)",
     [](Options& o, Text, double) { o.Load.VideoAudio = true; }},
    {"--brightness", Kind::Percent, "PERCENT", 0,
     "set every backlight to PERCENT of its maximum for\neach run, put back after it (max: 100)",
     [](Options& o, Text, double n) { o.Load.BrightnessPercent = int(n); }},
    {"--fullscreen", Kind::Flag, nullptr, 0, "show the render window full screen at the screen's\nsize (max does)",
     [](Options& o, Text, double) { o.Load.Fullscreen = true; }},
    {"--windowed", Kind::Flag, nullptr, 0, "show the render window as a window of 800 x 600",
     [](Options& o, Text, double) { o.Load.Fullscreen = false; }},
    {"--gpu", Kind::Gpu, "default|discrete|integrated", 0,
     "the GPU the render window draws on, on a machine\nwith two (max: discrete)",
     [](Options& o, Text v, double) { o.Load.Gpu = ParseGpuChoice(v); }},
    {"--stop-at", Kind::StopAt, "PERCENT", 0,
     "end each test run when the charge reaches PERCENT\n(1 to 99), with its runtime extrapolated to empty\nand to full charge",
     [](Options& o, Text, double n) { o.Rules.StopAtPercent = int(n); }},
    {"--stop-after", Kind::StopAfter, "DURATION", 0,
     "end each test run after DURATION (minutes, or\nH:MM), with its runtime extrapolated",
     [](Options& o, Text v, double) { o.Rules.StopAfterMs = ParseStopAfter(v); }},
    {"--require-checklist", Kind::Flag, nullptr, 0,
     "start no test run while an item of the checklist\nwarns (the list is shown and logged either way)",
     [](Options& o, Text, double) { o.Rules.RequireChecklist = true; }},
    {"--exit-after-run", Kind::Flag, nullptr, 0, "when a test run ends, print a summary and exit",
     [](Options& o, Text, double) { o.ExitAfterRun = true; }},
    {"--last-result", Kind::Flag, nullptr, 0,
     "print the result of the latest test run and exit\n(1 when no run is recorded)",
     [](Options& o, Text, double) { o.LastResult = true; }},
    {"--json", Kind::Flag, nullptr, 1, "print that run's Result.json instead",
     [](Options& o, Text, double) { o.Json = true; }},
    {"--runs", Kind::Flag, nullptr, 0,
     "list the test runs of the history, newest first,\nand exit",
     [](Options& o, Text, double) { o.Runs = true; }},
    {"--json", Kind::Flag, nullptr, 1, "print the list as a JSON array instead",
     [](Options& o, Text, double) { o.Json = true; }},
    {"--compare", Kind::Text, "RUN RUN [RUN...]", 0,
     "compare two or more runs (each a run folder, a\nResult.json or @N, the N-th newest of the history):\nprint a table, write Compare.html and exit",
     [](Options& o, Text v, double) { o.Compare.push_back(v); }},
    {"--output", Kind::Text, "PATH", 1, "write the comparison to PATH (default:\nCompare.html in the current folder)",
     [](Options& o, Text v, double) { o.Output = v; }},
    {"--help", Kind::Flag, nullptr, 0, "show this help and exit",
     [](Options& o, Text, double) { o.Help = true; }},
    {"--version", Kind::Flag, nullptr, 0, "show the version and exit",
     [](Options& o, Text, double) { o.Version = true; }},
};

// A whole number of at most three digits, without a sign; -1 for any other
// text.
int WholeNumber(const std::string& text)
{
    // The limit of three digits keeps std::stoi from overflowing. "007" gives 7, while "", "+5"
    // and "1000" give -1, which a caller's range check refuses as long as its lower limit is 0 or
    // more.
    const bool digits = !text.empty() && text.size() <= 3 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::stoi(text) : -1;
}

// An option found by its name: its first row, for the simulation's row the
// simulation's option, and the options it needs one of (the row of depth 0
// above each of its rows of depth 1).
struct Found {
    const OptionDef* Def = nullptr;
    const qvsim::SimOptionDef* Sim = nullptr;
    // Empty for an option that stands on its own. For --json it holds --last-result and --runs.
    std::vector<std::string> Needs;
};

// Goes on past the first match, since each further row of the same name can add to Needs. For
// "--json" the first match sets Def and adds "--last-result", the second adds "--runs", and the
// end of the table returns both.
Found FindOption(const std::string& name)
{
    Found found;
    const char* above = nullptr;
    for (const OptionDef& d : kOptions) {
        // Rows of depth 1 leave above alone, so --time-scale needs --simulate although the
        // simulation's row stands between them.
        const char* needs = d.Depth > 0 ? above : nullptr;
        if (d.Depth == 0)
            above = d.Name;
        // The simulation's row has no name to compare, so it matches when the simulation itself
        // knows the name.
        const qvsim::SimOptionDef* sim = d.Type == Kind::Simulation ? qvsim::FindSimOption(name) : nullptr;
        if (!sim && (!d.Name || name != d.Name))
            continue;
        if (!found.Def)
            found = {&d, sim, {}};
        if (!needs) { // a row that needs nothing: the option needs nothing
            found.Needs.clear();
            return found;
        }
        found.Needs.push_back(needs);
    }
    return found;
}

// "--a", "--a or --b", "--a, --b or --c"
std::string OneOf(const std::vector<std::string>& names)
{
    std::string out;
    // The first name is tested for before the last, so a single name gets no " or ".
    for (size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return out;
}

// One option of the help: "  --name ARG", the help from column 27 on.
void AddHelpRow(std::string* out, int depth, const std::string& name, const char* argument, const std::string& help)
{
    constexpr size_t kHelpColumn = 27;
    std::string line = std::string(2 + 2 * size_t(depth), ' ') + name;
    if (argument)
        line += std::string(" ") + argument;
    // The 1 keeps at least one space before the help. "  --render-test SECONDS" has 23 characters
    // and stays on the line; "  --compare RUN RUN [RUN...]" has 28 and gets a line to itself.
    if (line.size() + 1 > kHelpColumn) { // a long option has its help on the lines below
        *out += line + "\n";
        line.clear();
    }
    // Also pads a line that was just cleared, so the help starts in the same column either way.
    line.resize(kHelpColumn, ' ');
    // Runs at least once, so a help text without '\n' gives one line; each further piece gets a
    // fresh blank margin.
    for (size_t from = 0;;) {
        const size_t end = help.find('\n', from);
        line += help.substr(from, end == std::string::npos ? std::string::npos : end - from);
        *out += line + "\n";
        if (end == std::string::npos)
            break;
        from = end + 1;
        line.assign(kHelpColumn, ' ');
    }
}

} // namespace

// Ok is set only at the very end. After an early return Options may already hold the options
// before the bad one, so it is of use only when Ok is true. --help and --version lift only the
// checks after the loop: an unknown option beside them is still an error.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLineResult r;
    CommandLineOptions& o = r.Options;
    // Its last entry tells whether a bare argument still belongs to --compare, and the whole list
    // whether a needed option was given.
    std::vector<std::string> given; // the options given, in order
    std::vector<std::pair<std::vector<std::string>, std::string>> needing; // (options needed, option that needs one)

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            // The runs after --compare's first are its further values.
            if (!given.empty() && given.back() == "--compare" && !arg.empty() && arg != "--") {
                // "--compare @1 @2 @3" stores @1 through Set and the other two here. Another
                // option ends the list: in "--compare @1 --output p @2" the @2 is an error.
                o.Compare.push_back(arg);
                continue;
            }
            r.Error = "unexpected argument '" + arg + "'";
            return r;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // Splits at the first '=', so the value may hold more of them: "--write-report=a=b" gives
        // "a=b". "--language=" counts as having a value, an empty one, which the check for text
        // refuses.
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const Found found = FindOption(name);
        if (!found.Def) {
            r.Error = "unknown option '" + name + "'";
            return r;
        }
        const OptionDef& def = *found.Def;
        if (def.Type == Kind::Flag) {
            if (hasValue) {
                r.Error = "option '" + name + "' takes no value";
                return r;
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                r.Error = "option '" + name + "' needs a value";
                return r;
            }
            // Taken as it stands, even if it begins with "--"; the ++i keeps the loop from reading
            // it again as an option.
            value = args[++i];
        }
        given.push_back(name);
        // Only noted here, since the needed option may still come, as in "--json --runs".
        if (!found.Needs.empty())
            needing.emplace_back(found.Needs, name);

        double number = 0;
        switch (def.Type) {
        case Kind::Simulation:
            // The simulation checks and stores the value itself. The continue below skips the call
            // of Set, which is nullptr on this row.
            if (!qvsim::SetSimOption(&o.Simulation, *found.Sim, value, &r.Error))
                return r;
            continue;
        case Kind::Seconds:
            if (const std::optional<double> v = qvsim::ParseSeconds(name, value, true, &r.Error))
                number = *v;
            else
                return r;
            break;
        case Kind::Percent:
        case Kind::TimeScale: {
            const bool percent = def.Type == Kind::Percent;
            const int low = percent ? kMinBrightnessPercent : int(kMinTimeScale);
            const int high = percent ? kMaxBrightnessPercent : int(kMaxTimeScale);
            const int v = WholeNumber(value);
            // One test refuses both bad text and numbers out of range, since WholeNumber's -1 lies
            // below low: for --brightness "100" passes, "101" and "50%" do not.
            if (v < low || v > high) {
                r.Error = "option '" + name + "' needs a whole " + (percent ? "percent" : "number") + " from " +
                          std::to_string(low) + " to " + std::to_string(high) + ", not '" + value + "'";
                return r;
            }
            number = v;
            break;
        }
        case Kind::Profile:
        case Kind::Gpu:
        case Kind::Decoder:
            // Parsed here only to see whether the name is known; Set parses it again to store it
            // and so never stores an empty result. The message quotes Argument, so the names
            // listed there must match those the parsers accept.
            if (def.Type == Kind::Profile   ? !ParseLoadProfile(value)
                : def.Type == Kind::Decoder ? !ParseVideoDecoder(value)
                                            : !ParseGpuChoice(value)) {
                r.Error = "option '" + name + "' needs one of " + def.Argument + ", not '" + value + "'";
                return r;
            }
            break;
        case Kind::StopAt: {
            const int v = WholeNumber(value);
            if (v < kMinStopAtPercent || v > kMaxStopAtPercent) {
                r.Error = "option '" + name + "' needs a whole percent from " + std::to_string(kMinStopAtPercent) +
                          " to " + std::to_string(kMaxStopAtPercent) + ", not '" + value + "'";
                return r;
            }
            number = v;
            break;
        }
        case Kind::StopAfter:
            // Checked here and parsed again by Set, which takes the text because number stays 0
            // for this kind.
            if (!ParseStopAfter(value)) {
                r.Error = "option '" + name + "' needs minutes or H:MM from " + std::to_string(kMinStopAfterMinutes) +
                          " minute to " + std::to_string(kMaxStopAfterMinutes) + " (a week), not '" + value + "'";
                return r;
            }
            break;
        case Kind::Text:
            if (value.empty()) {
                r.Error = "option '" + name + "' needs a non-empty value";
                return r;
            }
            break;
        case Kind::Flag:
            break;
        }
        // When an option is given twice the later value replaces the earlier one, except that
        // --compare appends: "--compare @1 --compare @2" gives two runs.
        def.Set(o, value, number);
    }

    // Only a count of exactly 1 is refused, as 0 means that the option was not given.
    if (!o.Help && !o.Version && o.Compare.size() == 1) {
        r.Error = "option '--compare' needs at least two runs";
        return r;
    }
    if (!o.Help && !o.Version) {
        // Each needed option in the table's order, named with the first
        // option given that needs it and none of whose options is given.
        const auto isGiven = [&given](const std::string& n) {
            return std::find(given.begin(), given.end(), n) != given.end();
        };
        // "--json" alone meets --last-result first and reads "option '--json' needs --last-result
        // or --runs". The table goes before the order given: if --time-scale follows that --json,
        // the message is about --time-scale, because --simulate is the first row.
        for (const OptionDef& d : kOptions) {
            if (!d.Name || isGiven(d.Name))
                continue;
            for (const auto& [needed, by] : needing) {
                if (std::find(needed.begin(), needed.end(), d.Name) != needed.end() &&
                    std::none_of(needed.begin(), needed.end(), isGiven)) {
                    r.Error = "option '" + by + "' needs " + OneOf(needed);
                    return r;
                }
            }
        }
    }
    r.Ok = true;
    return r;
}

bool RunsUnattended(const CommandLineOptions& options)
{
    // An empty WriteReport means not given, as the parser refuses empty text, and
    // RenderTestSeconds stays at -1 unless the option sets it.
    return !options.WriteReport.empty() || options.RenderTestSeconds >= 0 || options.ExitAfterRun;
}

std::string UsageText()
{
    std::string text = "Usage: quorvel [OPTION]...\n"
                       "Battery-life benchmark: unplug the notebook and Quorvel keeps it under a\n"
                       "steady load, measures how long the battery lasts and writes a log, a\n"
                       "discharge graph and a report into a folder named by the date.\n"
                       "\n";
    for (const OptionDef& d : kOptions) {
        // The simulation's single row stands for all of its options, which are listed at that
        // row's depth, under --simulate.
        if (d.Type == Kind::Simulation) {
            for (const qvsim::SimOptionDef& sim : qvsim::SimOptionDefs())
                AddHelpRow(&text, d.Depth, sim.name, sim.argument, qvsim::SimOptionHelp(sim));
        } else if (d.Help) {
            AddHelpRow(&text, d.Depth, d.Name, d.Argument, d.Help);
        }
    }
    text += "\n"
            "Seconds and minutes go up to a week.  Options take their value as the next\n"
            "argument or after '='.\n"
            "A run's summary and report give two estimates of its total time: one as if\n"
            "the run began at 100 % (from the percent fallen) and, once known, one from\n"
            "the energy used (from the start energy, for a run begun at any charge).\n"
            "Exit status: 0 on success, 2 for a command line that cannot be used.\n";
    return text;
}

std::string VersionText()
{
    // The literals are joined at compile time, so QV_VERSION has to be a string literal.
    return "quorvel " QV_VERSION "\n";
}
