#include "load/DiskBudget.h"

#include <algorithm>

DiskBudget::DiskBudget(uint64_t burstBytes, uint64_t nowMs)
    : burst_(std::min(burstBytes, MaxDiskBytesPerHour)),
      ratePerHour_(MaxDiskBytesPerHour - burst_),
      credit_(burst_ * MsPerHour),
      lastMs_(nowMs)
{
}

void DiskBudget::Fill(uint64_t nowMs)
{
    if (nowMs <= lastMs_)
        return;
    // Bounding the span at an hour keeps the product in range; a longer
    // pause fills no more than an hour does.
    const uint64_t span = std::min(nowMs - lastMs_, MsPerHour);
    lastMs_ = nowMs;
    credit_ = std::min(credit_ + span * ratePerHour_, burst_ * MsPerHour);
}

bool DiskBudget::Take(uint64_t bytes, uint64_t nowMs)
{
    Fill(nowMs);
    if (bytes > burst_ || bytes * MsPerHour > credit_)
        return false;
    credit_ -= bytes * MsPerHour;
    return true;
}

uint64_t DiskBudget::Available(uint64_t nowMs)
{
    Fill(nowMs);
    return credit_ / MsPerHour;
}
