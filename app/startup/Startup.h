// The start-up sequence that runs before the main window exists: run
// folder, old load file, configuration and texts, OS check, battery
// snapshot, idle inhibitor, system information, background tile.
//
// The sequence knows no window: whoever runs it (the splash) shows its
// progress and its warnings through a StartupHost.
#pragma once

#include <QDate>
#include <QImage>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>

class IdleInhibitor;

struct StartupOptions {
    QString LanguageOverride;      // --language: used instead of the configured one
    bool SimulatedBattery = false; // --simulate: the caption says so
    // A command that runs unattended (RunsUnattended: --write-report,
    // --render-test, --exit-after-run): its warnings go to stderr and the
    // start-up goes on, no box waits.
    bool Unattended = false;
};

struct StartupHost {
    // Shows StatusMessage and SplashProgress at once; AnnounceStep pauses
    // afterwards.
    std::function<void()> ShowProgress;
    // A start-up message box (fixed English text); returns when dismissed.
    std::function<void(const QString& text)> Warn;
    // The windows' background tile (500 x 4).
    std::function<QImage()> BuildBackground;
    // Taken at the inhibitor step; owned by the caller, who releases it.
    IdleInhibitor* Inhibitor = nullptr;
    // The processor clock's measurement in MHz, run on a worker thread
    // beside the steps; unset: CpuClockMhz, about a second.
    std::function<uint32_t()> MeasureCpuClock;
};

// Wait the given time on a precise timer while the event loop keeps
// painting (user input is held back until the wait ends).  Ends early when
// a quit signal arrives.  `meanwhile`, when given, runs once within the
// wait, right after its timer started (also when a quit signal cut the wait
// short): work shorter than the wait costs no time, longer work makes the
// wait end when the work does.
void PreciseWait(int ms, const std::function<void()>& meanwhile = {});

// The pause after each announced step, so each is seen.
constexpr int StartupStepPauseMs = 150;

// Set StatusMessage and SplashProgress, have the host show them, then wait
// StartupStepPauseMs, with the step's `work` (when given) run within the
// wait.
void AnnounceStep(const StartupHost& host, const QString& message, int progress,
                  const std::function<void()>& work = {});

// Steps 1 to 16 of the start-up, in order, with the processor's clock
// measured beside them from the first step on and stored in SystemInfo
// after the last pause, once the measurement has ended.  False when a quit
// signal cut it short (the remaining steps are not run; the measurement's
// end is still waited for).
bool RunStartupSequence(const StartupOptions& options, const StartupHost& host);

// The dated run folder name for a start-up at `today`: the directory, "/", the short
// date of the locale with every "/" replaced by "-".
QString MakeRunFolder(const QString& currentDir, const QDate& today, const QLocale& locale);

// The message boxes of the start-up (fixed English texts).
extern const char* const NotNTClassMessage;
extern const char* const RelativeCapacityMessage;
