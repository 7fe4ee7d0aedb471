// SIGTERM and SIGINT end the program the normal way (the message loop
// ends, the windows are destroyed, the idle inhibitor is released and the
// simulated battery's folder removed) instead of killing it on the spot.
#pragma once

// Install the handlers; call once after the application object exists.
bool InstallQuitOnSignal();
// Whether such a signal arrived (also before the message loop ran).
bool QuitSignalReceived();
