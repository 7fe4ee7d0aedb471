// The inhibitors against a private message bus: a bus daemon of our own,
// with small screen-saver and login-manager objects that record the calls.
#include "platform/Inhibitor.h"

#include "BusDaemon.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Checks that IdleInhibitor takes, keeps and gives back a screen-saver cookie and an idle lock
// over D-Bus. The fixture starts a private bus for each test; the test exports the fake objects on
// one connection and gives the inhibitor another. The calls are answered on ServiceThread's
// thread, while the main thread blocks in the inhibitor and afterwards reads the counters and the
// mutex-guarded texts. The idle lock is the write end of a pipe, so end of file on the read end
// shows that it was given back.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    std::atomic<int> inhibits{0};
    std::atomic<int> uninhibits{0};
    std::atomic<uint> lastUninhibit{0};
    QMutex mutex;
    QString application, reason;

public slots:
    uint Inhibit(const QString& app, const QString& why)
    {
        // Runs on the service thread while the test compares the texts on the main thread, so both
        // sides hold this mutex.
        QMutexLocker lock(&mutex);
        application = app;
        reason = why;
        ++inhibits;
        // The tests expect this same number from Cookie() and in lastUninhibit; change it in all
        // those places together.
        return 4711;
    }
    void UnInhibit(uint cookie)
    {
        // Stored before the count goes up, so a reader that sees the new count also sees its
        // cookie.
        lastUninhibit = cookie;
        ++uninhibits;
    }
};

// Answers Inhibit with the write end of a pipe and keeps the read end, on which the test can tell
// whether a copy of the lock is still open.
class FakeLoginManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLoginManager() override
    {
        if (readEnd >= 0)
            close(readEnd);
    }
    std::atomic<int> calls{0};
    // -1 means that no lock was handed out, and the destructor then has nothing to close.
    std::atomic<int> readEnd{-1};
    QMutex mutex;
    QStringList arguments;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        {
            QMutexLocker lock(&mutex);
            arguments = {what, who, why, mode};
        }
        ++calls;
        int fds[2];
        // Close-on-exec keeps a started process from inheriting the write end, which would hold
        // back the end of file.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        readEnd = fds[0];
        QDBusUnixFileDescriptor out(fds[1]); // keeps its own copy
        // The end of file comes when the last writer is gone. With this descriptor left open,
        // LockClosed would time out even after the inhibitor let go.
        close(fds[1]);
        return out;
    }
};

namespace {

// True when every copy of the lock's descriptor has been closed.
bool LockClosed(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    // A hang-up is reported although POLLIN alone is asked for. The wait of up to 2 s gives copies
    // still in transit time to close; a timeout (0) or an error (-1) counts as still open.
    if (poll(&p, 1, 2000) <= 0)
        return false;
    char c;
    return read(readEnd, &c, 1) == 0;
}

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp here, so the bus is not started and the test body does not run;
        // TearDown still does.
        if (!BusDaemon::Installed())
            GTEST_SKIP() << "dbus-daemon not installed";
        // A fatal assertion inside Start leaves just that function; the macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(bus_.Start());
    }
    void TearDown() override { bus_.Stop(); }
    QDBusConnection Connect(const QString& name) { return bus_.Connect(name); }

    BusDaemon bus_;
};

// Runs the fake services on a thread of their own, so the blocking calls of
// the main thread get their answers.
class ServiceThread {
public:
    // An object is moved from the thread it lives in, here the constructing one; from then on its
    // slots run in the event loop of thread_.
    ServiceThread()
    {
        thread_.start();
        saver.moveToThread(&thread_);
        login.moveToThread(&thread_);
    }
    ~ServiceThread()
    {
        // Ends the event loop and waits for it, so no slot runs while the fakes are destroyed. A
        // QThread must not be destroyed while it is running.
        thread_.quit();
        thread_.wait();
    }
    FakeScreenSaver saver;
    FakeLoginManager login;

private:
    QThread thread_;
};

TEST_F(PrivateBus, AcquireAndReleaseBothInhibitors)
{
    ServiceThread services;
    QDBusConnection service = Connect("qv-service");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &services.saver,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/login1", &services.login,
                                       QDBusConnection::ExportAllSlots));
    QDBusConnection client = Connect("qv-client");
    ASSERT_TRUE(client.isConnected());

    {
        // The one private bus stands for both connections. The inner scope ends the inhibitor
        // before the last check of the count.
        IdleInhibitor inhibitor(client, client);
        EXPECT_TRUE(inhibitor.Acquire());
        EXPECT_TRUE(inhibitor.HoldsScreenSaver());
        EXPECT_TRUE(inhibitor.HoldsIdleLock());
        EXPECT_EQ(inhibitor.Cookie(), 4711u);
        EXPECT_EQ(services.saver.inhibits, 1);
        {
            QMutexLocker lock(&services.saver.mutex);
            EXPECT_EQ(services.saver.application, "Quorvel");
            EXPECT_EQ(services.saver.reason, "Battery benchmark running");
        }
        EXPECT_EQ(services.login.calls, 1);
        {
            QMutexLocker lock(&services.login.mutex);
            EXPECT_EQ(services.login.arguments,
                      (QStringList{"idle", "Quorvel", "Battery benchmark running", "block"}));
        }
        // Held while the inhibitor lives: no end of file on the lock yet.
        pollfd p{services.login.readEnd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 100), 0);

        // A second Acquire keeps what is held.
        EXPECT_TRUE(inhibitor.Acquire());
        EXPECT_EQ(services.saver.inhibits, 1);
        EXPECT_EQ(services.login.calls, 1);

        inhibitor.Release();
        EXPECT_FALSE(inhibitor.HoldsScreenSaver());
        EXPECT_FALSE(inhibitor.HoldsIdleLock());
        // Read without waiting, so this holds when the screen saver has handled the call by the
        // time Release returns.
        EXPECT_EQ(services.saver.uninhibits, 1);
        EXPECT_EQ(services.saver.lastUninhibit, 4711u);
        EXPECT_TRUE(LockClosed(services.login.readEnd));

        // The destructor after an explicit Release gives nothing back twice.
    }
    EXPECT_EQ(services.saver.uninhibits, 1);
}

TEST_F(PrivateBus, DestructorReleases)
{
    ServiceThread services;
    QDBusConnection service = Connect("qv-service2");
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &services.saver,
                                       QDBusConnection::ExportAllSlots));
    QDBusConnection client = Connect("qv-client2");
    {
        IdleInhibitor inhibitor(client, client);
        // No login manager on this bus: the screen saver alone is held.
        EXPECT_TRUE(inhibitor.Acquire());
        EXPECT_TRUE(inhibitor.HoldsScreenSaver());
        EXPECT_FALSE(inhibitor.HoldsIdleLock());
    }
    // The inhibitor is gone by now, so the one call counted here came from its destructor.
    EXPECT_EQ(services.saver.uninhibits, 1);
    EXPECT_EQ(services.saver.lastUninhibit, 4711u);
}

TEST_F(PrivateBus, NoServicesGoesOn)
{
    QDBusConnection client = Connect("qv-client3");
    IdleInhibitor inhibitor(client, client);
    EXPECT_FALSE(inhibitor.Acquire());
    EXPECT_FALSE(inhibitor.HoldsScreenSaver());
    EXPECT_FALSE(inhibitor.HoldsIdleLock());
    inhibitor.Release();
}

TEST(IdleInhibitorWithoutBus, GoesOn)
{
    // Asking for a name that was not connected gives an unconnected object. No fixture is used, so
    // this runs without dbus-daemon too.
    const QDBusConnection none(QStringLiteral("qv-no-such-connection"));
    ASSERT_FALSE(none.isConnected());
    IdleInhibitor inhibitor(none, none);
    EXPECT_FALSE(inhibitor.Acquire());
    EXPECT_FALSE(inhibitor.HoldsScreenSaver());
    EXPECT_FALSE(inhibitor.HoldsIdleLock());
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the tests run, as Qt's D-Bus classes and event delivery rely on an application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "InhibitorTest.moc"
