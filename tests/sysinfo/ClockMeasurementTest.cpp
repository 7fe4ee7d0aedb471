// The clock measurement on its worker thread, with a stand-in measurement
// that ends only when the test lets it: the figure given is the one it
// measured, never one read before its end.
#include "sysinfo/ClockMeasurement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// A generous bound on a wait that a fault would make endless: the stand-in
// then ends with a figure of its own, which the test refuses.
constexpr std::chrono::seconds Generous{30};
constexpr uint32_t TimedOut = 1;

// A measurement that starts, waits to be let go, and then gives `mhz`.
struct HeldMeasurement {
    explicit HeldMeasurement(uint32_t mhz) : mhz_(mhz) {}

    std::function<uint32_t()> Measure()
    {
        return [this] {
            ++calls;
            thread = std::this_thread::get_id();
            started.set_value();
            const bool released = release_.wait_for(Generous) == std::future_status::ready;
            ended = true;
            return released ? mhz_ : TimedOut;
        };
    }
    void Release() { let_.set_value(); }

    std::promise<void> started;
    std::atomic<int> calls{0};
    std::atomic<bool> ended{false};
    std::thread::id thread;

private:
    uint32_t mhz_;
    std::promise<void> let_;
    std::shared_future<void> release_{let_.get_future().share()};
};

TEST(ClockMeasurement, RunsBesideTheCallerAndGivesItsFigureOnceEnded)
{
    HeldMeasurement held(2496);
    std::future<void> started = held.started.get_future();
    ClockMeasurement clock(held.Measure());
    // Made while the measurement still runs: it did not run in the
    // constructor, which would have waited out the bound.
    ASSERT_EQ(started.wait_for(Generous), std::future_status::ready);
    EXPECT_FALSE(held.ended);
    EXPECT_NE(held.thread, std::this_thread::get_id());

    // Asked for before the measurement ends: the answer waits for it.
    std::thread releaser([&] { held.Release(); });
    EXPECT_EQ(clock.Mhz(), 2496u);
    EXPECT_TRUE(held.ended);
    releaser.join();
    EXPECT_EQ(clock.Mhz(), 2496u) << "the same figure at a second call";
    EXPECT_EQ(held.calls, 1) << "measured once";
}

TEST(ClockMeasurement, EndsBeforeItGoesWhenNobodyAsked)
{
    HeldMeasurement held(3000);
    std::future<void> started = held.started.get_future();
    {
        ClockMeasurement clock(held.Measure());
        ASSERT_EQ(started.wait_for(Generous), std::future_status::ready);
        held.Release();
    }
    // The measurement's thread uses `held` to its end: gone before it is.
    EXPECT_TRUE(held.ended);
}

} // namespace
