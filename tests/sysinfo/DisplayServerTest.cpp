// The display-server text on fixture environments: sessions as GNOME, KDE,
// sway, XFCE and a shell without logind leave them, the program on its
// own server, through XWayland, and without any display.
#include "sysinfo/DisplayServer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DisplayCase {
    const char* name;
    DisplayEnvironment env; // session type, WAYLAND_DISPLAY, DISPLAY, desktop, Qt platform
    const char* text;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its
// messages; without it the struct would be dumped as bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

// A session type of wayland or x11 decides the first word, whatever its case or surrounding
// spaces, even against the sockets: NestedCompositorInX11 has both displays and stays X11. With
// tty, unspecified or no type the display variables decide, and after them the Qt platform. The
// platform also adds the second half, where the program's own way to the screen differs from the
// session's.
const DisplayCase Cases[] = {
    {"GnomeWayland", {"wayland", "wayland-0", ":0", "GNOME", "wayland"}, "Wayland (GNOME)"},
    {"UbuntuListsTwoDesktops", {"wayland", "wayland-0", ":0", "ubuntu:GNOME", "wayland"}, "Wayland (ubuntu, GNOME)"},
    {"KdeWaylandEglPlugin", {"wayland", "wayland-0", ":1", "KDE", "wayland-egl"}, "Wayland (KDE)"},
    {"XWaylandClient", {"wayland", "wayland-0", ":0", "GNOME", "xcb"}, "Wayland (GNOME), the program through XWayland"},
    {"GnomeOnX11", {"x11", "", ":0", "GNOME", "xcb"}, "X11 (GNOME)"},
    {"XfceUpperCaseType", {"X11", "", ":0.0", "XFCE", "xcb"}, "X11 (XFCE)"},
    // sway started from a console: the session is a tty one.
    {"SwayFromATty", {"tty", "wayland-1", "", "sway", "wayland"}, "Wayland (sway)"},
    {"NoSessionTypeWaylandSocket", {"", "/run/user/1000/wayland-0", "", "", "wayland"}, "Wayland"},
    {"NoSessionTypeXDisplay", {"", "", ":0", "", "xcb"}, "X11"},
    // Qt connects to wayland-0 when WAYLAND_DISPLAY is unset.
    {"OnlyThePlatformKnows", {"", "", "", "", "wayland"}, "Wayland"},
    {"NestedCompositorInX11", {"x11", "wayland-1", ":0", "XFCE", "wayland"},
     "X11 (XFCE), the program on a Wayland compositor inside it"},
    {"OffscreenInAWaylandSession", {"wayland", "wayland-0", "", "KDE", "offscreen"},
     "Wayland (KDE), the program on Qt's offscreen platform"},
    {"NoDisplayAtAll", {"tty", "", "", "", "offscreen"}, "no display server, Qt's offscreen platform"},
    {"NothingKnown", {"", "", "", "", ""}, ""},
    {"EmptyDesktopEntriesAndSpaces", {" wayland ", "wayland-0", "", ":Hyprland: ", "wayland"}, "Wayland (Hyprland)"},
    {"UnspecifiedTypeFallsBackToTheSockets", {"unspecified", "", ":0", "LXQt", "xcb"}, "X11 (LXQt)"},
};

class DisplayServer : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayServer, TextOfTheEnvironment)
{
    EXPECT_EQ(DisplayServerText(GetParam().env).toStdString(), std::string(GetParam().text));
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Environments, DisplayServer, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<DisplayCase>& i) { return std::string(i.param.name); });

TEST(DisplayServerText, ALongDesktopListIsCut)
{
    // Uncut, the text would have 310 characters: 9 for "Wayland (", the 300 of the name and the
    // closing bracket.
    DisplayEnvironment env{"wayland", "wayland-0", "", QString(300, QLatin1Char('D')), "wayland"};
    EXPECT_EQ(DisplayServerText(env).size(), 255);
}

// Sets the session's variables for one test and puts back what was there.
class SessionVariables : public ::testing::Test {
protected:
    // The index into this list is also the index into had_ and saved_.
    static constexpr const char* Names[4] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY", "XDG_CURRENT_DESKTOP"};
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i) {
            // qgetenv gives an empty array for an unset variable as well as for an empty one, so
            // whether it was set has to be kept apart, or TearDown would leave empty variables
            // where there were none.
            had_[i] = qEnvironmentVariableIsSet(Names[i]);
            saved_[i] = qgetenv(Names[i]);
        }
    }
    // GoogleTest calls this after a failed assertion too, so the changed variables do not reach
    // the tests that follow.
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i) {
            if (had_[i])
                qputenv(Names[i], saved_[i]);
            else
                qunsetenv(Names[i]);
        }
    }
    bool had_[4] = {};
    QByteArray saved_[4];
};

TEST_F(SessionVariables, ReadFromTheProcessEnvironment)
{
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", "wayland-7");
    qputenv("DISPLAY", ":7");
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const DisplayEnvironment env = ReadDisplayEnvironment();
    EXPECT_EQ(env.SessionType, QStringLiteral("wayland"));
    EXPECT_EQ(env.WaylandDisplay, QStringLiteral("wayland-7"));
    EXPECT_EQ(env.X11Display, QStringLiteral(":7"));
    EXPECT_EQ(env.CurrentDesktop, QStringLiteral("KDE"));
    // Not one of the variables set above: it is the platform of the running application, so this
    // test needs a QGuiApplication started on offscreen.
    EXPECT_EQ(env.QtPlatform, QStringLiteral("offscreen")); // the suite's GUI application
    EXPECT_EQ(DisplayServerText(env), QStringLiteral("Wayland (KDE), the program on Qt's offscreen platform"));
}

} // namespace
