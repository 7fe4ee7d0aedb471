// The start-up sequence the splash window runs before the main window
// exists: run folder, configuration and texts, OS check, battery snapshot,
// idle inhibitor, system information, background tile.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

struct StartupOptions {
    QString LanguageOverride;      // --language: used instead of the configured one
    bool SimulatedBattery = false; // --simulate: the caption says so
};

// Set StatusMessage and SplashProgress, repaint the splash's progress box
// at once, then wait 150 ms.
void AnnounceStep(const QString& message, int progress);

// Wait the given time on a precise timer while the event loop keeps
// painting (user input is held back until the wait ends).
void PreciseWait(int ms);

// Steps 1 to 16 of the start-up, in order.
void RunStartupSequence(const StartupOptions& options);

// The system information collection with its announced stages.
void CollectSystemInfo();

// The run folder for a start-up at `today`: the directory, "/", the short
// date of the locale with every "/" replaced by "-".
QString MakeRunFolder(const QString& currentDir, const QDate& today, const QLocale& locale);

// The idle inhibitor taken at start-up; released when the main window is
// destroyed.
void ReleaseScreenSaverInhibitor();

// The message boxes of the start-up (fixed English texts).
extern const char* const NotNTClassMessage;
extern const char* const RelativeCapacityMessage;
