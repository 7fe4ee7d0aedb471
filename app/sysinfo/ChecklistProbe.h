// The checklist's input that comes over the bus: what UPower does when the
// battery reaches its critical level.
#pragma once

#include <QDBusConnection>

#include <optional>
#include <string>

// How long the bus call may take.
inline constexpr int kUPowerCallTimeoutMs = 2000;

// GetCriticalAction of org.freedesktop.UPower at /org/freedesktop/UPower:
// "PowerOff", "Hibernate", "HybridSleep", "Suspend" or "Ignore" (printable,
// at most 64 bytes).  No service is started for the question; none when
// the bus is not connected or UPower does not answer with a text within
// timeoutMs.
std::optional<std::string> UPowerCriticalAction(const QDBusConnection& systemBus,
                                                int timeoutMs = kUPowerCallTimeoutMs);
// The same on the system bus.
std::optional<std::string> UPowerCriticalAction();
