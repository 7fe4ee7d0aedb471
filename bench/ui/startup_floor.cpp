// The floor of the program's start-up: a bare Qt program that shows a
// window of the splash's size, waits for it to be exposed as the splash
// does, makes the start-up's nine announced steps' pauses on a precise
// timer with a repaint before each, shows a main window and ends, as
// `quorvel --write-report` ends after its start-up.  What the program
// takes beyond this is its own work.  bench/ui/startup_vs_floor.sh times
// both.  Usage: startup_floor (needs a display: xvfb-run -a)
#include "startup/Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// The wait the start-up makes (PreciseWait), without its quit signal.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The start-up's announced steps: deleting temporary files, configuration,
// OS, batteries, video, memory, CPU, HDD, graphics user interface.
constexpr int AnnouncedSteps = 9;

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget splash(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash.setFixedSize(417, 225);
    splash.show();
    QElapsedTimer t;
    t.start();
    while (splash.windowHandle() && !splash.windowHandle()->isExposed() && t.elapsed() < 1000)
        Wait(10);
    splash.repaint();
    for (int step = 0; step < AnnouncedSteps; ++step) {
        splash.repaint();
        Wait(StartupStepPauseMs);
    }
    QWidget main;
    main.setFixedSize(417, 252); // the main window's size
    main.show();
    splash.close();
    return 0;
}
