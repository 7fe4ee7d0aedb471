// The arithmetic of the run clock: tick differences and the time the
// machine spent suspended between two clock updates.
#pragma once

#include <cstdint>
#include <optional>

// Milliseconds of CLOCK_MONOTONIC, which stops while the machine sleeps
// (the tick count, GetTickCount32, is CLOCK_BOOTTIME and goes on), in the
// program's time (ProgramClockMs).
uint32_t MonotonicMs();

// A difference of two 32-bit tick counts; one wrap between them is harmless.
inline uint32_t TickDelta(uint32_t previous, uint32_t now) { return now - previous; }

// The time the machine was suspended between two readings of both clocks,
// when the tick count (boot time) ran ahead of the monotonic clock by more
// than `thresholdMs`; nullopt otherwise.
std::optional<uint32_t> SuspendedMs(uint32_t bootDelta, uint32_t monotonicDelta, uint32_t thresholdMs = 2000);
