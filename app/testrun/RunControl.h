// The test run: its one start and one stop, the run clock's update, the
// poll's log lines and the periodic saves.  It is the one writer of the
// run state of core/qvVars.h (TestRunning, ElapsedTotal, StartCapacity,
// RunLog, SaveToggle, the work counters' zeroing, SystemInfo.RunLoad,
// LastEstimateTick after the clock thread's start).  Main thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/LoadProfile.h"
#include "core/RunRules.h"
#include "sysinfo/Conditions.h"
#include "sysinfo/CpuClock.h"
#include "testrun/BatteryPoll.h"
#include "records/Energy.h"
#include "records/EnergySample.h"
#include "records/ResultFile.h"
#include "records/RunFolder.h"
#include "records/RunLock.h"
#include "testrun/RunChecklist.h"
#include "testrun/TickReading.h"

struct ReportHeadline;

namespace qvdurable {
class FolderHandle;
}
class SamplesFile;

// In the order of kStopReasons (ResultFile.h), whose names they have.
enum class StopReason { Mains, RenderWindowClosed, HotKey, Exit, Empty, RenderFailed, StopAt, StopAfter };
// "mains", "render-window-closed", "shift-f3", "exit", "empty" (the
// simulated battery ran empty), "render-failed" (the render window has no
// context to draw with, or the video could not be played), "stop-at" (the
// charge reached --stop-at), "stop-after" (--stop-after's time passed):
// the reason in Result.json.
const char* StopReasonName(StopReason reason);

// What a run shows and switches in the main window.
struct RunHost {
    // The elapsed-time and total-time labels, repainted at once.
    std::function<void(const QString&)> ShowElapsed;
    std::function<void(const QString&)> ShowTotal;
    // The mark that the run ended beside them: on at the stop, off at the
    // next start.
    std::function<void(bool ended)> ShowEnded;
    // The periodic save timer (30 s).
    std::function<void(bool on)> EnableSaveTimer;
    // A modeless message that does not stop the run.
    std::function<void(const QString& text)> Notify;
    // The checklist as it stands when a run is armed and at its start.
    std::function<void(const std::vector<ChecklistItem>& items)> ShowChecklist;
    // The modeless notice of a run's end (why, elapsed time, folder; the
    // folder's newest report offered).
    std::function<void(const QString& text, const QString& folder)> RunEndNotice;
    // The main window's tick count of the last clock update.
    uint32_t* LastTick = nullptr;
    // The battery poll's run (TRunControl::RunNumber at a start, 0 at the
    // stop).  With it, the estimate tick's reading comes with the poll's
    // readings (ConsumePoll); without it, the clock update reads it.
    std::function<void(uint32_t run)> PollRun;
    // The poll's thread for the durable writes of Result.json at a poll
    // and an estimate tick (BatteryPoll::HandOver: the newest only), and
    // the wait for one in progress before a write made here (the start,
    // the saves, a critical battery, the stop: BatteryPoll::Settle).
    // Without them every write is made here.
    std::function<void(std::function<void()> write)> WriteLater;
    std::function<void()> SettleWrites;
};

// The load of a run; the real one by default.  Start and SetScreen are
// given the run's load settings, taken once at its start.
struct RunLoad {
    std::function<void(const LoadSettings&)> Start; // render window, render thread, load thread
    std::function<void()> StopRenderThread;
    std::function<void()> StopMemoryThread;
    std::function<void()> ReleaseRenderWindow;
    // The run's screen brightness (its load's), set at the start and put
    // back at every stop.
    std::function<void(const LoadSettings&)> SetScreen;
    std::function<void()> RestoreScreen;
    // A line of the load for the run's log, each given once (then nullopt):
    // the load thread's (MemoryDraw::TakeDiskLoadLine), asked for until
    // nullopt at every poll and at the stop.
    std::function<std::optional<QString>()> TakeLogLine;
    // Once started: why the render window cannot draw or the clip cannot
    // play (its message), empty when it can.  A load that stops later
    // during the run (the video pipeline's error) ends the run for
    // RenderFailed through the load's failed handler (SetLoadFailedHandler).
    std::function<QString()> RenderFailure;
    static RunLoad Real();
};

class TRunControl : public QObject {
    Q_OBJECT
public:
    explicit TRunControl(RunLoad load = RunLoad::Real(), QObject* parent = nullptr);
    ~TRunControl() override;

    void SetHost(RunHost host) { host_ = std::move(host); }
    // --stop-at, --stop-after, --require-checklist: the rules of this
    // program's runs.
    void SetRules(const RunRules& rules) { rules_ = rules; }
    // A run is armed ("Begin test when disconnecting AC" ticked): the
    // checklist's slow readings are measured and the list shown; the
    // brightness now is the one the unplug's must match.
    void Arm();
    // What tells which inhibitors the program holds (the checklist's
    // screen item); none: none held.
    void SetInhibitorsProbe(std::function<InhibitorsHeld()> probe) { inhibitors_ = std::move(probe); }
    // Tests: the checklist a start evaluates, in place of the machine's.
    void SetChecklistOverride(std::function<std::vector<ChecklistItem>()> check) { checkOverride_ = std::move(check); }
    const RunRules& Rules() const { return rules_; }
    // --exit-after-run: leave the program with a summary when a run ends.
    void SetExitAfterRun(bool on) { exitAfterRun_ = on; }
    // How the program is left with a status (--exit-after-run's exits);
    // QCoreApplication::exit unless set (tests record the call).
    void SetProgramExit(std::function<void(int)> exit) { programExit_ = std::move(exit); }
    // Whether to start the clock thread (tests drive ClockUpdate by hand).
    void SetClockThreadEnabled(bool on) { clockThread_ = on; }
    // Whether the runs are on the simulated battery (--simulate), for their
    // conditions.
    void SetSimulatedBattery(bool on) { simulated_ = on; }
    // What reads a run's conditions at its start and at its stop; by default
    // this program's (ReadProgramRunConditions, the render window's screen,
    // else the primary screen).
    void SetConditionsReader(std::function<RunConditions()> read) { readConditions_ = std::move(read); }

    // Step 1 of a power broadcast: PowerStatus (and its snapshot) read anew;
    // the mains state before it is kept for the next step.
    void ReadPower();
    // Steps 3 and 4 of a power broadcast: with the PowerStatus just read,
    // start a run when mains go from online to offline (BeginOnUnplug, no
    // run yet: StartCapacity taken first) and stop one when they go from
    // offline to online; a critical battery during a run saves at once.
    void PowerStatusChanged();
    // Shift+F3: the common start steps alone; during a run that started on
    // mains (which mains coming back cannot end), the stop steps.
    void StartByHand();

    // The common start steps; false when a run is already in progress, or
    // another program holds the run lock (its line told).  When the render
    // window cannot draw (RunLoad::RenderFailure), the run that started
    // stops at once with reason RenderFailed, its log saying why; with
    // --exit-after-run the program then ends with status 1.
    bool Start();
    // The stop steps with a final save; nothing when no run is going.
    void Stop(StopReason reason);
    // The simulated battery ran empty: a run going stops (reason Empty,
    // its log says so before its end line); no run starts after it.  The
    // program goes on with its windows open, unless --exit-after-run was
    // given: a run's stop then leaves it with the summary, and without a
    // run it leaves at once (no run could end it any more).
    void SimulatedBatteryEmpty();

    // The clock update (main thread; handed over by the clock thread).
    void ClockUpdate();
    // The battery poll (2.5 s): during a run, the elapsed time brought up to
    // date and Result.json rewritten, so a power cut loses at most one poll.
    // A reading of the poll's thread, in the order taken: its counters and,
    // when it carries one, the estimate tick's reading, each timed by when
    // it was taken.  A reading taken for another run than the current one
    // (before its start, after its stop) is dropped, so the stop's final
    // reading is the run's last.
    void ConsumePoll(const PollReading& reading);
    // A poll reading taken now and consumed (tests, a poll by hand).
    void PollTick();
    // The main window's save timer: one save.
    void SaveTick();
    // The poll: a failed status query during a run becomes a log line.
    void LogBatteryError(int slot, int32_t result);

    bool Running() const;
    // The number of the current (or last) run of this program, from 1; 0
    // before the first.
    uint32_t RunNumber() const { return runNumber_; }
    // What Result.json would say now.
    RunResult CurrentResult() const;
    // The folder of the current (or last) run; empty before the first.
    const QString& Folder() const { return run_.Folder; }
    // The conditions of the current (or last) run: the start's once it has
    // started, the stop's once it has stopped.
    const RunConditionsRecord& Conditions() const { return run_.Conditions; }
    // The energy figures of the current (or last) run, and its samples.
    EnergyFigures CurrentEnergy() const { return run_.Energy.Figures(); }
    const std::vector<EnergySample>& EnergySamples() const { return run_.EnergySamples; }

signals:
    // After the stop steps of a run.
    void RunEnded();

private:
    // The end of a run's load at its stop: the render thread, the clock
    // thread, the memory thread, the render window, then the save timer.
    void StopLoad();
    void AccumulateClock();
    RunConditions ReadConditions() const;
    // The estimate tick: one reading of the batteries now, or the one the
    // poll took at `elapsedMs` of the run.
    void Estimate();
    void EstimateFrom(const TickReading& reading, uint32_t elapsedMs);
    // The tick's energy sample at `elapsedMs`: kept, appended to
    // Samples.csv, and the log's line once the figures are known.
    void RecordEnergy(const TickReading& reading, uint32_t elapsedMs);
    // The run's elapsed time at tick count `tick` (at most ElapsedTotal,
    // as brought up to date last).
    uint32_t ElapsedAt(uint32_t tick);
    // The report's sections after the design's.
    QStringList EnergyReportLines() const;
    // The report's headline of the run as it is now.
    ReportHeadline Headline() const;
    void SaveNow();
    // Result.json now, on this thread, after any handed-over write.
    void WriteResult();
    // Result.json as it is now, written on the poll's thread (host's
    // WriteLater), else now.
    void WriteResultLater();
    void RecordOnce();
    // Whether the run has its folder to write in (held open since the
    // start; every run file is made by name relative to it).  When the
    // folder's name no longer leads to it (renamed, replaced by a link or
    // anything else), that is told once: the files go on in the run's own
    // folder, never at the name.
    bool FolderIntact();
    void WriteLog(const QString& text);
    // The load's lines (RunLoad::TakeLogLine) into the run's log.
    void LogLoadLines();
    void Tell(const QString& text);
    void CheckCritical();
    void PrintSummary();
    // The summary, then the program's end with `status`.
    void LeaveWithSummary(int status);
    void LeaveProgram(int status);
    void ShowEnded();
    void OnAboutToQuit();
    void OnRenderWindowClosed();
    // The load stopped on its own during the run: its message logged, the
    // run stopped for RenderFailed.
    void LoadFailed(const QString& message);

    RunLoad load_;
    RunHost host_;
    bool starting_ = false; // within load_.Start
    RunRules rules_;
    bool stopQueued_ = false;
    ChecklistMeasurement checklist_;
    std::optional<int> armedBrightness_;
    std::function<InhibitorsHeld()> inhibitors_;
    std::function<std::vector<ChecklistItem>()> checkOverride_;
    QTimer* checklistWait_ = nullptr;
    // The checklist now: the slow readings' newest measurement, the rest
    // read now.
    std::vector<ChecklistItem> CheckNow() const;
    void ShowChecklist(const std::vector<ChecklistItem>& items);
    // A stop the run's own rule asked for, carried out once control is back
    // in the event loop (the clock's update waits for its caller).
    void StopByRule(StopReason reason);
    // The runtime extrapolated to empty and to full charge from what the
    // run used (a run stopped by its rule).
    RuntimeExtrapolation Extrapolated(const EnergyFigures& figures) const;
    uint32_t ownLastTick_ = 0;
    uint32_t& LastTick() { return host_.LastTick ? *host_.LastTick : ownLastTick_; }

    bool exitAfterRun_ = false;
    std::function<void(int)> programExit_;
    bool clockThread_ = true;
    bool batteryEmpty_ = false; // the simulated battery ran empty
    // ACLineStatus before the last ReadPower.
    uint8_t acBefore_ = 255;
    uint32_t runNumber_ = 0; // RunNumber
    RunLock lock_;
    bool simulated_ = false;
    std::function<RunConditions()> readConditions_;

    // The current (or last) run: everything a start begins anew.  It stays
    // after the stop, so the last run can still be read, until the next
    // start replaces it whole.
    struct RunState {
        QString Folder;
        QDateTime Started;
        bool StartedOnMains = false;
        std::optional<uint32_t> Estimate;
        bool Stopped = false;
        uint32_t FinalElapsed = 0;
        QString Reason;
        QString RenderFailure; // the render window's message when it could not draw
        std::optional<StopReason> StoppingBy; // from the first of the stop steps
        // The checklist as it stood at the start (nullopt: not checked).
        std::optional<std::vector<ChecklistItem>> Checklist;
        bool Critical = false;
        bool LogWarned = false;
        bool ResultWarned = false;
        // A handed-over write of the run that failed has been told (once per
        // run), and one succeeded (the last-run record may be made).
        std::shared_ptr<std::atomic<bool>> LaterWarned = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> LaterWritten = std::make_shared<std::atomic<bool>>(false);
        uint32_t LastMonotonic = 0; // MonotonicMs at the last clock update
        // The slot had a battery at an estimate tick of the run; the percent
        // of the newest tick's reading.
        bool Sampled[2] = {false, false};
        std::optional<uint8_t> TickPercent[2];
        bool PresentAtStart[2] = {false, false};
        bool Recorded = false; // the last-run record names this run
        std::optional<FolderIdentity> FolderId;
        // The run folder, held open from its start to its stop.
        std::shared_ptr<const qvdurable::FolderHandle> Held;
        bool FolderWarned = false;
        RunConditionsRecord Conditions;
        // The run's energy samples and figures.
        EnergyTracker Energy;
        std::vector<EnergySample> EnergySamples;
        // The CPU's clock and temperature files, found at the start, read
        // at every tick.
        std::shared_ptr<const CpuSensors> Cpu;
        std::unique_ptr<SamplesFile> SamplesWriter; // Samples.csv
        uint32_t FramesBefore = 0, PassesBefore = 0, DroppedBefore = 0, PagesBefore = 0;
        uint64_t VectorPassesBefore = 0;
        bool EnergyLogged = false;
        bool RateWarned[2] = {false, false}; // the rate that looks like a current, told
        std::optional<TickReading> Final;    // the reading at the stop
        bool SamplesWarned = false;
    };
    RunState run_;
};

// The run control of the program (created by main); null before.
extern TRunControl* RunControl;
