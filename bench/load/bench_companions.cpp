// Memory traffic of the companion load threads against a floor of plain
// memcpy over the same working set: N threads (default: the companions of
// this machine, CompanionCount of the CPUs the process may use) on a
// working set sized as a run sizes it, each thread on its own stripe;
// alternating pairs (companions, memcpy, companions, ...), the median of
// the pairs' ratios.  Both sides run at idle priority, as the companions
// do in a run.  Also prints the vector blocks per second beside it.
// Usage: bench_companions [SECONDS per measurement, default 3] [PAIRS, default 5] [THREADS]
// (pin it with taskset -c 0,1 for the 2-core figures)
#include "core/qvVars.h"
#include "load/CompanionKernels.h"
#include "load/Companions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0);
}

struct Figures {
    double bytesPerSecond = 0;
    double blocksPerSecond = 0;
};

// The companions themselves for `seconds`, from the counters; their
// start-up (touching the stripes) is left out of the measurement.
Figures Companions(unsigned threads, uint64_t setBytes, double seconds)
{
    auto set = std::make_shared<WorkingSet>(setBytes, threads);
    std::vector<QPointer<CompanionDraw>> list;
    for (unsigned i = 0; i < threads; ++i) {
        list.emplace_back(new CompanionDraw(set, i));
        list.back()->start();
    }
    set.reset();
    // Resident and swept once: every stripe touched.
    QDeadlineTimer warm(60000);
    while (SystemInfo.MemoryBytes.load() == 0 && !warm.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t b0 = SystemInfo.MemoryBytes.load(), v0 = SystemInfo.VectorPasses.load();
    const double t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const uint64_t b1 = SystemInfo.MemoryBytes.load(), v1 = SystemInfo.VectorPasses.load();
    const double t1 = Now();
    for (const QPointer<CompanionDraw>& c : list)
        c->Stop();
    for (const QPointer<CompanionDraw>& c : list)
        c->wait();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {double(b1 - b0) / (t1 - t0), double(v1 - v0) / (t1 - t0)};
}

// The floor: each thread copies the first half of its stripe onto the
// second and back, 4 MiB at a time (bytes read plus bytes written).
Figures MemcpyFloor(unsigned threads, uint64_t setBytes, double seconds)
{
    WorkingSet set(setBytes, threads);
    std::atomic<bool> stop{false}, go{false};
    std::atomic<uint64_t> bytes{0};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            sched_param sp{};
            sched_setscheduler(0, SCHED_IDLE, &sp);
            char* base = reinterpret_cast<char*>(set.Stripe(i));
            const size_t half = set.StripeWords(i) * 8 / 2;
            std::memset(base, 1, half * 2); // resident
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            const size_t chunk = std::min<size_t>(half, 4u << 20);
            size_t at = 0;
            bool forward = true;
            while (!stop.load()) {
                char* a = base + at;
                char* b = base + half + at;
                if (forward)
                    std::memcpy(b, a, chunk);
                else
                    std::memcpy(a, b, chunk);
                bytes.fetch_add(2 * chunk, std::memory_order_relaxed);
                at += chunk;
                if (at + chunk > half) {
                    at = 0;
                    forward = !forward;
                }
            }
        });
    QDeadlineTimer warm(60000);
    while (ready.load() < threads && !warm.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    go.store(true);
    const uint64_t b0 = bytes.load();
    const double t0 = Now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const uint64_t b1 = bytes.load();
    const double t1 = Now();
    stop.store(true);
    for (std::thread& t : pool)
        t.join();
    return {double(b1 - b0) / (t1 - t0), 0.0};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 5;
    const unsigned threads = argc > 3 ? unsigned(std::atoi(argv[3])) : CompanionCount(AllowedCpuCount());
    const uint64_t setBytes = WorkingSetBytes(CurrentCpuCacheDir());
    std::printf("companions vs memcpy floor: %u threads on %u CPUs, working set %.0f MiB (from %s), %g s each, "
                "%d pairs\n",
                threads, AllowedCpuCount(), double(setBytes) / (1 << 20), CurrentCpuCacheDir().c_str(), seconds,
                pairs);
    std::vector<double> ratios, comp, floor, blocks;
    for (int p = 0; p < pairs; ++p) {
        const Figures c = Companions(threads, setBytes, seconds);
        const Figures f = MemcpyFloor(threads, setBytes, seconds);
        comp.push_back(c.bytesPerSecond);
        floor.push_back(f.bytesPerSecond);
        blocks.push_back(c.blocksPerSecond);
        ratios.push_back(f.bytesPerSecond > 0 ? c.bytesPerSecond / f.bytesPerSecond : 0.0);
        std::printf("pair %d: companions %.2f GB/s (%.0f vector blocks/s), memcpy %.2f GB/s, ratio %.3f\n", p + 1,
                    c.bytesPerSecond / 1e9, c.blocksPerSecond, f.bytesPerSecond / 1e9, ratios.back());
        std::fflush(stdout);
    }
    std::printf("median: companions %.2f GB/s, memcpy floor %.2f GB/s, ratio %.3f, vector blocks %.0f/s\n",
                Median(comp) / 1e9, Median(floor) / 1e9, Median(ratios), Median(blocks));
    return 0;
}
