// Where the program's files go when the environment is missing or odd.
#include "platform/Paths.h"
#include "platform/Simulation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

// The simulation's clock in these tests: the machine's monotonic one.
uint32_t MachineMonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

QString PasswordHome()
{
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? QDir::cleanPath(QString::fromLocal8Bit(pw->pw_dir)) : QString();
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name), had_(qEnvironmentVariableIsSet(name))
    {
        old_ = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

TEST(Paths, HomeFolderWithoutAUsableHome)
{
    const QString fromPasswd = PasswordHome();
    if (fromPasswd.isEmpty() || fromPasswd == QStringLiteral("/"))
        GTEST_SKIP() << "this user has no home folder in the password database";
    const struct {
        const char* home; // nullptr: unset
        QString expected;
    } cases[] = {
        {nullptr, fromPasswd},
        {"", fromPasswd},
        {"/", fromPasswd},
        {"relative/home", fromPasswd},
        {"/srv/someone/", QStringLiteral("/srv/someone")},
    };
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(qvpaths::HomeDir(), c.expected) << (c.home ? c.home : "(unset)");
        EXPECT_EQ(qvpaths::LoadFilePath(), c.expected + QStringLiteral("/.cache/quorvel/delete.me"));
    }
}

TEST(Paths, TheLanguageChoiceStaysOutOfTheInstalledDataFolder)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString previous = QDir::currentPath();
    ScopedEnv config("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/config")).toLocal8Bit().constData());
    // No Data/ here: the data folder is the one beside the program (or the
    // fallback), and the choice goes to the user's configuration.
    QDir::setCurrent(work.path());
    EXPECT_EQ(qvpaths::ConfigFile(), work.path() + QStringLiteral("/config/quorvel/qv2003.ini"));
    // A writable Data/ of the current directory keeps it.
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("Data")));
    EXPECT_EQ(qvpaths::ConfigFile(), QStringLiteral("Data/qv2003.ini"));
    QDir::setCurrent(previous);
}

TEST(Simulation, FolderStaysShortWhateverTheEnvironment)
{
    QTemporaryDir shortDir(QStringLiteral("/tmp/qv-XXXXXX"));
    ASSERT_TRUE(shortDir.isValid());
    const QString longDir = shortDir.path() + QLatin1Char('/') + QString(120, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(longDir));
    // A usable runtime folder is taken; one too long for the library's
    // device paths, or missing, gives way to /tmp.
    EXPECT_EQ(TSimulatedPower::ChooseBaseFolder(shortDir.path()), shortDir.path());
    EXPECT_EQ(TSimulatedPower::ChooseBaseFolder(longDir), QStringLiteral("/tmp"));
    EXPECT_EQ(TSimulatedPower::ChooseBaseFolder(QString()), QStringLiteral("/tmp"));
    EXPECT_EQ(TSimulatedPower::ChooseBaseFolder(shortDir.path() + QStringLiteral("/missing")), QStringLiteral("/tmp"));

    // With a long $TMPDIR and runtime folder, --simulate still has its
    // battery: its folder is made under /tmp.
    ScopedEnv tmp("TMPDIR", longDir.toLocal8Bit().constData());
    ScopedEnv runtime("XDG_RUNTIME_DIR", longDir.toLocal8Bit().constData());
    TSimulatedPower sim(MachineMonotonicMs, 1000);
    QString error;
    ASSERT_TRUE(sim.Start(qvsim::SimOptions{}, &error)) << error.toStdString();
    EXPECT_TRUE(sim.Dir().startsWith(QStringLiteral("/tmp/quorvel-sim-")));
    EXPECT_LE(QFile::encodeName(sim.Dir() + QStringLiteral("/BAT1")).size(), 127);
    EXPECT_TRUE(QFileInfo(sim.Dir() + QStringLiteral("/BAT0/type")).isFile());
}

// The simulation's schedule counts from Begin, when the program watches the
// mains: however long the start-up takes, the unplug comes after it.
TEST(Simulation, TimeRunsFromBeginOnly)
{
    int argc = 1;
    char name[] = "qv_platform_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    QTemporaryDir runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
    qvsim::SimOptions o;
    o.unplugAfter = 1;
    TSimulatedPower sim(MachineMonotonicMs, 1000);
    QString error;
    ASSERT_TRUE(sim.Start(o, &error)) << error.toStdString();
    const auto online = [&] {
        QFile f(sim.Dir() + QStringLiteral("/AC/online"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    };
    ASSERT_EQ(online(), "1");
    bool changed = false;
    QObject::connect(&sim, &TSimulatedPower::MainsChanged, [&] { changed = true; });
    // A slow start-up: events served for longer than the unplug delay.
    QDeadlineTimer startup(2500);
    while (!startup.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(changed);
    EXPECT_EQ(online(), "1") << "the mains went before the program watched them";

    sim.Begin();
    QDeadlineTimer limit(30000);
    while (!changed && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(changed);
    EXPECT_EQ(online(), "0");
}

} // namespace
