#include "testrun/RunControl.h"
#include "core/RunFiles.h"

#include "core/FigureText.h"
#include "core/LoadProfile.h"
#include "core/QVError.h"
#include "core/TimeText.h"
#include "core/qvVars.h"
#include "lang/LanguageTexts.h"
#include "load/LoadRun.h"
#include "load/RenderWindow.h"
#include "load/MemoryLoad.h"
#include "platform/Backlight.h"
#include "platform/Diag.h"
#include "platform/PowerStatus.h"
#include "report/DurableFile.h"
#include "report/Report.h"
#include "report/RunLog.h"
#include "report/DischargeGraph.h"
#include "sysinfo/ConditionsProbe.h"
#include "records/EnergyReport.h"
#include "records/LastRun.h"
#include "testrun/RunClock.h"
#include "records/RunFolder.h"
#include "records/SamplesFile.h"
#include "testrun/TickReading.h"
#include "records/RunHistory.h"
#include "testrun/ClockThread.h"

#include "QVbattery.h"

#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>

#include <sys/stat.h>

TRunControl* RunControl = nullptr;

namespace {

// A battery's name for the result: its device name and, when known, its
// maker ("5B10W13930 (SMP)"); empty when neither is known.
QString BatteryModelText(const BatteryInfo& b)
{
    const QString device = ShortStringToQString(b.DeviceName).trimmed();
    const QString maker = ShortStringToQString(b.ManufactureName).trimmed();
    if (device.isEmpty())
        return maker;
    return maker.isEmpty() ? device : device + QStringLiteral(" (") + maker + QLatin1Char(')');
}

// The critical marks: the battery band "critical" of the power status (not
// the "unknown" value, whose bits are all set) or a battery's critical state.
bool CriticalNow()
{
    // A flag of 12 contains bit 4 and counts; 132 contains it too, but its bit 128 rules it out.
    const uint8_t flag = PowerStatus.BatteryFlag;
    if (flag != 255 && !(flag & 128) && (flag & 4))
        return true;
    // Each slot's own state is asked as well, so one critical battery is enough even when the
    // overall flag does not say so.
    for (const BatteryInfo& slot : SystemInfo.BatterySlot)
        if (slot.Present && (slot.Status.PowerState & QV_POWER_CRITICAL))
            return true;
    return false;
}

// Syncs the parent of a new run folder, so its entry reaches the disk.
void SyncParent(const QString& folder)
{
    try {
        // absolutePath leaves off the last component: for /a/run1 this syncs /a.
        qvdurable::SyncFolder(QFileInfo(folder).absolutePath());
    } catch (const QVError&) {
        // The folder exists; its entry reaches the disk with the next sync.
    }
}

} // namespace

static_assert(std::size(kStopReasons) == size_t(StopReason::StopAfter) + 1, "a name for every stop reason");

const char* StopReasonName(StopReason reason)
{
    return kStopReasons[size_t(reason)].Name;
}

RunLoad RunLoad::Real()
{
    RunLoad l;
    l.Start = [](const LoadSettings& load) { ::StartLoad(load); };
    l.StopRenderThread = [] { ::StopRenderThread(); };
    l.StopMemoryThread = [] { ::StopMemoryThread(); };
    l.ReleaseRenderWindow = [] { ::ReleaseRenderWindow(); };
    l.SetScreen = [](const LoadSettings& load) { SetRunBrightness(load.BrightnessPercent); };
    l.RestoreScreen = [] { RestoreRunBrightness(); };
    l.TakeLogLine = []() -> std::optional<QString> {
        if (std::optional<QString> web = ::TakeWebLogLine())
            return web;
        if (MemoryDraw* t = ::MemoryThread())
            return t->TakeDiskLoadLine();
        return std::nullopt;
    };
    l.RenderFailure = [] { return ::LoadFailure(); };
    return l;
}

TRunControl::TRunControl(RunLoad load, QObject* parent) : QObject(parent), load_(std::move(load))
{
    // Connected before the load's own exit step, so the run's stop and its
    // final save come first.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            try {
                OnAboutToQuit();
            } catch (const std::exception& e) {
                Diag("stopping the run at exit: %s", e.what());
            }
        });
    SetRenderWindowClosedHandler([this] {
        try {
            OnRenderWindowClosed();
        } catch (const std::exception& e) {
            Diag("stopping the run: %s", e.what());
        }
    });
    SetLoadFailedHandler([this](const QString& message) {
        try {
            LoadFailed(message);
        } catch (const std::exception& e) {
            Diag("stopping the run: %s", e.what());
        }
    });
}

TRunControl::~TRunControl()
{
    SetRenderWindowClosedHandler({});
    SetLoadFailedHandler({});
    if (RunControl == this)
        RunControl = nullptr;
}

bool TRunControl::Running() const
{
    return TestRunning != 0;
}

// Keeps the old mains state before overwriting it. Two calls in a row without PowerStatusChanged
// between them lose a transition: after 1 to 0, the second call stores 0 as the state before.
void TRunControl::ReadPower()
{
    acBefore_ = PowerStatus.ACLineStatus;
    PowerStatus = ReadPowerStatus();
    FillPowerSnapshot(PowerStatus, SystemInfo.PowerSnapshot);
}

void TRunControl::PowerStatusChanged()
{
    if (batteryEmpty_)
        return;
    // Starts and stops happen on the mains' transitions only: a broadcast
    // that merely finds mains offline (a percent change) starts nothing, and
    // one that finds them online stops no run that began on mains.
    const bool unplugged = acBefore_ == 1 && PowerStatus.ACLineStatus == 0;
    const bool plugged = acBefore_ == 0 && PowerStatus.ACLineStatus == 1;
    acBefore_ = PowerStatus.ACLineStatus;
    if (!TestRunning && unplugged && BeginOnUnplug) {
        for (int n = 0; n < 2; ++n)
            StartCapacity[n] = SystemInfo.BatterySlot[n].Status.Capacity;
        Start();
    }
    if (TestRunning && plugged)
        Stop(StopReason::Mains);
    CheckCritical();
}

void TRunControl::StartByHand()
{
    if (!TestRunning)
        Start();
    else if (run_.StartedOnMains)
        Stop(StopReason::HotKey);
}

bool TRunControl::Start()
{
    // The video load serves events while its pipeline starts: a power
    // broadcast in that time starts no second run.
    if (TestRunning || batteryEmpty_ || starting_)
        return false;
    // One run at a time: another program's live run keeps its folder and
    // load file to itself.
    // A run that cannot be locked does not start: nothing else would keep
    // a second one from going at once.
    if (const Expected<void> locked = lock_.Take(); !locked) {
        Tell(locked.error().Text);
        return false;
    }
    // The run's load settings, kept as they are now: a profile chosen
    // during the run is for the next one.
    SystemInfo.RunLoad = ChosenLoad();
    // The checklist at the unplug (or the start by hand), before the load
    // changes anything; its warnings keep the run from starting only with
    // --require-checklist.
    const std::vector<ChecklistItem> checklist = CheckNow();
    ShowChecklist(checklist);
    if (rules_.RequireChecklist && AnyWarning(checklist)) {
        const QString line = QString::fromStdString(ChecklistLine(checklist));
        Diag("the test run does not start (--require-checklist): %s", qPrintable(PrintableText(line)));
        lock_.Release();
        if (host_.Notify)
            host_.Notify(QStringLiteral("The test run does not start: an item of the checklist warns "
                                        "(--require-checklist).\n") + line);
        if (exitAfterRun_)
            LeaveProgram(1);
        return false;
    }
    // 1-2: the screen, render window, render and load threads, clock thread.
    if (load_.SetScreen)
        load_.SetScreen(*SystemInfo.RunLoad);
    if (load_.Start) {
        starting_ = true;
        const std::shared_ptr<void> started(nullptr, [this](void*) { starting_ = false; });
        load_.Start(*SystemInfo.RunLoad);
    }
    if (clockThread_) {
        ClockThread = new GlobalTimer([this] { ClockUpdate(); });
        ClockThread->start();
    }
    // 3-8
    TestRunning = 1;
    ++runNumber_;
    // The run's own state from nothing; what the start reads is set below.
    run_ = RunState{};
    run_.Checklist = checklist;
    LastTick() = GetTickCount32();
    run_.LastMonotonic = MonotonicMs();
    ElapsedTotal = 0;
    SystemInfo.DiskWrites = 0;
    SystemInfo.MemoryWork = 0;
    SystemInfo.VectorPasses = 0;
    SystemInfo.MemoryBytes = 0;
    SystemInfo.DiskBytesSynced = 0;
    SystemInfo.DiskBytesRead = 0;
    SystemInfo.DiskBytesWritten = 0;
    SystemInfo.RenderFrames = 0;
    SystemInfo.VideoDropped = 0;
    SystemInfo.VideoLoops = 0;
    SystemInfo.WebPagesLoaded = SystemInfo.WebPagesFailed = SystemInfo.WebCrashes = SystemInfo.WebScrollSteps = 0;
    SystemInfo.WebLoadMedianMs.reset();
    SystemInfo.WebLoadP90Ms.reset();
    SystemInfo.ClockCycles = 0;
    if (host_.EnableSaveTimer)
        host_.EnableSaveTimer(true);
    if (host_.ShowEnded)
        host_.ShowEnded(false);
    SaveToggle = 0;

    // 9: a folder of its own for every run.
    const TakenRunFolder taken = TakeRunFolder(RunFolder);
    QString why = taken.Held ? QString() : taken.Held.error().Text;
    run_.Folder = taken.Path;
    run_.Held = taken.Held ? std::make_shared<const qvdurable::FolderHandle>(*taken.Held, run_.Folder) : nullptr;
    run_.FolderId = run_.Held ? RealFolderIdentity(run_.Held->Fd()) : std::nullopt;
    lock_.Describe(run_.Folder);
    if (run_.Held)
        RemoveStaleTempFiles(run_.Held->Fd());
    if (why.isEmpty())
        SyncParent(run_.Folder);
    if (run_.Held)
        RecordRunInHistory(run_.Folder);
    run_.Started = QDateTime::currentDateTime();
    run_.StartedOnMains = PowerStatus.ACLineStatus == 1;
    for (int n = 0; n < 2; ++n)
        run_.PresentAtStart[n] = SystemInfo.BatterySlot[n].Present != 0;
    // The conditions once the load runs (its threads, its window's screen).
    run_.Conditions.Start = ReadConditions();
    run_.Cpu = std::make_shared<const CpuSensors>(CpuSensorSourcesFromEnvironment());
    run_.SamplesWriter = run_.Held ? std::make_unique<SamplesFile>(run_.Held) : nullptr;
    run_.FramesBefore = SystemInfo.RenderFrames;
    run_.PassesBefore = SystemInfo.DiskWrites;
    run_.DroppedBefore = SystemInfo.VideoDropped;
    run_.PagesBefore = SystemInfo.WebPagesLoaded;
    run_.VectorPassesBefore = SystemInfo.VectorPasses.load();
    // The start reading: the run's start capacity and the first reading of
    // its energy figures are one and the same, timed on the run's clock like
    // every later reading (the folder, the history and the conditions above
    // took their time).
    {
        const uint32_t at = TickDelta(LastTick(), GetTickCount32());
        const TickReading start = ReadBatteriesOnce();
        for (int n = 0; n < 2; ++n) {
            if (!start.Info[n].Present)
                continue;
            StartCapacity[n] = start.Info[n].Status.Capacity;
            run_.TickPercent[n] = start.Percent[n];
        }
        run_.Energy.Add(SampleOf(start, at, 0, 0), &start.Meter);
    }
    // The poll's readings are for this run from here on.
    if (host_.PollRun)
        host_.PollRun(runNumber_);

    // 10: a new log.  When the folder or the log cannot be made the run
    // goes on without a log; the user is told once.
    RunLog = run_.Held ? std::make_shared<TLog>(run_.Held) : nullptr;
    try {
        if (RunLog)
            RunLog->Create(LogLoadNote(SystemInfo.RunLoad->Profile, SystemInfo.LoadThreads,
                                       SystemInfo.RunVideo ? &*SystemInfo.RunVideo : nullptr,
                                       SystemInfo.RunWeb ? &*SystemInfo.RunWeb : nullptr) +
                           QLatin1Char(' ') + PrintableText(QString::fromStdString(ChecklistLine(checklist))));
    } catch (const QVError& e) {
        RunLog.reset();
        if (why.isEmpty())
            why = QString::fromLocal8Bit(e.what());
    }
    if (!why.isEmpty())
        Tell(QStringLiteral("The test run goes on, but its folder \"%1\" cannot be written (%2): "
                            "no log, report or graph is kept.")
                 .arg(QDir::toNativeSeparators(run_.Folder), why));

    if (RunLog)
        RecordOnce();
    if (AnyWarning(checklist))
        Diag("%s", qPrintable(PrintableText(QString::fromStdString(ChecklistLine(checklist)))));
    WriteResult();

    // A render window that cannot draw ends the run at once, for a reason
    // of its own.
    if (const QString failure = load_.RenderFailure ? load_.RenderFailure() : QString(); !failure.isEmpty()) {
        run_.RenderFailure = failure;
        const LoadProfile profile = SystemInfo.RunLoad->Profile;
        WriteLog(profile == LoadProfile::Video ? QStringLiteral("[Video] The clip could not be played: ") + failure
                 : profile == LoadProfile::Web ? QStringLiteral("[Web] The pages could not be browsed: ") + failure
                                               : QStringLiteral("[Render] The render window could not draw: ") + failure);
        Stop(StopReason::RenderFailed);
    }
    return true;
}

void TRunControl::RecordOnce()
{
    // Once the run's first file exists: a run that can write nothing leaves
    // the record of the last good one.
    if (run_.Recorded)
        return;
    run_.Recorded = true;
    if (const Expected<void> recorded = RecordLastRun(run_.Folder); !recorded)
        Diag("the last run is not recorded: %s", qPrintable(recorded.error().Text));
}

void TRunControl::Stop(StopReason reason)
{
    if (!TestRunning)
        return;
    run_.StoppingBy = reason;
    // The final save, with the run's elapsed time before it is reset, the
    // final reading of the batteries and the conditions while the load
    // still runs.
    AccumulateClock();
    LogLoadLines();
    {
        const TickReading reading = ReadBatteriesOnce();
        for (int n = 0; n < 2; ++n)
            if (reading.Info[n].Present)
                run_.TickPercent[n] = reading.Percent[n];
        RecordEnergy(reading, ElapsedTotal);
        run_.Final = reading;
    }
    run_.Conditions.Stop = ReadConditions();
    SaveNow();
    run_.Stopped = true;
    run_.Reason = QString::fromLatin1(StopReasonName(reason));
    run_.FinalElapsed = ElapsedTotal;
    WriteResult();

    TestRunning = 0;
    ElapsedTotal = 0;
    StopLoad();
    if (RunLog && FolderIntact()) {
        try {
            RunLog->WriteEnd();
        } catch (const QVError& e) {
            Diag("the log's end line is not written: %s", e.what());
        }
    }
    run_.Held.reset();
    lock_.Release();
    ShowEnded();
    emit RunEnded();
    if (exitAfterRun_ && reason != StopReason::Exit)
        LeaveWithSummary(reason == StopReason::RenderFailed ? 1 : 0);
    else if (exitAfterRun_)
        PrintSummary(); // the program is being left already (Exit, a signal)
}

void TRunControl::ShowEnded()
{
    // The labels keep the run's final figures, and the mark beside them
    // says that the run ended.
    if (host_.ShowElapsed)
        host_.ShowElapsed(LT("ElapsedTime") + TimeText(run_.FinalElapsed));
    if (host_.ShowTotal)
        host_.ShowTotal(LT("TotalTime") + (run_.Estimate ? TimeText(*run_.Estimate) : LT("Unknown")));
    if (host_.ShowEnded)
        host_.ShowEnded(true);
    if (host_.RunEndNotice && run_.Reason != QLatin1String("exit"))
        host_.RunEndNotice(RunEndNoticeText(CurrentResult(), run_.Folder, run_.RenderFailure), run_.Folder);
}

void TRunControl::SimulatedBatteryEmpty()
{
    if (batteryEmpty_)
        return;
    batteryEmpty_ = true;
    Diag("the simulated battery ran empty");
    const bool hadRun = TestRunning != 0;
    if (hadRun) {
        WriteLog(QStringLiteral("[Power] The simulated battery ran empty"));
        Stop(StopReason::Empty); // with --exit-after-run: the summary, then the exit
    }
    // The program stays with its windows: only an unattended one
    // (--exit-after-run), which no run can end any more, leaves now.
    if (!hadRun && exitAfterRun_)
        LeaveProgram(0);
}

void TRunControl::StopLoad()
{
    if (load_.StopRenderThread)
        load_.StopRenderThread();
    StopClockThread();
    if (load_.StopMemoryThread)
        load_.StopMemoryThread();
    if (load_.ReleaseRenderWindow)
        load_.ReleaseRenderWindow();
    if (host_.EnableSaveTimer)
        host_.EnableSaveTimer(false);
    if (host_.PollRun)
        host_.PollRun(0);
    if (load_.RestoreScreen)
        load_.RestoreScreen();
}

void TRunControl::AccumulateClock()
{
    uint32_t& last = LastTick();
    const uint32_t previous = last;
    const uint32_t now = GetTickCount32();
    last = now;
    const uint32_t delta = TickDelta(previous, now);
    ElapsedTotal += delta;

    const uint32_t mono = MonotonicMs();
    const uint32_t monoDelta = TickDelta(run_.LastMonotonic, mono);
    run_.LastMonotonic = mono;
    if (const std::optional<uint32_t> suspended = SuspendedMs(delta, monoDelta))
        WriteLog(QStringLiteral("[Clock] The machine was suspended for ") + TimeText(*suspended) +
                 QStringLiteral(" during the run"));
}

RunConditions TRunControl::ReadConditions() const
{
    if (readConditions_)
        return readConditions_();
    const QScreen* screen = FDraw ? FDraw->screen() : QGuiApplication::primaryScreen();
    return ReadProgramRunConditions(screen, simulated_, SystemInfo.RunLoad);
}

void TRunControl::ClockUpdate()
{
    if (TestRunning != 1)
        return;
    AccumulateClock();
    if (host_.ShowElapsed)
        host_.ShowElapsed(LT("ElapsedTime") + TimeText(ElapsedTotal));
    if (rules_.StopAfterMs && ElapsedTotal >= *rules_.StopAfterMs)
        StopByRule(StopReason::StopAfter);
    // With a poll, its readings bring the estimate's (ConsumePoll).
    if (!host_.PollRun && GetTickCount32() - LastEstimateTick > 9999) {
        LastEstimateTick = GetTickCount32();
        Estimate();
    }
}

void TRunControl::Estimate()
{
    EstimateFrom(ReadBatteriesOnce(), ElapsedTotal);
}

void TRunControl::EstimateFrom(const TickReading& reading, uint32_t elapsedMs)
{
    // One reading of the batteries for the estimate, the graph and the
    // energy sample.
    run_.Estimate = EstimateOf(reading, elapsedMs);
    if (host_.ShowTotal)
        host_.ShowTotal(LT("TotalTime") + (run_.Estimate ? TimeText(*run_.Estimate) : LT("Unknown")));
    for (int n = 0; n < 2; ++n) {
        const uint8_t percent = reading.Percent[n];
        run_.TickPercent[n] = percent;
        if (!SystemInfo.BatterySlot[n].Present)
            continue;
        if (DischargeGraph) {
            if (n == 0)
                DischargeGraph->AddSample1(elapsedMs, percent);
            else
                DischargeGraph->AddSample2(elapsedMs, percent);
        }
        run_.Sampled[n] = true;
    }
    RecordEnergy(reading, elapsedMs);
    WriteResultLater();
    if (rules_.StopAtPercent) {
        const std::optional<double> charge = ChargePercentOf(reading);
        if (charge && *charge <= *rules_.StopAtPercent + 1e-9)
            StopByRule(StopReason::StopAt);
    }
}

void TRunControl::Arm()
{
    if (TestRunning)
        return;
    checklist_.Start();
    armedBrightness_ = FirstBacklightPercent(
        ReadProgramRunConditions(QGuiApplication::primaryScreen(), simulated_, std::nullopt));
    // Shown at once with what is known, and again once the slow readings
    // are in.
    ShowChecklist(CheckNow());
    if (!checklistWait_) {
        checklistWait_ = new QTimer(this);
        checklistWait_->setInterval(200);
        connect(checklistWait_, &QTimer::timeout, this, [this] {
            try {
                if (!checklist_.Newest())
                    return;
                checklistWait_->stop();
                if (!TestRunning)
                    ShowChecklist(CheckNow());
            } catch (const std::exception& e) {
                Diag("the checklist: %s", e.what());
            }
        });
    }
    checklistWait_->start();
}

std::vector<ChecklistItem> TRunControl::CheckNow() const
{
    if (checkOverride_)
        return checkOverride_();
    const LoadSettings load = SystemInfo.RunLoad && TestRunning ? *SystemInfo.RunLoad : ChosenLoad();
    const InhibitorsHeld held = inhibitors_ ? inhibitors_() : InhibitorsHeld{};
    // The machine's settings as they are before the load starts (the run's
    // own conditions are read once it runs).
    const RunConditions now = ReadProgramRunConditions(QGuiApplication::primaryScreen(), simulated_, std::nullopt);
    return EvaluateChecklist(ChecklistInputsOf(checklist_.Newest(), ReadBatteriesOnce(), load, armedBrightness_, now, held));
}

void TRunControl::ShowChecklist(const std::vector<ChecklistItem>& items)
{
    if (host_.ShowChecklist)
        host_.ShowChecklist(items);
}

RuntimeExtrapolation TRunControl::Extrapolated(const EnergyFigures& figures) const
{
    // From the energy used where the batteries count it, else (a pack
    // that reports only a percent) from the charge percent it used.
    RuntimeExtrapolation x = ExtrapolateRun(figures);
    if ((x.FromStartMs || x.AtFullMs) || run_.EnergySamples.size() < 2)
        return x;
    const auto percent = [](const EnergySample& s) -> std::optional<double> {
        double sum = 0;
        int count = 0;
        for (const BatterySample& b : s.Battery) {
            if (!b.Present)
                continue;
            if (!b.Percent)
                return std::nullopt;
            sum += *b.Percent;
            ++count;
        }
        return count ? std::optional<double>(sum / count) : std::nullopt;
    };
    const EnergySample& first = run_.EnergySamples.front();
    const EnergySample& last = run_.EnergySamples.back();
    return ExtrapolateFromPercent(last.ElapsedMs - first.ElapsedMs, percent(first), percent(last));
}

void TRunControl::StopByRule(StopReason reason)
{
    if (stopQueued_)
        return;
    stopQueued_ = true;
    const uint32_t run = runNumber_;
    QTimer::singleShot(0, this, [this, reason, run] {
        stopQueued_ = false;
        try {
            if (TestRunning && runNumber_ == run) {
                WriteLog(reason == StopReason::StopAt
                             ? QStringLiteral("[Rule] The charge reached %1 %: the run stops (--stop-at)")
                                   .arg(*rules_.StopAtPercent)
                             : QStringLiteral("[Rule] The run has gone for %1: it stops (--stop-after)")
                                   .arg(TimeText(ElapsedTotal)));
                Stop(reason);
            }
        } catch (const std::exception& e) {
            Diag("stopping the run: %s", e.what());
        }
    });
}

void TRunControl::RecordEnergy(const TickReading& reading, uint32_t elapsedMs)
{
    const uint32_t frames = SystemInfo.RenderFrames;
    const uint32_t passes = SystemInfo.DiskWrites;
    const EnergySample sample = SampleOf(reading, elapsedMs, CounterDelta(run_.FramesBefore, frames),
                                         CounterDelta(run_.PassesBefore, passes));
    run_.FramesBefore = frames;
    run_.PassesBefore = passes;
    run_.Energy.Add(sample, &reading.Meter);
    EnergySample row = sample;
    if (run_.Cpu) {
        const CpuReading cpu = run_.Cpu->Read();
        row.CpuKHz = cpu.AverageClockKHz;
        row.CpuTempMC = cpu.HighestMilliC;
    }
    // The profile's own work since the tick before.
    const LoadProfile profile = SystemInfo.RunLoad ? SystemInfo.RunLoad->Profile : kDefaultLoadProfile;
    if (profile == LoadProfile::Video) {
        row.Dropped = CounterDelta(run_.DroppedBefore, SystemInfo.VideoDropped);
        run_.DroppedBefore = SystemInfo.VideoDropped;
    }
    if (profile == LoadProfile::Web) {
        row.Pages = CounterDelta(run_.PagesBefore, SystemInfo.WebPagesLoaded);
        run_.PagesBefore = SystemInfo.WebPagesLoaded;
    }
    if (profile == LoadProfile::Max) {
        const uint64_t vector = SystemInfo.VectorPasses.load();
        row.VectorPasses = uint32_t(std::min<uint64_t>(vector - run_.VectorPassesBefore, UINT32_MAX));
        run_.VectorPassesBefore = vector;
    }
    for (int n = 0; n < EnergySample::kSlots; ++n)
        if (row.Battery[n].Present)
            row.Battery[n].SlopeMW = run_.Energy.SlopeMW(n);
    row.SlopeMW = run_.Energy.SlopeMW();
    run_.EnergySamples.push_back(row);
    const EnergySample& sampleRow = run_.EnergySamples.back();
    if (run_.SamplesWriter && FolderIntact()) {
        if (const Expected<void> appended = run_.SamplesWriter->Append(sampleRow); !appended) {
            if (!run_.SamplesWarned)
                Diag("the run's samples are not saved: %s", qPrintable(appended.error().Text));
            run_.SamplesWarned = true;
        }
    }
    const EnergyFigures figures = run_.Energy.Figures();
    for (const BatteryEnergyFigures& b : figures.Batteries) {
        if (!b.RateLooksLikeCurrent || run_.RateWarned[b.Slot])
            continue;
        run_.RateWarned[b.Slot] = true;
        const QString text = RateLooksLikeCurrentText(b.Slot);
        Diag("%s", qPrintable(text));
        WriteLog(text);
    }
    if (!run_.EnergyLogged && figures.Known) {
        run_.EnergyLogged = true;
        WriteLog(EnergyKnownLogLine(figures));
    }
}

QStringList TRunControl::EnergyReportLines() const
{
    QString names[EnergySample::kSlots];
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const QString device = ShortStringToQString(SystemInfo.BatterySlot[n].DeviceName);
        names[n] = QStringLiteral("Bat #%1").arg(n + 1) + (device.isEmpty() ? QString() : QLatin1Char(' ') + device);
    }
    QStringList lines;
    EnergySections(lines, run_.Energy.Figures(), run_.EnergySamples, names, QLocale(), run_.Estimate,
                   SystemInfo.RunLoad ? std::optional<LoadProfile>(SystemInfo.RunLoad->Profile) : std::nullopt);
    return lines;
}

ReportHeadline TRunControl::Headline() const
{
    const EnergyFigures figures = run_.Energy.Figures();
    ReportHeadline h;
    h.Date = LocalMinuteText(run_.Started);
    h.Simulated = simulated_;
    h.Stopped = run_.Conditions.Stop.has_value();
    h.AveragePower = WattText(figures.AverageMW);
    h.EnergyUsed = EnergyText(figures.UsedMWh);
    QStringList health;
    for (const BatteryEnergyFigures& b : figures.Batteries) {
        const QString text = b.HealthPercent ? HealthText(*b.HealthPercent, QLocale()) : QStringLiteral("unknown");
        health << (figures.Batteries.size() > 1 ? QStringLiteral("Bat #%1 ").arg(b.Slot + 1) + text : text);
    }
    h.Health = health.join(QStringLiteral(", "));
    if (run_.StoppingBy == StopReason::StopAt || run_.StoppingBy == StopReason::StopAfter)
        h.Extrapolated = ExtrapolatedText(Extrapolated(figures));
    return h;
}

// Does not advance the clock itself: the saved elapsed time is that of the last clock update or
// poll.
void TRunControl::SaveTick()
{
    if (!TestRunning)
        return;
    SaveNow();
    WriteResult();
}

void TRunControl::PollTick()
{
    if (TestRunning)
        ConsumePoll(ReadPoll(runNumber_, false));
}

void TRunControl::ConsumePoll(const PollReading& reading)
{
    if (!TestRunning || reading.Run != runNumber_)
        return;
    AccumulateClock();
    LogLoadLines();
    const uint32_t at = ElapsedAt(reading.Tick);
    if (reading.Estimate) {
        // Its counters are the estimate reading's own.
        EstimateFrom(*reading.Estimate, at);
        return;
    }
    // The counters between ticks, so a change is timed to the poll it
    // shows in.
    run_.Energy.AddMeters(at, reading.Meter);
    WriteResultLater();
}

uint32_t TRunControl::ElapsedAt(uint32_t tick)
{
    // A reading is never newer than the clock brought up to date after it.
    const int32_t before = int32_t(LastTick() - tick);
    if (before <= 0)
        return ElapsedTotal;
    return uint32_t(before) >= ElapsedTotal ? 0 : ElapsedTotal - uint32_t(before);
}

bool TRunControl::FolderIntact()
{
    if (!run_.Held)
        return false;
    if (!run_.FolderWarned && RealFolderIdentity(run_.Folder) != run_.FolderId) {
        Diag("the run folder %s is no longer the folder the run made: nothing more is written there; "
             "the run's files go on in its own folder",
             qPrintable(QDir::toNativeSeparators(run_.Folder)));
        run_.FolderWarned = true;
    }
    return true;
}

void TRunControl::SaveNow()
{
    SaveToggle = SaveToggle ? 0 : 1;
    if (!FolderIntact())
        return;
    const auto named = [](const char* name) {
        return SaveToggle ? runfiles::Name(name) : runfiles::Alternate(name);
    };
    try {
        QStringList lines;
        const ReportHeadline headline = Headline();
        BuildReport(lines, *run_.Held, named(runfiles::kReport), ReportTitle(), &run_.Conditions,
                    EnergyReportLines(), &headline);
    } catch (const std::exception&) {
        WriteLog(QStringLiteral("[Report] Can'not save report"));
    }
    if (SystemInfo.BatterySlot[0].Present || SystemInfo.BatterySlot[1].Present) {
        bool saved = false;
        if (DischargeGraph) {
            try {
                DischargeGraph->DrawGraph();
                DischargeGraph->SaveGraph(*run_.Held, named(runfiles::kGraph));
                saved = true;
            } catch (const std::exception&) {
            }
        }
        if (!saved)
            WriteLog(QStringLiteral("[Graph] Can'not save graph"));
    }
}

void TRunControl::LogBatteryError(int slot, int32_t result)
{
    // A result of 0 is no error and leaves no line.
    if (!TestRunning || result == 0)
        return;
    QVShortString text{};
    QV_GetErrorCode(result, &text);
    WriteLog((slot == 0 ? QStringLiteral("[Bat #1] ") : QStringLiteral("[Bat #2] ")) + ShortStringToQString(text));
}

void TRunControl::CheckCritical()
{
    if (!TestRunning || run_.Critical || !CriticalNow())
        return;
    // The machine may die within a minute: keep what the run has now.
    run_.Critical = true;
    AccumulateClock();
    SaveNow();
    WriteResult();
}

RunResult TRunControl::CurrentResult() const
{
    RunResult r;
    r.Started = run_.Started;
    r.Updated = QDateTime::currentDateTime();
    r.ElapsedMs = run_.Stopped ? run_.FinalElapsed : ElapsedTotal;
    r.EstimateMs = run_.Estimate;
    for (int n = 0; n < 2; ++n) {
        const BatteryInfo& slot = SystemInfo.BatterySlot[n];
        // Every battery present at the start stays, also one that vanished.
        if (!slot.Present && !run_.PresentAtStart[n] && !run_.Sampled[n])
            continue;
        BatteryResult b;
        b.Slot = n;
        b.StartMWh = StartCapacity[n];
        // The final reading once the run has stopped; the poll's before.
        b.LastMWh = run_.Final && run_.Final->Info[n].Present ? uint32_t(run_.Final->Info[n].Status.Capacity)
                                                              : uint32_t(slot.Status.Capacity);
        b.Model = BatteryModelText(slot);
        // The newest tick's reading; before the first tick the library's.
        uint8_t percent = QV_UNKNOWN_PERCENT;
        if (run_.TickPercent[n])
            percent = *run_.TickPercent[n];
        else
            QV_GetBatteryLifePercent(uint32_t(n), &percent);
        b.Percent = percent;
        r.Batteries.push_back(std::move(b));
    }
    r.Cycles = SystemInfo.ClockCycles;
    r.Memory = SystemInfo.MemoryWork;
    r.Disk = SystemInfo.DiskWrites;
    r.Render = SystemInfo.RenderFrames;
    if (SystemInfo.RunLoad)
        r.Load = ResultLoad{*SystemInfo.RunLoad, SystemInfo.LoadThreads, SystemInfo.RunVideo, SystemInfo.RunWeb};
    if (SystemInfo.RunLoad && SystemInfo.RunLoad->Profile == LoadProfile::Video)
        r.VideoWork = ResultVideoWork{SystemInfo.RenderFrames, SystemInfo.VideoDropped, SystemInfo.VideoLoops};
    if (SystemInfo.RunLoad && SystemInfo.RunLoad->Profile == LoadProfile::Web)
        r.WebWork = ResultWebWork{SystemInfo.WebPagesLoaded, SystemInfo.WebPagesFailed,  SystemInfo.WebCrashes,
                                  SystemInfo.WebScrollSteps, SystemInfo.WebLoadMedianMs, SystemInfo.WebLoadP90Ms};
    r.Failure = run_.RenderFailure;
    r.LoadWork = ResultLoadWork{SystemInfo.VectorPasses.load(), SystemInfo.MemoryBytes.load(),
                                SystemInfo.DiskBytesSynced.load(), SystemInfo.DiskBytesRead.load(),
                                SystemInfo.DiskBytesWritten.load()};
    r.Os = SystemInfo.OSName;
    r.Library = ShortStringToQString(SystemInfo.LibraryInfo.Version);
    r.Running = !run_.Stopped;
    r.Reason = run_.Reason;
    const QVRunGpu& gpu = SystemInfo.RunGpu;
    const auto known = [](const QString& t) { return t.isEmpty() ? std::nullopt : std::optional<QString>(t); };
    r.Gpu = GpuResult{gpu.Choice, gpu.Environment, known(gpu.Renderer), known(gpu.Vendor), known(gpu.Version)};
    r.Energy = CurrentEnergy();
    if (rules_.StopAtPercent || rules_.StopAfterMs || rules_.RequireChecklist)
        r.Rules = rules_;
    if (run_.Reason == QLatin1String("stop-at") || run_.Reason == QLatin1String("stop-after"))
        r.Extrapolated = Extrapolated(*r.Energy);
    r.Checklist = run_.Checklist;
    if (run_.Conditions.Start) {
        ResultConditions c;
        c.Start = ConditionFields(*run_.Conditions.Start);
        if (run_.Conditions.Stop)
            c.Stop = ConditionFields(*run_.Conditions.Stop);
        r.Conditions = std::move(c);
    }
    r.System = ResultSystem{known(SystemInfo.SystemManufacturer.trimmed()), known(SystemInfo.SystemModel.trimmed()),
                            known(QSysInfo::machineHostName())};
    return r;
}

void TRunControl::WriteResult()
{
    if (run_.Folder.isEmpty() || !FolderIntact())
        return;
    // A write handed over before this one lands before it, or not at all.
    if (host_.SettleWrites)
        host_.SettleWrites();
    try {
        WriteResultFile(*run_.Held, CurrentResult());
        RecordOnce();
    } catch (const std::exception& e) {
        if (!run_.ResultWarned)
            Diag("the run's result is not saved: %s", e.what());
        run_.ResultWarned = true;
    }
}

void TRunControl::WriteResultLater()
{
    if (!host_.WriteLater) {
        WriteResult();
        return;
    }
    if (run_.Folder.isEmpty() || !FolderIntact())
        return;
    if (!run_.Recorded && run_.LaterWritten && run_.LaterWritten->load())
        RecordOnce();
    // The result is made here, from the main thread's state; only its bytes
    // go to the poll's thread.
    host_.WriteLater([held = run_.Held, bytes = ResultToJson(CurrentResult()), warned = run_.LaterWarned,
                      written = run_.LaterWritten] {
        try {
            WriteResultBytes(*held, bytes);
            written->store(true);
        } catch (const std::exception& e) {
            if (!warned->exchange(true))
                Diag("the run's result is not saved: %s", e.what());
        }
    });
}

void TRunControl::LogLoadLines()
{
    if (!load_.TakeLogLine)
        return;
    while (const std::optional<QString> line = load_.TakeLogLine())
        if (!line->isEmpty())
            WriteLog(QStringLiteral("[Load] ") + line->front().toUpper() + line->mid(1));
}

void TRunControl::WriteLog(const QString& text)
{
    if (!RunLog || !FolderIntact())
        return;
    try {
        RunLog->WriteError(text);
    } catch (const QVError& e) {
        if (!run_.LogWarned)
            Diag("the run's log is not written: %s", e.what());
        run_.LogWarned = true;
    }
}

void TRunControl::Tell(const QString& text)
{
    // Goes to the diagnostics first, so the text is not lost when no host is set.
    Diag("%s", qPrintable(text));
    if (host_.Notify)
        host_.Notify(text);
}

void TRunControl::LeaveWithSummary(int status)
{
    PrintSummary();
    LeaveProgram(status);
}

void TRunControl::LeaveProgram(int status)
{
    if (programExit_)
        programExit_(status);
    else
        QCoreApplication::exit(status);
}

void TRunControl::PrintSummary()
{
    // What is on disk is the result: read it back.
    if (const Expected<RunResult> r = ReadResultFile(run_.Folder))
        std::fputs(RunSummary(run_.Folder, *r).toUtf8().constData(), stdout);
    else
        std::fputs(RunSummary(run_.Folder, CurrentResult()).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void TRunControl::OnAboutToQuit()
{
    Stop(StopReason::Exit);
    // The clock thread's callback captures this, so the thread is waited for before the program
    // goes on to tear objects down.
    WaitForClockThread(30000);
}

void TRunControl::LoadFailed(const QString& message)
{
    if (!TestRunning)
        return;
    run_.RenderFailure = message;
    LogLoadLines();
    WriteLog((SystemInfo.RunLoad && SystemInfo.RunLoad->Profile == LoadProfile::Web ? QStringLiteral("[Web] ")
                                                                                     : QStringLiteral("[Video] ")) +
             message);
    Stop(StopReason::RenderFailed);
}

void TRunControl::OnRenderWindowClosed()
{
    Stop(StopReason::RenderWindowClosed);
}
