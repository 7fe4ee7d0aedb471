// Texts from outside the program (a bus answer, an entry's name, a
// stranger's file) made fit for a line on stderr and the log.
#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <string_view>

class QDBusMessage;

// The most bytes of an outside text (a bus answer, an entry's name) that
// reach a line on stderr.
inline constexpr size_t kOutsideTextBytes = 300;

// A text from outside the program made fit for the terminal and the log:
// qvsysfs::SanitizeText's rule (control characters dropped, blanks
// trimmed), cut to kOutsideTextBytes.
std::string OutsideText(std::string_view text);

// The text of a failed call's reply: its message, else its error name, as
// OutsideText makes it.
QString BusErrorText(const QDBusMessage& reply);
