/*
 * Derives percentages, cell counts, design values and a projected total time from plain numbers,
 * without touching a device or keeping state. The estimates build on each other: charge and
 * voltage give a cell count, and that count gives the design voltage and capacity. A count of 255
 * means unknown, and the functions that take a count answer it with their own marker, -1 or 0.
 */
#include "BatteryMath.h"

#include <cmath>
#include <cstring>

namespace qvbat {

static bool ShortEquals(const QVShortString& s, const char* text)
{
    // Short strings carry a length and no terminator, so the lengths must match before the bytes
    // are compared. Case counts.
    const size_t n = std::strlen(text);
    return s.Length == n && std::memcmp(s.Text, text, n) == 0;
}

ChemistryFamily FamilyOf(const QVShortString& chemistry)
{
    if (ShortEquals(chemistry, "Lithium Ion"))
        return ChemistryFamily::LithiumIon;
    if (ShortEquals(chemistry, "Nickel Cadmium") || ShortEquals(chemistry, "Nickel Metal Hydride")
        || ShortEquals(chemistry, "Nickel Zinc"))
        return ChemistryFamily::Nickel;
    return ChemistryFamily::Other;
}

bool ChargePercent(uint32_t capacity, uint32_t full, int64_t* percent)
{
    if (full == 0 || capacity == QV_UNKNOWN_CAPACITY)
        return false;
    return qvsupply::ChargePercent(capacity, full, percent);
}

// Only the low 8 bits are kept, so 300 % would come out as 44.
bool LifePercent(uint32_t capacity, uint32_t full, uint8_t* percent)
{
    int64_t p;
    if (!ChargePercent(capacity, full, &p))
        return false;
    *percent = static_cast<uint8_t>(static_cast<uint64_t>(p) & 0xFFu);
    return true;
}

uint8_t EstimateCellCount(uint32_t voltage, int32_t percent, ChemistryFamily family)
{
    float v;
    // Assumes a cell voltage rising in a straight line from 3.6 V empty to 4.15 V full; nickel
    // below goes from 1.2 V to 1.45 V. At 95 % a lithium cell has 4.1225 V, so 12367 mV / 4122.5
    // is just under 3 and gives three cells.
    if (family == ChemistryFamily::LithiumIon)
        v = static_cast<float>(static_cast<long double>(percent) * 0.0055L + 3.6L);
    else if (family == ChemistryFamily::Nickel)
        v = static_cast<float>(static_cast<long double>(percent) * 0.0025L + 1.2L);
    else
        return 255;
    const long double divisor = static_cast<long double>(v) * 1000.0L;
    int64_t cells;
    if (divisor == 0.0L || !RoundToInt64(static_cast<long double>(voltage) / divisor, &cells))
        return 255;
    return static_cast<uint8_t>(static_cast<uint64_t>(cells) & 0xFFu);
}

int32_t DesignVoltageFromCells(uint8_t cells, ChemistryFamily family)
{
    if (cells == 255)
        return -1;
    long double perCell;
    if (family == ChemistryFamily::LithiumIon)
        perCell = 3.6L;
    else if (family == ChemistryFamily::Nickel)
        perCell = 1.2L;
    else
        return -1;
    // Three lithium cells give 3 * 3.6 * 1000 = 10800 mV.
    return static_cast<int32_t>(RoundHalfEven(static_cast<long double>(cells) * perCell * 1000.0L));
}

uint16_t DesignCapacityFromCells(uint32_t designed, uint8_t cells, ChemistryFamily family)
{
    // Zero cells would make the divisor below zero.
    if (cells == 255 || cells == 0)
        return 0;
    const float f = family == ChemistryFamily::LithiumIon ? 3.6f : 1.2f;
    // mWh divided by volts gives mAh: 57000 mWh over three lithium cells is 57000 / 10.8, about
    // 5278 mAh.
    const long double divisor = static_cast<long double>(cells) * static_cast<long double>(f);
    int64_t mAh;
    if (!RoundToInt64(static_cast<long double>(designed) / divisor, &mAh))
        return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(mAh) & 0xFFFFu);
}

// Projects the time for a full drain from the share used so far, in the unit of elapsed: 600 at 75
// % left gives d = 25, 24 per percent and a total of 2400. The total is -1 on every failure.
int32_t ResultTime(uint32_t elapsed, bool present0, bool present1,
                   uint8_t percent0, uint8_t percent1, int32_t* total)
{
    *total = -1;
    int32_t d;
    if (present0 && present1) {
        // Two valid percentages add up to at most 200, which fits in 8 bits; half the sum is their
        // average. 90 and 80 give 85, so d is 15.
        const uint8_t s = static_cast<uint8_t>(percent0 + percent1); // 8-bit sum
        d = 100 - s / 2;
    } else if (present0) {
        d = 100 - percent0;
    } else if (present1) {
        d = 100 - percent1;
    } else {
        return QV_E_TOTAL_TIME;
    }
    // A battery at 100 % (or an unknown / impossible percent) leaves no
    // drain to project from.
    if (d <= 0)
        return QV_E_TOTAL_TIME;
    int64_t steps;
    // Rounding happens before the multiplication, so totals are multiples of 100: 100 elapsed over
    // 30 % gives 3 per percent and 300.
    if (!RoundToInt64(static_cast<long double>(elapsed) / static_cast<long double>(d), &steps))
        return QV_E_TOTAL_TIME;
    if (steps > INT32_MAX / 100)
        return QV_E_TOTAL_TIME; // would not fit the 32-bit total
    *total = static_cast<int32_t>(steps) * 100;
    return QV_OK;
}

} // namespace qvbat
