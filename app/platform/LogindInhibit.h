// logind's inhibitor lock: one Inhibit call to org.freedesktop.login1 on the
// system bus.  The lock is a descriptor; it is held while the descriptor is
// open, and the kernel closes it if the program dies.
#pragma once

#include <QDBusConnection>
#include <QString>

struct LogindLock {
    int fd = -1;   // a descriptor of our own (close-on-exec); -1 when not taken
    QString error; // why not, when fd is -1
};

// Asks logind for a "block" lock of the kinds in `what` (colon-separated, in
// logind's names: "idle", "sleep:shutdown", ...), for `who` because of `why`,
// waiting at most timeoutMs for the answer.
LogindLock TakeLogindLock(const QDBusConnection& systemBus, const QString& what, const QString& who,
                          const QString& why, int timeoutMs);
