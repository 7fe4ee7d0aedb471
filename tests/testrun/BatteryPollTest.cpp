// The battery poll: its absolute schedule as plain functions, and its
// thread on a fixture tree, its readings reaching the main thread in order.
#include "testrun/BatteryPoll.h"

#include "FixtureTree.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace qvtest;

namespace {

// What a loaded machine may take for a few short polls.
constexpr int Limit = 30000;
// Nanoseconds in a millisecond. Being 64 bits wide, it keeps the products below from overflowing:
// ten hours are 3.6e13 ns.
constexpr uint64_t kMs = 1000000;

TEST(PollSchedule, DeadlineNIsTheStartPlusNIntervals)
{
    // Index 0 is the start itself, so the first interval ends at index 1.
    EXPECT_EQ(PollDeadlineNs(1000, 2500 * kMs, 0), 1000u);
    EXPECT_EQ(PollDeadlineNs(1000, 2500 * kMs, 1), 1000 + 2500 * kMs);
    // No drift: the 14400th deadline (10 hours) is exactly 10 hours on.
    EXPECT_EQ(PollDeadlineNs(7, 2500 * kMs, 14400), 7 + 36000000 * kMs);
}

// The expected index is the larger of done + 1 and the number of whole intervals since the start.
// With done 1 and now 3i + 1 that is max(2, 3) = 3; with done 4 and now 4i + 1 ms it is max(5, 4)
// = 5. The suspend case skips 1440 intervals of 2.5 s, one hour, and still asks for a single poll.
// The last check passes a clock below the start, where a plain unsigned subtraction would wrap.
TEST(PollSchedule, TheNextDeadlineSkipsOnlyThoseAlreadyPassed)
{
    const uint64_t start = 5000 * kMs, i = 2500 * kMs;
    struct Case {
        uint64_t done;
        uint64_t now; // after start
        uint64_t next;
        const char* what;
    };
    for (const Case c : {
             Case{1, i + 1 * kMs, 2, "on time: the next"},
             Case{1, 2 * i - 1, 2, "late, the next not yet due: the next"},
             Case{1, 2 * i, 2, "the next due right now: the next"},
             Case{1, 2 * i + 30 * kMs, 2, "the next passed 30 ms ago: taken at once"},
             Case{1, 3 * i + 1, 3, "two passed: the newest, the other skipped"},
             Case{4, 4 * i + 1 * kMs, 5, "on time again"},
             Case{4, 1444 * i + 7 * kMs, 1444, "an hour's suspend: the newest, no burst"},
         })
        EXPECT_EQ(NextPollIndex(start, i, c.done, start + c.now), c.next) << c.what;
    // A clock read before the start (cannot happen) still moves on.
    EXPECT_EQ(NextPollIndex(start, i, 0, 0), 1u);
}

// The result is the first mark strictly after the deadline: a deadline at e - 1 gives e, one
// exactly at e gives 2e. Marks are counted from the run's start and not from the last estimate, so
// e + 2500 ms also gives 2e and a late poll does not shift the later ones.
TEST(PollSchedule, TheEstimateFallsDueAtThePollAtOrAfterEachTenSecondMark)
{
    const uint64_t run = 1234 * kMs, e = 10000 * kMs;
    struct Case {
        uint64_t deadline; // after the run's start
        uint64_t next;     // the next mark, after the run's start
    };
    for (const Case c : {Case{0, e}, Case{1, e}, Case{e - 1, e}, Case{e, 2 * e}, Case{e + 2500 * kMs, 2 * e},
                         Case{2 * e + 1, 3 * e}, Case{360 * e + 5, 361 * e}})
        EXPECT_EQ(NextEstimateNs(run, e, run + c.deadline), run + c.next) << c.deadline / kMs << " ms";
}

class PollThread : public ::testing::Test {
protected:
    // Has to come before a poll starts, so that its readings are taken from the fixture.
    void SetUp() override { tree_.Use(); }
    // One battery beside the mains entry: slot 0 is present in the readings and slot 1 is empty.
    FixtureTree tree_{std::vector<Entry>{Mains(false), LaptopBat0()}};
};

TEST_F(PollThread, ReadingsReachTheMainThreadInOrderOnePerDeadline)
{
    // Needs no lock as long as the callback runs on the main thread, which onMain checks with each
    // reading.
    std::vector<PollReading> got;
    bool onMain = true;
    BatteryPoll poll(
        [&](const PollReading& r) {
            onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
            got.push_back(r);
        },
        nullptr, 20);
    poll.Start();
    ASSERT_TRUE(poll.Running());
    // qWaitFor runs the event loop while it waits; blocking the main thread instead would keep the
    // readings from being delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= 6; }, Limit));
    poll.Stop();
    EXPECT_FALSE(poll.Running());
    // Nothing may arrive once Stop has returned, neither a reading still queued nor one from the
    // next three intervals (60 ms).
    const size_t atStop = got.size();
    QCoreApplication::processEvents();
    QTest::qWait(60);
    EXPECT_EQ(got.size(), atStop) << "a reading was delivered after the stop";

    EXPECT_TRUE(onMain);
    const uint64_t interval = 20 * kMs;
    for (size_t k = 0; k < got.size(); ++k) {
        const PollReading& r = got[k];
        EXPECT_EQ(r.DeadlineNs, PollDeadlineNs(poll.StartNs(), interval, r.Index)) << k;
        EXPECT_GE(r.TakenNs, r.DeadlineNs) << k;
        EXPECT_EQ(r.Run, 0u);
        EXPECT_FALSE(r.Estimate) << "no estimate without a run";
        EXPECT_EQ(r.Present[0], 1);
        EXPECT_EQ(r.Present[1], 0);
        EXPECT_EQ(r.StatusResult[0], QV_OK);
        EXPECT_TRUE(r.Meter[0].Present && r.Meter[0].EnergyUWh);
        if (k == 0) {
            // The deadline at index 0 is the start itself and brings no reading.
            EXPECT_EQ(r.Index, 1u);
            continue;
        }
        // The next deadline, unless the one after it had passed as well
        // when this reading was taken (a loaded machine).
        const PollReading& p = got[k - 1];
        EXPECT_GT(r.Index, p.Index) << k;
        EXPECT_GE(r.TakenNs, p.TakenNs) << k;
        // A gap is allowed only when the poll was late enough. From index 3 to 5, the reading must
        // have been taken at or after deadline 5, 100 ms from the start; taken earlier, it should
        // have been number 4.
        if (r.Index != p.Index + 1) {
            EXPECT_GE(r.TakenNs, PollDeadlineNs(poll.StartNs(), interval, p.Index + 2)) << k;
        }
    }
}

TEST_F(PollThread, DuringARunEveryTenthSecondMarkBringsTheEstimatesReading)
{
    std::vector<PollReading> got;
    // Polls every 20 ms and estimates every 100 ms, so about every fifth reading of a run brings
    // an estimate.
    BatteryPoll poll([&](const PollReading& r) { got.push_back(r); }, nullptr, 20, 100);
    poll.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, Limit));
    // Read before SetRun, so it cannot be later than the run's start, and the lower bounds below
    // hold however long the call takes.
    const uint64_t before = BootNs();
    poll.SetRun(7);
    const auto estimates = [&] {
        int n = 0;
        for (const PollReading& r : got)
            n += r.Estimate ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return estimates() >= 3; }, Limit));
    poll.SetRun(0);
    const size_t ended = got.size();
    // Eight more polls take about 160 ms, longer than one estimate interval, so an estimate that
    // went on after the run's end would show up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() >= ended + 8; }, Limit));
    poll.Stop();

    int k = 0;
    // Readings are told apart by their own Run and not by their place in the list, since one taken
    // before SetRun(0) may be delivered after it.
    for (const PollReading& r : got) {
        if (r.Run == 0) {
            EXPECT_FALSE(r.Estimate) << "an estimate without a run";
            continue;
        }
        EXPECT_EQ(r.Run, 7u);
        EXPECT_GE(r.TakenNs, before);
        if (!r.Estimate)
            continue;
        // Counts the estimates. Only a lower bound can be checked, as a loaded machine may bring
        // the k-th one later than its mark.
        ++k;
        // At or after the k-th mark of 100 ms from the run's start.
        EXPECT_GE(r.DeadlineNs, before + uint64_t(k) * 100 * kMs) << k;
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(r.Meter[n], r.Estimate->Meter[n]) << "the counters are the estimate reading's";
        EXPECT_TRUE(r.Estimate->Info[0].Present);
    }
    EXPECT_GE(k, 3);
    EXPECT_EQ(got.back().Run, 0u);
}

// A write that starts, then waits until it is let go.
struct HeldWrite {
    std::atomic<bool> began{false}, release{false}, done{false};
    // Not atomic, but written before began is set: it may be read only after began was seen true.
    std::thread::id on;
    std::function<void()> Write()
    {
        // Holds a pointer to this object, which therefore has to outlive the write. The polling
        // thread spins here until release is set, so each test must set it before it can settle or
        // stop the poll.
        return [this] {
            on = std::this_thread::get_id();
            began = true;
            while (!release)
                std::this_thread::yield();
            done = true;
        };
    }
};

TEST(PollWrites, AHandedOverWriteRunsOnThePollsThreadTheNewestOnly)
{
    BatteryPoll poll([](const PollReading&) {});
    poll.Start();
    HeldWrite first;
    poll.HandOver(first.Write());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.began.load(); }, Limit));
    EXPECT_NE(first.on, std::this_thread::get_id());
    std::vector<std::string> ran;
    // The notes run on the poll's thread while the main thread looks at ran, so both take the
    // lock.
    std::mutex m;
    const auto note = [&](const char* what) {
        // what is copied because it is a parameter of note and gone by the time the poll runs the
        // write; the rest is taken by reference and lives as long as the test.
        return [&, what] {
            std::lock_guard lock(m);
            ran.push_back(what);
        };
    };
    // Handed over while the first is under way: the newer replaces the older.
    poll.HandOver(note("older"));
    poll.HandOver(note("newer"));
    // Let go only after both hand-overs; earlier, the older one might have started before the
    // newer could replace it.
    first.release = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(m);
            return !ran.empty();
        },
        Limit));
    // Waits for whatever is still pending, so an older write that was not dropped would be in ran
    // by the comparison.
    poll.Settle();
    poll.Stop();
    EXPECT_TRUE(first.done);
    EXPECT_EQ(ran, std::vector<std::string>{"newer"});
}

TEST(PollWrites, SettleWaitsForTheWriteUnderWay)
{
    BatteryPoll poll([](const PollReading&) {});
    poll.Start();
    HeldWrite first;
    poll.HandOver(first.Write());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.began.load(); }, Limit));
    // The release has to come from another thread, since Settle blocks this one until the write
    // ends. It may happen before Settle is entered; done must be true afterwards in both orders.
    std::thread releaser([&] { first.release = true; });
    poll.Settle();
    EXPECT_TRUE(first.done) << "Settle returned before the write under way ended";
    // A std::thread destroyed without a join ends the program.
    releaser.join();
    poll.Stop();

    // A stopped poll makes a write at once, here.
    std::thread::id on;
    // No waiting before the check: with the poll stopped, HandOver returns only after the write
    // has run on the caller's thread.
    poll.HandOver([&] { on = std::this_thread::get_id(); });
    EXPECT_EQ(on, std::this_thread::get_id());
}

} // namespace
