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

// The stop column's text before the stop: "(no stop at the last save)".
QString NoStopText();

// Appends the section: a header row (Start, Stop, Change), then one row
// per field with the start's and the stop's value; a changed row has its
// own colour and the word "changed" in its last cell, an unchanged one
// "same".  A page saved before the stop (`stop` null) cannot know whether
// the run goes on or has died since: its stop column says NoStopText,
// which stays true either way, and it has no Change column.  The section
// spans the page's width.  Every text is escaped.
void ConditionsSection(QStringList& Lines, const RunConditions& start, const RunConditions* stop);
