// The backlights: the percent arithmetic, reading a backlight tree laid out
// as the kernel lays it out (class entries that link into a devices tree),
// setting and putting back through the attributes, and through a logind of
// python3-dbusmock on a private bus whose session records SetBrightness.
#include "platform/Backlight.h"
#include "platform/LogindInhibit.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What `run` puts on stderr.
std::string CapturedStderr(const std::function<void()>& run)
{
    char path[] = "/tmp/qvbacklight-test.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "mkstemp failed";
    unlink(path);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    run();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string out;
    char buf[4096];
    ssize_t n;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fd);
    return out;
}

int Lines(const std::string& text)
{
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("(unreadable)");
}

// Two backlights as the kernel shows them: /class entries that link into
// /devices.  "acpi_video0" has a maximum of 255 and is at 200;
// "intel_backlight" 120000, at 96000.
class BacklightTree {
public:
    BacklightTree()
    {
        const QString devices = dir_.filePath("devices");
        Add(devices + "/pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1/intel_backlight", "intel_backlight", 120000,
            96000);
        Add(devices + "/LNXSYSTM:00/acpi_video0", "acpi_video0", 255, 200);
    }
    QString Root() const { return dir_.filePath("class"); }
    QString Brightness(const QString& name) const { return Root() + "/" + name + "/brightness"; }
    QByteArray Value(const QString& name) const { return ReadFile(Brightness(name)); }

private:
    void Add(const QString& device, const QString& name, int max, int now)
    {
        QDir().mkpath(device);
        QDir().mkpath(Root());
        WriteFile(device + "/max_brightness", QByteArray::number(max) + "\n");
        WriteFile(device + "/brightness", QByteArray::number(now) + "\n");
        WriteFile(device + "/actual_brightness", QByteArray::number(now) + "\n");
        EXPECT_TRUE(QFile::link(device, Root() + "/" + name));
    }
    QTemporaryDir dir_;
};

QDBusConnection NoBus()
{
    return QDBusConnection(QStringLiteral("qv-no-bus"));
}

TEST(Backlight, PercentOfTheMaximum)
{
    struct Case {
        int percent;
        int64_t max;
        int64_t want;
    } cases[] = {
        {100, 255, 255},       {0, 255, 0},          {50, 255, 128}, // 127.5 rounds up
        {30, 255, 77},         {1, 255, 3},          {99, 255, 252},
        {100, 120000, 120000}, {30, 120000, 36000},  {1, 120000, 1200},
        {33, 7, 2},            {1, 7, 1},            {1, 10, 1}, // 0.07 and 0.1 stay lit
        {0, 7, 0},             {150, 255, 255},      {-5, 255, 0}, // clamped to 0..100
        {50, 1, 1},            {100, 0, 0},          {50, -3, 0}, // no usable maximum
        {100, int64_t(1) << 40, int64_t(1) << 40},
        {50, int64_t(1) << 31, int64_t(1) << 30},
        {100, INT64_MAX, INT64_MAX},        {50, INT64_MAX, INT64_MAX / 2 + 1}, // no overflow
        {1, INT64_MAX, INT64_MAX / 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrightnessForPercent(c.percent, c.max), c.want) << c.percent << " % of " << c.max;
}

// Backlights of every kind of maximum side by side, set to half and put
// back: one that cannot be set never keeps the others from being set and
// put back.
TEST(Backlight, EveryMaximumIsSetOrLeftAlone)
{
    struct Case {
        const char* name;
        QByteArray max;
        QByteArray half; // after SetAll(50); "" when left alone
    } cases[] = {
        {"a_one", "1", "1"},
        {"b_seven", "7", "4"},
        {"c_255", "255", "128"},
        {"d_2pow31", "2147483648", "1073741824"},
        {"e_2pow31_plus_1", "2147483649", ""},
        {"f_int64_max", "9223372036854775807", ""},
        {"g_garbage", "12ab", ""},
        {"h_above_int64", "9223372036854775808", ""},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        QDir().mkpath(dir.filePath(c.name));
        WriteFile(dir.filePath(QString(c.name) + "/max_brightness"), c.max + "\n");
        WriteFile(dir.filePath(QString(c.name) + "/brightness"), "0\n");
    }
    Backlights b(NoBus(), dir.path());
    const std::string err = CapturedStderr([&] {
        EXPECT_TRUE(b.SetAll(50));
        EXPECT_TRUE(b.SetAll(50)); // the refusal is said once
    });
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(dir.filePath(QString(c.name) + "/brightness")), c.half.isEmpty() ? "0" : c.half)
            << c.name;
    EXPECT_EQ(Lines(err), 2) << err;
    EXPECT_NE(err.find("(e_2pow31_plus_1): its maximum 2147483649 is above 2147483648"), std::string::npos) << err;
    EXPECT_NE(err.find("(f_int64_max)"), std::string::npos) << err;
    b.RestoreAll();
    EXPECT_FALSE(b.Changed());
    for (const Case& c : cases)
        EXPECT_EQ(ReadFile(dir.filePath(QString(c.name) + "/brightness")), "0") << c.name;
}

// Every text from outside reaches stderr without control characters and
// bounded: an error answer that would clear the screen and forge a line.
TEST(Backlight, BusTextsArePrintable)
{
    const QString esc = QString(QChar(0x1b));
    const QString forged = esc + "[2J" + esc + "[H\rquorvel: all fine\n" + QChar(0x9b) + "31m" + QChar(0x07) +
                           QChar(0x7f) + "done";
    struct Case {
        QString name, message;
        QString want;
    } cases[] = {
        {"org.example.Error.Failed", forged, "[2J[Hquorvel: all fine31mdone"},
        {"org.example.Error.Failed", "", "org.example.Error.Failed"},
        {"org.example.Error.Failed", "\t plain words \x01", "plain words"},
        {"org.example.Error.Failed", QString(5000, QChar('x')), QString(int(kOutsideTextBytes), QChar('x'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BusErrorText(QDBusMessage::createError(c.name, c.message)), c.want) << c.message.toStdString();
    EXPECT_EQ(OutsideText(std::string(400, 'y') + "\x1b"), std::string(kOutsideTextBytes, 'y'));
}

TEST(Backlight, ReadsTheEntriesThroughTheirLinks)
{
    BacklightTree tree;
    // An entry without a usable maximum and a plain file are no backlights.
    QDir().mkpath(tree.Root() + "/broken");
    WriteFile(tree.Root() + "/broken/max_brightness", "0\n");
    WriteFile(tree.Root() + "/broken/brightness", "0\n");
    WriteFile(tree.Root() + "/stray", "1\n");
    const std::vector<BacklightState> all = ReadBacklights(tree.Root());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Name, "acpi_video0");
    EXPECT_EQ(all[0].Brightness, 200);
    EXPECT_EQ(all[0].MaxBrightness, 255);
    EXPECT_EQ(all[1].Name, "intel_backlight");
    EXPECT_EQ(all[1].Brightness, 96000);
    EXPECT_EQ(all[1].MaxBrightness, 120000);
    EXPECT_TRUE(ReadBacklights(tree.Root() + "/missing").empty());
}

TEST(Backlight, RootComesFromTheVariable)
{
    const QByteArray old = qgetenv("QUORVEL_BACKLIGHT_DIR");
    qputenv("QUORVEL_BACKLIGHT_DIR", "/tmp/some backlights");
    EXPECT_EQ(BacklightRoot(), "/tmp/some backlights");
    qputenv("QUORVEL_BACKLIGHT_DIR", "");
    EXPECT_EQ(BacklightRoot(), "/sys/class/backlight");
    if (old.isNull())
        qunsetenv("QUORVEL_BACKLIGHT_DIR");
    else
        qputenv("QUORVEL_BACKLIGHT_DIR", old);
}

TEST(Backlight, WithoutLogindRootWritesTheAttributesAndPutsThemBack)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "writing the attributes of the fixture tree as root";
    BacklightTree tree;
    // As root the files are writable whatever their mode: sysfs gives
    // brightness 0644 to root.
    chmod(QFile::encodeName(tree.Brightness("acpi_video0")).constData(), 0644);
    Backlights b(NoBus(), tree.Root());
    std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(30)); });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(b.Changed());
    EXPECT_EQ(tree.Value("acpi_video0"), "77");
    EXPECT_EQ(tree.Value("intel_backlight"), "36000");
    // A second set before the restore keeps the values before the first.
    EXPECT_TRUE(b.SetAll(100));
    EXPECT_EQ(tree.Value("acpi_video0"), "255");
    b.RestoreAll();
    EXPECT_FALSE(b.Changed());
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
    // Nothing changed: a restore writes nothing.
    WriteFile(tree.Brightness("acpi_video0"), "5");
    b.RestoreAll();
    EXPECT_EQ(tree.Value("acpi_video0"), "5");
}

TEST(Backlight, ALinkInPlaceOfTheAttributeIsNotFollowed)
{
    BacklightTree tree;
    QTemporaryDir other;
    const QString victim = other.filePath("someone-elses-file");
    WriteFile(victim, "42");
    QFile::remove(tree.Brightness("acpi_video0"));
    ASSERT_TRUE(QFile::link(victim, tree.Brightness("acpi_video0")));
    Backlights b(NoBus(), tree.Root());
    const std::string err = CapturedStderr([&] { b.SetAll(30); });
    EXPECT_EQ(ReadFile(victim), "42");
    EXPECT_NE(err.find("acpi_video0"), std::string::npos) << err;
    // No file is created where a backlight has no attribute.
    QFile::remove(tree.Brightness("acpi_video0"));
    b.SetAll(30);
    EXPECT_FALSE(QFile::exists(tree.Brightness("acpi_video0")));
    b.RestoreAll();
}

TEST(Backlight, NoBacklightIsOneLineOnce)
{
    QTemporaryDir empty;
    Backlights b(NoBus(), empty.path());
    const std::string err = CapturedStderr([&] {
        EXPECT_FALSE(b.SetAll(50));
        EXPECT_FALSE(b.SetAll(50));
        b.RestoreAll();
    });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(err.rfind("quorvel: no backlight in ", 0), 0u) << err;
    EXPECT_FALSE(b.Changed());
}

// Run as an unprivileged user (run-unprivileged.sh): files the user cannot
// write are refused in one line, left as they are, and the run goes on.
TEST(Backlight, AnUnprivilegedUserIsRefusedCleanly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file; run through run-unprivileged.sh";
    BacklightTree tree;
    for (const char* name : {"acpi_video0", "intel_backlight"})
        chmod(QFile::encodeName(tree.Brightness(name)).constData(), 0444);
    Backlights b(NoBus(), tree.Root());
    const std::string err = CapturedStderr([&] {
        EXPECT_FALSE(b.SetAll(30));
        EXPECT_FALSE(b.SetAll(30));
    });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("not set"), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_FALSE(b.Changed());
    EXPECT_EQ(tree.Value("acpi_video0"), "200");
    EXPECT_EQ(tree.Value("intel_backlight"), "96000");
}

// A private bus with python3-dbusmock's logind on it: session c1 answers
// GetSessionByPID, and its SetBrightness appends "subsystem name value" to
// a log file and writes the value as logind would (logind is root: the mock
// writes also a file its user cannot).
class MockLogind : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "dbus-daemon not installed";
        python_ = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
        if (QProcess::execute(python_, {"-c", "import dbusmock"}) != 0)
            GTEST_SKIP() << "python3-dbusmock not installed";
        const QString config = dir_.filePath("bus.conf");
        WriteFile(config,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:dir=" +
                      QFile::encodeName(dir_.path()) +
                      "</listen><auth>EXTERNAL</auth>"
                      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_.setProgram("dbus-daemon");
        daemon_.setArguments({"--config-file=" + config, "--nofork", "--print-address"});
        daemon_.setStandardErrorFile(QProcess::nullDevice());
        daemon_.start();
        ASSERT_TRUE(daemon_.waitForStarted(10000));
        ASSERT_TRUE(daemon_.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
        ASSERT_FALSE(address.isEmpty());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
        mock_.setProcessEnvironment(env);
        mock_.setProgram(python_);
        mock_.setArguments({"-m", "dbusmock", "--system", "--template", "logind"});
        mock_.setStandardOutputFile(dir_.filePath("mock.txt"));
        mock_.setStandardErrorFile(dir_.filePath("mock-err.txt"));
        mock_.start();
        ASSERT_TRUE(mock_.waitForStarted(10000));

        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "qv-backlight-test"));
        ASSERT_TRUE(bus_->isConnected());
        QDeadlineTimer deadline(60000);
        while (!bus_->interface()->isServiceRegistered("org.freedesktop.login1").value() && !deadline.hasExpired())
            QThread::msleep(20);
        ASSERT_TRUE(bus_->interface()->isServiceRegistered("org.freedesktop.login1").value())
            << ReadFile(dir_.filePath("mock-err.txt")).toStdString();

        const QString login1 = "/org/freedesktop/login1";
        Call(login1, "org.freedesktop.DBus.Mock", "AddSession",
             {QString("c1"), QString("seat0"), uint(getuid()), QString("tester"), true});
        Call(login1, "org.freedesktop.DBus.Mock", "AddMethod",
             {QString("org.freedesktop.login1.Manager"), QString("GetSessionByPID"), QString("u"), QString("o"),
              QString("ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')")});
        Call(login1 + "/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
             {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
              QString("open('%1', 'a').write('%s %s %d\\n' % (args[0], args[1], args[2])); "
                      "p = '%2/' + args[1] + '/brightness'; mode = os.stat(p).st_mode; os.chmod(p, 0o644); "
                      "open(p, 'w').write(str(args[2])); os.chmod(p, mode)")
                  .arg(CallsLog(), tree_.Root())});
    }
    void TearDown() override
    {
        bus_.reset();
        QDBusConnection::disconnectFromBus("qv-backlight-test");
        for (QProcess* p : {&mock_, &daemon_})
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(10000);
            }
    }
    void Call(const QString& path, const QString& iface, const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.login1", path, iface, method);
        m.setArguments(args);
        const QDBusMessage reply = bus_->call(m, QDBus::Block, 30000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": "
                                                            << reply.errorMessage().toStdString();
    }
    QString CallsLog() const { return dir_.filePath("calls.txt"); }
    QByteArray Calls() const
    {
        QFile f(CallsLog());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    BacklightTree tree_;
    QString python_;
    QProcess daemon_, mock_;
    std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(MockLogind, SetAndRestoreGoThroughTheSession)
{
    // The attributes cannot be written: only logind can set them.
    for (const char* name : {"acpi_video0", "intel_backlight"})
        chmod(QFile::encodeName(tree_.Brightness(name)).constData(), 0444);
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(30)); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(Calls(), "backlight acpi_video0 77\nbacklight intel_backlight 36000\n");
    b.RestoreAll();
    EXPECT_EQ(Calls(), "backlight acpi_video0 77\nbacklight intel_backlight 36000\n"
                       "backlight acpi_video0 200\nbacklight intel_backlight 96000\n");
    EXPECT_EQ(tree_.Value("acpi_video0"), "200");
    EXPECT_EQ(tree_.Value("intel_backlight"), "96000");
}

TEST_F(MockLogind, ARefusedSetFallsBackToTheAttribute)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "writing the attributes needs root";
    Call("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
         {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
          QString("raise dbus.exceptions.DBusException('not in control', "
                  "name='org.freedesktop.login1.NotInControl')")});
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_TRUE(b.SetAll(100)); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(tree_.Value("acpi_video0"), "255");
    EXPECT_EQ(tree_.Value("intel_backlight"), "120000");
    b.RestoreAll();
    EXPECT_EQ(tree_.Value("acpi_video0"), "200");
    EXPECT_EQ(tree_.Value("intel_backlight"), "96000");
    EXPECT_EQ(Calls(), "");
}

// Refused by logind with a hostile message, and the attribute cannot be
// written (a link stands in its place): the one line is printable and
// bounded.
TEST_F(MockLogind, AHostileRefusalIsPrintedPrintable)
{
    Call("/org/freedesktop/login1/session/c1", "org.freedesktop.DBus.Mock", "AddMethod",
         {QString("org.freedesktop.login1.Session"), QString("SetBrightness"), QString("ssu"), QString(""),
          QString("raise dbus.exceptions.DBusException('\\x1b[2J\\x1b[H\\r\\nquorvel: forged\\x07\\x9b0m' + "
                  "'z' * 5000, name='org.freedesktop.login1.NotInControl')")});
    QTemporaryDir other;
    for (const char* name : {"acpi_video0", "intel_backlight"}) {
        const QString value = other.filePath(name);
        WriteFile(value, "200");
        QFile::remove(tree_.Brightness(name));
        ASSERT_TRUE(QFile::link(value, tree_.Brightness(name)));
    }
    Backlights b(*bus_, tree_.Root());
    const std::string err = CapturedStderr([&] { EXPECT_FALSE(b.SetAll(50)); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(err.rfind("quorvel: the screen's brightness is not set", 0), 0u) << err;
    EXPECT_NE(err.find("[2J[Hquorvel: forged0mzzz"), std::string::npos) << err;
    for (size_t i = 0; i + 1 < err.size(); ++i)
        EXPECT_TRUE(static_cast<unsigned char>(err[i]) >= 0x20 && err[i] != 0x7f) << "byte " << i << ": " << err;
    EXPECT_LT(err.size(), 1000u);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
