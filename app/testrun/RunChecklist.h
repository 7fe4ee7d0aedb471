// The checklist of a run, as the program takes it: its slow readings (the
// busiest processes over half a second, UPower's critical action, the
// previous run's power settings) measured off the main thread when a run
// is armed, then the whole list evaluated at once with the quick ones
// (the charge, the brightness, the conditions, the network, the load
// average, the inhibitors) when armed and again at the unplug.
#pragma once

#include "core/LoadProfile.h"
#include "sysinfo/Checklist.h"
#include "testrun/TickReading.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The readings that take their time.
struct ChecklistSlow {
    std::vector<BusyProcess> Top;
    std::optional<double> OwnCores;
    std::optional<std::string> CriticalAction;
    UPowerConf Conf;
    std::optional<PowerSettings> Previous; // the history's newest run
};

// Measures them (blocks about half a second, and up to 2 s more when
// UPower does not answer): any thread.
ChecklistSlow MeasureChecklistSlow();

// The slow readings measured on a thread of their own, taken once there.
class ChecklistMeasurement {
public:
    // Starts the measurement (a measurement still going is left to end).
    void Start();
    // The newest measurement once one has ended, else nullopt.
    std::optional<ChecklistSlow> Newest() const;

private:
    struct Shared {
        std::mutex Lock;
        std::optional<ChecklistSlow> Done;
        bool Running = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The inputs from the slow readings (none yet: their parts unknown) and
// the quick ones read now: the batteries of `reading`, the brightness the
// load sets against the one when armed and now (the first backlight of
// the conditions), the conditions, the network (the web profile on a URL
// list needs one), the load average and the inhibitors.
ChecklistInputs ChecklistInputsOf(const std::optional<ChecklistSlow>& slow, const TickReading& reading,
                                  const LoadSettings& load, std::optional<int> armedBrightness,
                                  const RunConditions& conditions, const InhibitorsHeld& inhibitors);

// The first backlight's percent of the conditions; none without one.
std::optional<int> FirstBacklightPercent(const RunConditions& conditions);

// The power settings of a run's recorded start conditions; none when it
// recorded none of them.
std::optional<PowerSettings> PowerSettingsOfFields(const std::vector<ConditionField>& fields);
