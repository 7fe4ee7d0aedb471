/*
 * Holds the table of simulation options and turns command-line text into checked values. A caller
 * finds a definition by name and hands it with the text to SetSimOption, which parses, checks the
 * range for the definition's kind of value and only then stores through the definition's setter.
 * The help text comes from the same table, with defaults read from a fresh SimOptions. The parsing
 * functions write their reason through the error pointer without testing it, so it must not be
 * null.
 */
#include "SimOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvsim {

namespace {

using Value = SimOptionDef::Value;

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// SimOptionDef. The setters do no checking: int(v) for the battery count relies on SetSimOption
// having let through just 1 or 2. The two time options hide their default, as -1 stands for never.
const SimOptionDef kDefs[] = {
    {"--drain-minutes", "N", "minutes on battery from the starting charge to\nempty", true, Value::Minutes,
     [](const SimOptions& o) { return o.drainMinutes; }, [](SimOptions& o, double v) { o.drainMinutes = v; }},
    {"--unplug-after", "SECONDS", "take mains power away after SECONDS", false, Value::Seconds,
     [](const SimOptions& o) { return o.unplugAfter; }, [](SimOptions& o, double v) { o.unplugAfter = v; }},
    {"--replug-after", "SECONDS", "give mains power back after SECONDS", false, Value::Seconds,
     [](const SimOptions& o) { return o.replugAfter; }, [](SimOptions& o, double v) { o.replugAfter = v; }},
    {"--charge-minutes", "N", "minutes on mains from empty to full, the last\n20 % at half the rate", true,
     Value::Minutes, [](const SimOptions& o) { return o.chargeMinutes; },
     [](SimOptions& o, double v) { o.chargeMinutes = v; }},
    {"--batteries", "1|2", "number of simulated batteries", true, Value::BatteryCount,
     [](const SimOptions& o) { return double(o.batteries); }, [](SimOptions& o, double v) { o.batteries = int(v); }},
};

// Drops any fraction, which loses nothing for the two limits passed here, 604800 and 10080.
std::string Limit(double limit)
{
    return std::to_string(static_cast<long long>(limit));
}

// The value of option `name` as a number, or the reason it is none.
std::optional<double> NumberOf(const std::string& name, const std::string& value, std::string* error)
{
    std::optional<double> v = ParseNumber(value);
    if (!v)
        *error = "option '" + name + "' needs a number, not '" + value + "'";
    return v;
}

} // namespace

std::span<const SimOptionDef> SimOptionDefs()
{
    return kDefs;
}

// Matches the whole name exactly, with no abbreviations. The result points into the static table,
// so it stays valid and must not be freed.
const SimOptionDef* FindSimOption(std::string_view name)
{
    for (const SimOptionDef& d : kDefs)
        if (name == d.name)
            return &d;
    return nullptr;
}

std::string SimOptionHelp(const SimOptionDef& def)
{
    std::string text = def.help;
    if (def.showDefault) {
        char number[32];
        // %g prints 90.0 as "90", without trailing zeros.
        std::snprintf(number, sizeof number, "%g", def.get(SimOptions{}));
        text += std::string(" (default ") + number + ")";
    }
    return text;
}

std::optional<double> ParseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // The end must be the end of the whole string, which rejects "2x" and text with an embedded
    // zero byte. "inf" and "nan" do parse and are caught by the finite check.
    if (errno != 0 || end != begin + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> ParseSeconds(const std::string& name, const std::string& value, bool aboveZero,
                                   std::string* error)
{
    const std::optional<double> v = NumberOf(name, value, error);
    if (!v)
        return std::nullopt;
    // Both bounds are inclusive except 0 when aboveZero is set: 604800 passes and 604801 does not.
    if ((aboveZero ? *v <= 0 : *v < 0) || *v > kMaxSeconds) {
        *error = "option '" + name + "' needs a number of seconds " + (aboveZero ? "above 0" : "of 0 or more") +
                 " and at most " + Limit(kMaxSeconds) + " (a week), not '" + value + "'";
        return std::nullopt;
    }
    return v;
}

bool SetSimOption(SimOptions* options, const SimOptionDef& def, const std::string& value, std::string* error)
{
    const std::string name = def.name;
    const std::optional<double> v =
        def.value == Value::Seconds ? ParseSeconds(name, value, false, error) : NumberOf(name, value, error);
    if (!v)
        return false;
    if (def.value == Value::Minutes && (*v < kMinDrainMinutes || *v > kMaxDrainMinutes)) {
        *error = "option '" + name + "' needs a number of minutes from 0.1 (6 s) to " + Limit(kMaxDrainMinutes) +
                 " (a week), not '" + value + "'";
        return false;
    }
    // Compared as doubles, so 1.5 is refused rather than cut to 1.
    if (def.value == Value::BatteryCount && *v != 1 && *v != 2) {
        *error = "option '" + name + "' needs 1 or 2, not '" + value + "'";
        return false;
    }
    // The sole write to the options, reached after every check, which keeps them unchanged on
    // failure.
    def.set(*options, *v);
    return true;
}

} // namespace qvsim
