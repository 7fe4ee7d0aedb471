/*
 * A signal handler sets a flag and writes one byte to a pipe; a notifier on the read end drains it
 * in the event loop and calls quit(), so shutdown runs as ordinary code. The flag can be read even
 * when no loop is running.
 */
#include "ui/SignalQuit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_received{false};

extern "C" void OnQuitSignal(int)
{
    g_received.store(true);
    const char c = 1;
    // Only async-signal-safe calls here; a full pipe already holds a wake-up.
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

} // namespace

bool QuitSignalReceived()
{
    return g_received.load();
}

bool InstallQuitOnSignal()
{
    if (g_pipe[0] >= 0)
        return true;
    // Non-blocking mode keeps the handler's write from stalling on a full pipe and ends the drain
    // loop once the pipe is empty.
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buf[16];
        while (read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0;
}
