// The simulated battery's options and how a command line sets them: one
// struct, one parser and one set of limits for `quorvel --simulate` and
// `qvbattery-sim`.  The value rules (a number, seconds up to a week) are
// also the rules of quorvel's other numeric options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qvsim {

struct SimOptions {
    double drainMinutes = 90;  // --drain-minutes: from the starting charge to 0 with mains off
    double chargeMinutes = 90; // --charge-minutes: from 0 to full once mains is back (the
                               // last 20 % at half the rate of the first 80 %)
    double unplugAfter = -1;   // --unplug-after: seconds from start, <0 never
    double replugAfter = -1;   // --replug-after: seconds from start, <0 never
    int batteries = 1;         // --batteries: 1 or 2
};

// The limits: a week each.
inline constexpr double kMaxSeconds = 7 * 24 * 3600;    // --unplug-after, --replug-after
inline constexpr double kMinDrainMinutes = 0.1;         // --drain-minutes, --charge-minutes: 6 s, which the 1 s step still draws
inline constexpr double kMaxDrainMinutes = 7 * 24 * 60; // --drain-minutes, --charge-minutes

// One option of the simulation: its name, its help and its value.
struct SimOptionDef {
    enum class Value { Minutes, Seconds, BatteryCount };

    const char* name;     // "--drain-minutes"
    const char* argument; // the value's name in the help: "N", "SECONDS", "1|2"
    const char* help;     // what it does, without its default
    bool showDefault;     // the help adds "(default <value>)"
    Value value;
    double (*get)(const SimOptions&);
    void (*set)(SimOptions&, double);
};

// The options in the order the help lists them.
std::span<const SimOptionDef> SimOptionDefs();

// The option called `name`, or nullptr.
const SimOptionDef* FindSimOption(std::string_view name);

// The help text of an option: its description and, where it shows one, its
// default ("minutes ... (default 90)").
std::string SimOptionHelp(const SimOptionDef& def);

// Sets the option `def` of `options` from the text of its value.  False
// with the reason (one line, without the program name; `options`
// unchanged) when the text is not a value in the option's range.
bool SetSimOption(SimOptions* options, const SimOptionDef& def, const std::string& value, std::string* error);

// A number as the command lines take it: the whole text, finite, in
// strtod's forms ("2", "2.5", "1e3").
std::optional<double> ParseNumber(const std::string& text);

// A number of seconds for the option `name`: from 0 (above 0 when
// `aboveZero`) up to kMaxSeconds.  Nothing, with the reason in `error`,
// for any other text.
std::optional<double> ParseSeconds(const std::string& name, const std::string& value, bool aboveZero,
                                   std::string* error);

} // namespace qvsim
