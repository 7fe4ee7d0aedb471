// The processor's clock measured on a worker thread, so that what the
// thread that asked for it does meanwhile (the start-up's paused steps)
// runs beside the measurement's second instead of after it.
#pragma once

#include "sysinfo/CPUID.h"

#include <cstdint>
#include <functional>
#include <future>

class ClockMeasurement {
public:
    // Starts `measure` on a thread of its own; where no thread can be had,
    // runs it here and now.
    explicit ClockMeasurement(std::function<uint32_t()> measure = CpuClockMhz);
    // Waits for a measurement nobody asked the figure of.
    ~ClockMeasurement() = default;
    ClockMeasurement(const ClockMeasurement&) = delete;
    ClockMeasurement& operator=(const ClockMeasurement&) = delete;

    // Waits for the measurement's end and gives its figure, the same at
    // every call.
    uint32_t Mhz();

private:
    std::future<uint32_t> pending_; // std::async's: its end is waited for
    uint32_t mhz_ = 0;
};
