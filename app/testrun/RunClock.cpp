#include "testrun/RunClock.h"

#include "core/qvVars.h"

#include <ctime>

uint32_t MonotonicMs()
{
    if (const auto clock = TestClock())
        return clock();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

std::optional<uint32_t> SuspendedMs(uint32_t bootDelta, uint32_t monotonicDelta, uint32_t thresholdMs)
{
    if (bootDelta <= monotonicDelta)
        return std::nullopt;
    const uint32_t gap = bootDelta - monotonicDelta;
    if (gap <= thresholdMs)
        return std::nullopt;
    return gap;
}
