// The power monitor on a fixture tree (poll only: the tree is not the
// kernel's): one broadcast per change, several within 100 ms as one, a
// change before the handler exists delivered once it does.
#include "platform/PowerMonitor.h"

#include "FixtureTree.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace qvtest;

namespace {

// Serves events until `done` holds or `ms` passed.
template <class F>
bool WaitFor(F done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

// The poll's interval: 2 s, or whole seconds from 1 to a day from the
// environment; anything else is the 2 s.
TEST(PowerMonitor, PollIntervalFromTheEnvironment)
{
    const struct {
        const char* value;
        int ms;
    } cases[] = {{nullptr, 2000}, {"", 2000},    {"3600", 3600000}, {"1", 1000},      {"86400", 86400000},
                 {"0", 2000},     {"86401", 2000}, {"-5", 2000},     {"2.5", 2000},    {"12abc", 2000},
                 {"999999", 2000}};
    for (const auto& c : cases)
        EXPECT_EQ(PollIntervalFrom(c.value), c.ms) << (c.value ? c.value : "(unset)");
}

// udevd runs where its run-time folder is a folder.
TEST(PowerMonitor, UdevdRunsWhereItsFolderIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    EXPECT_TRUE(UdevdRunning(folder.constData()));
    EXPECT_FALSE(UdevdRunning((folder + "/missing").constData()));
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(UdevdRunning(QFile::encodeName(file.fileName()).constData()));
}

TEST(PowerMonitor, ChangesBecomeBroadcastsAndCloseOnesAreOne)
{
    FixtureTree tree({Mains(true), LaptopBat0()});
    tree.Use();
    PowerMonitor monitor;
    monitor.Start();
    EXPECT_FALSE(monitor.UsesUdev()) << "a fixture tree is served by the poll alone";
    int broadcasts = 0;
    monitor.SetHandler([&] { ++broadcasts; });
    QTest::qWait(200);
    EXPECT_EQ(broadcasts, 0) << "no change, no broadcast";

    // Unplugged and the charge changed, noticed twice within 100 ms: one.
    tree.Set("AC", "online", "0");
    monitor.Nudge();
    tree.Set("BAT0", "capacity", "89");
    tree.Set("BAT0", "energy_now", "42700000");
    monitor.Nudge();
    ASSERT_TRUE(WaitFor([&] { return broadcasts >= 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(broadcasts, 1);

    // A change nobody announces is found by the 2 s poll.
    tree.Set("BAT0", "status", "Charging");
    tree.Set("AC", "online", "1");
    EXPECT_TRUE(WaitFor([&] { return broadcasts >= 2; }, 20000));
    EXPECT_EQ(monitor.Broadcasts(), uint64_t(broadcasts));
}

TEST(PowerMonitor, AChangeBeforeTheHandlerIsDeliveredOnceItIsSet)
{
    FixtureTree tree({Mains(true), LaptopBat0()});
    tree.Use();
    PowerMonitor monitor;
    monitor.Start();
    tree.Set("AC", "online", "0");
    monitor.Nudge();
    QTest::qWait(200);
    int broadcasts = 0;
    monitor.SetHandler([&] { ++broadcasts; });
    EXPECT_TRUE(WaitFor([&] { return broadcasts == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(broadcasts, 1);
}

} // namespace
