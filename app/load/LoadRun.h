// Starting and stopping the load of a test run: the render window, the
// render thread, the memory and disk load thread and, in the max profile,
// the companion load threads.  Main thread only.
#pragma once

#include "core/Expected.h"
#include "core/LoadProfile.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class CompanionDraw;
class MemoryDraw;
class OpenGlDraw;
class TFDraw;
class TRenderScene;
class VideoPlayback;

// The default clip of the video profile, made at build time and installed
// in the data folder's video folder.
inline constexpr const char* kDefaultClipName = "quorvel-loop-1080p30.mkv";
QString DefaultClipPath();

// Creates and shows the render window (full screen when `load` says so,
// else the fixed 800 x 600 window), then starts the threads of its profile
// (load.Profile): max, the render thread, the load
// thread syncing each rewrite to the device and one companion per CPU
// (CompanionCount); heavy, the render thread and the load thread;
// light, the render thread alone, asking for a still frame once a second.
// video, no render window and no thread: the clip (load.VideoFile, else
// DefaultClipPath()) played in a loop in a window of its own, this call
// returning once the pipeline has chosen its decoder (SystemInfo.RunVideo
// says what plays and how) or could not play (LoadFailure says why).
// Sets SystemInfo.LoadThreads to the threads started.  The caller starts
// the clock thread afterwards.  A part that is already running is left as
// it is.  `load` is read here only: a run passes its own settings, taken
// once at its start.
void StartLoad(const LoadSettings& load);

// What the command line asks of the video profile, checked before the
// program opens a window: the GStreamer parts it needs and the clip
// (load.VideoFile, else the default clip) playable; else the one line
// that says what is missing or which file cannot be played.
Expected<void> CheckVideoLoad(const LoadSettings& load);

// The web profile's built-in page set: the data folder's "web".
QString BuiltInPageSetDir();
// The same for the web profile: Qt WebEngine in the build, the URL list
// (load.WebPagesFile) readable, else the built-in set there.
Expected<void> CheckWebLoad(const LoadSettings& load);
// A line of the web profile's browser for the run's log (a page that
// failed, a crash), each given once; nullopt when none waits.
std::optional<QString> TakeWebLogLine();

// Stop steps, in the order a run stops: the render thread, (the run's
// clock thread), the load thread and the companions, then the render
// window.  Each asks and
// returns at once; the threads end after their current pass and delete
// themselves.
void StopRenderThread();
void StopMemoryThread();
void ReleaseRenderWindow(); // deferred: the window goes once control is back in the event loop
// All three in order, for a caller without a clock thread.
void StopLoad();

// Called once the user has closed the render window, after the load has
// asked its own threads to end and released the window: the owner of the
// run does the run's stop steps there.  An empty handler: nothing more.
void SetRenderWindowClosedHandler(std::function<void()> handler);

// Called when the load stops on its own during a run (the video
// playback's pipeline failed), with its one-line message; LoadFailure()
// says the same.  An empty handler: nothing more.
void SetLoadFailedHandler(std::function<void(const QString&)> handler);

// Why the current load cannot draw or play: the render window's message
// (no usable OpenGL context) or the video playback's; empty when it can.
QString LoadFailure();
// The video profile's playback while one runs, else null.
VideoPlayback* VideoLoad();

// True while the render thread, the load thread or a companion still runs.
bool LoadThreadsRunning();

// Waits, while serving the main thread's events, until all threads have
// ended or `timeoutMs` has passed; true when they have ended.  Once a quit
// signal has arrived it waits half a second more at most.
bool WaitForLoadThreads(int timeoutMs);

// Program exit: asks all threads to end, serves the render thread's last
// frame requests while waiting for them, then deletes the render window.
// Runs by itself when the application is about to quit.
void ShutdownLoad();

// The render window's close handler (the one StartLoad gives each
// window): stops the threads, releases the window, then calls the closed
// handler.
void RenderWindowClosing(TFDraw* window);

// The current run's threads (null when none runs) and the scene's frame
// state, which the load owns from the first run to the program's end.
OpenGlDraw* RenderThread();
MemoryDraw* MemoryThread();
std::vector<CompanionDraw*> CompanionThreads(); // empty when none runs
TRenderScene& RenderScene();
