#include "load/LoadRun.h"

#include "core/LoadProfile.h"
#include "core/qvVars.h"
#include "load/drawwin.h"
#include "load/t_gldraw.h"
#include "load/t_memory.h"
#include "platform/SignalQuit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <optional>

namespace {

// The load's own state: one instance, from the first run to exit.  The
// render window itself is FDraw.
struct TLoad {
    QPointer<OpenGlDraw> RenderThread;
    QPointer<MemoryDraw> MemoryThread;
    TRenderScene Scene;
    std::function<void()> ClosedHandler;
    bool ExitHooked = false;
};

TLoad& Load()
{
    static TLoad load;
    return load;
}

} // namespace

OpenGlDraw* RenderThread()
{
    return Load().RenderThread.data();
}

MemoryDraw* MemoryThread()
{
    return Load().MemoryThread.data();
}

TRenderScene& RenderScene()
{
    return Load().Scene;
}

void StartLoad()
{
    TLoad& l = Load();
    if (!l.ExitHooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &ShutdownLoad);
        l.ExitHooked = true;
    }
    if (!FDraw) {
        FDraw = new TFDraw(ChosenLoad().Fullscreen);
        FDraw->ShowForRun();
    }
    // A thread of the previous run that is still finishing (or has ended,
    // its deletion still pending) ends by itself; this run gets its own.
    if (!l.RenderThread || l.RenderThread->Stopping() || l.RenderThread->isFinished()) {
        l.Scene.OverlayEstimateTick = GetTickCount32();
        l.RenderThread = new OpenGlDraw;
        l.RenderThread->start();
    }
    if (!l.MemoryThread || l.MemoryThread->Stopping() || l.MemoryThread->isFinished()) {
        l.MemoryThread = new MemoryDraw;
        l.MemoryThread->start();
    }
}

void StopRenderThread()
{
    if (OpenGlDraw* t = RenderThread())
        t->Stop();
}

void StopMemoryThread()
{
    if (MemoryDraw* t = MemoryThread())
        t->Stop();
}

void ReleaseRenderWindow()
{
    if (TFDraw* w = FDraw.data()) {
        FDraw = nullptr;
        w->deleteLater();
    }
}

void StopLoad()
{
    StopRenderThread();
    StopMemoryThread();
    ReleaseRenderWindow();
}

void SetRenderWindowClosedHandler(std::function<void()> handler)
{
    Load().ClosedHandler = std::move(handler);
}

void RenderWindowClosing(TFDraw* window)
{
    StopRenderThread();
    StopMemoryThread();
    if (FDraw == window)
        FDraw = nullptr;
    window->deleteLater();
    // A copy: the handler may set another one.
    if (const std::function<void()> handler = Load().ClosedHandler)
        handler();
}

bool LoadThreadsRunning()
{
    const TLoad& l = Load();
    return (l.RenderThread && !l.RenderThread->isFinished()) || (l.MemoryThread && !l.MemoryThread->isFinished());
}

bool WaitForLoadThreads(int timeoutMs)
{
    TLoad& l = Load();
    QDeadlineTimer deadline(timeoutMs);
    std::optional<QDeadlineTimer> quitDeadline;
    // The render thread may be waiting for the main thread to serve its
    // frame requests: keep serving events instead of blocking on it.
    while (LoadThreadsRunning()) {
        if (!quitDeadline && QuitSignalReceived())
            quitDeadline = QDeadlineTimer(500);
        if (deadline.hasExpired() || (quitDeadline && quitDeadline->hasExpired()))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (l.RenderThread)
            l.RenderThread->wait(2);
        if (l.MemoryThread)
            l.MemoryThread->wait(2);
    }
    return true;
}

void ShutdownLoad()
{
    TLoad& l = Load();
    StopRenderThread();
    StopMemoryThread();
    WaitForLoadThreads(30000);
    if (l.RenderThread && l.RenderThread->isFinished() && l.RenderThread->wait())
        delete l.RenderThread.data();
    if (l.MemoryThread && l.MemoryThread->isFinished() && l.MemoryThread->wait())
        delete l.MemoryThread.data();
    delete FDraw.data();
    FDraw = nullptr;
}
