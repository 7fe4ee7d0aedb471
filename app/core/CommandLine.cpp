#include "core/CommandLine.h"
#include "core/Version.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<double> ParseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (errno != 0 || end != begin + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

enum class Kind { Flag, Text, Seconds, Minutes, BatteryCount };

struct OptionDef {
    const char* Name;
    Kind Type;
    bool SimulationOnly;
};

const OptionDef kOptions[] = {
    {"--simulate", Kind::Flag, false},
    {"--drain-minutes", Kind::Minutes, true},
    {"--unplug-after", Kind::Seconds, true},
    {"--replug-after", Kind::Seconds, true},
    {"--batteries", Kind::BatteryCount, true},
    {"--begin-on-unplug", Kind::Flag, false},
    {"--language", Kind::Text, false},
    {"--write-report", Kind::Text, false},
    {"--render-test", Kind::Seconds, false},
    {"--load-file", Kind::Text, false},
    {"--exit-after-run", Kind::Flag, false},
    {"--last-result", Kind::Flag, false},
    {"--json", Kind::Flag, false},
    {"--help", Kind::Flag, false},
    {"--version", Kind::Flag, false},
};

std::string RangeLimit(double limit)
{
    return std::to_string(static_cast<long long>(limit));
}

const OptionDef* FindOption(const std::string& name)
{
    for (const OptionDef& d : kOptions)
        if (name == d.Name)
            return &d;
    return nullptr;
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLineResult r;
    CommandLineOptions& o = r.Options;
    std::string simulationOption; // first option that needs --simulate

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            r.Error = "unexpected argument '" + arg + "'";
            return r;
        }
        std::string name = arg, value;
        bool hasValue = false;
        if (const size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const OptionDef* def = FindOption(name);
        if (!def) {
            r.Error = "unknown option '" + name + "'";
            return r;
        }
        if (def->Type == Kind::Flag) {
            if (hasValue) {
                r.Error = "option '" + name + "' takes no value";
                return r;
            }
        } else if (!hasValue) {
            if (i + 1 >= args.size()) {
                r.Error = "option '" + name + "' needs a value";
                return r;
            }
            value = args[++i];
        }
        if (def->SimulationOnly && simulationOption.empty())
            simulationOption = name;

        std::optional<double> number;
        if (def->Type == Kind::Seconds || def->Type == Kind::Minutes || def->Type == Kind::BatteryCount) {
            number = ParseNumber(value);
            if (!number) {
                r.Error = "option '" + name + "' needs a number, not '" + value + "'";
                return r;
            }
        }
        switch (def->Type) {
        case Kind::Minutes:
            if (*number <= 0 || *number > MaxDrainMinutes) {
                r.Error = "option '" + name + "' needs a number of minutes above 0 and at most " +
                          RangeLimit(MaxDrainMinutes) + " (a week), not '" + value + "'";
                return r;
            }
            break;
        case Kind::Seconds: {
            const bool positive = name == "--render-test";
            if ((positive ? *number <= 0 : *number < 0) || *number > MaxOptionSeconds) {
                r.Error = "option '" + name + "' needs a number of seconds " + (positive ? "above 0" : "of 0 or more") +
                          " and at most " + RangeLimit(MaxOptionSeconds) + " (a week), not '" + value + "'";
                return r;
            }
            break;
        }
        case Kind::BatteryCount:
            if (*number != 1 && *number != 2) {
                r.Error = "option '" + name + "' needs 1 or 2, not '" + value + "'";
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

        if (name == "--simulate") o.Simulate = true;
        else if (name == "--drain-minutes") o.DrainMinutes = *number;
        else if (name == "--unplug-after") o.UnplugAfter = *number;
        else if (name == "--replug-after") o.ReplugAfter = *number;
        else if (name == "--batteries") o.Batteries = int(*number);
        else if (name == "--begin-on-unplug") o.BeginOnUnplug = true;
        else if (name == "--language") o.Language = value;
        else if (name == "--write-report") o.WriteReport = value;
        else if (name == "--render-test") o.RenderTestSeconds = *number;
        else if (name == "--load-file") o.LoadFile = value;
        else if (name == "--exit-after-run") o.ExitAfterRun = true;
        else if (name == "--last-result") o.LastResult = true;
        else if (name == "--json") o.Json = true;
        else if (name == "--help") o.Help = true;
        else if (name == "--version") o.Version = true;
    }

    if (!o.Help && !o.Version && !simulationOption.empty() && !o.Simulate) {
        r.Error = "option '" + simulationOption + "' needs --simulate";
        return r;
    }
    if (!o.Help && !o.Version && o.Json && !o.LastResult) {
        r.Error = "option '--json' needs --last-result";
        return r;
    }
    r.Ok = true;
    return r;
}

std::string UsageText()
{
    return "Usage: quorvel [OPTION]...\n"
           "Battery-life benchmark: unplug the notebook and Quorvel keeps it under a\n"
           "steady load, measures how long the battery lasts and writes a log, a\n"
           "discharge graph and a report into a folder named by the date.\n"
           "\n"
           "  --simulate               use a simulated battery instead of the real ones\n"
           "                           (mains online, then as the options below say)\n"
           "    --drain-minutes N      minutes on battery from the starting charge to\n"
           "                           empty (default 90)\n"
           "    --unplug-after SECONDS take mains power away after SECONDS\n"
           "    --replug-after SECONDS give mains power back after SECONDS\n"
           "    --batteries 1|2        number of simulated batteries (default 1)\n"
           "  --begin-on-unplug        tick \"Begin test when disconnecting AC\" at start\n"
           "  --language NAME          use this language for this run only\n"
           "  --write-report PATH      after start-up write the report to PATH and exit\n"
           "  --render-test SECONDS    after start-up run the load for SECONDS, print its\n"
           "                           counters and exit\n"
           "  --load-file PATH         the scratch file the disk load writes\n"
           "  --exit-after-run         when a test run ends, print a summary and exit\n"
           "  --last-result            print the result of the latest test run and exit\n"
           "                           (1 when no run is recorded)\n"
           "    --json                 print that run's Result.json instead\n"
           "  --help                   show this help and exit\n"
           "  --version                show the version and exit\n"
           "\n"
           "Seconds and minutes go up to a week.  Options take their value as the next\n"
           "argument or after '='.\n"
           "Exit status: 0 on success, 2 for a command line that cannot be used.\n";
}

std::string VersionText()
{
    return "quorvel " QV_VERSION "\n";
}
