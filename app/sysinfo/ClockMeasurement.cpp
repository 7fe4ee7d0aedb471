/*
 * Runs the measurement on a worker where possible, inline otherwise, and keeps the result for
 * every later call.
 */
#include "sysinfo/ClockMeasurement.h"

#include <system_error>

ClockMeasurement::ClockMeasurement(std::function<uint32_t()> measure)
{
    try {
        pending_ = std::async(std::launch::async, measure);
    } catch (const std::system_error&) {
        mhz_ = measure();
    }
}

uint32_t ClockMeasurement::Mhz()
{
    if (pending_.valid())
        mhz_ = pending_.get();
    return mhz_;
}
