// web_floor: the least a Qt WebEngine program does to show the same pages
// on the same schedule as the web profile: one full-screen view, the next
// page every kWebPageSeconds, the same scroll script every scroll step
// once a page has loaded.  No stats, no profile of its own (the engine's
// off-the-record one), no crash handling.  CPU seconds per wall second of
// it and its engine's processes.
// Usage: web_floor PAGES_FILE [SECONDS]   (default 120)
#include "TreeCpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <vector>

#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: web_floor PAGES_FILE [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
    std::vector<QUrl> pages;
    QFile list(QString::fromLocal8Bit(argv[1]));
    if (!list.open(QIODevice::ReadOnly))
        return 1;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('#'))
            pages.emplace_back(QString::fromLatin1(line.trimmed()));
    if (pages.empty())
        return 1;
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWebEngineProfile profile;  // off the record
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.showFullScreen();

    size_t index = 0;
    QTimer next, scroll;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (ok)
            scroll.start(3000);
    });
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        page->runJavaScript(QStringLiteral("window.scrollBy({top: innerHeight * 0.8, behavior: 'smooth'})"));
    });
    QObject::connect(&next, &QTimer::timeout, [&] {
        scroll.stop();
        index = (index + 1) % pages.size();
        page->load(pages[index]);
    });
    QElapsedTimer wall;
    wall.start();
    page->load(pages[0]);
    next.start(20000);
    double cpu = 0;
    QTimer::singleShot(seconds * 1000, [&] {
        cpu = qvbench::TreeCpuSeconds();
        QCoreApplication::quit();
    });
    app.exec();
    std::printf("cpu=%.3f\n", cpu / (double(wall.elapsed()) / 1000.0));
    delete page;
    return 0;
}
