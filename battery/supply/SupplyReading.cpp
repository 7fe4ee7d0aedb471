#include "SupplyReading.h"

#include <cmath>

#include "PowerSupplySysfs.h"

namespace qvsupply {

namespace {

int64_t Cut64(__int128 v)
{
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < -INT64_MAX)
        return -INT64_MAX;
    return static_cast<int64_t>(v);
}

int64_t Magnitude(int64_t v)
{
    return v < 0 ? (v == INT64_MIN ? INT64_MAX : -v) : v;
}

// The attributes of one entry, through the scope's cache.
class Entry {
public:
    Entry(ClassFolder& folder, std::string_view name) : folder_(folder), entry_(folder.Find(name)) {}
    Entry(ClassFolder& folder, ClassFolder::Entry& entry) : folder_(folder), entry_(entry) {}

    // The text as the scope keeps it.
    std::optional<std::string_view> View(SupplyAttr attr) { return folder_.Attr(entry_, attr); }

    std::optional<std::string> Text(SupplyAttr attr)
    {
        const auto t = View(attr);
        return t ? std::optional<std::string>(*t) : std::nullopt;
    }

    std::optional<int64_t> Int(SupplyAttr attr)
    {
        const auto t = View(attr);
        return t ? qvsysfs::ParseInt(*t) : std::nullopt;
    }

    // A number that is present and not negative.
    std::optional<int64_t> Count(SupplyAttr attr)
    {
        const auto v = Int(attr);
        if (!v || *v < 0)
            return std::nullopt;
        return v;
    }

    // Only positive values count.
    std::optional<int64_t> Positive(SupplyAttr attr)
    {
        const auto v = Int(attr);
        if (!v || *v <= 0)
            return std::nullopt;
        return v;
    }

private:
    ClassFolder& folder_;
    ClassFolder::Entry& entry_;
};

// µAh x µV (1e-12 Wh) to µWh.
int64_t MicroWattHoursFromCharge(int64_t microAh, int64_t microV)
{
    return Cut64(static_cast<__int128>(microAh) * microV / 1000000);
}

// The design voltage that converts charge into energy.
std::optional<int64_t> DesignVoltage(Entry& e)
{
    // QUIRK: many fuel gauges leave voltage_min_design at 0 or out, some
    // give only the maximum; with neither, the present voltage is the best
    // there is.
    for (const SupplyAttr attr : {SupplyAttr::voltage_min_design, SupplyAttr::voltage_max_design, SupplyAttr::voltage_now}) {
        if (auto v = e.Positive(attr))
            return v;
    }
    return std::nullopt;
}

// The full and design energies.  Without `design`, a design amount is read
// only where the full one is missing, since its presence decides which
// stand-in applies.
void ReadCapacities(Entry& e, SupplyReading& r, bool design)
{
    r.energyFull = e.Count(SupplyAttr::energy_full);
    if (design || !r.energyFull)
        r.energyFullDesign = e.Count(SupplyAttr::energy_full_design);
    if (r.energyFull || r.energyFullDesign)
        return;
    // QUIRK: batteries that count in µAh (charge_*) are converted with the
    // design voltage; without a voltage there is no energy to give.
    const auto chargeFull = e.Count(SupplyAttr::charge_full);
    const auto chargeDesign = design || !chargeFull ? e.Count(SupplyAttr::charge_full_design) : std::nullopt;
    if (chargeFull || chargeDesign) {
        r.voltageDesign = DesignVoltage(e);
        if (r.voltageDesign) {
            if (chargeFull)
                r.energyFull = MicroWattHoursFromCharge(*chargeFull, *r.voltageDesign);
            if (chargeDesign)
                r.energyFullDesign = MicroWattHoursFromCharge(*chargeDesign, *r.voltageDesign);
            return;
        }
    }
    // Neither energy nor convertible charge: only the percent speaks.
    if (!r.percent)
        r.percent = e.Count(SupplyAttr::capacity);
    r.relativeOnly = r.percent.has_value();
}

// The energy now, with its stand-ins: the charge with the design voltage,
// or the percent of the full energy.
void ReadEnergyNow(Entry& e, SupplyReading& r, bool capacitiesRead)
{
    r.energyNow = e.Count(SupplyAttr::energy_now);
    if (!r.energyNow) {
        if (const auto chargeNow = e.Count(SupplyAttr::charge_now)) {
            if (!r.voltageDesign)
                r.voltageDesign = DesignVoltage(e);
            if (r.voltageDesign)
                r.energyNow = MicroWattHoursFromCharge(*chargeNow, *r.voltageDesign);
        }
    }
    if (!r.energyNow) {
        // QUIRK: some firmware gives the full energy but not the present
        // one; the percent then stands in for it.
        if (!capacitiesRead)
            ReadCapacities(e, r, true);
        if (!r.percent)
            r.percent = e.Count(SupplyAttr::capacity);
        if (r.percent && r.energyFull && *r.energyFull > 0)
            r.energyNow = Cut64((static_cast<__int128>(*r.percent) * *r.energyFull + 50) / 100);
    }
}

void ReadValues(Entry& e, SupplyReading& r, bool capacitiesRead)
{
    r.status = e.View(SupplyAttr::status).value_or(std::string_view());
    r.capacityLevel = e.View(SupplyAttr::capacity_level).value_or(std::string_view());
    ReadEnergyNow(e, r, capacitiesRead);

    const auto voltageNow = e.Count(SupplyAttr::voltage_now);
    r.voltageNow = voltageNow ? voltageNow : e.Count(SupplyAttr::voltage_avg);

    // QUIRK: the sign of power_now and current_now differs between drivers
    // (some report discharge as negative, some as positive); the magnitude
    // is kept and the status gives the direction.
    if (const auto power = e.Int(SupplyAttr::power_now)) {
        r.energyRate = Magnitude(*power);
    } else if (const auto current = e.Int(SupplyAttr::current_now); current && voltageNow) {
        r.energyRate = Magnitude(Cut64(static_cast<__int128>(*current) * *voltageNow / 1000000));
    }
}

SupplyKind KindOf(std::string_view type)
{
    if (type == "Battery")
        return SupplyKind::Battery;
    if (qvsysfs::IsMainsType(type))
        return SupplyKind::Mains;
    return SupplyKind::Other;
}

// The kind of an entry from its type; Unknown without a readable type.
SupplyKind ReadKind(Entry& e)
{
    const auto type = e.View(SupplyAttr::type);
    return type ? KindOf(*type) : SupplyKind::Unknown;
}

// What the enumeration reads of an entry besides its type.
struct Identity {
    SupplyScope scope = SupplyScope::Unknown;
    bool present = false;          // batteries
    std::optional<int64_t> online; // mains
};

Identity ReadIdentity(Entry& e, SupplyKind kind)
{
    Identity id;
    if (kind == SupplyKind::Battery || kind == SupplyKind::Mains) {
        const auto scopeText = e.View(SupplyAttr::scope);
        if (scopeText && *scopeText == "Device")
            id.scope = SupplyScope::Device;
        else if (scopeText && *scopeText == "System")
            id.scope = SupplyScope::System;
    }
    if (kind == SupplyKind::Battery) {
        // An empty bay says present 0; no attribute means present.
        const auto present = e.View(SupplyAttr::present);
        id.present = !present || *present == "1";
    } else if (kind == SupplyKind::Mains) {
        id.online = e.Int(SupplyAttr::online);
    }
    return id;
}

bool SystemBattery(SupplyKind kind, SupplyScope scope)
{
    // QUIRK: mice, keyboards, pens and game pads report their own batteries
    // in the same class with scope Device; they never power the machine.
    return kind == SupplyKind::Battery && scope != SupplyScope::Device;
}

bool MainsSupply(SupplyKind kind, SupplyScope scope)
{
    // QUIRK: a charger that belongs to a device (a tablet's own charger, a
    // peripheral's dock) has scope Device and never counts as the
    // machine's mains.
    return kind == SupplyKind::Mains && scope != SupplyScope::Device;
}

bool OnlineMains(SupplyKind kind, SupplyScope scope, const std::optional<int64_t>& online)
{
    return MainsSupply(kind, scope) && online && *online > 0;
}

// Reads the groups in `parts` into r; the type only when r has none yet.
void ReadParts(Entry& e, SupplyReading& r, unsigned parts)
{
    if ((parts & (kType | kIdentity)) && r.kind == SupplyKind::Unknown) {
        if (const auto type = e.View(SupplyAttr::type)) {
            r.type = *type;
            r.kind = KindOf(*type);
        }
    }
    if (parts & kIdentity) {
        Identity id = ReadIdentity(e, r.kind);
        r.scope = id.scope;
        r.present = id.present;
        r.online = id.online;
    }
    if (parts & kPercent)
        r.percent = e.Count(SupplyAttr::capacity);
    if (parts & (kCapacities | kCharge))
        ReadCapacities(e, r, (parts & kCapacities) != 0);
    if (parts & kDetails) {
        r.technology = e.Text(SupplyAttr::technology);
        r.cycleCount = e.Count(SupplyAttr::cycle_count);
        r.chargeBehaviour = e.Text(SupplyAttr::charge_behaviour);
    }
    if (parts & kTexts) {
        r.model = e.Text(SupplyAttr::model_name);
        r.manufacturer = e.Text(SupplyAttr::manufacturer);
    }
    if (parts & (kTexts | kSerial))
        r.serial = e.Text(SupplyAttr::serial_number);
    if (parts & kValues)
        ReadValues(e, r, (parts & (kCapacities | kCharge)) != 0);
    else if (parts & kCharge)
        ReadEnergyNow(e, r, true);
    if (parts & kStatedDesignVoltage)
        r.statedDesignVoltage = e.Positive(SupplyAttr::voltage_min_design);
    if (parts & kTemperature)
        r.temperature = e.Int(SupplyAttr::temp);
    if (parts & kDate) {
        r.manufactureYear = e.Count(SupplyAttr::manufacture_year);
        r.manufactureMonth = e.Count(SupplyAttr::manufacture_month);
        r.manufactureDay = e.Count(SupplyAttr::manufacture_day);
    }
}

} // namespace

SupplyReading ReadSupply(std::string_view root, std::string_view name, unsigned parts)
{
    SupplyReading r;
    r.name = name;
    ReadMoreOfSupply(root, parts, &r);
    return r;
}

void ReadMoreOfSupply(std::string_view root, unsigned parts, SupplyReading* r)
{
    CallScope scope;
    Entry e(scope.Folder(root), r->name);
    ReadParts(e, *r, parts);
}

bool IsSystemBattery(const SupplyReading& r)
{
    return SystemBattery(r.kind, r.scope);
}

bool IsMainsSupply(const SupplyReading& r)
{
    return MainsSupply(r.kind, r.scope);
}

bool MainsOnline(const SupplyReading& r)
{
    return OnlineMains(r.kind, r.scope, r.online);
}

std::vector<SupplyReading> ListSupplies(std::string_view root, unsigned parts)
{
    CallScope scope;
    std::vector<SupplyReading> out;
    for (const ClassFolder::Entry& entry : scope.Folder(root).Entries()) {
        const std::string_view name = entry.Name();
        SupplyReading id = ReadSupply(root, name, kType | kIdentity);
        if (!IsMainsSupply(id) && !IsSystemBattery(id))
            continue;
        if ((parts & ~(kType | kIdentity)) == 0 || id.kind != SupplyKind::Battery)
            out.push_back(std::move(id));
        else
            out.push_back(ReadSupply(root, name, parts | kType | kIdentity));
    }
    return out;
}

std::optional<std::string> NthSystemBattery(std::string_view root, unsigned index)
{
    CallScope scope;
    ClassFolder& folder = scope.Folder(root);
    unsigned seen = 0;
    for (ClassFolder::Entry& entry : folder.Entries()) {
        Entry e(folder, entry);
        if (ReadKind(e) != SupplyKind::Battery)
            continue;
        if (SystemBattery(SupplyKind::Battery, ReadIdentity(e, SupplyKind::Battery).scope) && seen++ == index)
            return std::string(entry.Name());
    }
    return std::nullopt;
}

bool AnyMainsOnline(std::string_view root)
{
    CallScope scope;
    ClassFolder& folder = scope.Folder(root);
    for (ClassFolder::Entry& entry : folder.Entries()) {
        Entry e(folder, entry);
        if (ReadKind(e) != SupplyKind::Mains)
            continue;
        const Identity id = ReadIdentity(e, SupplyKind::Mains);
        if (OnlineMains(SupplyKind::Mains, id.scope, id.online))
            return true;
    }
    return false;
}

std::optional<MeterValues> ReadBatteryMeter(std::string_view root, unsigned index)
{
    CallScope scope;
    const std::optional<std::string> name = NthSystemBattery(root, index);
    if (!name)
        return std::nullopt;
    Entry e(scope.Folder(root), *name);
    if (!ReadIdentity(e, ReadKind(e)).present)
        return std::nullopt;
    MeterValues m;
    m.energyNow = e.Count(SupplyAttr::energy_now);
    if (!m.energyNow) {
        m.chargeNow = e.Count(SupplyAttr::charge_now);
        if (m.chargeNow) {
            for (const SupplyAttr attr : {SupplyAttr::voltage_min_design, SupplyAttr::voltage_max_design})
                if (!m.voltageDesign)
                    m.voltageDesign = e.Positive(attr);
        }
    }
    m.voltageNow = e.Positive(SupplyAttr::voltage_now);
    if (!m.voltageNow)
        m.voltageNow = e.Positive(SupplyAttr::voltage_avg);
    // QUIRK: the sign of power_now and current_now differs between drivers;
    // the magnitude is kept.
    if (const auto power = e.Int(SupplyAttr::power_now))
        m.powerNow = Magnitude(*power);
    if (const auto current = e.Int(SupplyAttr::current_now))
        m.currentNow = Magnitude(*current);
    return m;
}

std::string SanitizedText(const std::optional<std::string>& text, size_t maxBytes)
{
    return text ? qvsysfs::SanitizeText(*text, maxBytes) : std::string();
}

long double RoundHalfEven(long double x)
{
    long double f = std::floor(x);
    const long double frac = x - f; // exact: x and floor(x) share the exponent range
    if (frac > 0.5L)
        f += 1.0L;
    else if (frac == 0.5L && std::fmod(f, 2.0L) != 0.0L)
        f += 1.0L;
    return f;
}

bool RoundToInt64(long double x, int64_t* out)
{
    if (!std::isfinite(x))
        return false;
    const long double r = RoundHalfEven(x);
    // 2^63 is exact in long double; the range is [-2^63, 2^63).
    if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
        return false;
    *out = static_cast<int64_t>(r);
    return true;
}

bool ChargePercent(uint64_t now, uint64_t full, int64_t* percent)
{
    if (full == 0)
        return false;
    const long double q = static_cast<long double>(now) / static_cast<long double>(full) * 100.0L;
    return RoundToInt64(q, percent);
}

uint32_t MilliFromMicro(int64_t micro)
{
    constexpr int64_t kMaxMilli = 0xFFFFFFFE;
    const int64_t milli = micro / 1000;
    if (milli < 0)
        return 0;
    if (milli > kMaxMilli)
        return static_cast<uint32_t>(kMaxMilli);
    return static_cast<uint32_t>(milli);
}

} // namespace qvsupply
