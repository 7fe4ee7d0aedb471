// The display server the program draws on and the desktop around it, as
// the session's environment and Qt's platform plugin tell them.
#pragma once

#include <QString>

// What the text is made of: the session's variables and the name of Qt's
// platform plugin the program runs on.
struct DisplayEnvironment {
    QString SessionType;    // XDG_SESSION_TYPE ("wayland", "x11", "tty", ...)
    QString WaylandDisplay; // WAYLAND_DISPLAY
    QString X11Display;     // DISPLAY
    QString CurrentDesktop; // XDG_CURRENT_DESKTOP, a ':'-separated list
    QString QtPlatform;     // QGuiApplication::platformName() ("wayland", "xcb", "offscreen", ...)
};

// The process's own environment and Qt's platform name (empty without a
// GUI application).
DisplayEnvironment ReadDisplayEnvironment();

// "Wayland (GNOME)", "X11 (XFCE)", "Wayland (ubuntu, GNOME), the program
// through XWayland", "X11, the program on Qt's offscreen platform", ...:
// the session's display server (XDG_SESSION_TYPE when it names one, else
// WAYLAND_DISPLAY, else DISPLAY or Qt's platform), the desktop in brackets
// where XDG_CURRENT_DESKTOP names one (its entries in order, joined by
// ", "), and how the program connects when that is not the server's own
// protocol.  Without any display server: "no display server" and Qt's
// platform, or empty when Qt's platform is not known either.  Cut to 255
// characters.
QString DisplayServerText(const DisplayEnvironment& env);
