#include "platform/SignalQuit.h"

#include "durable/Durable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_signal{0};

extern "C" void OnQuitSignal(int sig)
{
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
    const char c = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

extern "C" void OnCommandSignal(int sig)
{
    durable::RemoveTemporaryFiles();
    // The handler was reset to the default (SA_RESETHAND): the signal ends
    // the program once this handler returns.
    raise(sig);
}

// Main thread: end whatever is waiting for the user or for time.
void EndEverything()
{
    // A modal window runs an event loop of its own that quit() does not
    // reach; closing it ends that loop (a message box closes through its
    // only button).
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && w->modality() != Qt::NonModal)
                w->close();
    }
    QCoreApplication::exit(QuitExitStatus());
    emit TQuitNotifier::Instance()->Requested(QuitSignalNumber());
}

} // namespace

TQuitNotifier* TQuitNotifier::Instance()
{
    static TQuitNotifier* notifier = new TQuitNotifier;
    return notifier;
}

bool QuitSignalReceived()
{
    return g_signal.load() != 0;
}

int QuitSignalNumber()
{
    return g_signal.load();
}

int QuitExitStatus()
{
    const int sig = g_signal.load();
    return sig ? 128 + sig : 0;
}

bool InstallQuitOnSignal()
{
    if (g_pipe[0] >= 0)
        return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    TQuitNotifier::Instance();
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        while (read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        EndEverything();
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

bool EndCommandOnSignal()
{
    struct sigaction sa {};
    sa.sa_handler = OnCommandSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    bool ok = true;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}
