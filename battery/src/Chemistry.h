// The chemistry decoding table: four 8-bit characters to the text stored
// in BatteryInfo.Chemistry.
#pragma once

#include "QVbattery.h"

namespace qvbat {

// Writes the decoded text (length byte and characters only) into `out`.
// Returns false when the code is not in the table; the four characters are
// then stored as they are, zero bytes included.
bool DecodeChemistry(const char code[4], QVShortString* out);

} // namespace qvbat
