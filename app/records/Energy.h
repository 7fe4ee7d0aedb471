// The energy figures of a run, from its readings of the batteries' energy
// or charge counters: one at the run's start, one at every battery poll
// (2.5 s) and estimate tick (10 s), and a final one at its stop.
//
// Every figure is kept as the readings come (EnergyTracker::AddMeters and
// Add), in state of constant size, so a 10-hour run costs what a minute
// does.
//
// The rules:
//  - Readings are timed when their value changes: a reading that repeats
//    the value before it says nothing new (firmware that updates its
//    counter every 10, 30 or 60 s is read every 2.5 s), so the drain is
//    timed from one change to the next.  A value that has not changed for
//    2 minutes, or has only risen for 2 minutes, counts as a change of
//    nothing (a drain that stopped).
//  - Energy used is counted per battery from its readings: each fall below
//    the lowest value seen so far counts.  A rise (charging, a firmware's
//    recalibration) counts neither way; a rise of more than 1 % of the
//    battery's capacity (its full charge, else its start energy) starts a
//    new low mark, so the drain after it counts again.  A battery that is
//    missing for a reading starts a new low mark when it is back (it may be
//    another pack).
//  - A pack that counts charge (µAh) and no energy: each fall of the charge
//    counts as the fall times the mean of the measured voltages at its two
//    ends (the design voltage only where no voltage is measured).  Where it
//    gives no design voltage, its remaining, full and design energies are
//    its charges at the mean of the voltages measured during the run.
//  - Average power: the energy counted over a battery's span of changes,
//    from its first reading (the run's start reading) to its newest
//    change.  Energy used: that power over the run's span, from the first
//    reading to the newest one (the stop's final reading once the run has
//    stopped), so energy used / elapsed is the average power, also where
//    the counter lags the run by up to a minute.
//  - A battery's start energy is its first known remaining energy of the
//    run (the start reading, the same as the run's start capacity).
//  - Power from the slope: the energy used across the last 60 s of changes
//    (from the newest change at least 60 s before the newest one), unknown
//    until the changes span 60 s (again after a new low mark or a missing
//    reading).  The reported rate stands beside it as the battery gives it,
//    except where it looks like a current: a rate that differs from the
//    slope by more than 5 times while the rate times the voltage is within
//    20 % of the slope is a current in µA written to power_now; it is then
//    left out of the reported power, and the battery says so.
//  - Health = full-charge capacity / design capacity (%); unknown without
//    both.
//  - Runtime at full charge = full capacity / average power; energy
//    estimate of the total = the time of the first reading + start energy /
//    average power (it holds for a run that began below 100 %).  Totals sum
//    the batteries.
//  - Energy used, average power and both runtimes are not yet known
//    (nullopt) before 2 minutes of run, or before 1 % of the start energy
//    is used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "records/EnergySample.h"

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
    // The energy is counted from charge x measured voltage (a pack without
    // an energy counter).
    bool FromCharge = false;
    // The reported rate looks like a current (see above): ReportedMW is
    // left out of the sum, the slope is the power.
    bool RateLooksLikeCurrent = false;
    bool operator==(const BatteryEnergyFigures&) const = default;
};

struct EnergyFigures {
    std::vector<BatteryEnergyFigures> Batteries; // every slot that had a battery during the run
    bool Known = false;                    // past 2 minutes and 1 % of the energy
    uint32_t ElapsedMs = 0;                // the newest reading's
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

// How long an unchanged counter is taken as a firmware that updates
// rarely; after it, the unchanged value counts as a change of nothing.
constexpr uint32_t kCounterStaleMs = 120000;

// A battery's counter at one reading, as its firmware writes it.
struct MeterReading {
    bool Present = false;
    std::optional<uint64_t> EnergyUWh;       // energy_now
    std::optional<uint64_t> ChargeUAh;       // charge_now, for a pack without energy_now
    std::optional<uint32_t> VoltageUV;       // the measured voltage
    std::optional<uint32_t> DesignVoltageUV; // for a pack that counts charge
    bool operator==(const MeterReading&) const = default;
};

// The reading a tick's sample carries (its remaining energy, as the
// library gives it): for series that have no readings of their own.
MeterReading MeterOf(const BatterySample& sample);

// The energy used over the last 60 s of a battery's changes, in a ring of
// constant size: points of (time of the change, energy used so far).
class SlopeWindow {
public:
    void Add(uint32_t elapsedMs, double usedMWh);
    void Clear() { count_ = 0; }
    // mW; nullopt until the points span the window.
    std::optional<uint32_t> PowerMW() const;

private:
    struct Point {
        uint32_t Ms;
        double UsedMWh;
    };
    // Changes come at least one poll (2.5 s) apart: a minute is 25 points;
    // points that come closer replace the newest.
    static constexpr int kCapacity = 32;
    std::array<Point, kCapacity> ring_{};
    int first_ = 0, count_ = 0;
};

class EnergyTracker {
public:
    // A tick's sample: presence, capacities, the reported rate.  Without
    // `meters`, the sample's own remaining energies are the tick's
    // readings; with them, those are.
    void Add(const EnergySample& sample, const MeterReading (*meters)[EnergySample::kSlots] = nullptr);
    // A reading between ticks (the start's, a poll's, the stop's).
    void AddMeters(uint32_t elapsedMs, const MeterReading (&meters)[EnergySample::kSlots]);
    EnergyFigures Figures() const;
    // The power from the slope and as reported, summed over the batteries
    // present at the newest reading (the chart's two curves).
    std::optional<uint32_t> SlopeMW() const;
    std::optional<int32_t> ReportedMW() const;
    // A battery's slope (Samples.csv's column).
    std::optional<uint32_t> SlopeMW(int slot) const;

private:
    enum class Counter { None, Energy, Charge };
    struct Battery {
        bool Seen = false;        // present at a reading of the run
        bool PresentNow = false;  // present at the newest reading
        bool Counting = false;    // a counter value since the last new low mark
        Counter Unit = Counter::None;
        std::optional<uint32_t> StartMWh, LastMWh;
        uint32_t FirstMs = 0;     // the first reading with a value
        uint32_t ChangeMs = 0;    // the newest change
        double UsedMWh = 0;
        double Low = 0;           // the low mark, in the counter's unit (µWh or µAh)
        double Value = 0;         // the newest value
        double VoltageUV = 0;     // the measured voltage at the newest change (charge)
        bool FromCharge = false;
        bool NoDesignVoltage = false; // counts charge and gives no design voltage
        double VoltageSumUV = 0;      // its measured voltages, for their mean
        uint32_t Voltages = 0;
        bool RateIsCurrent = false;
        SlopeWindow Slope;
        BatterySample Last;       // the newest present tick sample
        bool HaveSample = false;
    };
    void Read(int slot, uint32_t elapsedMs, const MeterReading& m);
    static double MeanVoltageUV(const Battery& b);
    void CheckRate(Battery& b);
    Battery battery_[EnergySample::kSlots];
    uint32_t elapsedMs_ = 0;
};

// The figures of a whole series (tests and the comparison of runs).
EnergyFigures EnergyFiguresOf(const std::vector<EnergySample>& samples);
