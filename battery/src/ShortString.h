// Short strings of the exported records: a length byte and up to 255 bytes.
#pragma once

#include <string_view>

#include "QVbattery.h"

namespace qvbat {

// Writes the length byte and the characters (at most 255; the caller has
// already cut UTF-8 at a character boundary).  The rest of the 256 bytes
// keeps what the caller had.
void WriteShortString(QVShortString* out, std::string_view text);

} // namespace qvbat
