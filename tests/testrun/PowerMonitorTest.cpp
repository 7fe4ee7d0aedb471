// The power monitor on a fixture tree (poll only: the tree is not the
// kernel's): one broadcast per change, several within the coalescing window
// as one, a change before the handler exists delivered once it does.
#include "platform/PowerMonitor.h"

#include "FixtureTree.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qvtest;

namespace {

// A window wide enough that two changes noticed one after the other fall
// into it on a loaded machine, short enough to keep the test quick.
constexpr int Window = 1500;
// Generous limits for what happens after a window or a 2 s poll.
constexpr int Limit = 30000;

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
    PowerMonitor monitor(nullptr, Window);
    monitor.Start();
    EXPECT_FALSE(monitor.UsesUdev()) << "a fixture tree is served by the poll alone";
    int broadcasts = 0;
    monitor.SetHandler([&] { ++broadcasts; });
    monitor.Nudge();
    EXPECT_FALSE(monitor.Pending()) << "no change, no broadcast";

    // Unplugged, then the charge changed, each noticed (events served in
    // between): one broadcast, nothing left to deliver.
    tree.Set("AC", "online", "0");
    monitor.Nudge();
    EXPECT_TRUE(monitor.Pending());
    QCoreApplication::processEvents();
    tree.Set("BAT0", "capacity", "89");
    tree.Set("BAT0", "energy_now", "42700000");
    monitor.Nudge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcasts >= 1; }, Limit));
    EXPECT_EQ(broadcasts, 1);
    EXPECT_FALSE(monitor.Pending());

    // A change nobody announces is found by the 2 s poll.
    tree.Set("BAT0", "status", "Charging");
    tree.Set("AC", "online", "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcasts >= 2; }, Limit));
    EXPECT_EQ(broadcasts, 2);
    EXPECT_EQ(monitor.Broadcasts(), 2u);
}

TEST(PowerMonitor, AChangeBeforeTheHandlerIsDeliveredOnceItIsSet)
{
    FixtureTree tree({Mains(true), LaptopBat0()});
    tree.Use();
    PowerMonitor monitor(nullptr, Window);
    monitor.Start();
    tree.Set("AC", "online", "0");
    monitor.Nudge();
    EXPECT_TRUE(monitor.Pending());
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.Broadcasts(), 0u) << "no handler, no broadcast";
    int broadcasts = 0;
    monitor.SetHandler([&] { ++broadcasts; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return broadcasts >= 1; }, Limit));
    EXPECT_EQ(broadcasts, 1);
    EXPECT_FALSE(monitor.Pending());
}

} // namespace
