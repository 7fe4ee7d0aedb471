// Fixed machine values shared by the report tests and the save-loop helper.
#pragma once

#include <QString>

#include "core/qvTypes.h"

// Fills all 86 localized texts with their defaults.
void UseDefaultLanguageTexts();

// Every field of SystemInfo to a fixed value; batteries present as given.
void SetFixedMachine(QVSystemInfo& info, bool battery0, bool battery1);

// Sets a short string field from a text.
void SetShort(QVShortString& s, const QString& text);
