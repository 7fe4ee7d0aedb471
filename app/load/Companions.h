// The companion load threads of the max profile: vector work and a memory
// sweep past the last-level cache, one thread for every CPU.
#pragma once

#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The memory the companions of one run sweep: anonymous memory mapped
// once, each companion with a stripe of its own.  Unmapped when the last
// companion holding it lets it go.
class WorkingSet {
public:
    // Maps `bytes` (rounded up to whole pages) for `stripes` companions;
    // Data() is null when the mapping failed.
    WorkingSet(uint64_t bytes, unsigned stripes);
    ~WorkingSet();
    WorkingSet(const WorkingSet&) = delete;
    WorkingSet& operator=(const WorkingSet&) = delete;

    uint64_t* Data() const { return data_; }
    uint64_t Bytes() const { return bytes_; }
    unsigned Stripes() const { return stripes_; }
    // Stripe `i`: its first word and its length in words (page-aligned).
    uint64_t* Stripe(unsigned i) const;
    size_t StripeWords(unsigned i) const;

    // Live working sets in the program (any thread).
    static int Live();

private:
    uint64_t* data_ = nullptr;
    uint64_t bytes_ = 0;
    unsigned stripes_ = 1;
    size_t wordsPerStripe_ = 0;
};

// One companion: at idle priority, touches its stripe page by page so it
// is resident, then pass after pass (a few vector blocks and one slice of
// the sweep, a few milliseconds) until Stop() or an interruption request,
// checking between the blocks.  Counts SystemInfo.VectorPasses (vector
// blocks) and SystemInfo.MemoryBytes (bytes read and written by its
// sweep).  Lets go of the working set when it ends, and deletes itself
// once finished.
class CompanionDraw : public QThread {
    Q_OBJECT
public:
    CompanionDraw(std::shared_ptr<WorkingSet> set, unsigned stripe, QObject* parent = nullptr);

    // Asks the thread to end after its current block; Stopping() stays
    // true once the thread has ended.  Any thread.
    void Stop();
    bool Stopping() const { return stop_.load(); }

    // The scheduling policy the thread ended up with, -1 before it runs.
    int SchedulingPolicy() const { return policy_.load(); }

protected:
    void run() override;

private:
    bool Stopped() const { return stop_.load() || isInterruptionRequested(); }

    std::shared_ptr<WorkingSet> set_;
    unsigned stripe_;
    std::atomic<bool> stop_{false};
    std::atomic<int> policy_{-1};
};

// Vector blocks and sweep words of one companion pass.
constexpr int kVectorBlocksPerPass = 32;
constexpr size_t kSweepWordsPerPass = (4u << 20) / sizeof(uint64_t); // 4 MiB
