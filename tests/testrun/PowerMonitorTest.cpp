// The power monitor on a fixture tree (poll only: the tree is not the
// kernel's): one broadcast per change, several within 100 ms as one, a
// change before the handler exists delivered once it does.
#include "platform/PowerMonitor.h"

#include "FixtureTree.h"

#include <QDeadlineTimer>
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
