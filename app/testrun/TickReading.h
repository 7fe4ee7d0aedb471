// The estimate tick's one reading of both battery slots: the design's
// estimate, the discharge graph's samples and the energy sample all come
// from it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QVbattery.h"
#include "records/Energy.h"
#include "records/EnergySample.h"
#include "sysinfo/Checklist.h"

struct TickReading {
    BatteryInfo Info[EnergySample::kSlots]{};
    MeterReading Meter[EnergySample::kSlots]{}; // the counters read with it
    uint32_t TemperatureDK[EnergySample::kSlots] = {QV_UNKNOWN_TEMPERATURE, QV_UNKNOWN_TEMPERATURE};
    uint8_t Percent[EnergySample::kSlots] = {QV_UNKNOWN_PERCENT, QV_UNKNOWN_PERCENT};
};

// Each slot read once through the library (QV_GetBatteryInfo and
// QV_GetBatteryTemperature); the percent is the library's life percent of
// that record (QV_UNKNOWN_PERCENT for a slot without a battery).
TickReading ReadBatteriesOnce();

// The present batteries' charges as the checklist takes them: remaining
// and full energy where known, the life percent (at most 100).
std::vector<BatteryCharge> BatteryChargesOf(const TickReading& reading);
// The charge of the present batteries together, in percent of full
// (ChargePercent of sysinfo/Checklist.h): their energies where each has
// them, else their life percents; none when neither is known.
std::optional<double> ChargePercentOf(const TickReading& reading);

// Each slot's counters, read straight from the power-supply class (the
// battery library's reader): one small read, for every poll of a run.
void ReadMeters(MeterReading (&out)[EnergySample::kSlots]);

// The design's total-time estimate (the rule of QV_CalculateResultTime) of
// `elapsedMs` and the reading's presence and percents; nullopt where it
// gives none.
std::optional<uint32_t> EstimateOf(const TickReading& reading, uint32_t elapsedMs);

// The energy sample of the reading at `elapsedMs`, with the load's work
// since the previous tick.
EnergySample SampleOf(const TickReading& reading, uint32_t elapsedMs, uint32_t frames, uint32_t passes);
