// The power-profile daemon's active profile on a private bus daemon, with
// python3-dbusmock's power_profiles_daemon template (and a bare mock under
// the UPower name); a screen's mode.
#include "sysinfo/ConditionsProbe.h"

#include "BusDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// One interpreter for both the check in SetUp and the mock itself, so the module found is the one
// that runs.
const char* const kPython = "/usr/bin/python3";

// Gives each test a bus daemon of its own, so a name claimed by one test's mock can't be seen by
// the next.
class PowerProfileBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!BusDaemon::Installed())
            GTEST_SKIP() << "dbus-daemon not installed";
        // Any non-zero result skips, whether Python is absent or the import fails.
        if (QProcess::execute(kPython, {"-c", "import dbusmock.templates.power_profiles_daemon"}) != 0)
            GTEST_SKIP() << "python3-dbusmock with its power_profiles_daemon template not installed";
        // A fatal assertion inside Start returns only from Start; the wrapper stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(daemon_.Start());
        bus_ = std::make_unique<QDBusConnection>(daemon_.Connect("qv-conditions"));
        ASSERT_TRUE(bus_->isConnected());
    }
    // Runs after a skipped or failed SetUp too, so the mock may never have started and bus_ may be
    // null. Clients go first, the daemon last.
    void TearDown() override
    {
        if (mock_.state() != QProcess::NotRunning) {
            mock_.terminate();
            mock_.waitForFinished(30000);
        }
        bus_.reset();
        daemon_.Stop();
    }
    // The mock is started with --system; this environment makes that the private bus instead of
    // the machine's own.
    QProcessEnvironment Env() const { return daemon_.AsSystemBus(); }
    // Starts python3 -m dbusmock with the arguments and waits (generously)
    // until `name` is on the bus.
    void StartMock(const QStringList& arguments, const QString& name)
    {
        mock_.setProcessEnvironment(Env());
        mock_.setProgram(kPython);
        mock_.setArguments(QStringList{"-m", "dbusmock", "--system"} + arguments);
        // Python's errors go to stderr; merged, they show up in the failure messages below.
        mock_.setProcessChannelMode(QProcess::MergedChannels);
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(30000));
        const QDeadlineTimer limit(60000);
        // A started process doesn't yet own its name, so the bus is asked every 20 ms, for up to
        // 60 seconds.
        while (!bus_->interface()->isServiceRegistered(name).value()) {
            ASSERT_FALSE(limit.hasExpired()) << "the mock did not come up: " << mock_.readAll().constData();
            ASSERT_NE(mock_.state(), QProcess::NotRunning) << mock_.readAll().constData();
            QThread::msleep(20);
        }
    }
    // One dbus-send to the bus; true when it succeeded.
    bool Send(const QStringList& arguments)
    {
        QProcess p;
        p.setProcessEnvironment(Env());
        // With --print-reply dbus-send waits for the answer, so success means that the call has
        // taken effect.
        p.start("dbus-send", QStringList{"--bus=" + daemon_.Address(), "--print-reply"} + arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    BusDaemon daemon_;
    QProcess mock_;
    // A pointer, since the connection can be made only once the daemon runs.
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace

TEST_F(PowerProfileBus, NoDaemonIsUnknown)
{
    EXPECT_EQ(ReadDaemonPowerProfile(*bus_), std::nullopt);
}

TEST_F(PowerProfileBus, ActiveProfileOfTheDaemon)
{
    ASSERT_NO_FATAL_FAILURE(StartMock({"--template", "power_profiles_daemon", "--parameters",
                                       R"({"ActiveProfile": "performance"})"},
                                      "net.hadess.PowerProfiles"));
    // The template answers under the net.hadess name, with the profile passed as its parameter.
    EXPECT_EQ(ReadDaemonPowerProfile(*bus_), "performance");
}

TEST_F(PowerProfileBus, ActiveProfileUnderTheUPowerName)
{
    // power-profiles-daemon 0.20 and later also answer as
    // org.freedesktop.UPower.PowerProfiles.
    const QString name = "org.freedesktop.UPower.PowerProfiles";
    // Without a template the mock takes name, path and interface, and starts with no properties;
    // ActiveProfile has to be added before the read.
    ASSERT_NO_FATAL_FAILURE(StartMock({name, "/org/freedesktop/UPower/PowerProfiles", name}, name));
    ASSERT_TRUE(Send({"--dest=" + name, "/org/freedesktop/UPower/PowerProfiles", "org.freedesktop.DBus.Mock.AddProperty",
                      "string:" + name, "string:ActiveProfile", "variant:string:power-saver"}));
    EXPECT_EQ(ReadDaemonPowerProfile(*bus_), "power-saver");
}

TEST(ScreenMode, OfTheScreen)
{
    EXPECT_EQ(ScreenModeOf(nullptr), std::nullopt);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        GTEST_SKIP() << "no screen";
    const auto m = ScreenModeOf(screen);
    // Fatal, as the lines below dereference the mode.
    ASSERT_TRUE(m);
    EXPECT_GT(m->Width, 0);
    EXPECT_GT(m->Height, 0);
}
