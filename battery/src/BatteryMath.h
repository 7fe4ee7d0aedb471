// Arithmetic behind the derived battery values: charge percentage, cell
// count, design voltage, design capacity and the run-time estimate.
// Plain functions over plain numbers, so every rounding rule can be
// checked on its own.
#pragma once

#include <cstdint>

#include "QVbattery.h"
#include "SupplyReading.h"

namespace qvbat {

// Chemistries that have a cell-voltage model.
enum class ChemistryFamily { LithiumIon, Nickel, Other };

// "Lithium Ion" -> LithiumIon; "Nickel Cadmium", "Nickel Metal Hydride",
// "Nickel Zinc" -> Nickel; anything else (compared exactly, length
// included) -> Other.
ChemistryFamily FamilyOf(const QVShortString& chemistry);

// The rounding rule R(x) of the reader, shared with the program: x rounded
// to the nearest integer, halves to even.
using qvsupply::RoundHalfEven;
using qvsupply::RoundToInt64;

// qvsupply::ChargePercent of a record's capacities.  False when there is no
// percentage: full is 0, or capacity is the unknown marker.
bool ChargePercent(uint32_t capacity, uint32_t full, int64_t* percent);

// The life percent of a record's capacities: the low 8 bits of
// ChargePercent.  False (and *percent untouched) when there is none.
bool LifePercent(uint32_t capacity, uint32_t full, uint8_t* percent);

// Cells of a pack at the given terminal voltage (mV) and charge percent
// (already cut to a signed 32-bit value): the cell voltage is linear in
// the charge, 3.6 V to 4.15 V for lithium ion and 1.2 V to 1.45 V for the
// nickel family, stored as a 32-bit float.  255 for other chemistries or
// when the quotient has no integer value.
uint8_t EstimateCellCount(uint32_t voltage, int32_t percent, ChemistryFamily family);

// Design voltage (mV) of `cells` cells: 3600 mV a cell for lithium ion,
// 1200 mV for the nickel family, computed as R(cells x 3.6 x 1000) and
// R(cells x 1.2 x 1000).  -1 for other chemistries or cells == 255.
int32_t DesignVoltageFromCells(uint8_t cells, ChemistryFamily family);

// Designed capacity (mWh) in mAh: low 16 bits of R(designed / (cells x f))
// with f the 32-bit float 3.6 (lithium ion) or 1.2 (otherwise).  0 when
// cells is 0 or 255.
uint16_t DesignCapacityFromCells(uint32_t designed, uint8_t cells, ChemistryFamily family);

// The total run time (ms) projected from `elapsed` ms and the charge left
// in the present batteries.  Writes -1 and returns QV_E_TOTAL_TIME when no
// battery is present, when the divisor is 0 or negative, or when the total
// does not fit a signed 32-bit value; otherwise writes the total (a
// multiple of 100 ms) and returns QV_OK.
int32_t ResultTime(uint32_t elapsed, bool present0, bool present1,
                   uint8_t percent0, uint8_t percent1, int32_t* total);

} // namespace qvbat
