/*
 * Gathers the circumstances of a run, from the kernel, sysfs and values the program passes in, and
 * compares two such records. ReadRunConditions fills a record from the paths in ConditionSources;
 * ConditionFields flattens it into a list of keyed values, which CompareConditions pairs up
 * between start and stop. A source that cannot be read leaves its value absent instead of failing
 * the whole reading, and ConditionValueText shows such a value as "unknown". NumberedEntries lists
 * the numbered sysfs folders for the readers in numeric order.
 */
#include "sysinfo/Conditions.h"

#include "PowerSupplySysfs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/utsname.h>

namespace {


// An attribute as printable text (controls dropped, 255 bytes at most);
// none when missing or empty.
std::optional<std::string> Text(const std::string& dir, const char* name)
{
    const auto v = qvsysfs::ReadAttr(dir, name);
    if (!v)
        return std::nullopt;
    std::string s = qvsysfs::SanitizeText(*v, 255);
    if (s.empty())
        return std::nullopt;
    return s;
}

void Add(std::vector<ConditionField>& f, const char* key, ConditionValue v)
{
    f.push_back({key, std::string(), std::move(v)});
}

ConditionValue Opt(const std::optional<std::string>& s)
{
    return s ? ConditionValue(*s) : ConditionValue();
}

} // namespace

std::string SourcePath(const char* variable, const char* defaultPath)
{
    const char* env = std::getenv(variable);
    return env && *env ? std::string(env) : std::string(defaultPath);
}

// Counts equal values in the order they first appear: "powersave", "performance", "powersave"
// gives "powersave ×2, performance ×1". A missing value is counted as "unknown" next to the
// others, but if all are missing, or the list is empty, the result is none.
std::optional<std::string> SummariseValues(const std::vector<std::optional<std::string>>& values)
{
    std::vector<std::pair<std::string, size_t>> counts;
    bool any = false;
    for (const auto& v : values) {
        any = any || v.has_value();
        const std::string key = v ? *v : std::string("unknown");
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
        if (it == counts.end())
            counts.emplace_back(key, 1);
        else
            ++it->second;
    }
    if (!any)
        return std::nullopt;
    if (counts.size() == 1)
        return counts.front().first;
    std::string out;
    for (const auto& [value, n] : counts) {
        if (!out.empty())
            out += ", ";
        out += value + " \u00d7" + std::to_string(n);
    }
    return out;
}

std::vector<CpuFrequencyPolicy> ReadCpuFrequencyPolicies(const std::string& cpufreqDir)
{
    std::vector<CpuFrequencyPolicy> out;
    for (const std::string& name : NumberedEntries(cpufreqDir, "policy")) {
        const std::string dir = cpufreqDir + "/" + name;
        out.push_back({Text(dir, "scaling_driver"), Text(dir, "scaling_governor"),
                       Text(dir, "energy_performance_preference")});
    }
    return out;
}

std::optional<std::string> ReadPlatformProfile(const std::string& file)
{
    const auto v = qvsysfs::ReadAttrAt(AT_FDCWD, file.c_str());
    if (!v)
        return std::nullopt;
    std::string s = qvsysfs::SanitizeText(*v, 255);
    if (s.empty())
        return std::nullopt;
    return s;
}

std::optional<int> BacklightPercent(const BacklightReading& b)
{
    if (!b.Brightness || !b.MaxBrightness || *b.MaxBrightness <= 0 || *b.Brightness < 0)
        return std::nullopt;
    const int64_t level = std::min(*b.Brightness, *b.MaxBrightness);
    // Adding half the maximum rounds to the nearest percent: 7 of 15 gives (700 + 7) / 15 = 47,
    // where plain division would give 46. The clamp above keeps the result at 100 or less.
    return int((level * 100 + *b.MaxBrightness / 2) / *b.MaxBrightness);
}

const char* RadioStateName(RadioState s)
{
    switch (s) {
    case RadioState::On: return "on";
    case RadioState::SoftBlocked: return "soft-blocked";
    case RadioState::HardBlocked: return "hard-blocked";
    }
    return "on";
}

RadioStates ReadRadioStates(const std::string& rfkillDir)
{
    // Per kind: whether a switch is on, one is hard-blocked, one soft-blocked.
    struct Seen {
        bool on = false, hard = false, soft = false;
    } wifi, bluetooth;
    for (const std::string& name : NumberedEntries(rfkillDir, "rfkill")) {
        const std::string dir = rfkillDir + "/" + name;
        const auto type = Text(dir, "type");
        Seen* seen = !type ? nullptr : *type == "wlan" ? &wifi : *type == "bluetooth" ? &bluetooth : nullptr;
        if (!seen)
            continue;
        const auto soft = qvsysfs::ReadInt(dir, "soft");
        const auto hard = qvsysfs::ReadInt(dir, "hard");
        // Both flags must be readable; half an answer could report a blocked radio as on.
        if (!soft || !hard)
            continue;
        if (*hard != 0)
            seen->hard = true;
        else if (*soft != 0)
            seen->soft = true;
        else
            seen->on = true;
    }
    // One working switch is enough for "on", even if another of the same kind is blocked. Among
    // blocked ones, hard takes precedence over soft, and a kind with no readable switch gives
    // none.
    const auto state = [](const Seen& s) -> std::optional<RadioState> {
        if (s.on)
            return RadioState::On;
        if (s.hard)
            return RadioState::HardBlocked;
        if (s.soft)
            return RadioState::SoftBlocked;
        return std::nullopt;
    };
    return {state(wifi), state(bluetooth)};
}

std::optional<std::string> KernelRelease()
{
    utsname u{};
    if (uname(&u) != 0)
        return std::nullopt;
    std::string s = qvsysfs::SanitizeText(u.release, 255);
    if (s.empty())
        return std::nullopt;
    return s;
}

ConditionSources ConditionSourcesFromEnvironment()
{
    ConditionSources s;
    s.CpufreqDir = SourcePath(kCpufreqDirVariable, kCpufreqDirDefault);
    s.BacklightDir = BacklightDir();
    s.RfkillDir = SourcePath(kRfkillDirVariable, kRfkillDirDefault);
    s.PlatformProfileFile = SourcePath(kPlatformProfileFileVariable, kPlatformProfileFileDefault);
    return s;
}

RunConditions ReadRunConditions(const ConditionSources& sources, const ProgramConditions& program)
{
    RunConditions c;
    c.Kernel = KernelRelease();
    // The daemon's profile takes precedence, and the platform file is read only without it. If
    // both are missing, the source stays empty, which ConditionFields turns into an absent value.
    if (program.DaemonPowerProfile) {
        c.PowerProfile = program.DaemonPowerProfile;
        c.PowerProfileSource = "power-profiles-daemon";
    } else if ((c.PowerProfile = ReadPlatformProfile(sources.PlatformProfileFile))) {
        c.PowerProfileSource = "platform_profile";
    }
    // The three lists get one entry per policy, absent ones included, so a policy without a
    // readable attribute shows up as "unknown" in that summary.
    std::vector<std::optional<std::string>> drivers, governors, preferences;
    for (const CpuFrequencyPolicy& p : ReadCpuFrequencyPolicies(sources.CpufreqDir)) {
        drivers.push_back(p.Driver);
        governors.push_back(p.Governor);
        preferences.push_back(p.EnergyPerformancePreference);
    }
    c.CpuFrequencyDriver = SummariseValues(drivers);
    c.CpuGovernor = SummariseValues(governors);
    c.CpuEnergyPreference = SummariseValues(preferences);
    for (const BacklightReading& b : ReadBacklightReadings(sources.BacklightDir))
        c.Backlights.push_back({qvsysfs::SanitizeText(b.Name, 255), BacklightPercent(b)});
    c.Screen = program.Screen;
    const RadioStates radios = ReadRadioStates(sources.RfkillDir);
    c.Wifi = radios.Wifi;
    c.Bluetooth = radios.Bluetooth;
    c.LoadProfile = program.LoadProfile;
    c.LoadThreads = program.LoadThreads;
    c.GLRenderer = program.GLRenderer;
    c.SimulatedBattery = program.SimulatedBattery;
    return c;
}

// The keys and their order stay fixed, and an unknown value still gets its field, so two records
// line up. The exception is backlight_percent, which appears once per backlight, with Member
// telling them apart.
std::vector<ConditionField> ConditionFields(const RunConditions& c)
{
    std::vector<ConditionField> f;
    Add(f, "kernel", Opt(c.Kernel));
    Add(f, "power_profile", Opt(c.PowerProfile));
    Add(f, "power_profile_source",
        c.PowerProfileSource.empty() ? ConditionValue() : ConditionValue(c.PowerProfileSource));
    Add(f, "cpu_frequency_driver", Opt(c.CpuFrequencyDriver));
    Add(f, "cpu_governor", Opt(c.CpuGovernor));
    Add(f, "cpu_energy_preference", Opt(c.CpuEnergyPreference));
    for (const BacklightLevel& b : c.Backlights)
        f.push_back({"backlight_percent", b.Name, b.Percent ? ConditionValue(int64_t(*b.Percent)) : ConditionValue()});
    Add(f, "screen_width_px", c.Screen ? ConditionValue(int64_t(c.Screen->Width)) : ConditionValue());
    Add(f, "screen_height_px", c.Screen ? ConditionValue(int64_t(c.Screen->Height)) : ConditionValue());
    // Rounding to two decimals keeps tiny differences from counting as a change: 59.951 and 59.949
    // both become 59.95. A rate of 0 or less is treated as unknown.
    Add(f, "screen_refresh_hz",
        c.Screen && c.Screen->RefreshHz > 0 ? ConditionValue(std::round(c.Screen->RefreshHz * 100) / 100)
                                            : ConditionValue());
    Add(f, "wifi", c.Wifi ? ConditionValue(std::string(RadioStateName(*c.Wifi))) : ConditionValue());
    Add(f, "bluetooth", c.Bluetooth ? ConditionValue(std::string(RadioStateName(*c.Bluetooth))) : ConditionValue());
    Add(f, "load_profile", Opt(c.LoadProfile));
    Add(f, "load_threads", c.LoadThreads ? ConditionValue(int64_t(*c.LoadThreads)) : ConditionValue());
    Add(f, "gl_renderer", Opt(c.GLRenderer));
    Add(f, "simulated_battery", c.SimulatedBattery);
    return f;
}

std::string ConditionValueText(const ConditionValue& v)
{
    struct Visit {
        std::string operator()(std::monostate) const { return "unknown"; }
        std::string operator()(bool b) const { return b ? "yes" : "no"; }
        std::string operator()(int64_t n) const { return std::to_string(n); }
        std::string operator()(double d) const
        {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f", d);
            std::string s(buf);
            // Drops the zeros and then a bare point: "60.00" becomes "60", "59.90" becomes "59.9".
            // The point stops the loop, so "100.00" keeps the zeros of its whole part.
            while (!s.empty() && s.back() == '0')
                s.pop_back();
            if (!s.empty() && s.back() == '.')
                s.pop_back();
            return s;
        }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visit{}, v);
}

// Each start field is paired with the first unused stop field of the same key and member. Start's
// fields come first in the result, followed by those found only at stop.
std::vector<ConditionChange> CompareConditions(const RunConditions& start, const RunConditions& stop)
{
    const std::vector<ConditionField> a = ConditionFields(start);
    const std::vector<ConditionField> b = ConditionFields(stop);
    std::vector<ConditionChange> out;
    std::vector<bool> matched(b.size(), false);
    for (const ConditionField& f : a) {
        // Changed begins as true, so a field with no partner at stop, such as a backlight that
        // went away, is reported as changed with an absent Stop value.
        ConditionChange c{f.Key, f.Member, f.Value, ConditionValue(), true};
        for (size_t i = 0; i < b.size(); ++i) {
            if (!matched[i] && b[i].Key == f.Key && b[i].Member == f.Member) {
                matched[i] = true;
                c.Stop = b[i].Value;
                // Two absent values compare equal, so unknown at both ends is no change.
                c.Changed = !(c.Start == c.Stop);
                break;
            }
        }
        out.push_back(std::move(c));
    }
    for (size_t i = 0; i < b.size(); ++i)
        if (!matched[i])
            out.push_back({b[i].Key, b[i].Member, ConditionValue(), b[i].Value, true});
    return out;
}

// Sorts by the number, not the text, so "policy2" comes before "policy10"; the names come back
// whole. A folder that cannot be opened gives an empty list.
std::vector<std::string> NumberedEntries(const std::string& dir, std::string_view prefix, std::string_view suffix,
                                         size_t maxListed)
{
    std::vector<std::pair<int64_t, std::string>> found;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return {};
    size_t listed = 0;
    while (const dirent* e = readdir(d)) {
        // Counts every entry read, including "." and ".." and names that do not match, so the
        // bound limits the work and not just the result.
        if (++listed > maxListed)
            break;
        const std::string_view name(e->d_name);
        // Being longer than prefix and suffix together means at least one character remains for
        // the number and the two cannot overlap.
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix)
            continue;
        const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (const auto n = qvsysfs::ParseInt(digits))
            found.emplace_back(*n, std::string(name));
    }
    closedir(d);
    // The pairs sort by number first and by name where numbers are equal, as with "policy01" and
    // "policy1".
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}
