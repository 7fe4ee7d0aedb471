// bench_web: web browsing through WebBrowse alone for a while, full
// screen, on its fixed schedule: CPU seconds per wall second of the
// program and the engine's processes below it, and the browsing's stats.
// Usage: bench_web PAGES_FILE [SECONDS]   (default 120; one line of figures)
#include "TreeCpu.h"

#include "load/WebBrowse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_web PAGES_FILE [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    const auto pages = ReadWebPages(QString::fromLocal8Bit(argv[1]));
    if (!pages) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(pages.error().Text));
        return 1;
    }
    // Removed after the application object: the engine writes its last
    // files as it shuts down with it.
    QTemporaryDir folder;
    PrepareWebEngine();
    QApplication app(argc, argv);
    WebSettings settings;
    settings.Pages = *pages;
    settings.ProfileFolder = folder.filePath(QStringLiteral("web"));
    WebBrowse web(settings);
    QObject::connect(&web, &WebBrowse::logLine, [](const QString& l) { std::fprintf(stderr, "%s\n", qPrintable(l)); });
    QObject::connect(&web, &WebBrowse::failed, [](const QString& m) {
        std::fprintf(stderr, "%s\n", qPrintable(m));
        QCoreApplication::exit(1);
    });
    QElapsedTimer wall;
    wall.start();
    if (auto started = web.Start(); !started) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(started.error().Text));
        return 1;
    }
    double cpu = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        cpu = qvbench::TreeCpuSeconds();
        QCoreApplication::quit();
    });
    const int rc = app.exec();
    const double w = double(wall.elapsed()) / 1000.0;
    const WebStats s = web.Stats();
    web.Stop();
    std::printf("cpu=%.3f loaded=%lld failed=%lld scrolls=%lld loops=%d crashes=%d load_median_ms=%.0f load_p90_ms=%.0f engine=\"%s\"\n",
                cpu / w, s.PagesLoaded, s.PagesFailed, s.ScrollSteps, s.Loops, s.Crashes, s.LoadTimes.MedianMs,
                s.LoadTimes.P90Ms, qPrintable(WebEngineVersion()));
    return rc;
}
