#include "load/RenderTest.h"

#include "core/qvVars.h"
#include "load/LoadRun.h"
#include "load/drawwin.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int RenderTestCommand(int seconds)
{
    // Closing the render window ends the check early, not the program.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SystemInfo.RenderFrames = 0;
    SystemInfo.MemoryWork = 0;
    SystemInfo.DiskWrites = 0;
    StartLoad();

    QEventLoop loop;
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    done.start(seconds > 0 ? seconds * 1000 : 0);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&loop] {
        if (!FDraw)
            loop.quit();
    });
    watch.start(100);
    loop.exec();

    StopLoad();
    WaitForLoadThreads(30000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::printf("frames=%u memory=%u disk=%u\n", SystemInfo.RenderFrames, SystemInfo.MemoryWork.load(),
                SystemInfo.DiskWrites.load());
    std::fflush(stdout);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    return 0;
}
