/*
 * Gathers what the checklist of a run is evaluated from. ChecklistMeasurement runs the slow
 * readings on a detached thread and leaves them in a mutex-guarded state shared with that thread;
 * the owner asks Newest for them without waiting for the measurement. ChecklistInputsOf then joins
 * them with the quick readings, and works without them as long as no measurement has ended.
 */
#include "testrun/RunChecklist.h"

#include "records/ResultFile.h"
#include "records/RunHistory.h"
#include "sysinfo/ChecklistProbe.h"
#include "sysinfo/ChecklistProc.h"

#include <thread>

#include <unistd.h>

// Picks three known keys and skips values that aren't text. One match is enough: a lone
// "cpu_governor" gives settings with only Governor filled in. When a key repeats, the later entry
// wins.
std::optional<PowerSettings> PowerSettingsOfFields(const std::vector<ConditionField>& fields)
{
    PowerSettings p;
    bool any = false;
    for (const ConditionField& f : fields) {
        const std::string* text = std::get_if<std::string>(&f.Value);
        if (!text)
            continue;
        if (f.Key == "power_profile")
            p.PowerProfile = *text;
        else if (f.Key == "cpu_governor")
            p.Governor = *text;
        else if (f.Key == "cpu_energy_preference")
            p.EnergyPreference = *text;
        else
            continue;
        any = true;
    }
    return any ? std::optional<PowerSettings>(p) : std::nullopt;
}

ChecklistSlow MeasureChecklistSlow()
{
    ChecklistSlow s;
    const MeasuredCpu cpu =
        MeasureTopProcesses(SourcePath(kProcDirVariable, kProcDirDefault), 0.5, int64_t(::getpid()), 3);
    s.Top = cpu.Top;
    s.OwnCores = cpu.OwnCores;
    s.CriticalAction = UPowerCriticalAction();
    s.Conf = ReadUPowerConf(SourcePath(kUPowerConfVariable, kUPowerConfDefault));
    // The newest run of the history: this machine's previous run.
    const QStringList history = RunHistory();
    if (!history.isEmpty())
        if (const Expected<RunResult> r = ReadResultFile(history.last()); r && r->Conditions)
            s.Previous = PowerSettingsOfFields(r->Conditions->Start);
    return s;
}

void ChecklistMeasurement::Start()
{
    {
        // Running is tested and set under one lock, so two calls at the same time can't both start
        // a thread.
        std::lock_guard<std::mutex> lock(shared_->Lock);
        if (shared_->Running)
            return;
        shared_->Running = true;
    }
    // The thread holds the shared state, not this object: it may outlive it.
    std::thread([shared = shared_] {
        // Declared outside the try so that a failure still leaves a value to store; an exception
        // escaping the thread would end the program.
        ChecklistSlow s;
        try {
            s = MeasureChecklistSlow();
        } catch (...) {
            // Nothing measured: the items say unknown.
        }
        std::lock_guard<std::mutex> lock(shared->Lock);
        // Set after a failure too, so Newest stops returning nullopt and a caller polling for the
        // end of the measurement gets its answer.
        shared->Done = std::move(s);
        shared->Running = false;
    }).detach();
}

std::optional<ChecklistSlow> ChecklistMeasurement::Newest() const
{
    // Returns a copy made under the lock. While a repeated measurement runs, this is still the
    // earlier one's result.
    std::lock_guard<std::mutex> lock(shared_->Lock);
    return shared_->Done;
}

// Backlights without a known percent are passed over: levels of unknown and 40 give 40.
std::optional<int> FirstBacklightPercent(const RunConditions& conditions)
{
    for (const BacklightLevel& b : conditions.Backlights)
        if (b.Percent)
            return b.Percent;
    return std::nullopt;
}

ChecklistInputs ChecklistInputsOf(const std::optional<ChecklistSlow>& slow, const TickReading& reading,
                                  const LoadSettings& load, std::optional<int> armedBrightness,
                                  const RunConditions& conditions, const InhibitorsHeld& inhibitors)
{
    ChecklistInputs in;
    in.Batteries = BatteryChargesOf(reading);
    in.WantedBrightness = load.BrightnessPercent;
    in.ArmedBrightness = armedBrightness;
    in.UnplugBrightness = FirstBacklightPercent(conditions);
    in.Conditions = conditions;
    in.NeedsNetwork = load.Profile == LoadProfile::Web && !load.WebPagesFile.empty();
    // The network is probed only when the load needs it, so false here can also mean that nobody
    // looked; read it together with NeedsNetwork.
    in.NetworkUp = in.NeedsNetwork && NetworkUp(SourcePath(kNetDirVariable, kNetDirDefault));
    in.LoadAverage = ReadLoadAverage(SourcePath(kProcDirVariable, kProcDirDefault));
    in.Inhibitors = inhibitors;
    if (slow) {
        // An unmeasured share of our own counts as 0 cores.
        in.OwnCores = slow->OwnCores.value_or(0);
        in.TopProcesses = slow->Top;
        in.CriticalAction = slow->CriticalAction;
        in.UPowerConfig = slow->Conf;
        in.PreviousPowerSettings = slow->Previous;
    }
    return in;
}
