// The pre-run checklist: a short list of the conditions a run should be
// made under, checked when a run is armed and again at the unplug.  Each
// item has a fixed name, a value in words and ok or warn; a warning never
// stops a run by itself.
//
// Plain C++: EvaluateChecklist is a pure function of its inputs; the
// readers that fill the inputs from the machine (the load and processes of
// /proc, the network interfaces, UPower.conf) are in sysinfo/ChecklistProc.h
// and UPower's critical action (the bus) in sysinfo/ChecklistProbe.h.
#pragma once

#include "sysinfo/Conditions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The item names, as they go to Result.json.
inline constexpr const char* kChecklistCharge = "charge";
inline constexpr const char* kChecklistBrightness = "brightness";
inline constexpr const char* kChecklistPowerSettings = "power_settings";
inline constexpr const char* kChecklistRadios = "radios";
inline constexpr const char* kChecklistBusyProcesses = "busy_processes";
inline constexpr const char* kChecklistScreenAndSuspend = "screen_and_suspend";

// The charge at or above which a run starts "full" (percent of full).
inline constexpr double kChecklistFullCharge = 95.0;
// The CPU use of other processes (cores, from the load average) above
// which the machine counts as busy.
inline constexpr double kChecklistBusyCores = 0.5;
// The brightness may differ from the wanted one by this many points.
inline constexpr int kChecklistBrightnessTolerance = 1;

struct ChecklistItem {
    std::string Name;
    std::string Value; // printable, in words
    bool Ok = true;    // false: warn
};

// One battery's charge: its remaining and full energy (any one unit, the
// same for both), else its percent.
struct BatteryCharge {
    std::optional<double> Remaining;
    std::optional<double> Full;
    std::optional<double> Percent; // 0..100
};

// The three settings of the power policy, as recorded in a run's
// conditions.
struct PowerSettings {
    std::optional<std::string> PowerProfile;
    std::optional<std::string> Governor;
    std::optional<std::string> EnergyPreference; // EPP
};
PowerSettings PowerSettingsOf(const RunConditions& c);

// One process and its CPU use over the sampled interval.
struct BusyProcess {
    int64_t Pid = 0;
    std::string Name; // printable, at most 64 bytes
    double Cores = 0; // CPU time per wall time (1.0: one core all the time)
};

// Which of the program's inhibitors are held (platform/Inhibitor.h's
// IdleInhibitor): the desktop's screen-saver inhibition keeps the screen
// from blanking and dimming, logind's idle lock the machine from its idle
// action.
struct InhibitorsHeld {
    bool ScreenSaver = false;
    bool IdleLock = false;
};

// The [UPower] keys of UPower.conf that say when UPower acts on a low
// battery; each none when the file does not set it (or cannot be read).
// What it does then is UPower's own answer (UPowerCriticalAction): it
// replaces an action the machine cannot take with one it can.
struct UPowerConf {
    std::optional<bool> UsePercentageForPolicy; // UPower's default: true
    std::optional<double> PercentageAction;     // percent; default 2
    std::optional<int> TimeAction;              // seconds; default 120
};

struct ChecklistInputs {
    // The system batteries; none: no battery could be read.
    std::vector<BatteryCharge> Batteries;

    // The brightness the profile or --brightness sets (percent), none: left
    // alone; the percent of the backlight the program sets when the run was
    // armed and at the unplug (none: not read, or not yet).
    std::optional<int> WantedBrightness;
    std::optional<int> ArmedBrightness;
    std::optional<int> UnplugBrightness;

    // This run's conditions (power settings, radios) and the power settings
    // of the previous run of this machine in the history (none: no run).
    RunConditions Conditions;
    std::optional<PowerSettings> PreviousPowerSettings;

    // Whether the run needs a network (the web profile with a list of
    // addresses) and whether one is up (NetworkUp).
    bool NeedsNetwork = false;
    bool NetworkUp = false;

    // The load average over the last minute (none: unread), this program's
    // own CPU use in cores, and the busiest other processes (TopProcesses).
    std::optional<double> LoadAverage;
    double OwnCores = 0;
    std::vector<BusyProcess> TopProcesses;

    // The inhibitors the program holds, UPower's critical action (none:
    // UPower did not answer) and its configuration.
    InhibitorsHeld Inhibitors;
    std::optional<std::string> CriticalAction;
    UPowerConf UPowerConfig;
};

// The six items, in the order of the names above.
std::vector<ChecklistItem> EvaluateChecklist(const ChecklistInputs& in);

// Each item alone (EvaluateChecklist calls these).
ChecklistItem CheckCharge(const std::vector<BatteryCharge>& batteries);
ChecklistItem CheckBrightness(std::optional<int> wanted, std::optional<int> armed, std::optional<int> unplug);
ChecklistItem CheckPowerSettings(const PowerSettings& now, const std::optional<PowerSettings>& previous);
ChecklistItem CheckRadios(const RunConditions& c, bool needsNetwork, bool networkUp);
ChecklistItem CheckBusyProcesses(std::optional<double> loadAverage, double ownCores,
                                 const std::vector<BusyProcess>& top);
ChecklistItem CheckScreenAndSuspend(const InhibitorsHeld& held, const std::optional<std::string>& criticalAction,
                                    const UPowerConf& conf);

// The charge of all batteries together in percent of full: the sum of the
// remaining over the sum of the full energies when every battery has both,
// else the mean of the percents when every battery has one; none otherwise.
std::optional<double> ChargePercent(const std::vector<BatteryCharge>& batteries);

// The list in one line for the log's start line:
// "checklist: charge ok, brightness warn (changed from 40 % ...), ...".
std::string ChecklistLine(const std::vector<ChecklistItem>& items);

// Whether any item warns.
bool AnyWarning(const std::vector<ChecklistItem>& items);
