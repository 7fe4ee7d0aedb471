/*
 * Runs a chosen load for a fixed time and prints one line of counters for a script to read.
 * RenderTestCommand zeroes the shared SystemInfo counters, samples the processor and wall clocks,
 * starts the load and then sits in a local event loop until the time is up, the load ends by
 * itself or a quit signal comes. The clocks are sampled again before the load is stopped, while
 * the counters are printed after the wait for its threads. Video and web loads print lines of
 * their own, and the other profiles share a third.
 */
#include "load/RenderTest.h"

#include "core/qvVars.h"
#include "load/LoadRun.h"
#include "load/RenderWindow.h"
#include "platform/Backlight.h"
#include "platform/Diag.h"
#include "platform/SignalQuit.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include <sys/resource.h>

namespace {

// User and system time of the whole process, summed over its threads, in microseconds.
long long ProcessCpuMicros()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (long long)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000LL + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

// The steady clock, so that setting the system time during the test cannot distort the result.
long long WallMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

double CpuPerWallSecond(long long cpuMicrosBefore, long long cpuMicrosAfter, long long wallMicrosBefore,
                        long long wallMicrosAfter)
{
    const long long wall = wallMicrosAfter - wallMicrosBefore;
    if (wall <= 0)
        return 0.0;
    // Both differences are in microseconds, so the units cancel: 3000000 of CPU over 2000000 of
    // wall time gives 1.5. Several busy threads can take it above 1.
    return double(cpuMicrosAfter - cpuMicrosBefore) / double(wall);
}

int RenderTestCommand(int seconds, const LoadSettings& load)
{
    // Closing the render window ends the check early, not the program.
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    // A setting of the whole application, so each return below has to put the saved value back.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    SystemInfo.RenderFrames = 0;
    SystemInfo.MemoryWork = 0;
    SystemInfo.DiskWrites = 0;
    SystemInfo.VectorPasses = 0;
    SystemInfo.MemoryBytes = 0;
    SystemInfo.DiskBytesSynced = 0;
    SystemInfo.DiskBytesRead = 0;
    SystemInfo.DiskBytesWritten = 0;
    SystemInfo.LoadThreads = 0;
    SystemInfo.VideoDropped = 0;
    SystemInfo.VideoLoops = 0;
    SystemInfo.WebPagesLoaded = SystemInfo.WebPagesFailed = SystemInfo.WebCrashes = SystemInfo.WebScrollSteps = 0;
    // Taken before StartLoad, so the cost of setting the load up is part of the cpu figure.
    const long long cpu0 = ProcessCpuMicros();
    const long long wall0 = WallMicros();
    // When a signal has already come, neither the load nor the loop is started, and the function
    // runs on to the clean-up and the signal's exit status.
    if (!QuitSignalReceived()) {
        SetRunBrightness(load.BrightnessPercent);
        StartLoad(load); // a texture message box in there is closed by a quit signal
    }

    // A render window that cannot draw fails the check: its message is
    // already out (stderr, for an unattended command).  A clip that cannot
    // play says why here.
    const bool video = load.Profile == LoadProfile::Video;
    const bool web = load.Profile == LoadProfile::Web;
    bool failed = !LoadFailure().isEmpty();
    if (failed && (video || web))
        Diag("%s", qPrintable(LoadFailure()));
    if (!QuitSignalReceived() && !failed) {
        QEventLoop loop;
        QObject::connect(TQuitNotifier::Instance(), &TQuitNotifier::Requested, &loop, [&loop] { loop.quit(); });
        QTimer done;
        done.setSingleShot(true);
        QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Widened before the multiplication, because an int would overflow above 2147483 seconds.
        // Zero or a negative number ends the loop at its first chance.
        done.start(std::chrono::milliseconds(seconds > 0 ? (long long)seconds * 1000 : 0));
        QTimer watch;
        // Polls for a load that ended by itself, whose sign depends on the profile: no video load
        // left, a web failure text, or no render window. It also catches a signal that came before
        // the notifier was connected.
        QObject::connect(&watch, &QTimer::timeout, &loop, [&loop, video, web] {
            const bool ended = video ? !VideoLoad() : web ? !LoadFailure().isEmpty() : !FDraw;
            if (ended || QuitSignalReceived())
                loop.quit();
        });
        watch.start(100);
        loop.exec();
    }
    // Sampled before StopLoad, so tearing the load down does not count.
    const long long cpu1 = ProcessCpuMicros();
    const long long wall1 = WallMicros();
    // The playback that stopped during the check fails it too.
    if ((video || web) && !failed && !LoadFailure().isEmpty()) {
        failed = true;
        Diag("%s", qPrintable(LoadFailure()));
    }
    // Copied before StopLoad, so the printed line describes the playback or browsing as it stood
    // when the test ended.
    const std::optional<VideoRecord> played = SystemInfo.RunVideo;
    const std::optional<WebRecord> browsed = SystemInfo.RunWeb;

    StopLoad();
    RestoreRunBrightness();
    WaitForLoadThreads(30000);
    // The load threads free themselves through deleteLater, and the local loop has ended; this
    // delivers those deletions now instead of leaving them to a later loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A signal outranks a failure: with both, the line is still printed and the signal's status
    // returned.
    if (failed && !QuitSignalReceived()) {
        QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
        return 1;
    }
    if (video) {
        // Without a record the defaults are printed, and an empty decoder name becomes "unknown".
        const VideoRecord r = played.value_or(VideoRecord{});
        std::printf("profile=video decoder=%s hardware=%d frames=%u dropped=%u loops=%u cpu=%.2f\n",
                    r.Decoder.empty() ? "unknown" : r.Decoder.c_str(), r.Hardware ? 1 : 0, SystemInfo.RenderFrames,
                    SystemInfo.VideoDropped, SystemInfo.VideoLoops, CpuPerWallSecond(cpu0, cpu1, wall0, wall1));
        std::fflush(stdout);
        QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
        return QuitSignalReceived() ? QuitExitStatus() : 0;
    }
    if (web) {
        // The engine's version without its spaces: "Chromium/102.0.5005.177,QtWebEngine/6.4.2".
        QString engine = browsed ? QString::fromStdString(browsed->Engine) : QStringLiteral("unknown");
        // The order matters: the name is joined first, so the last step turns "QtWebEngine 6.4.2"
        // into "QtWebEngine/6.4.2". Replacing spaces first would split the name with a slash.
        engine.replace(QStringLiteral("Qt WebEngine"), QStringLiteral("QtWebEngine"))
            .replace(QStringLiteral(", "), QStringLiteral(","))
            .replace(QLatin1Char(' '), QLatin1Char('/'));
        std::printf("profile=web pages=%u failed=%u engine=%s crashes=%u scrolls=%u cpu=%.2f\n", SystemInfo.WebPagesLoaded,
                    SystemInfo.WebPagesFailed, qPrintable(engine), SystemInfo.WebCrashes, SystemInfo.WebScrollSteps,
                    CpuPerWallSecond(cpu0, cpu1, wall0, wall1));
        std::fflush(stdout);
        QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
        return QuitSignalReceived() ? QuitExitStatus() : 0;
    }
    const std::string_view profile = LoadProfileName(load.Profile);
    // A string_view need not end in a null character, hence the explicit length for the profile.
    // The atomics are loaded by hand because printf's variable arguments do not convert them.
    std::printf("frames=%u memory=%u disk=%u cpu=%.2f profile=%.*s threads=%u vector=%llu memory_bytes=%llu "
                "disk_bytes_synced=%llu disk_bytes_read=%llu disk_bytes_written=%llu\n",
                SystemInfo.RenderFrames, SystemInfo.MemoryWork.load(), SystemInfo.DiskWrites.load(),
                CpuPerWallSecond(cpu0, cpu1, wall0, wall1), int(profile.size()), profile.data(),
                SystemInfo.LoadThreads, (unsigned long long)SystemInfo.VectorPasses.load(),
                (unsigned long long)SystemInfo.MemoryBytes.load(), (unsigned long long)SystemInfo.DiskBytesSynced.load(),
                (unsigned long long)SystemInfo.DiskBytesRead.load(), (unsigned long long)SystemInfo.DiskBytesWritten.load());
    // stdout is usually block-buffered into a pipe, so the line is pushed out here for a waiting
    // reader.
    std::fflush(stdout);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
    return QuitSignalReceived() ? QuitExitStatus() : 0;
}
