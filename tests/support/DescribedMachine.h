// The described machine of the tests (a notebook with every field of the
// system information set, one or two batteries) and the built-in texts.
#pragma once

#include <QString>

#include "core/qvTypes.h"

namespace qvtest {

// Fills every localized text with its built-in English default.
void LoadDefaultTexts();

// Every field of SystemInfo to a fixed value; batteries present as given
// (the first with every figure known, the second with the markers of
// figures the battery does not give).
void SetFixedMachine(QVSystemInfo& info, bool battery0, bool battery1);

// Sets a short string field from a text.
void SetShort(QVShortString& s, const QString& text);

} // namespace qvtest
