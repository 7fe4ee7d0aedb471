// Plays a clip through VideoPlayback for SECONDS and prints one line:
// "cpu=X.XX frames=N dropped=N loops=N decoder=NAME hardware=0|1 sink=NAME"
// (cpu: CPU seconds of the whole process per wall-clock second while it
// played).  Usage: bench_video FILE [SECONDS] [auto|software|hardware] [window]
// (full screen unless "window": 1280 x 720).  Exit 1 with the reason on
// stderr when the clip does not play.
#include "load/VideoPlayback.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

long long CpuMicros()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_video FILE [SECONDS] [auto|software|hardware] [window]\n");
        return 2;
    }
    VideoSettings settings;
    settings.File = QString::fromLocal8Bit(argv[1]);
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const QByteArray choice = argc > 3 ? QByteArray(argv[3]) : QByteArray("auto");
    settings.Decoder = choice == "software" ? VideoDecoder::Software
                       : choice == "hardware" ? VideoDecoder::Hardware
                                              : VideoDecoder::Auto;
    settings.FullScreen = !(argc > 4 && QByteArray(argv[4]) == "window");
    settings.Width = 1280;
    settings.Height = 720;

    VideoPlayback player(settings);
    int rc = 0;
    QObject::connect(&player, &VideoPlayback::failed, [&](const QString& m) {
        std::fprintf(stderr, "bench_video: %s\n", qPrintable(m));
        rc = 1;
        app.quit();
    });
    const Expected<void> started = player.Start();
    if (!started) {
        std::fprintf(stderr, "bench_video: %s\n", qPrintable(started.error().Text));
        return 1;
    }
    // Measured from the first frame on, so that start-up is not in it.
    long long cpu0 = 0;
    QElapsedTimer wall;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!wall.isValid()) {
            if (player.Stats().FramesShown > 0) {
                cpu0 = CpuMicros();
                wall.start();
            }
        } else if (wall.elapsed() >= seconds * 1000LL) {
            app.quit();
        }
    });
    poll.start();
    app.exec();
    if (rc != 0 || !wall.isValid())
        return 1;
    const double cpu = double(CpuMicros() - cpu0) / (double(wall.nsecsElapsed()) / 1000.0);
    const VideoStats s = player.Stats();
    std::printf("cpu=%.3f frames=%lld dropped=%lld loops=%d decoder=%s hardware=%d sink=%s\n", cpu, s.FramesShown,
                s.FramesDropped, s.Loops, qPrintable(player.DecoderName()), player.DecoderIsHardware() ? 1 : 0,
                qPrintable(player.SinkName()));
    player.Stop();
    return 0;
}
