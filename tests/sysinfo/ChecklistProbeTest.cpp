// UPower's critical action on a private bus daemon, with python3-dbusmock's
// upower template (and a bare mock whose method answers with a number).
#include "sysinfo/ChecklistProbe.h"

#include "BusDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

namespace {

const char* const kPython = "/usr/bin/python3";
const char* const kUPower = "org.freedesktop.UPower";

// Gives each test its own bus daemon and connection; the mock service runs only in tests that call
// StartMock.
class UPowerBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!BusDaemon::Installed())
            GTEST_SKIP() << "dbus-daemon not installed";
        // Importing the template is the probe; a missing interpreter also gives a nonzero result
        // and skips.
        if (QProcess::execute(kPython, {"-c", "import dbusmock.templates.upower"}) != 0)
            GTEST_SKIP() << "python3-dbusmock with its upower template not installed";
        ASSERT_NO_FATAL_FAILURE(daemon_.Start());
        bus_ = std::make_unique<QDBusConnection>(daemon_.Connect("qv-checklist"));
        ASSERT_TRUE(bus_->isConnected());
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp and after tests without a mock too, hence the state check.
        // The order is mock, connection, daemon, so the bus outlives its clients.
        if (mock_.state() != QProcess::NotRunning) {
            mock_.terminate();
            mock_.waitForFinished(30000);
        }
        bus_.reset();
        daemon_.Stop();
    }
    // Starts python3 -m dbusmock with the arguments and waits (generously)
    // until UPower's name is on the bus.
    void StartMock(const QStringList& arguments)
    {
        mock_.setProcessEnvironment(daemon_.AsSystemBus());
        mock_.setProgram(kPython);
        mock_.setArguments(QStringList{"-m", "dbusmock", "--system"} + arguments);
        // Joins error output to the normal output, so the messages below can show a Python
        // traceback.
        mock_.setProcessChannelMode(QProcess::MergedChannels);
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(30000));
        const QDeadlineTimer limit(60000);
        // A started process does not own its bus name yet, so the name itself is polled.
        while (!bus_->interface()->isServiceRegistered(kUPower).value()) {
            ASSERT_FALSE(limit.hasExpired()) << "the mock did not come up: " << mock_.readAll().constData();
            // A mock that has exited fails the test at once instead of using up the minute.
            ASSERT_NE(mock_.state(), QProcess::NotRunning) << mock_.readAll().constData();
            QThread::msleep(20);
        }
    }

    BusDaemon daemon_;
    QProcess mock_;
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace

TEST_F(UPowerBus, NoServiceIsUnknown)
{
    // The bus works here, but nobody owns UPower's name.
    EXPECT_EQ(UPowerCriticalAction(*bus_), std::nullopt);
}

TEST_F(UPowerBus, CriticalActionOfTheService)
{
    ASSERT_NO_FATAL_FAILURE(StartMock({"--template", "upower", "--parameters", R"({"GetCriticalAction": "Hibernate"})"}));
    EXPECT_EQ(UPowerCriticalAction(*bus_), "Hibernate");
}

TEST_F(UPowerBus, AnswerThatIsNoTextIsUnknown)
{
    // Without a template the arguments are bus name, object path and interface; the object has no
    // GetCriticalAction until it is added below.
    ASSERT_NO_FATAL_FAILURE(StartMock({kUPower, "/org/freedesktop/UPower", kUPower}));
    QProcess add;
    add.setProcessEnvironment(daemon_.AsSystemBus());
    // The empty string is the input signature, "u" the output one, so the method replies with the
    // unsigned integer 7. --print-reply makes dbus-send wait for the answer, so the method exists
    // before it is asked for.
    add.start("dbus-send", {"--bus=" + daemon_.Address(), "--print-reply", QString("--dest=") + kUPower,
                            "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock.AddMethod", "string:" + QString(kUPower),
                            "string:GetCriticalAction", "string:", "string:u", "string:ret = 7"});
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().constData();
    EXPECT_EQ(UPowerCriticalAction(*bus_), std::nullopt);
}

TEST(UPowerCriticalAction, DisconnectedBusIsUnknown)
{
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/quorvel-bus", "qv-none");
    EXPECT_EQ(UPowerCriticalAction(none), std::nullopt);
    // Qt keeps a named connection in its own table, even a failed one, until it is disconnected by
    // name.
    QDBusConnection::disconnectFromBus("qv-none");
}
