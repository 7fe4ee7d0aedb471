/*
 * Turns the session's environment variables and Qt's platform name into one line of text about the
 * display server. ReadDisplayEnvironment collects the raw strings, while DisplayServerText looks
 * only at the struct it is given, so it also works on made-up values and without a GUI. It derives
 * two answers, the server of the session and the server the program itself talks to, and the
 * wording depends on how the two relate.
 */
#include "sysinfo/DisplayServer.h"

#include "core/qvTypes.h"

#include <QGuiApplication>
#include <QStringList>

namespace {

enum class Server { None, Wayland, X11 };

// The server a Qt platform plugin talks to ("wayland-egl" is a Wayland
// plugin too).
Server ServerOfPlatform(const QString& platform)
{
    if (platform.startsWith(QLatin1String("wayland")))
        return Server::Wayland;
    if (platform == QLatin1String("xcb"))
        return Server::X11;
    return Server::None;
}

Server SessionServer(const DisplayEnvironment& env)
{
    // A value such as "tty" matches neither name below and is treated like a missing one.
    const QString type = env.SessionType.trimmed().toLower();
    if (type == QLatin1String("wayland"))
        return Server::Wayland;
    if (type == QLatin1String("x11"))
        return Server::X11;
    // No session type (a session without logind, a shell started by hand):
    // the sockets the session's programs are given, then the program's own.
    if (!env.WaylandDisplay.trimmed().isEmpty())
        return Server::Wayland;
    // Asked after WAYLAND_DISPLAY because a Wayland session with XWayland sets DISPLAY too; the
    // other order would report it as X11.
    if (!env.X11Display.trimmed().isEmpty())
        return Server::X11;
    return ServerOfPlatform(env.QtPlatform.trimmed());
}

QString Desktops(const QString& list)
{
    QStringList names;
    for (const QString& part : list.split(QLatin1Char(':'))) {
        // Blank entries are dropped, so "ubuntu::GNOME" gives "ubuntu, GNOME".
        const QString name = part.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QLatin1String(", "));
}

} // namespace

DisplayEnvironment ReadDisplayEnvironment()
{
    DisplayEnvironment env;
    env.SessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    env.WaylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    env.X11Display = qEnvironmentVariable("DISPLAY");
    env.CurrentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        env.QtPlatform = QGuiApplication::platformName();
    return env;
}

QString DisplayServerText(const DisplayEnvironment& env)
{
    const QString platform = env.QtPlatform.trimmed();
    const Server session = SessionServer(env);
    const Server program = ServerOfPlatform(platform);
    // SessionServer falls back on the platform, so here the platform names no known server either.
    if (session == Server::None)
        return platform.isEmpty() ? QString() : CutTo255(QStringLiteral("no display server, Qt's %1 platform").arg(platform));

    QString text = session == Server::Wayland ? QStringLiteral("Wayland") : QStringLiteral("X11");
    const QString desktop = Desktops(env.CurrentDesktop);
    if (!desktop.isEmpty())
        text += QStringLiteral(" (") + desktop + QLatin1Char(')');
    if (session == Server::Wayland && program == Server::X11)
        text += QStringLiteral(", the program through XWayland");
    else if (session == Server::X11 && program == Server::Wayland)
        text += QStringLiteral(", the program on a Wayland compositor inside it");
    else if (program == Server::None && !platform.isEmpty())
        text += QStringLiteral(", the program on Qt's %1 platform").arg(platform);
    return CutTo255(text);
}
