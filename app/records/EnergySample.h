// One estimate tick's reading of the batteries, as the energy figures, the
// Samples.csv rows and the power chart take it.
#pragma once

#include <cstdint>
#include <optional>

#include "QVbattery.h"

// What one battery slot said at one tick.  A value the battery does not
// report is nullopt (the rate: 0).
struct BatterySample {
    bool Present = false;
    std::optional<uint8_t> Percent;        // the life percent
    std::optional<uint32_t> EnergyMWh;     // remaining energy (a battery that counts charge:
                                           // charge x design voltage, as the library gives it)
    int32_t RateMW = 0;                    // as the library reports it: negative while
                                           // discharging; 0 unknown
    std::optional<uint32_t> VoltageMV;     // terminal voltage
    std::optional<uint32_t> TemperatureDK; // tenths of a kelvin
    std::optional<uint32_t> FullMWh;       // full-charge capacity
    std::optional<uint32_t> DesignMWh;     // design capacity
    std::optional<uint32_t> Cycles;        // cycle count
    std::optional<uint32_t> SlopeMW;       // the run's power from the slope at this tick
    bool operator==(const BatterySample&) const = default;
};

// The batteries at one tick, and the load's work since the tick before.
struct EnergySample {
    static constexpr int kSlots = 2;
    uint32_t ElapsedMs = 0; // the run's elapsed time at the tick
    BatterySample Battery[kSlots];
    uint32_t Frames = 0; // render frames since the previous tick
    uint32_t Passes = 0; // load-thread passes since the previous tick
    std::optional<uint32_t> SlopeMW; // the batteries' power from the slope, summed
    // The profile's own work since the previous tick (none where the
    // profile does no such work) and the CPU at the tick (none where it
    // cannot be read).
    std::optional<uint32_t> Dropped;      // video frames dropped (video)
    std::optional<uint32_t> Pages;        // web pages loaded (web)
    std::optional<uint32_t> VectorPasses; // the companions' vector passes (max)
    std::optional<uint32_t> CpuKHz;       // the CPUs' average clock
    std::optional<int32_t> CpuTempMC;     // the CPU's highest temperature, milli-degrees Celsius
    bool operator==(const EnergySample&) const = default;
};

// A slot's sample from its library record (QV_GetBatteryInfo), the
// temperature answer (QV_GetBatteryTemperature) and the life percent of the
// same record.  Markers of unknown values (QV_UNKNOWN_*, a voltage, design
// or full capacity or cycle count of 0) become nullopt, as does the
// remaining energy of a battery that reports only a relative capacity.  A
// record that is not present gives an empty sample.
BatterySample BatterySampleOf(const BatteryInfo& info, uint32_t temperatureDK, uint8_t percent);

// The counters' progress from `before` to `now` (both wrap at 2^32).
inline uint32_t CounterDelta(uint32_t before, uint32_t now) { return now - before; }
