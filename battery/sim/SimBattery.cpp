/*
 * Plays a mains supply and one or two batteries as directories of small attribute files. The state
 * is a pure function of the time since start: StateAt derives charge, status and power from the
 * options alone, so no step depends on the one before and times may be skipped or repeated. Create
 * must succeed first, because it makes the directories, writes the fixed attributes and remembers
 * the path. Update then takes one StateAt snapshot and writes the changing attributes from it, the
 * mains first and then each battery through WriteBattery.
 */
#include "SimBattery.h"

#include "durable/Durable.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvsim {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// Creates each prefix of the path in turn, so "/a/b" tries "/a" and then "/a/b"; the empty prefix
// before a leading slash is skipped. The caller may pass a null error.
bool MakeDirs(const std::string& path, std::string* error)
{
    std::string partial;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
            if (error)
                *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
        pos = next + 1;
    }
    // mkdir also reports EEXIST when the name belongs to a plain file, so the final path is
    // checked to be a directory. An empty path creates nothing and fails here.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = path + " is not a directory";
        return false;
    }
    return true;
}

// Rounds to the nearest whole number, halves away from zero, since the attributes hold integers.
std::string Int(double v)
{
    return std::to_string(static_cast<long long>(std::llround(v)));
}

} // namespace

bool WriteAttributeAtomically(const std::string& dir, const std::string& name, const std::string& value)
{
    // Turns a durable::Error into false, so callers can gather failures in a flag and go on with
    // the next attribute.
    try {
        durable::WriteFile(dir + "/" + name, value + "\n", durable::Target::Live);
        return true;
    } catch (const durable::Error&) {
        return false;
    }
}

SimulatedBattery::SimulatedBattery(SimOptions o) : options_(o)
{
    // The state and pack arrays have two slots, so the count is forced to 1 or 2 before a loop
    // uses it as its bound.
    options_.batteries = options_.batteries >= 2 ? 2 : 1;
    // Written as "not above 0" so that NaN also falls back to the default. Both durations are
    // divisors later on.
    if (!(options_.drainMinutes > 0))
        options_.drainMinutes = SimOptions{}.drainMinutes;
    if (!(options_.chargeMinutes > 0))
        options_.chargeMinutes = SimOptions{}.chargeMinutes;
}

double ChargedFraction(double from, double seconds, double chargeMinutes)
{
    // Below the knee at rate r, above it at r / 2: empty to full takes
    // kChargeKnee / r + (1 - kChargeKnee) / (r / 2) = (2 - kChargeKnee) / r.
    const double fast = (2.0 - kChargeKnee) / (chargeMinutes * 60.0);
    const double slow = fast / 2.0;
    double f = std::clamp(from, 0.0, 1.0);
    seconds = std::max(seconds, 0.0);
    if (f < kChargeKnee) {
        const double toKnee = (kChargeKnee - f) / fast;
        if (seconds <= toKnee)
            return f + fast * seconds;
        // The time spent reaching the knee is used up; what remains is charged at the slow rate.
        seconds -= toKnee;
        f = kChargeKnee;
    }
    return std::min(1.0, f + slow * seconds);
}

// The slope of the curve ChargedFraction follows. The knee itself already belongs to the slow
// part, and both functions must keep the same rates or the reported power stops matching the
// growth in charge.
double ChargeRatePerSecond(double fraction, double chargeMinutes)
{
    if (fraction >= 1.0)
        return 0.0;
    const double fast = (2.0 - kChargeKnee) / (chargeMinutes * 60.0);
    return fraction < kChargeKnee ? fast : fast / 2.0;
}

SimState SimulatedBattery::StateAt(double t) const
{
    SimState s;
    // A negative time means the event does not happen, which infinity expresses without special
    // cases in the comparisons below.
    const double unplug = options_.unplugAfter >= 0 ? options_.unplugAfter : kNever;
    // A replug counts only when it comes after the unplug. Without an unplug time the comparison
    // with infinity fails, so a replug time alone has no effect.
    const double replug = options_.replugAfter >= 0 && options_.replugAfter > unplug ? options_.replugAfter : kNever;
    const double drainSeconds = options_.drainMinutes * 60.0;
    t = std::max(t, 0.0);
    s.online = t < unplug || t >= replug;
    // Grows from the unplug and freezes at the replug: unplugged at 10 and replugged at 70, it
    // stays at 60 from then on. Before the unplug the difference is negative and clamps to 0.
    s.dischargingSeconds = std::clamp(std::min(t, replug) - unplug, 0.0, kNever);
    // Infinity minus infinity is NaN, which passes through the clamp; it becomes 0 here.
    if (!std::isfinite(s.dischargingSeconds))
        s.dischargingSeconds = 0;

    for (int i = 0; i < options_.batteries; ++i) {
        const double start = kStartFraction[i];
        const double full = static_cast<double>(kEnergyFull[i]);
        // Each battery gets its own rate from its own starting charge, so two batteries run empty
        // at the same moment.
        const double drainPerSecond = start / drainSeconds; // empties in drainMinutes
        double f = start;
        if (t < unplug) {
            s.status[i] = "Not charging"; // held below full by the charge threshold
        } else {
            f = std::max(0.0, start - drainPerSecond * s.dischargingSeconds);
            if (t < replug) {
                s.status[i] = "Discharging";
                // Energy in µWh times charge per second times 3600 gives µW. BAT0 with 90 minutes:
                // 52.44 Wh x 0.95 in 1.5 h is about 33.2 W. An empty battery delivers nothing but
                // still reads as discharging.
                s.powerMicroW[i] = f > 0 ? full * drainPerSecond * 3600.0 : 0.0;
            } else {
                // Charging starts from the charge left at the replug, because the discharging time
                // no longer grows after it.
                f = ChargedFraction(f, t - replug, options_.chargeMinutes);
                if (f >= 1.0) {
                    s.status[i] = "Full";
                } else {
                    s.status[i] = "Charging";
                    s.powerMicroW[i] = full * ChargeRatePerSecond(f, options_.chargeMinutes) * 3600.0;
                }
            }
        }
        s.fraction[i] = f;
    }
    return s;
}

bool SimulatedBattery::Create(const std::string& dir, std::string* error)
{
    if (!MakeDirs(dir, error))
        return false;
    // Update refuses to run while this is empty, so it is set once the directory exists and before
    // Update(0) below.
    dir_ = dir;
    const std::string ac = dir + "/AC";
    if (!MakeDirs(ac, error))
        return false;
    bool ok = WriteAttributeAtomically(ac, "type", "Mains");
    static const struct {
        const char* model;
        const char* serial;
        const char* cycles;
        const char* year;
        const char* month;
        const char* day;
    } kPacks[2] = {
        {"QV-SIM 57Wh", "SIM00042", "87", "2024", "3", "14"},
        {"QV-SIM 24Wh", "SIM00043", "12", "2025", "1", "20"},
    };
    for (int i = 0; i < options_.batteries; ++i) {
        const std::string bat = dir + "/BAT" + std::to_string(i);
        if (!MakeDirs(bat, error))
            return false;
        const auto& p = kPacks[i];
        const std::pair<const char*, std::string> fixed[] = {
            {"type", "Battery"},
            {"present", "1"},
            {"technology", "Li-ion"},
            {"model_name", p.model},
            {"manufacturer", "Quorvel"},
            {"serial_number", p.serial},
            {"cycle_count", p.cycles},
            {"manufacture_year", p.year},
            {"manufacture_month", p.month},
            {"manufacture_day", p.day},
            {"energy_full_design", std::to_string(kEnergyFullDesign[i])},
            {"energy_full", std::to_string(kEnergyFull[i])},
            {"voltage_min_design", "11100000"},
            {"charge_behaviour", "[auto] inhibit-charge force-discharge"},
        };
        // The write stands before "&& ok" so that an earlier failure does not short-circuit the
        // remaining writes.
        for (const auto& [name, value] : fixed)
            ok = WriteAttributeAtomically(bat, name, value) && ok;
    }
    if (!ok) {
        if (error)
            *error = "cannot write the attributes in " + dir;
        return false;
    }
    // Adds the changing attributes, so the directory is complete when Create returns true.
    if (!Update(0)) {
        if (error)
            *error = "cannot write the attributes in " + dir;
        return false;
    }
    return true;
}

bool SimulatedBattery::WriteBattery(int i, const SimState& s, double)
{
    const std::string bat = dir_ + "/BAT" + std::to_string(i);
    const double f = s.fraction[i];
    const double percent = f * 100.0;
    const char* level = "Normal";
    // The status decides first, then the thresholds, whose order matters since the first match
    // wins. They compare the unrounded percent: at 14.6 the capacity reads 15 while the level is
    // still Low.
    if (std::string(s.status[i]) == "Full")
        level = "Full";
    else if (percent < 5)
        level = "Critical";
    else if (percent < 15)
        level = "Low";
    else if (percent >= 80)
        level = "High";
    // Three lithium-ion cells, 3.6 V empty to 4.15 V full each.
    const double volts = 3.0 * (3.6 + 0.55 * f);
    // Warms up while it works, up to 8 degrees above 29.8 °C.
    const double drainSeconds = options_.drainMinutes * 60.0;
    // Tenths of a degree, rising with the time off mains: 45 of 90 drain minutes give 298 + 40 =
    // 338, or 33.8 °C. It does not fall after a replug, as the discharging time stays frozen.
    const double temp = 298.0 + std::min(80.0, 80.0 * s.dischargingSeconds / drainSeconds);
    const std::pair<const char*, std::string> values[] = {
        {"status", s.status[i]},
        {"capacity", Int(percent)},
        {"capacity_level", level},
        {"energy_now", Int(f * static_cast<double>(kEnergyFull[i]))},
        {"power_now", Int(s.powerMicroW[i])},
        {"voltage_now", Int(volts * 1e6)},
        {"temp", Int(temp)},
    };
    bool ok = true;
    for (const auto& [name, value] : values)
        ok = WriteAttributeAtomically(bat, name, value) && ok;
    return ok;
}

bool SimulatedBattery::Update(double secondsSinceStart)
{
    if (dir_.empty())
        return false;
    // One snapshot serves all files, so mains and batteries describe the same moment once the
    // update is done. Each file is replaced on its own, so a reader in between can meet old and
    // new values side by side.
    const SimState s = StateAt(secondsSinceStart);
    bool ok = WriteAttributeAtomically(dir_ + "/AC", "online", s.online ? "1" : "0");
    for (int i = 0; i < options_.batteries; ++i)
        ok = WriteBattery(i, s, secondsSinceStart) && ok;
    return ok;
}

} // namespace qvsim
