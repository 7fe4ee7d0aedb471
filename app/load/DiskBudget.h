// The bytes the disk load may write to the device: an hourly cap and the
// token bucket that keeps the load within it.
#pragma once

#include <cstdint>

// The most bytes the disk load writes to the device in any hour of a run
// (the read file, the synced load-file rewrites).
constexpr uint64_t MaxDiskBytesPerHour = 1'000'000'000;

constexpr uint64_t MsPerHour = 3'600'000;

// A token bucket on the load's clock (milliseconds, never going back): it
// starts full with `burstBytes` and fills at (MaxDiskBytesPerHour -
// burstBytes) an hour up to `burstBytes` again, so whatever is taken in
// any span of T ms is at most burstBytes + (MaxDiskBytesPerHour -
// burstBytes) * T / MsPerHour: in an hour, at most MaxDiskBytesPerHour.
class DiskBudget {
public:
    DiskBudget(uint64_t burstBytes, uint64_t nowMs);

    // Takes `bytes` when the bucket holds them (true), else takes nothing.
    bool Take(uint64_t bytes, uint64_t nowMs);

    // The whole bytes the bucket holds at `nowMs`.
    uint64_t Available(uint64_t nowMs);

    uint64_t BurstBytes() const { return burst_; }

private:
    void Fill(uint64_t nowMs);

    uint64_t burst_;
    uint64_t ratePerHour_;
    // Bytes times MsPerHour, so each millisecond adds a whole ratePerHour_.
    uint64_t credit_;
    uint64_t lastMs_;
};
