// The run conditions that come through Qt: the power-profile daemon's
// active profile on the system bus and a screen's size and refresh rate;
// and the reading of the whole record for this program.
#pragma once

#include <QDBusConnection>

#include <optional>
#include <string>

#include "core/LoadProfile.h"
#include "sysinfo/Conditions.h"

class QScreen;

// How long one bus call may take.
inline constexpr int kPowerProfileCallTimeoutMs = 1000;

// ActiveProfile of the power-profile daemon: net.hadess.PowerProfiles at
// /net/hadess/PowerProfiles, else org.freedesktop.UPower.PowerProfiles at
// /org/freedesktop/UPower/PowerProfiles.  No service is started for the
// question; none when neither answers with a text within timeoutMs.
std::optional<std::string> ReadDaemonPowerProfile(const QDBusConnection& systemBus,
                                                  int timeoutMs = kPowerProfileCallTimeoutMs);

// The screen's size in device pixels and its refresh rate; none without a
// screen.
std::optional<ScreenMode> ScreenModeOf(const QScreen* screen);

// This program's conditions now: the sources of the root-dir variables,
// the system bus, `screen`, the profile of `runLoad` (a run's own load
// settings, not the choice for the next run; none: no profile),
// SystemInfo's load threads (none while 0) and OpenGL renderer.  Main
// thread.
RunConditions ReadProgramRunConditions(const QScreen* screen, bool simulatedBattery,
                                       const std::optional<LoadSettings>& runLoad);
