// Figures of the load generation:
//  1. frames per second of the render loop, frames handed from the render
//     thread to the main thread one by one;
//  2. the same frame drawn in a plain loop on the main thread (the
//     difference is the cost of the hand-over);
//  3. passes per second of the memory and disk load thread, alone and
//     while the render loop runs.
// Usage: bench_load [SECONDS per figure, default 5] (needs an X display)
#include "core/qvVars.h"
#include "lang/qvlanguage.h"
#include "load/LoadRun.h"
#include "load/Textures.h"
#include "load/drawwin.h"
#include "load/t_gldraw.h"
#include "load/t_memory.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include <malloc.h>
#include <unistd.h>

namespace {

void Quiet(const QString& text, const QString& caption, bool)
{
    std::fprintf(stderr, "message: %s (%s)\n", qPrintable(text), qPrintable(caption));
}

void Serve(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double HandOverFps(int seconds)
{
    FDraw = new TFDraw;
    FDraw->show();
    Serve(300); // mapped and exposed
    SystemInfo.RenderFrames = 0;
    QElapsedTimer t;
    t.start();
    GlDrawThread = new OpenGlDraw;
    GlDrawThread->start();
    Serve(seconds * 1000);
    StopRenderThread();
    const double fps = SystemInfo.RenderFrames * 1000.0 / double(t.elapsed());
    WaitForLoadThreads(10000);
    return fps;
}

// The same hand-over from a thread at normal priority: separates the cost
// of the queued call from the wake-up delay of an idle-priority thread on
// a busy machine.
class NormalPriorityHandOver : public QThread {
protected:
    void run() override
    {
        while (!isInterruptionRequested())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] { RenderFrameFor(nullptr); },
                                      Qt::BlockingQueuedConnection);
    }
};

double NormalPriorityFps(int seconds)
{
    SystemInfo.RenderFrames = 0;
    NormalPriorityHandOver th;
    QElapsedTimer t;
    t.start();
    th.start();
    Serve(seconds * 1000);
    th.requestInterruption();
    const double fps = SystemInfo.RenderFrames * 1000.0 / double(t.elapsed());
    while (!th.wait(2))
        QCoreApplication::processEvents();
    return fps;
}

double PlainLoopFps(int seconds)
{
    // Same window, same frame; no render thread, so RenderFrame draws
    // whenever it is called.
    SystemInfo.RenderFrames = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        RenderFrame();
        QCoreApplication::processEvents();
    }
    return SystemInfo.RenderFrames * 1000.0 / double(t.elapsed());
}

double LoadPassesPerSecond(int seconds, bool withRender)
{
    SystemInfo.DiskWrites = 0;
    SystemInfo.MemoryWork = 0;
    if (withRender) {
        GlDrawThread = new OpenGlDraw;
        GlDrawThread->start();
    }
    auto* m = new MemoryDraw;
    QElapsedTimer t;
    t.start();
    m->start();
    Serve(seconds * 1000);
    const double passes = SystemInfo.DiskWrites.load() * 1000.0 / double(t.elapsed());
    StopRenderThread();
    m->requestInterruption();
    WaitForLoadThreads(30000);
    return passes;
}

long ResidentKiB()
{
    long size = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory after runs of the render window: the second and later
// runs must not grow it.
void OpenCloseCycles()
{
    long after[21] = {};
    for (int i = 1; i <= 20; ++i) {
        StartLoad();
        Serve(200);
        FDraw->close();
        WaitForLoadThreads(10000);
        for (int k = 0; k < 5; ++k) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        malloc_trim(0); // count what is in use, not what the allocator keeps
        after[i] = ResidentKiB();
    }
    std::printf("resident memory after run 1: %ld KiB, run 2: %ld KiB, run 10: %ld KiB, run 20: %ld KiB\n",
                after[1], after[2], after[10], after[20]);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!QDir(QStringLiteral("Data")).exists())
        QDir::setCurrent(QStringLiteral(QV_SOURCE_DIR));
    QTemporaryDir tmp;
    qvpaths::SetLoadFilePath(tmp.filePath(QStringLiteral("delete.me")));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SetLoadMessageHandler(&Quiet);
    LoadLanguageFrom(tmp.filePath(QStringLiteral("none.ini")), QStringLiteral("English"));

    const double handOver = HandOverFps(seconds);
    if (!FDraw) {
        std::fprintf(stderr, "no render window\n");
        return 1;
    }
    if (FDraw->MakeCurrent())
        std::printf("renderer: %s, OpenGL %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    else
        std::printf("renderer: none (overlay only)\n");
    const double plain = PlainLoopFps(seconds);
    const double normal = NormalPriorityFps(seconds);
    std::printf("render loop, hand-over from the render thread: %8.1f frames/s\n", handOver);
    std::printf("same hand-over from a normal-priority thread:  %8.1f frames/s\n", normal);
    std::printf("same frame, plain loop on the main thread:     %8.1f frames/s\n", plain);
    std::printf("hand-over cost: %.1f %% of the frame rate (%.3f ms a frame)\n",
                plain > 0 ? (plain - handOver) * 100.0 / plain : 0.0,
                (handOver > 0 && plain > 0) ? 1000.0 / handOver - 1000.0 / plain : 0.0);
    const double aloneRate = LoadPassesPerSecond(seconds, false);
    const double withRender = LoadPassesPerSecond(seconds, true);
    std::printf("load thread alone:               %8.1f passes/s\n", aloneRate);
    std::printf("load thread with the render loop: %8.1f passes/s\n", withRender);
    delete FDraw.data();
    OpenCloseCycles();
    return 0;
}
