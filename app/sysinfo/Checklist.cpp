/*
 * Turns readings already taken from the machine into named verdicts, a text value with an ok or
 * warn flag, and condenses them into one log line. EvaluateChecklist hands the parts of one input
 * struct to six check functions; none uses another's result or keeps state, so a check can be
 * called alone and again at the unplug with newer readings. A missing reading arrives as an empty
 * optional and is worded as unknown or unread. Whether that warns is decided per check: an unread
 * charge or load does, an unread radio state or critical action alone does not.
 */
#include "sysinfo/Checklist.h"

#include "PowerSupplySysfs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// A number with `decimals` digits after the point, in plain notation and
// whatever the C locale (the log and Result.json read the same).
std::string Fixed(double v, int decimals)
{
    // to_chars would write infinity and NaN as "inf" and "nan", so they are turned into a word
    // first.
    if (!std::isfinite(v))
        return "unknown";
    char buf[64];
    // Fixed notation of a very large double needs over 300 digits; to_chars then reports an error
    // instead of overrunning the 64 bytes, and the text becomes "unknown".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("unknown");
}

// The shortest plain form ("2", "2.5").
std::string Plain(double v)
{
    if (!std::isfinite(v))
        return "unknown";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("unknown");
}

std::string Percent(int p)
{
    return std::to_string(p) + " %";
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (const std::string& p : parts) {
        // The separator depends on text already written, not on position, so an empty first part
        // would leave no separator behind it.
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

std::string OrUnknown(const std::optional<std::string>& s)
{
    return s ? *s : std::string("unknown");
}

std::string RadioWords(const std::optional<RadioState>& s)
{
    if (!s)
        return "unknown";
    switch (*s) {
    case RadioState::On: return "on";
    case RadioState::SoftBlocked: return "off";
    case RadioState::HardBlocked: return "off (hardware switch)";
    }
    // Reached only for a value that none of the cases names.
    return "unknown";
}

// What UPower does at its critical level, as a verb; none for an action
// that does not end the run before the battery does ("PowerOff" is the end
// of the run, "Ignore" nothing).
struct CriticalVerb {
    const char* Action;
    const char* Verb;
    bool EndsEarly;
};
// Looked up by exact, case-sensitive name. An action missing from this table is treated by
// CheckScreenAndSuspend as one that may end the run early, so a new harmless action needs a row
// here to avoid a warning.
constexpr CriticalVerb kCriticalVerbs[] = {
    {"PowerOff", "power off", false},
    {"Ignore", "do nothing", false},
    {"Hibernate", "hibernate", true},
    {"HybridSleep", "hybrid-sleep (suspend and hibernate)", true},
    {"Suspend", "suspend", true},
};

// Where UPower acts: "at 2 %", "with 2 min left", or in words when
// UPower.conf was not read.
std::string ActionLevel(const UPowerConf& conf)
{
    // An unset policy key counts as true, UPower's own default. The two levels don't stand in for
    // each other: under the percentage policy a TimeAction alone still gives the general words.
    if (conf.UsePercentageForPolicy.value_or(true)) {
        if (conf.PercentageAction)
            return "at " + Plain(*conf.PercentageAction) + " %";
    } else if (conf.TimeAction) {
        const int s = *conf.TimeAction;
        // Minutes are used only when nothing is lost: 120 gives "2 min", 90 stays "90 s".
        return s % 60 == 0 ? "with " + std::to_string(s / 60) + " min left" : "with " + std::to_string(s) + " s left";
    }
    return "at its action level";
}

} // namespace

PowerSettings PowerSettingsOf(const RunConditions& c)
{
    // Filled by position, so this order must follow the fields of PowerSettings; they share one
    // type, and a swap would still compile.
    return {c.PowerProfile, c.CpuGovernor, c.CpuEnergyPreference};
}

std::optional<double> ChargePercent(const std::vector<BatteryCharge>& batteries)
{
    if (batteries.empty())
        return std::nullopt;
    // One battery without usable energies moves the whole set to percents, since the two kinds
    // can't be summed. Requiring Full above 0 also keeps the division below from dividing by zero.
    const bool energies = std::all_of(batteries.begin(), batteries.end(), [](const BatteryCharge& b) {
        return b.Remaining && b.Full && std::isfinite(*b.Remaining) && std::isfinite(*b.Full) && *b.Remaining >= 0 &&
               *b.Full > 0;
    });
    if (energies) {
        double remaining = 0, full = 0;
        for (const BatteryCharge& b : batteries) {
            remaining += *b.Remaining;
            full += *b.Full;
        }
        // Larger batteries weigh more: 45 of 50 and 5 of 20 give 50 / 70, about 71 %, where the
        // mean of the percents would be 57.5. The cap applies to the total, as a battery may
        // report more than its full energy.
        return std::min(100.0, remaining * 100.0 / full);
    }
    const bool percents = std::all_of(batteries.begin(), batteries.end(), [](const BatteryCharge& b) {
        return b.Percent && std::isfinite(*b.Percent) && *b.Percent >= 0;
    });
    if (!percents)
        return std::nullopt;
    double sum = 0;
    // Capped per battery here, so that a reading above 100 can't make up for a lower one
    // elsewhere.
    for (const BatteryCharge& b : batteries)
        sum += std::min(100.0, *b.Percent);
    return sum / double(batteries.size());
}

ChecklistItem CheckCharge(const std::vector<BatteryCharge>& batteries)
{
    const auto p = ChargePercent(batteries);
    if (!p)
        return {kChecklistCharge, "unknown: no battery's charge could be read", false};
    // Whole percents, rounded down: a charge just below the limit never
    // reads as the limit.
    const std::string value = Percent(int(std::floor(*p))) + " of full";
    // Compares the unrounded charge: 94.9 is shown as 94 % and warns.
    if (*p >= kChecklistFullCharge)
        return {kChecklistCharge, value, true};
    return {kChecklistCharge, value + ": the runtime at full charge is extrapolated", false};
}

ChecklistItem CheckBrightness(std::optional<int> wanted, std::optional<int> armed, std::optional<int> unplug)
{
    // The reading at the unplug is the newer one and wins; before the unplug the armed one serves.
    const std::optional<int> now = unplug ? unplug : armed;
    std::vector<std::string> warnings;
    if (wanted && now && std::abs(*now - *wanted) > kChecklistBrightnessTolerance)
        warnings.push_back(Percent(*now) + ", set to " + Percent(*wanted));
    if (wanted && !now)
        warnings.push_back("set to " + Percent(*wanted) + ", the backlight could not be read");
    // No tolerance here: with 40 wanted, 40 armed and 41 at the unplug, the check above passes but
    // this one still warns.
    if (armed && unplug && *armed != *unplug)
        warnings.push_back("changed from " + Percent(*armed) + " when armed to " + Percent(*unplug) + " at the unplug");
    if (!warnings.empty())
        return {kChecklistBrightness, Join(warnings, "; "), false};
    const std::string how = wanted ? "set to " + Percent(*wanted) : std::string("left alone");
    // A wanted brightness without a reading has already returned as a warning, so here the
    // brightness was left alone.
    if (!now)
        return {kChecklistBrightness, "unknown (no backlight read, " + how + ")", true};
    return {kChecklistBrightness, Percent(*now) + " (" + how + ")", true};
}

ChecklistItem CheckPowerSettings(const PowerSettings& now, const std::optional<PowerSettings>& previous)
{
    // Holds a reference and a pointer into the caller's arguments, so it must not outlive this
    // call. A null Before means no earlier run; a pointer to an empty optional means that run did
    // not record the setting.
    struct Setting {
        const char* Label;
        const std::optional<std::string>& Now;
        const std::optional<std::string>* Before;
    };
    const Setting settings[] = {
        {"power profile", now.PowerProfile, previous ? &previous->PowerProfile : nullptr},
        {"governor", now.Governor, previous ? &previous->Governor : nullptr},
        {"EPP", now.EnergyPreference, previous ? &previous->EnergyPreference : nullptr},
    };
    std::vector<std::string> all, changed;
    for (const Setting& s : settings) {
        const std::string here = std::string(s.Label) + " " + OrUnknown(s.Now);
        all.push_back(here);
        // A setting the last run did not record has nothing to differ from.
        // The history's values are read from a file: printed safely.
        if (s.Before && *s.Before && s.Now != *s.Before)
            changed.push_back(here + ", the last run had " + qvsysfs::SanitizeText(**s.Before, 255));
    }
    if (!changed.empty())
        return {kChecklistPowerSettings, Join(changed, "; "), false};
    return {kChecklistPowerSettings, Join(all, ", ") + (previous ? " (as the last run)" : " (no earlier run)"), true};
}

ChecklistItem CheckRadios(const RunConditions& c, bool needsNetwork, bool networkUp)
{
    const std::string value = "Wi-Fi " + RadioWords(c.Wifi) + ", Bluetooth " + RadioWords(c.Bluetooth);
    // The radio states never warn by themselves; only a needed network that is down does.
    if (needsNetwork && !networkUp)
        return {kChecklistRadios, value + ": the run's pages need a network and none is up", false};
    return {kChecklistRadios, value, true};
}

ChecklistItem CheckBusyProcesses(std::optional<double> loadAverage, double ownCores,
                                 const std::vector<BusyProcess>& top)
{
    if (!loadAverage || !std::isfinite(*loadAverage))
        return {kChecklistBusyProcesses, "unknown: the load average could not be read", false};
    // An unusable or negative own share counts as 0, which leaves the whole load to the others.
    const double own = std::isfinite(ownCores) ? std::max(0.0, ownCores) : 0.0;
    // The load average includes this program, so its share is taken off: load 1.80 with 0.6 ours
    // leaves 1.2, above the 0.5 limit. The floor at 0 covers an own share larger than the load.
    const double others = std::max(0.0, *loadAverage - own);
    const std::string value = Fixed(others, 1) + " cores busy besides this program (load " + Fixed(*loadAverage, 2) +
                              " over the last minute, " + Fixed(own, 1) + " of it ours)";
    // Judged before rounding: 0.54 prints as 0.5 and still warns.
    if (others <= kChecklistBusyCores)
        return {kChecklistBusyProcesses, value, true};
    std::vector<BusyProcess> sorted = top;
    // Sorts a copy, busiest first; processes with equal use keep the order they came in.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const BusyProcess& a, const BusyProcess& b) { return a.Cores > b.Cores; });
    std::vector<std::string> names;
    for (size_t i = 0; i < sorted.size() && i < 3; ++i)
        names.push_back(sorted[i].Name + " (" + std::to_string(sorted[i].Pid) + ") " + Fixed(sorted[i].Cores, 1));
    // The load alone decides the warning; without process names it is only less detailed.
    if (names.empty())
        return {kChecklistBusyProcesses, value, false};
    return {kChecklistBusyProcesses, value + ": " + Join(names, ", "), false};
}

ChecklistItem CheckScreenAndSuspend(const InhibitorsHeld& held, const std::optional<std::string>& criticalAction,
                                    const UPowerConf& conf)
{
    bool ok = true;
    std::string screen;
    // Only the screen-saver inhibition decides ok or warn; the idle lock changes just the wording.
    if (held.ScreenSaver) {
        screen = held.IdleLock ? "the screen is kept on (screen-saver inhibition and idle lock held)"
                               : "the screen is kept on (screen-saver inhibition held)";
    } else {
        ok = false;
        screen = held.IdleLock ? "the screen may blank or dim: no screen-saver inhibition (idle lock held)"
                               : "the screen may blank or dim: no screen-saver inhibition or idle lock held";
    }
    std::string suspend;
    // An unknown action leaves the flag as the screen part set it.
    if (!criticalAction) {
        suspend = "UPower's critical action unknown (UPower did not answer)";
    } else {
        const auto* v = std::find_if(std::begin(kCriticalVerbs), std::end(kCriticalVerbs),
                                     [&](const CriticalVerb& c) { return *criticalAction == c.Action; });
        const std::string level = ActionLevel(conf);
        if (v == std::end(kCriticalVerbs)) {
            ok = false;
            suspend = level + " UPower will take the action \"" + *criticalAction + "\": the run may end early there";
        } else if (v->EndsEarly) {
            ok = false;
            suspend = level + " UPower will " + v->Verb + ": the run ends early there, and its result says so";
        } else {
            suspend = level + " UPower will " + v->Verb;
        }
    }
    return {kChecklistScreenAndSuspend, screen + "; " + suspend, ok};
}

std::vector<ChecklistItem> EvaluateChecklist(const ChecklistInputs& in)
{
    // This order is also the order of the items in the log line.
    return {
        CheckCharge(in.Batteries),
        CheckBrightness(in.WantedBrightness, in.ArmedBrightness, in.UnplugBrightness),
        CheckPowerSettings(PowerSettingsOf(in.Conditions), in.PreviousPowerSettings),
        CheckRadios(in.Conditions, in.NeedsNetwork, in.NetworkUp),
        CheckBusyProcesses(in.LoadAverage, in.OwnCores, in.TopProcesses),
        CheckScreenAndSuspend(in.Inhibitors, in.CriticalAction, in.UPowerConfig),
    };
}

std::string ChecklistLine(const std::vector<ChecklistItem>& items)
{
    std::vector<std::string> parts;
    for (const ChecklistItem& i : items)
        parts.push_back(i.Ok ? i.Name + " ok" : i.Name + " warn (" + i.Value + ")");
    return "checklist: " + Join(parts, ", ");
}

bool AnyWarning(const std::vector<ChecklistItem>& items)
{
    // False for an empty list.
    return std::any_of(items.begin(), items.end(), [](const ChecklistItem& i) { return !i.Ok; });
}
