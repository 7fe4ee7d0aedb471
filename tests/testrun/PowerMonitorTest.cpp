// The power monitor on a fixture tree (poll only: the tree is not the
// kernel's): one broadcast per change, several within the coalescing window
// as one, a change before the handler exists delivered once it does.
#include "platform/PowerMonitor.h"

#include "FixtureTree.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace qvtest;

namespace {

// A window wide enough that two changes noticed one after the other fall
// into it on a loaded machine, short enough to keep the test quick.
constexpr int Window = 1500;
// Generous limits for what happens after a window or a 2 s poll.
constexpr int Limit = 30000;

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
