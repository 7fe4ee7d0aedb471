// The energy figures of a run, derived from its estimate ticks' samples.
//
// Every figure is kept as the samples come (EnergyTracker::Add), in state of
// constant size, so a 10-hour run costs what a minute does.
//
// The rules:
//  - Energy used is counted per battery from its readings of the remaining
//    energy: each fall below the lowest energy seen so far counts.  A rise
//    (charging, a firmware's recalibration) counts neither way; a rise of
//    more than 1 % of the battery's capacity (its full charge, else its
//    start energy) starts a new low mark, so the drain after it counts
//    again.  A battery that is missing for a tick starts a new low mark
//    when it is back (it may be another pack).
//  - A battery's start energy is its first known remaining energy of the
//    run; times are measured from its first to its last known reading.
//  - Average power = energy used / that time.
//  - Power from the slope: the fall of the remaining energy across the last
//    60 s (from the newest reading at least 60 s old to the newest one),
//    which smooths firmware that updates its energy figure once a minute.
//    Unknown until the readings span 60 s (again after a new low mark or a
//    missing tick).  The reported rate stands beside it as the battery
//    gives it.
//  - Health = full-charge capacity / design capacity (%); unknown without
//    both.
//  - Runtime at full charge = time x full capacity / energy used; energy
//    estimate of the total = the time of the first reading + time x start
//    energy / energy used (it holds for a run that began below 100 %).
//    Totals sum the batteries.
//  - Energy used, average power and both runtimes are not yet known
//    (nullopt) before 2 minutes of run, or before 1 % of the start energy
//    is used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "testrun/EnergySample.h"

struct BatteryEnergyFigures {
    int Slot = 0;                          // 0 or 1
    std::optional<uint32_t> StartMWh;      // the first known remaining energy
    std::optional<uint32_t> LastMWh;       // the last known remaining energy
    std::optional<uint32_t> UsedMWh;       // not yet known before the threshold
    std::optional<uint32_t> AverageMW;     // not yet known before the threshold
    std::optional<uint32_t> SlopeMW;       // power from the slope over the last 60 s
    std::optional<int32_t> ReportedMW;     // power as the battery reports it (positive while
                                           // discharging), the last reading's
    std::optional<uint32_t> FullMWh, DesignMWh;
    std::optional<double> HealthPercent;   // full / design x 100
    std::optional<uint32_t> Cycles;
    bool operator==(const BatteryEnergyFigures&) const = default;
};

struct EnergyFigures {
    std::vector<BatteryEnergyFigures> Batteries; // every slot that had a battery during the run
    bool Known = false;                    // past 2 minutes and 1 % of the energy
    uint32_t ElapsedMs = 0;                // the newest sample's
    std::optional<uint32_t> StartMWh;      // summed
    std::optional<uint32_t> UsedMWh;       // summed; not yet known before the threshold
    std::optional<uint32_t> AverageMW;     // not yet known before the threshold
    std::optional<uint32_t> SlopeMW;       // summed over the batteries present
    std::optional<int32_t> ReportedMW;     // summed over the batteries that report a rate
    std::optional<uint64_t> RuntimeAtFullMs;
    std::optional<uint64_t> EstimateEnergyMs;
};

// The thresholds of the figures.
constexpr uint32_t kEnergyKnownAfterMs = 120000;
constexpr double kEnergyKnownFraction = 0.01;
constexpr uint32_t kSlopeWindowMs = 60000;

// The fall of the remaining energy over the last 60 s of one battery's
// readings, in a ring of constant size.
class SlopeWindow {
public:
    void Add(uint32_t elapsedMs, uint32_t energyMWh);
    void Clear() { count_ = 0; }
    // mW; nullopt until the readings span the window.
    std::optional<uint32_t> PowerMW() const;

private:
    struct Point {
        uint32_t Ms;
        uint32_t MWh;
    };
    // Ticks come at least 10 s apart: a minute is 7 readings; room for
    // ticks that come closer.
    static constexpr int kCapacity = 32;
    std::array<Point, kCapacity> ring_{};
    int first_ = 0, count_ = 0;
};

class EnergyTracker {
public:
    void Add(const EnergySample& sample);
    EnergyFigures Figures() const;
    // The power from the slope and as reported, summed over the batteries
    // present at the newest sample (the chart's two curves).
    std::optional<uint32_t> SlopeMW() const;
    std::optional<int32_t> ReportedMW() const;

private:
    struct Battery {
        bool Seen = false;        // present at a tick of the run
        bool PresentNow = false;  // present at the newest tick
        bool HasEnergy = false;   // a known energy since the last new low mark
        std::optional<uint32_t> StartMWh, LastMWh;
        uint32_t FirstMs = 0, LastMs = 0; // the first and last known energy
        double UsedMWh = 0;
        uint32_t LowMWh = 0;
        SlopeWindow Slope;
        BatterySample Last;       // the newest present sample
    };
    Battery battery_[EnergySample::kSlots];
    uint32_t elapsedMs_ = 0;
};

// The figures of a whole series (tests and the comparison of runs).
EnergyFigures EnergyFiguresOf(const std::vector<EnergySample>& samples);
