/*
 * Turns a run's battery samples into energy used, power and runtime estimates. EnergyTracker::Add
 * folds each sample into per-slot state: a low mark that measures drain and a SlopeWindow that
 * holds recent readings. SlopeMW and ReportedMW read that state for the newest tick, and Figures
 * combines it with the totals without changing it, so it may be called after any sample. Samples
 * must come in time order, because elapsed times are subtracted unsigned.
 */
#include "testrun/Energy.h"

#include <algorithm>
#include <cmath>

namespace {

// NaN, zero and negatives fail the first test and give 0; the upper bound is tested before the
// cast, so large values saturate instead of overflowing.
uint32_t RoundedMilli(double value)
{
    if (!(value > 0))
        return 0;
    return value >= 4294967295.0 ? 4294967295u : uint32_t(std::llround(value));
}

// mWh over ms as mW.
double PowerOf(double usedMWh, uint32_t spanMs) { return usedMWh * 3600000.0 / double(spanMs); }

} // namespace

void SlopeWindow::Add(uint32_t elapsedMs, uint32_t energyMWh)
{
    // Readings older than the newest one that is at least a window old are
    // of no more use.
    while (count_ >= 2) {
        const Point& second = ring_[(first_ + 1) % kCapacity];
        // Dropping stops while the second reading is still inside the window, so the oldest kept
        // stays at least 60 s old: with readings every 10 s, adding 70 s drops 0 s and keeps 10 s.
        if (elapsedMs - second.Ms < kSlopeWindowMs)
            break;
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }
    // Ticks that come closer than the ring can hold a minute of: the newest
    // reading is replaced while it is close to the one before it.
    constexpr uint32_t kSpacing = kSlopeWindowMs / (kCapacity - 4);
    // The spacing is 60000 / 28 = 2142 ms. After readings at 0 and 1000 ms, one at 2000 ms
    // replaces that at 1000; one at 3000 ms is then appended.
    if (count_ >= 2 && elapsedMs - ring_[(first_ + count_ - 2) % kCapacity].Ms < kSpacing) {
        ring_[(first_ + count_ - 1) % kCapacity] = Point{elapsedMs, energyMWh};
        return;
    }
    // A full ring gives up its oldest reading, which can shorten the span below the window and
    // make PowerMW unknown.
    if (count_ == kCapacity) {
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }
    ring_[(first_ + count_) % kCapacity] = Point{elapsedMs, energyMWh};
    ++count_;
}

std::optional<uint32_t> SlopeWindow::PowerMW() const
{
    if (count_ < 2)
        return std::nullopt;
    const Point& oldest = ring_[first_];
    const Point& newest = ring_[(first_ + count_ - 1) % kCapacity];
    const uint32_t span = newest.Ms - oldest.Ms;
    if (span < kSlopeWindowMs)
        return std::nullopt;
    // Converted before subtracting, since a rise would wrap in unsigned arithmetic; it is clamped
    // to 0 mW below. A fall of 200 mWh over 60000 ms gives 12000 mW.
    const double fall = double(oldest.MWh) - double(newest.MWh);
    return RoundedMilli(PowerOf(std::max(fall, 0.0), span));
}

void EnergyTracker::Add(const EnergySample& sample)
{
    elapsedMs_ = sample.ElapsedMs;
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const BatterySample& s = sample.Battery[n];
        Battery& b = battery_[n];
        if (!s.Present) {
            // Gone: the next reading starts anew.
            b.PresentNow = false;
            // Start and used energy survive the gap; dropping just the low mark keeps a pack that
            // returns with less energy from counting as drain.
            b.HasEnergy = false;
            b.Slope.Clear();
            continue;
        }
        b.Seen = true;
        b.PresentNow = true;
        b.Last = s;
        // The low mark and slope stay, so a fall across unreadable ticks still counts at the next
        // known reading.
        if (!s.EnergyMWh)
            continue;
        const uint32_t e = *s.EnergyMWh;
        if (!b.StartMWh) {
            b.StartMWh = e;
            b.FirstMs = sample.ElapsedMs;
        }
        if (!b.HasEnergy) {
            b.HasEnergy = true;
            b.LowMWh = e;
        } else if (e < b.LowMWh) {
            b.UsedMWh += double(b.LowMWh - e);
            b.LowMWh = e;
        } else {
            const double capacity = double(s.FullMWh.value_or(*b.StartMWh));
            // With a capacity of 50000 the limit is 500 mWh. From a low of 39900, a rise to 40200
            // keeps the mark, and a later 39850 adds 50; a rise to 40600 moves the mark there.
            if (double(e - b.LowMWh) > kEnergyKnownFraction * capacity) {
                b.LowMWh = e; // charged or recalibrated: a new low mark
                b.Slope.Clear();
            }
        }
        b.Slope.Add(sample.ElapsedMs, e);
        b.LastMWh = e;
        b.LastMs = sample.ElapsedMs;
    }
}

std::optional<uint32_t> EnergyTracker::SlopeMW() const
{
    std::optional<uint32_t> sum;
    for (const Battery& b : battery_) {
        if (!b.PresentNow || !b.Last.EnergyMWh)
            continue;
        const std::optional<uint32_t> p = b.Slope.PowerMW();
        // One battery without a full window makes the sum unknown, as a partial sum would
        // understate the power.
        if (!p)
            return std::nullopt;
        sum = sum.value_or(0) + *p;
    }
    return sum;
}

std::optional<int32_t> EnergyTracker::ReportedMW() const
{
    std::optional<int32_t> sum;
    // A rate of 0 counts as not reported, and the sign is flipped: rates of -8000 and -4000 give
    // 12000.
    for (const Battery& b : battery_)
        if (b.PresentNow && b.Last.RateMW != 0)
            sum = sum.value_or(0) - b.Last.RateMW;
    return sum;
}

EnergyFigures EnergyTracker::Figures() const
{
    EnergyFigures f;
    f.ElapsedMs = elapsedMs_;
    double used = 0, start = 0, full = 0;
    bool haveStart = false, fullKnown = true;
    uint32_t firstMs = UINT32_MAX, lastMs = 0;
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const Battery& b = battery_[n];
        if (!b.Seen)
            continue;
        BatteryEnergyFigures bf;
        bf.Slot = n;
        bf.StartMWh = b.StartMWh;
        bf.LastMWh = b.LastMWh;
        bf.FullMWh = b.Last.FullMWh;
        bf.DesignMWh = b.Last.DesignMWh;
        bf.Cycles = b.Last.Cycles;
        if (b.Last.FullMWh && b.Last.DesignMWh)
            bf.HealthPercent = 100.0 * double(*b.Last.FullMWh) / double(*b.Last.DesignMWh);
        if (b.PresentNow) {
            if (b.Last.EnergyMWh)
                bf.SlopeMW = b.Slope.PowerMW();
            if (b.Last.RateMW != 0)
                bf.ReportedMW = -b.Last.RateMW;
        }
        if (b.StartMWh) {
            haveStart = true;
            start += double(*b.StartMWh);
            used += b.UsedMWh;
            firstMs = std::min(firstMs, b.FirstMs);
            lastMs = std::max(lastMs, b.LastMs);
            if (b.Last.FullMWh)
                full += double(*b.Last.FullMWh);
            else
                fullKnown = false;
        }
        f.Batteries.push_back(bf);
    }
    if (haveStart)
        f.StartMWh = RoundedMilli(start);
    f.SlopeMW = SlopeMW();
    f.ReportedMW = ReportedMW();

    // These tests also guard the divisions below: the span and the used energy must both be above
    // zero, even when the start energy is 0.
    f.Known = haveStart && elapsedMs_ >= kEnergyKnownAfterMs && lastMs > firstMs && used > 0 &&
              used >= kEnergyKnownFraction * start;
    if (!f.Known)
        return f;
    const uint32_t span = lastMs - firstMs;
    f.UsedMWh = RoundedMilli(used);
    f.AverageMW = RoundedMilli(PowerOf(used, span));
    if (fullKnown)
        f.RuntimeAtFullMs = uint64_t(std::llround(double(span) * full / used));
    // First reading at 10000 ms, span 600000 ms, start 40000 mWh and 2000 used give 10000 +
    // 12000000 ms.
    f.EstimateEnergyMs = uint64_t(firstMs) + uint64_t(std::llround(double(span) * start / used));
    for (BatteryEnergyFigures& bf : f.Batteries) {
        const Battery& b = battery_[bf.Slot];
        if (!b.StartMWh)
            continue;
        bf.UsedMWh = RoundedMilli(b.UsedMWh);
        // Uses the battery's own span, which can be shorter than the total's; a single reading
        // leaves the average unknown.
        if (b.LastMs > b.FirstMs)
            bf.AverageMW = RoundedMilli(PowerOf(b.UsedMWh, b.LastMs - b.FirstMs));
    }
    return f;
}

EnergyFigures EnergyFiguresOf(const std::vector<EnergySample>& samples)
{
    EnergyTracker t;
    for (const EnergySample& s : samples)
        t.Add(s);
    return t.Figures();
}
