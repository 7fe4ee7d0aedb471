// The report's "Conditions" section: the conditions of the run at its start
// and at its stop side by side, a changed row marked.
#pragma once

#include <QString>
#include <QStringList>

#include "sysinfo/Conditions.h"

// The label of a field in the report ("Kernel release", "Backlight
// intel_backlight", ...).
QString ConditionLabel(const std::string& key, const std::string& member);
// A field's value as the report shows it: "unknown", a unit after a
// number ("50 %", "1920 px", "60 Hz"), radios as "on" / "off (blocked by
// software)" / "off (blocked by hardware)".
QString ConditionDisplayText(const std::string& key, const ConditionValue& value);

// Appends the section: a header row (Start, Stop, Change), then one row
// per field with the start's and the stop's value; a changed row has its
// own colour and the word "changed" in its last cell, an unchanged one
// "same".  While the run goes on (`stop` null) the stop column says so and
// there is no Change column.  Every text is escaped.
void ConditionsSection(QStringList& Lines, const RunConditions& start, const RunConditions* stop);
