/*
 * Reads the monotonic clock and works out suspended time from two clock differences.
 */
#include "testrun/RunClock.h"

#include "core/qvVars.h"

#include <ctime>

uint32_t MonotonicMs()
{
    return ProgramClockMs(CLOCK_MONOTONIC);
}

std::optional<uint32_t> SuspendedMs(uint32_t bootDelta, uint32_t monotonicDelta, uint32_t thresholdMs)
{
    // Tested before the unsigned subtraction, which would wrap: 1000 - 1001 gives 4294967295, a
    // false suspend.
    if (bootDelta <= monotonicDelta)
        return std::nullopt;
    const uint32_t gap = bootDelta - monotonicDelta;
    if (gap <= thresholdMs)
        return std::nullopt;
    return gap;
}
