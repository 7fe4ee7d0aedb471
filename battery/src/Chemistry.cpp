/*
 * Finds the display text for a four-character chemistry code by a linear search of a fixed table,
 * and falls back to the code itself when no row matches.
 */
#include "Chemistry.h"

#include <cstring>

#include "ShortString.h"

namespace qvbat {

namespace {
struct ChemistryEntry {
    char code[4];
    const char* text;
};

// Compared in this order, case-sensitively, all four characters.
constexpr ChemistryEntry kChemistries[] = {
    {{'P', 'b', 'A', 'c'}, "Lead Acid"},
    {{'L', 'I', 'O', 'N'}, "Lithium Ion"},
    {{'L', 'i', 'o', 'n'}, "Lithium Ion"},
    {{'L', 'i', 'O', 'N'}, "Lithium Ion"},
    {{'L', 'I', 'o', 'n'}, "Lithium Ion"},
    {{'L', 'i', '-', 'I'}, "Lithium Ion"},
    {{'N', 'i', 'C', 'd'}, "Nickel Cadmium"},
    {{'N', 'i', 'M', 'H'}, "Nickel Metal Hydride"},
    {{'N', 'i', 'Z', 'n'}, "Nickel Zinc"},
    {{'R', 'A', 'M', ' '}, "Rechargeable Alkaline-Manganese"},
};
} // namespace

bool DecodeChemistry(const char code[4], QVShortString* out)
{
    for (const auto& e : kChemistries) {
        // The codes have no terminating zero, so exactly four bytes are compared.
        if (std::memcmp(e.code, code, 4) == 0) {
            WriteShortString(out, e.text);
            return true;
        }
    }
    // The explicit length 4 keeps zero bytes in the text instead of ending it at the first one.
    WriteShortString(out, std::string_view(code, 4));
    return false;
}

} // namespace qvbat
