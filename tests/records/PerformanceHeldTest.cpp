// How well the work rate held up over a run: the last 10 minutes against
// the first 5.
#include "records/PerformanceHeld.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr uint32_t kMinute = 60000;

// Rows every `stepMs` up to `endMs`, each with the work `rate(t)` per
// second over its span (t the span's start).
std::vector<WorkRow> Rows(uint32_t endMs, uint32_t stepMs, const std::function<double(uint32_t)>& perSecond)
{
    std::vector<WorkRow> rows;
    for (uint32_t t = stepMs; t <= endMs; t += stepMs)
        rows.push_back({t, uint64_t(perSecond(t - stepMs) * stepMs / 1000.0)});
    return rows;
}

TEST(PerformanceHeld, Table)
{
    auto constant = [](uint32_t) { return 60.0; };
    auto halving = [](uint32_t t) { return t < 5 * kMinute ? 60.0 : 30.0; };
    // Slows down step by step: 60/s for 10 minutes, then 45/s.
    auto throttled = [](uint32_t t) { return t < 10 * kMinute ? 60.0 : 45.0; };
    auto idleStart = [](uint32_t t) { return t < 5 * kMinute ? 0.0 : 60.0; };
    // Gaps: ticks missing between 2 and 4 minutes and 20 and 25 minutes;
    // the next row counts the work of the whole gap.
    std::vector<WorkRow> gaps;
    for (uint32_t t = 10000; t <= 30 * kMinute; t += 10000) {
        const bool missing = (t > 2 * kMinute && t < 4 * kMinute) || (t > 20 * kMinute && t < 25 * kMinute);
        if (missing)
            continue;
        const uint32_t before = gaps.empty() ? 0 : gaps.back().ElapsedMs;
        gaps.push_back({t, uint64_t(60 * (t - before) / 1000)});
    }
    // A row that does not move on and a row at 0 are left out.
    std::vector<WorkRow> repeats = Rows(20 * kMinute, 10000, constant);
    repeats.insert(repeats.begin(), WorkRow{0, 100000});
    repeats.insert(repeats.begin() + 10, WorkRow{repeats[9].ElapsedMs, 100000});

    struct Case {
        const char* what;
        std::vector<WorkRow> rows;
        std::optional<int> held;
    } cases[] = {
        {"constant", Rows(60 * kMinute, 10000, constant), 100},
        {"halving", Rows(30 * kMinute, 10000, halving), 50},
        {"throttled", Rows(40 * kMinute, 10000, throttled), 75},
        {"exactly 15 minutes", Rows(15 * kMinute, 10000, halving), 50},
        {"short run", Rows(15 * kMinute - 10000, 10000, constant), std::nullopt},
        {"no rows", {}, std::nullopt},
        {"first 5 minutes idle", Rows(30 * kMinute, 10000, idleStart), std::nullopt},
        {"gaps", gaps, 100},
        {"repeated and zero rows", repeats, 100},
        // Ticks of 7 s, whose rows straddle the windows' edges.
        {"uneven ticks", Rows(20 * kMinute + 3000, 7000, halving), 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PerformanceHeldPercent(c.rows), c.held) << c.what;
}

TEST(PerformanceHeld, WorkIsSpreadOverTheRowsSpan)
{
    const std::vector<WorkRow> rows = {{10000, 100}, {30000, 400}};
    EXPECT_DOUBLE_EQ(WorkBetween(rows, 0, 10000), 100);
    EXPECT_DOUBLE_EQ(WorkBetween(rows, 5000, 20000), 50 + 200);
    EXPECT_DOUBLE_EQ(WorkBetween(rows, 25000, 90000), 100);
    EXPECT_DOUBLE_EQ(WorkBetween(rows, 40000, 90000), 0);
}

} // namespace
