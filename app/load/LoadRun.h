// Creating and stopping the load of a test run: the render window, the
// render thread and the memory and disk load thread.  Main thread only.
#pragma once

#include <functional>

class TFDraw;

// Creates and shows the render window, then starts the render thread and
// the load thread (in that order).  The caller starts the clock thread
// afterwards.  A part that is already running is left as it is.
void StartLoad();

// Stop steps, in the order a run stops: the render thread, (the run's
// clock thread), the load thread, then the render window.  Each asks and
// returns at once; the threads end after their current pass and delete
// themselves.
void StopRenderThread();
void StopMemoryThread();
void ReleaseRenderWindow(); // deferred: the window goes once control is back in the event loop
// All three in order, for a caller without a clock thread.
void StopLoad();

// What the closing of the render window does besides the load's own
// steps: stop the clock thread (between the render and the load thread)
// and disable the periodic save.  Set by the test run.
void SetRenderCloseHooks(std::function<void()> stopClockThread, std::function<void()> disableSaveTimer);

// True while the render thread or the load thread still runs.
bool LoadThreadsRunning();

// Program exit: asks both threads to end, serves the render thread's last
// frame request while waiting for them, then deletes the render window.
// Runs by itself when the application is about to quit.
void ShutdownLoad();

// Waits, while serving the main thread's events, until both threads have
// ended or `timeoutMs` has passed; true when they have ended.
bool WaitForLoadThreads(int timeoutMs);

// Called by the render window's close handler.
void RenderWindowClosing(TFDraw* window);
