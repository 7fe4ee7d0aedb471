/*
 * Maps the memory that a set of load threads shares and runs the threads that work on it. Each
 * thread holds a shared_ptr to the WorkingSet and sweeps the stripe of its number, so stripes need
 * no locking as long as the numbers differ and stay below the stripe count. A thread without
 * memory does the vector work alone. Its loop ends through a stop flag or an interruption request,
 * and it gives up its share of the memory before it finishes.
 */
#include "load/Companions.h"

#include "core/qvVars.h"
#include "load/CompanionKernels.h"

#include <algorithm>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<int> g_liveSets{0};

size_t PageBytes()
{
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : 4096u;
}

} // namespace

// Rounds up to a multiple of page size times stripes. With 4096-byte pages, 64 MiB for 7 stripes
// becomes 67121152 bytes, or 2341 pages each.
WorkingSet::WorkingSet(uint64_t bytes, unsigned stripes) : stripes_(std::max(1u, stripes))
{
    const size_t page = PageBytes();
    // Every stripe a whole number of pages.
    const uint64_t unit = uint64_t(page) * stripes_;
    bytes_ = std::max<uint64_t>(unit, (bytes + unit - 1) / unit * unit);
    void* p = ::mmap(nullptr, size_t(bytes_), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        // A failed mapping leaves the object empty and uncounted, and the destructor then skips
        // both the unmapping and the count.
        bytes_ = 0;
        return;
    }
    data_ = static_cast<uint64_t*>(p);
    wordsPerStripe_ = size_t(bytes_ / stripes_ / sizeof(uint64_t));
    g_liveSets.fetch_add(1);
}

WorkingSet::~WorkingSet()
{
    if (data_) {
        ::munmap(data_, size_t(bytes_));
        g_liveSets.fetch_sub(1);
    }
}

uint64_t* WorkingSet::Stripe(unsigned i) const
{
    // An index past the last stripe wraps round and shares an earlier stripe's memory.
    return data_ ? data_ + size_t(i % stripes_) * wordsPerStripe_ : nullptr;
}

size_t WorkingSet::StripeWords(unsigned i) const
{
    (void)i;
    return data_ ? wordsPerStripe_ : 0;
}

int WorkingSet::Live()
{
    return g_liveSets.load();
}

CompanionDraw::CompanionDraw(std::shared_ptr<WorkingSet> set, unsigned stripe, QObject* parent)
    : QThread(parent), set_(std::move(set)), stripe_(stripe)
{
    // The object lives in the thread that created it, so the deletion waits for that thread's
    // events. Holders need a pointer that notices it, such as QPointer.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void CompanionDraw::Stop()
{
    // The flag also covers a stop before the thread starts, when an interruption request has no
    // effect.
    stop_.store(true);
    requestInterruption();
}

void CompanionDraw::run()
{
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    // Reads back the policy in force, because the request above may have been refused.
    policy_.store(sched_getscheduler(0));

    uint64_t* stripe = set_ ? set_->Stripe(stripe_) : nullptr;
    const size_t words = set_ ? set_->StripeWords(stripe_) : 0;
    // Resident before the sweeps: one write to every page, a megabyte at a
    // time between the stop checks.
    const size_t pageWords = PageBytes() / sizeof(uint64_t);
    const size_t chunkWords = (1u << 20) / sizeof(uint64_t);
    for (size_t at = 0; stripe && at < words && !Stopped(); at += chunkWords) {
        const size_t end = std::min(words, at + chunkWords);
        for (size_t w = at; w < end; w += pageWords)
            stripe[w] = w;
    }

    std::vector<double> block(kVectorBlockDoubles);
    FillVectorBlock(block.data(), stripe_);
    size_t cursor = 0;
    while (!Stopped()) {
        for (int i = 0; i < kVectorBlocksPerPass && !Stopped(); ++i) {
            VectorBlockPass(block.data());
            SystemInfo.VectorPasses.add(1);
        }
        // Capped at the stripe's length, so a small stripe is swept at most once per pass.
        if (stripe && !Stopped())
            SystemInfo.MemoryBytes.add(SweepSlice(stripe, words, &cursor, std::min(words, kSweepWordsPerPass)));
    }
    // The block's values are read once, so its work is never dropped.
    asm volatile("" : : "r"(block.data()) : "memory");
    // Done here because the thread object itself may be deleted much later.
    set_.reset(); // the last companion to end unmaps the working set
}
