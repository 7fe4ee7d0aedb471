// The companion load threads: the working set's size from a sysfs cache
// tree, the vector block, the memory sweep and the threads themselves.
#include "load/CompanionKernels.h"
#include "load/Companions.h"

#include "core/qvVars.h"

#include "FixtureTree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using qvtest::Entry;
using qvtest::FixtureTree;

constexpr uint64_t MiB = 1ull << 20;
// Upper limit in milliseconds for a wait; a wait that succeeds ends as soon as its condition
// holds.
constexpr int Generous = 60000;

TEST(ParseCacheSize, SysfsForms)
{
    // The suffixes are powers of two and a bare number is bytes. Malformed text gives 0, and so
    // does the last case, whose digits alone exceed 64 bits and must not wrap to a plausible size.
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {
        {"32K", 32ull << 10}, {"8192K", 8ull << 20}, {"36M", 36ull << 20}, {"1G", 1ull << 30}, {"4096", 4096},
        {"", 0},              {"K", 0},              {"12X", 0},           {"-4K", 0},          {"32 K", 0},
        {"99999999999999999999K", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCacheSize(c.text), c.bytes) << '"' << c.text << '"';
}

Entry Cache(const std::string& index, const std::string& level, const std::string& size)
{
    return Entry{index, {{"level", level}, {"size", size}, {"type", "Unified"}}};
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct SetCase {
    const char* name;
    std::vector<Entry> entries;
    uint64_t bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SetCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class WorkingSetSize : public ::testing::TestWithParam<SetCase> {};

TEST_P(WorkingSetSize, FromTheCacheTree)
{
    const FixtureTree tree(GetParam().entries, true, "cache");
    EXPECT_EQ(WorkingSetBytes(tree.Root()), GetParam().bytes);
}

// The expected size is twice the cache of the highest readable level, rounded up to whole MiB, and
// at least 64 MiB. Doubling comes before rounding: 36001K doubled is 72002K, or 70.3 MiB, which
// gives 71; rounding first would give 72.
const SetCase kSetCases[] = {
    // A notebook: split L1, L2 per core, a shared L3 of 24 MiB: twice the
    // L3 falls below the floor.
    {"SharedL3BelowTheFloor",
     {Cache("index0", "1", "48K"), Cache("index1", "1", "32K"), Cache("index2", "2", "1280K"),
      Cache("index3", "3", "24576K")},
     64 * MiB},
    {"LargeL3", {Cache("index0", "1", "32K"), Cache("index2", "2", "1M"), Cache("index3", "3", "96M")}, 192 * MiB},
    // The highest level counts even where a lower level is larger.
    {"HighestLevelNotLargest", {Cache("index2", "2", "200M"), Cache("index3", "3", "40M")}, 80 * MiB},
    {"Level4", {Cache("index3", "3", "32M"), Cache("index4", "4", "128M")}, 256 * MiB},
    // Rounded up to whole MiB.
    {"OddSize", {Cache("index3", "3", "36001K")}, 71 * MiB},
    {"NoLevel3", {Cache("index0", "1", "32K"), Cache("index2", "2", "2M")}, 64 * MiB},
    {"MissingSizeFiles", {Entry{"index3", {{"level", "3"}}}, Entry{"index2", {{"level", "2"}}}}, 64 * MiB},
    {"GarbledSize", {Cache("index3", "3", "lots"), Cache("index2", "2", "")}, 64 * MiB},
    // A garbled top level is skipped; the next level counts.
    {"GarbledLevel", {Cache("index3", "three", "512M"), Cache("index2", "2", "48M")}, 96 * MiB},
    {"OtherEntriesIgnored", {Cache("power", "9", "900M"), Cache("uevent", "9", "900M")}, 64 * MiB},
    {"Empty", {}, 64 * MiB},
};
INSTANTIATE_TEST_SUITE_P(Trees, WorkingSetSize, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkingSetSize, NoFolderGivesTheFloor)
{
    EXPECT_EQ(WorkingSetBytes("/nonexistent/cpu0/cache"), 64 * MiB);
}

TEST(CompanionCount, OnePerCpuAndAtLeastOne)
{
    // Only the count 0 is raised, to 1; the others map to themselves.
    const unsigned cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {7, 7}, {8, 8}, {15, 15}, {64, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(CompanionCount(c[0]), c[1]) << c[0] << " CPUs";
}

TEST(VectorBlock, ComputesTheStepAndStaysInRange)
{
    std::vector<double> block(kVectorBlockDoubles), expect(kVectorBlockDoubles);
    FillVectorBlock(block.data(), 7);
    for (double x : block)
        ASSERT_TRUE(x >= -1.0 && x <= 1.0) << x;
    // Taken before the first pass, so both blocks start from the same values.
    expect = block;
    for (int pass = 0; pass < 50; ++pass) {
        VectorBlockPass(block.data());
        for (double& x : expect) {
            // Plain reference for one step of VectorBlockPass. For x in [-1, 1] the result stays
            // below 0.71 in size, so repeated passes cannot grow: x = 1 gives y = 0.875, t = 0.984
            // and a result of about 0.69.
            const double y = x * 0.75 + 0.125;
            const double t = y * std::sqrt(y * y + 0.5);
            x = 0.5 * std::sin(t) + 0.5 * std::cos(t) * x;
        }
    }
    // The tolerance leaves room for rounding differences that build up over 50 passes.
    for (size_t i = 0; i < kVectorBlockDoubles; ++i) {
        ASSERT_TRUE(std::isfinite(block[i])) << i;
        ASSERT_NEAR(block[i], expect[i], 1e-7) << i;
    }
    // Different seeds start apart.
    std::vector<double> other(kVectorBlockDoubles);
    FillVectorBlock(other.data(), 8);
    EXPECT_NE(other, std::vector<double>(expect.begin(), expect.end()));
}

TEST(SweepSlice, WrapsAndTouchesEveryWordOncePerRound)
{
    std::vector<uint64_t> stripe(10, 0);
    size_t cursor = 0;
    uint64_t bytes = 0;
    // 10 slices of 3 words: three full rounds over the 10 words.
    for (int i = 0; i < 10; ++i)
        bytes += SweepSlice(stripe.data(), stripe.size(), &cursor, 3);
    // A word counts 16 bytes, 8 read and 8 written.
    EXPECT_EQ(bytes, 30u * 16u);
    EXPECT_EQ(cursor, 0u);
    // Each visit adds the constant once, modulo 2^64, so a skipped or repeated word would hold
    // another multiple.
    for (uint64_t w : stripe)
        EXPECT_EQ(w, 3u * 0x9E3779B97F4A7C15ull);
    // A slice longer than the stripe goes round it.
    EXPECT_EQ(SweepSlice(stripe.data(), stripe.size(), &cursor, 25), 25u * 16u);
    // The cursor started at 0, and 25 words over a stripe of 10 end at 25 mod 10 = 5.
    EXPECT_EQ(cursor, 5u);
    // An empty stripe does no work, even with the cursor at 5.
    EXPECT_EQ(SweepSlice(stripe.data(), 0, &cursor, 4), 0u);
}

TEST(WorkingSet, StripesArePageAlignedAndDisjoint)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The odd 123 bytes force rounding up. With 4096-byte pages, three stripes grow by 12288 bytes
    // at a time, so the set needs at least 854 such steps, 10493952 bytes.
    WorkingSet set(10 * MiB + 123, 3);
    ASSERT_NE(set.Data(), nullptr);
    EXPECT_GE(set.Bytes(), 10 * MiB + 123);
    EXPECT_EQ(set.Bytes() % (3 * page), 0u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(set.Stripe(i)) % page, 0u) << i;
        EXPECT_EQ(set.StripeWords(i) * 8 * 3, set.Bytes());
        if (i > 0) {
            // Each stripe starts exactly where the one before it ends, so there is neither overlap
            // nor gap.
            EXPECT_EQ(set.Stripe(i), set.Stripe(i - 1) + set.StripeWords(i - 1));
        }
    }
}

// Pages of [p, p + bytes) in memory.
size_t ResidentPages(const void* p, size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> v((bytes + page - 1) / page);
    // mincore needs a page-aligned start. A failure returns 0, which cannot match the page count
    // the caller expects.
    if (mincore(const_cast<void*>(p), bytes, v.data()) != 0)
        return 0;
    size_t n = 0;
    // Only the lowest bit of each byte is defined, so the others are masked off.
    for (unsigned char c : v)
        n += c & 1;
    return n;
}

bool ServeUntil(const std::function<bool()>& done, int ms)
{
    // The condition is tested before the limit, so one that already holds succeeds even when time
    // has run out.
    QDeadlineTimer limit(ms);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents leaves deferred deletions alone when no event loop is running, so they are
        // sent explicitly; without this a finished thread object would never go away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Gives up the processor so that threads at idle priority get a turn.
        QThread::msleep(2);
    }
    return true;
}

TEST(CompanionThreads, SweepsItsWholeStripeResidentAtIdlePriority)
{
    // The counters belong to the process, so they are cleared to keep earlier tests from
    // satisfying the waits below.
    SystemInfo.VectorPasses = 0;
    SystemInfo.MemoryBytes = 0;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto set = std::make_shared<WorkingSet>(16 * MiB, 1);
    ASSERT_NE(set->Data(), nullptr);
    QPointer<CompanionDraw> t = new CompanionDraw(set, 0);
    t->start();
    // Round the stripe once (bytes read and written): every word swept.
    ASSERT_TRUE(ServeUntil([&] { return SystemInfo.MemoryBytes.load() >= 2 * set->Bytes(); }, Generous));
    EXPECT_GT(SystemInfo.VectorPasses.load(), 0u);
    EXPECT_EQ(t->SchedulingPolicy(), SCHED_IDLE);
    t->Stop();
    // The thread must have ended before the test reads the memory it was writing.
    ASSERT_TRUE(t->wait(Generous));
    EXPECT_EQ(ResidentPages(set->Data(), set->Bytes()), set->Bytes() / page);
    size_t unchanged = 0;
    // A word still at zero counts as never swept. The constant added by a sweep is odd, so a few
    // rounds cannot bring a word back to zero.
    for (size_t w = 0; w < set->Bytes() / 8; ++w)
        unchanged += set->Data()[w] == 0;
    EXPECT_EQ(unchanged, 0u) << "words the sweep never wrote";
    EXPECT_TRUE(ServeUntil([&] { return t.isNull(); }, Generous)) << "the thread did not delete itself";
}

TEST(CompanionThreads, TheLastToEndFreesTheWorkingSet)
{
    SystemInfo.VectorPasses = 0;
    // Compared as a difference, so sets that are already alive do not matter.
    const int liveBefore = WorkingSet::Live();
    auto set = std::make_shared<WorkingSet>(8 * MiB, 2);
    ASSERT_NE(set->Data(), nullptr);
    EXPECT_EQ(WorkingSet::Live(), liveBefore + 1);
    // Watches the set without keeping it alive.
    const std::weak_ptr<WorkingSet> watch = set;
    std::vector<QPointer<CompanionDraw>> threads;
    for (unsigned i = 0; i < 2; ++i) {
        threads.emplace_back(new CompanionDraw(set, i));
        threads.back()->start();
    }
    set.reset(); // the threads hold it now
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.VectorPasses.load() > 0; }, Generous));

    threads[0]->Stop();
    ASSERT_TRUE(threads[0]->wait(Generous));
    EXPECT_FALSE(watch.expired()) << "the set went while a companion still sweeps it";
    EXPECT_FALSE(threads[1]->isFinished());
    threads[1]->Stop();
    // No events are served between this wait and the checks below, so the set has to be released
    // as the thread ends, not later when its object is deleted.
    ASSERT_TRUE(threads[1]->wait(Generous));
    EXPECT_TRUE(watch.expired()) << "the last companion to end keeps the set";
    EXPECT_EQ(WorkingSet::Live(), liveBefore);
    EXPECT_TRUE(ServeUntil([&] { return threads[0].isNull() && threads[1].isNull(); }, Generous))
        << "the threads did not delete themselves";
}

TEST(CompanionThreads, WithoutAWorkingSetDoVectorWorkOnly)
{
    SystemInfo.VectorPasses = 0;
    SystemInfo.MemoryBytes = 0;
    QPointer<CompanionDraw> t = new CompanionDraw(nullptr, 0);
    t->start();
    // Three passes give the thread time to reach any memory work before the byte counter is
    // checked for zero.
    ASSERT_TRUE(ServeUntil([] { return SystemInfo.VectorPasses.load() >= 3; }, Generous));
    t->Stop();
    ASSERT_TRUE(t->wait(Generous));
    EXPECT_EQ(SystemInfo.MemoryBytes.load(), 0u);
    EXPECT_TRUE(t->Stopping());
    // Only clears up the thread object before the next test; the result is deliberately not
    // checked.
    ServeUntil([&] { return t.isNull(); }, Generous);
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, since ServeUntil delivers events through it, and it
    // outlives them all.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
