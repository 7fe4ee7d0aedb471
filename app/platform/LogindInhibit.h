// logind's inhibitor lock: one Inhibit call to org.freedesktop.login1 on the
// system bus.  The lock is a descriptor; it is held while the descriptor is
// open, and the kernel closes it if the program dies.
#pragma once

#include <QDBusConnection>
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

struct LogindLock {
    int fd = -1;   // a descriptor of our own (close-on-exec); -1 when not taken
    QString error; // why not, when fd is -1
};

// Asks logind for a "block" lock of the kinds in `what` (colon-separated, in
// logind's names: "idle", "sleep:shutdown", ...), for `who` because of `why`,
// waiting at most timeoutMs for the answer.
LogindLock TakeLogindLock(const QDBusConnection& systemBus, const QString& what, const QString& who,
                          const QString& why, int timeoutMs);
