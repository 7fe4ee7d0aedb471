#include "load/LoadRun.h"

#include "core/qvVars.h"
#include "load/drawwin.h"
#include "load/t_gldraw.h"
#include "load/t_memory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

namespace {

QPointer<MemoryDraw> g_memoryThread;
std::function<void()> g_stopClock;
std::function<void()> g_disableSave;
bool g_exitHooked = false;

} // namespace

void StartLoad()
{
    if (!g_exitHooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &ShutdownLoad);
        g_exitHooked = true;
    }
    if (!FDraw) {
        FDraw = new TFDraw;
        FDraw->show();
    }
    // A thread of the previous run that is still finishing ends by itself.
    if (!GlDrawThread || GlDrawThread->isInterruptionRequested()) {
        GlDrawThread = new OpenGlDraw;
        GlDrawThread->start();
    }
    if (!g_memoryThread || g_memoryThread->isInterruptionRequested()) {
        g_memoryThread = new MemoryDraw;
        g_memoryThread->start();
    }
}

void StopRenderThread()
{
    if (GlDrawThread)
        GlDrawThread->requestInterruption();
}

void StopMemoryThread()
{
    if (g_memoryThread)
        g_memoryThread->requestInterruption();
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

void SetRenderCloseHooks(std::function<void()> stopClockThread, std::function<void()> disableSaveTimer)
{
    g_stopClock = std::move(stopClockThread);
    g_disableSave = std::move(disableSaveTimer);
}

void RenderWindowClosing(TFDraw* window)
{
    TestRunning = 0;
    ElapsedTotal = 0;
    StopRenderThread();
    if (g_stopClock)
        g_stopClock();
    StopMemoryThread();
    if (g_disableSave)
        g_disableSave();
    if (FDraw == window)
        FDraw = nullptr;
    window->deleteLater();
}

bool LoadThreadsRunning()
{
    return (GlDrawThread && !GlDrawThread->isFinished()) || (g_memoryThread && !g_memoryThread->isFinished());
}

bool WaitForLoadThreads(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The render thread may be waiting for the main thread to serve its
    // frame request: keep serving events instead of blocking on it.
    while (LoadThreadsRunning()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (GlDrawThread)
            GlDrawThread->wait(2);
        if (g_memoryThread)
            g_memoryThread->wait(2);
    }
    return true;
}

void ShutdownLoad()
{
    StopRenderThread();
    StopMemoryThread();
    WaitForLoadThreads(30000);
    if (GlDrawThread && GlDrawThread->isFinished())
        delete GlDrawThread.data();
    if (g_memoryThread && g_memoryThread->isFinished())
        delete g_memoryThread.data();
    delete FDraw.data();
    FDraw = nullptr;
}
