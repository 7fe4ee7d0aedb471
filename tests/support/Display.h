// The display of a test program that draws.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace qvtest {

// Wayland when asked for (QT_QPA_PLATFORM=wayland, as with-weston.sh sets
// it) and a compositor is there, else X; without either the program runs
// offscreen and its drawing tests skip.  Call before the application
// object exists; whether there is a display.
inline bool ChooseTestDisplay()
{
    const bool wayland = qgetenv("QT_QPA_PLATFORM") == "wayland" && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool display = wayland || !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else if (!wayland)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return display;
}

} // namespace qvtest
