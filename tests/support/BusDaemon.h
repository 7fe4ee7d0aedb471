// A message bus daemon of the test's own: dbus-daemon listening in a
// temporary folder, with a policy that lets every client send, receive,
// eavesdrop and own any name (a session bus's), stopped when it goes.  The
// shell tests have the same in isolated-env.sh (qv_private_bus).
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

class BusDaemon {
public:
    BusDaemon() = default;
    ~BusDaemon() { Stop(); }
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    // Whether dbus-daemon is installed; a test without it skips.
    static bool Installed() { return !QStandardPaths::findExecutable("dbus-daemon").isEmpty(); }

    // Starts the daemon and waits (generously) for its address; a fatal
    // failure when it does not come up (ASSERT_NO_FATAL_FAILURE(Start())).
    void Start()
    {
        ASSERT_TRUE(folder_.isValid());
        const QString config = folder_.filePath("bus.conf");
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:dir=" +
                QFile::encodeName(folder_.path()) +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                "</busconfig>\n");
        f.close();
        daemon_.setProgram("dbus-daemon");
        daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address"});
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start();
        ASSERT_TRUE(daemon_.waitForStarted(kWaitMs));
        while (!daemon_.canReadLine())
            ASSERT_TRUE(daemon_.waitForReadyRead(kWaitMs)) << "dbus-daemon printed no address";
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        ASSERT_FALSE(address_.isEmpty());
    }

    // The bus's address, for QDBusConnection::connectToBus and dbus-send.
    const QString& Address() const { return address_; }

    // The caller's environment with this bus as the system bus: for a
    // program started by the test (python3-dbusmock --system).
    QProcessEnvironment AsSystemBus() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
        return env;
    }

    // A connection of this process to the bus under `name`, closed by Stop.
    QDBusConnection Connect(const QString& name)
    {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

    // Closes the connections made by Connect and ends the daemon.
    void Stop()
    {
        for (const QString& name : connections_)
            QDBusConnection::disconnectFromBus(name);
        connections_.clear();
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(kWaitMs);
        }
    }

private:
    static constexpr int kWaitMs = 30000;
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};
