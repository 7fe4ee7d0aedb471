#include "records/Energy.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t RoundedMilli(double value)
{
    if (!(value > 0))
        return 0;
    return value >= 4294967295.0 ? 4294967295u : uint32_t(std::llround(value));
}

// mWh over ms as mW.
double PowerOf(double usedMWh, uint32_t spanMs) { return usedMWh * 3600000.0 / double(spanMs); }

// µAh x µV as mWh.
double MilliWattHours(double microAh, double microV) { return microAh * microV / 1e9; }

} // namespace

double EnergyTracker::MeanVoltageUV(const Battery& b) { return b.Voltages ? b.VoltageSumUV / b.Voltages : 0; }

MeterReading MeterOf(const BatterySample& sample)
{
    MeterReading m;
    m.Present = sample.Present;
    if (sample.EnergyMWh)
        m.EnergyUWh = uint64_t(*sample.EnergyMWh) * 1000u;
    if (sample.VoltageMV)
        m.VoltageUV = *sample.VoltageMV * 1000u;
    return m;
}

void SlopeWindow::Add(uint32_t elapsedMs, double usedMWh)
{
    // Points older than the newest one that is at least a window old are
    // of no more use.
    while (count_ >= 2) {
        const Point& second = ring_[(first_ + 1) % kCapacity];
        if (elapsedMs - second.Ms < kSlopeWindowMs)
            break;
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }
    // Changes that come closer than the ring can hold a minute of: the
    // newest point is replaced while it is close to the one before it.
    constexpr uint32_t kSpacing = kSlopeWindowMs / (kCapacity - 4);
    if (count_ >= 2 && elapsedMs - ring_[(first_ + count_ - 2) % kCapacity].Ms < kSpacing) {
        ring_[(first_ + count_ - 1) % kCapacity] = Point{elapsedMs, usedMWh};
        return;
    }
    if (count_ == kCapacity) {
        first_ = (first_ + 1) % kCapacity;
        --count_;
    }
    ring_[(first_ + count_) % kCapacity] = Point{elapsedMs, usedMWh};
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
    return RoundedMilli(PowerOf(std::max(newest.UsedMWh - oldest.UsedMWh, 0.0), span));
}

void EnergyTracker::Read(int slot, uint32_t elapsedMs, const MeterReading& m)
{
    Battery& b = battery_[slot];
    if (!m.Present) {
        // Gone: the next reading starts anew.
        b.PresentNow = false;
        b.Counting = false;
        b.Slope.Clear();
        return;
    }
    b.Seen = true;
    b.PresentNow = true;
    // The counter and its value: the energy, else the charge with a voltage
    // to make it energy.
    Counter unit = Counter::None;
    double value = 0, volts = 0;
    if (m.EnergyUWh) {
        unit = Counter::Energy;
        value = double(*m.EnergyUWh);
    } else if (m.ChargeUAh && (m.VoltageUV || m.DesignVoltageUV)) {
        unit = Counter::Charge;
        value = double(*m.ChargeUAh);
        volts = double(m.VoltageUV ? *m.VoltageUV : *m.DesignVoltageUV);
    }
    if (unit == Counter::None)
        return;
    // A pack that counts charge with no design voltage: its energies are
    // the charges at the mean of the voltages measured so far, so the sag
    // of one moment does not change them.
    b.NoDesignVoltage = unit == Counter::Charge && !m.DesignVoltageUV;
    if (b.NoDesignVoltage) {
        b.VoltageSumUV += volts;
        ++b.Voltages;
    }
    // The remaining energy: charge x the design voltage where there is one.
    const double remainingMWh = unit == Counter::Energy ? value / 1000.0
                                : b.NoDesignVoltage ? MilliWattHours(value, MeanVoltageUV(b))
                                                    : MilliWattHours(value, double(*m.DesignVoltageUV));
    if (unit != b.Unit)
        b.Counting = false; // another kind of counter: another pack, or firmware that changed its mind
    b.Unit = unit;
    b.FromCharge = b.FromCharge || unit == Counter::Charge;
    if (!b.StartMWh) {
        b.StartMWh = RoundedMilli(remainingMWh);
        b.FirstMs = elapsedMs;
        b.ChangeMs = elapsedMs;
    }
    b.LastMWh = RoundedMilli(remainingMWh);
    if (!b.Counting) {
        b.Counting = true;
        b.Low = b.Value = value;
        b.VoltageUV = volts;
        b.ChangeMs = std::max(b.ChangeMs, elapsedMs);
        b.Slope.Add(elapsedMs, b.UsedMWh);
        return;
    }
    if (value == b.Value) {
        // Nothing new; a counter that stands still for long is a drain
        // that stopped.
        if (elapsedMs - b.ChangeMs >= kCounterStaleMs) {
            b.ChangeMs = elapsedMs;
            b.Slope.Add(elapsedMs, b.UsedMWh);
        }
        return;
    }
    if (value < b.Low) {
        const double fall = b.Low - value;
        b.UsedMWh += unit == Counter::Energy ? fall / 1000.0 : MilliWattHours(fall, (b.VoltageUV + volts) / 2);
        b.Low = value;
        b.ChangeMs = elapsedMs; // the drain is timed by its falls
    } else {
        const double riseMWh = unit == Counter::Energy ? (value - b.Low) / 1000.0 : MilliWattHours(value - b.Low, volts);
        const double capacity = b.HaveSample && b.Last.FullMWh ? double(*b.Last.FullMWh) : double(*b.StartMWh);
        if (riseMWh > kEnergyKnownFraction * capacity) {
            b.Low = value; // charged or recalibrated: a new low mark
            b.Slope.Clear();
        }
    }
    // A counter that has only risen for long is a drain that stopped, too.
    if (elapsedMs - b.ChangeMs >= kCounterStaleMs)
        b.ChangeMs = elapsedMs;
    b.Value = value;
    b.VoltageUV = volts;
    b.Slope.Add(elapsedMs, b.UsedMWh);
}

void EnergyTracker::AddMeters(uint32_t elapsedMs, const MeterReading (&meters)[EnergySample::kSlots])
{
    elapsedMs_ = std::max(elapsedMs_, elapsedMs);
    for (int n = 0; n < EnergySample::kSlots; ++n)
        Read(n, elapsedMs, meters[n]);
}

void EnergyTracker::CheckRate(Battery& b)
{
    // QUIRK: some firmware writes the current (µA) to power_now; read as µW
    // it is a power many times too small (or too large), while the value
    // times the voltage is the power the slope shows.
    if (b.RateIsCurrent || b.Last.RateMW == 0 || !b.Last.VoltageMV)
        return;
    const std::optional<uint32_t> slope = b.Slope.PowerMW();
    if (!slope || *slope == 0)
        return;
    const double rate = std::fabs(double(b.Last.RateMW));
    const double s = double(*slope);
    if (!(rate * 5 < s || rate > 5 * s))
        return;
    const double asCurrent = rate * double(*b.Last.VoltageMV) / 1000.0; // µA x mV -> mW
    if (std::fabs(asCurrent - s) <= 0.2 * s)
        b.RateIsCurrent = true;
}

void EnergyTracker::Add(const EnergySample& sample, const MeterReading (*meters)[EnergySample::kSlots])
{
    elapsedMs_ = std::max(elapsedMs_, sample.ElapsedMs);
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const BatterySample& s = sample.Battery[n];
        Battery& b = battery_[n];
        if (s.Present) {
            b.Last = s;
            b.HaveSample = true;
        }
        const bool fresh = !b.StartMWh;
        Read(n, sample.ElapsedMs, meters ? (*meters)[n] : MeterOf(s));
        if (s.Present && b.PresentNow) {
            // The remaining energy as the tick states it (the library's
            // record), so the start figure is the run's start capacity.
            if (s.EnergyMWh && b.StartMWh) {
                if (fresh)
                    b.StartMWh = s.EnergyMWh;
                if (!b.NoDesignVoltage)
                    b.LastMWh = s.EnergyMWh;
            }
            CheckRate(b);
        }
    }
}

std::optional<uint32_t> EnergyTracker::SlopeMW(int slot) const
{
    const Battery& b = battery_[slot];
    if (!b.PresentNow || b.Unit == Counter::None)
        return std::nullopt;
    return b.Slope.PowerMW();
}

std::optional<uint32_t> EnergyTracker::SlopeMW() const
{
    std::optional<uint32_t> sum;
    for (int n = 0; n < EnergySample::kSlots; ++n) {
        const Battery& b = battery_[n];
        if (!b.PresentNow || b.Unit == Counter::None)
            continue;
        const std::optional<uint32_t> p = b.Slope.PowerMW();
        if (!p)
            return std::nullopt;
        sum = sum.value_or(0) + *p;
    }
    return sum;
}

std::optional<int32_t> EnergyTracker::ReportedMW() const
{
    std::optional<int32_t> sum;
    for (const Battery& b : battery_)
        if (b.PresentNow && b.HaveSample && b.Last.RateMW != 0 && !b.RateIsCurrent)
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
        if (b.NoDesignVoltage && b.Last.VoltageMV) {
            // The library's are charge x the voltage of that reading.
            const double factor = MeanVoltageUV(b) / (double(*b.Last.VoltageMV) * 1000.0);
            if (bf.FullMWh)
                bf.FullMWh = RoundedMilli(*bf.FullMWh * factor);
            if (bf.DesignMWh)
                bf.DesignMWh = RoundedMilli(*bf.DesignMWh * factor);
        }
        bf.Cycles = b.Last.Cycles;
        bf.FromCharge = b.FromCharge;
        bf.RateLooksLikeCurrent = b.RateIsCurrent;
        if (b.Last.FullMWh && b.Last.DesignMWh)
            bf.HealthPercent = 100.0 * double(*b.Last.FullMWh) / double(*b.Last.DesignMWh);
        if (b.PresentNow) {
            bf.SlopeMW = SlopeMW(n);
            if (b.HaveSample && b.Last.RateMW != 0)
                bf.ReportedMW = -b.Last.RateMW;
        }
        if (b.StartMWh) {
            haveStart = true;
            start += double(*b.StartMWh);
            used += b.UsedMWh;
            firstMs = std::min(firstMs, b.FirstMs);
            lastMs = std::max(lastMs, b.ChangeMs);
            if (bf.FullMWh)
                full += double(*bf.FullMWh);
            else
                fullKnown = false;
        }
        f.Batteries.push_back(bf);
    }
    if (haveStart)
        f.StartMWh = RoundedMilli(start);
    f.SlopeMW = SlopeMW();
    f.ReportedMW = ReportedMW();

    f.Known = haveStart && elapsedMs_ >= kEnergyKnownAfterMs && lastMs > firstMs && used > 0 &&
              used >= kEnergyKnownFraction * start;
    if (!f.Known)
        return f;
    // Each battery present now: its power over its own span of changes
    // (packs whose firmware updates at other moments), its energy used that
    // power over its span up to the newest reading (the counter of a
    // firmware that updates once a minute lags the run by up to a minute).
    // One that is gone: what it counted, over the run's span.
    const uint32_t runSpan = elapsedMs_ - firstMs;
    double averageMW = 0, usedMWh = 0;
    for (BatteryEnergyFigures& bf : f.Batteries) {
        const Battery& b = battery_[bf.Slot];
        if (!b.StartMWh)
            continue;
        double power = 0, batteryUsed = b.UsedMWh;
        if (b.PresentNow && b.ChangeMs > b.FirstMs) {
            power = PowerOf(b.UsedMWh, b.ChangeMs - b.FirstMs);
            batteryUsed = power * double(elapsedMs_ - b.FirstMs) / 3600000.0;
        } else if (runSpan > 0) {
            power = PowerOf(b.UsedMWh, runSpan);
        }
        bf.UsedMWh = RoundedMilli(batteryUsed);
        if (b.ChangeMs > b.FirstMs)
            bf.AverageMW = RoundedMilli(PowerOf(b.UsedMWh, b.ChangeMs - b.FirstMs));
        averageMW += power;
        usedMWh += batteryUsed;
    }
    if (!(averageMW > 0))
        return f;
    f.UsedMWh = RoundedMilli(usedMWh);
    f.AverageMW = RoundedMilli(averageMW);
    if (fullKnown)
        f.RuntimeAtFullMs = uint64_t(std::llround(full / averageMW * 3600000.0));
    f.EstimateEnergyMs = uint64_t(firstMs) + uint64_t(std::llround(start / averageMW * 3600000.0));
    return f;
}

EnergyFigures EnergyFiguresOf(const std::vector<EnergySample>& samples)
{
    EnergyTracker t;
    for (const EnergySample& s : samples)
        t.Add(s);
    return t.Figures();
}
