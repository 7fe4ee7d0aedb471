// SIGTERM, SIGINT and SIGHUP end the program the normal way (every event
// loop ends, the windows are destroyed, the inhibitors are released and the
// simulated battery's folder removed) instead of killing it on the spot.
//
// The handler only records the signal and wakes the main thread; there the
// notifier closes every modal window (message boxes, dialogs), asks the
// application to quit and emits TQuitNotifier::Requested, which nested
// event loops of our own connect to.  Code that runs outside any event
// loop checks QuitSignalReceived() between its steps.
#pragma once

#include <QObject>

class TQuitNotifier : public QObject {
    Q_OBJECT
public:
    // The one notifier; created on first use, lives until exit.
    static TQuitNotifier* Instance();

signals:
    // On the main thread, once per signal that arrived.
    void Requested(int signalNumber);

private:
    TQuitNotifier() = default;
};

// Install the handlers; call once after the application object exists.
bool InstallQuitOnSignal();
// Whether such a signal arrived (also before the message loop ran).
bool QuitSignalReceived();
// The first signal that arrived, 0 when none.
int QuitSignalNumber();
// The exit status of a command cut short by a signal: 128 + the signal.
int QuitExitStatus();

// For a command that runs without the application's event loop
// (--compare, --runs, --last-result): SIGTERM, SIGINT and SIGHUP remove the
// temporary file of a replace under way (durable::RemoveTemporaryFiles)
// and end the program as the signal does.  Call before the command runs.
bool EndCommandOnSignal();
