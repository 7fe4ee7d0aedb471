/*
 * Stores a counted string, cut to the size of Text and without a terminating zero.
 */
#include "ShortString.h"

#include <cstring>

namespace qvbat {

void WriteShortString(QVShortString* out, std::string_view text)
{
    const size_t n = text.size() > sizeof out->Text ? sizeof out->Text : text.size();
    out->Length = static_cast<uint8_t>(n);
    if (n)
        std::memcpy(out->Text, text.data(), n);
}

} // namespace qvbat
