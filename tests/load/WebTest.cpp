// Web browsing through Qt WebEngine: the schedule over a few tall pages
// made here (file:// in a temporary folder) on a short page time, the set
// looping, scrolling that moves the page, pages over HTTP from a loopback
// server of its own, a refused address logged and
// passed, the render process's crash and three in a row, the window's
// close, and the engine's files under the folder given and nowhere else
// in the home folder (the test runs with HOME and the XDG folders in a
// temporary folder of its own).  Needs a display (X or, under
// with-weston.sh, Wayland).
#include "load/WebBrowse.h"

#include "Display.h"
#include "Serve.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// A loopback HTTP server of the test's own: each request gets a tall page
// named by its path, then the connection is closed.
class PageServer : public QObject {
public:
    PageServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                    const QByteArray request = s->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray body = "<!doctype html><title>" + path + "</title>";
                    for (int p = 0; p < 200; ++p)
                        body += "<p>Paragraph " + QByteArray::number(p) + " served over HTTP.</p>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QUrl Url(const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path)));
    }

private:
    QTcpServer server_;
};

bool g_haveDisplay = false;
QString g_home;                // the test's HOME
std::vector<QUrl> g_pages;     // the tall pages made here
const QUrl kRefused(QStringLiteral("http://127.0.0.1:1/"));

constexpr int kWaitMs = 120000;  // generous: a loaded 2-core box

QString ProfileFolder() { return g_home + QStringLiteral("/.cache/quorvel/web"); }

WebSettings Short(std::vector<QUrl> pages)
{
    WebSettings s;
    s.Pages = std::move(pages);
    s.PageMs = 2000;
    s.ScrollStepMs = 500;
    s.FullScreen = false;
    s.Width = 640;
    s.Height = 480;
    s.ProfileFolder = ProfileFolder();
    return s;
}

class Web : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no display";
    }
};

struct Watched {
    explicit Watched(WebBrowse& web)
    {
        QObject::connect(&web, &WebBrowse::logLine, [this](const QString& l) { lines << l; });
        QObject::connect(&web, &WebBrowse::failed, [this](const QString& m) { failures << m; });
        QObject::connect(&web, &WebBrowse::windowClosed, [this] { ++closed; });
    }
    QStringList lines, failures;
    int closed = 0;
};

// window.scrollY of the page on screen, -1 when no answer came.
double ScrollY(WebBrowse& web)
{
    double y = -1;
    bool answered = false;
    web.View()->page()->runJavaScript(QStringLiteral("window.scrollY"), [&](const QVariant& v) {
        y = v.toDouble();
        answered = true;
    });
    qvtest::ServeUntil([&] { return answered; }, kWaitMs);
    return y;
}

TEST_F(Web, ScheduleLoopsAndScrolls)
{
    WebBrowse web(Short(g_pages));
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().Loops >= 1 && web.Stats().PagesLoaded >= 4; }, kWaitMs))
        << web.Stats().PagesLoaded << " loaded, " << web.Stats().PagesFailed << " failed";
    // Once a page has scrolled, it is down from its top.
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().ScrollSteps >= 2; }, kWaitMs));
    EXPECT_TRUE(qvtest::ServeUntil([&] { return ScrollY(web) > 0; }, kWaitMs));
    const WebStats s = web.Stats();
    EXPECT_EQ(s.PagesFailed, 0) << qPrintable(w.lines.join(QLatin1Char('\n')));
    EXPECT_EQ(s.Crashes, 0);
    EXPECT_GT(s.ScrollSteps, 0);
    EXPECT_EQ(s.LoadTimes.Count, s.PagesLoaded);
    EXPECT_GT(s.LoadTimes.P90Ms, 0);
    EXPECT_LE(s.LoadTimes.MedianMs, s.LoadTimes.P90Ms);
    EXPECT_TRUE(w.lines.isEmpty()) << qPrintable(w.lines.join(QLatin1Char('\n')));
    web.Stop();
    EXPECT_FALSE(web.Browsing());
    EXPECT_GE(web.Stats().PagesLoaded, s.PagesLoaded);
    EXPECT_TRUE(WebEngineVersion().startsWith(QStringLiteral("Chromium ")));
    EXPECT_TRUE(WebEngineVersion().contains(QStringLiteral("Qt WebEngine 6.")));
}

// Over HTTP from the first page on (the cold cache must not hold up the
// first load).
TEST_F(Web, PagesOverHttp)
{
    PageServer server;
    WebBrowse web(Short({server.Url("/a.html"), server.Url("/b.html")}));
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().Loops >= 1 && web.Stats().PagesLoaded >= 3; }, kWaitMs))
        << web.Stats().PagesLoaded << " loaded, " << web.Stats().PagesFailed << " failed";
    EXPECT_EQ(web.Stats().PagesFailed, 0) << qPrintable(w.lines.join(QLatin1Char('\n')));
    EXPECT_GT(web.Stats().ScrollSteps, 0);
}

TEST_F(Web, RefusedPageLoggedAndPassed)
{
    WebBrowse web(Short({kRefused, g_pages[0]}));
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().PagesFailed >= 1 && web.Stats().PagesLoaded >= 1; }, kWaitMs));
    ASSERT_FALSE(w.lines.isEmpty());
    EXPECT_TRUE(w.lines[0].startsWith(QStringLiteral("web page 1 failed: http://127.0.0.1:1/: "))) << qPrintable(w.lines[0]);
    EXPECT_TRUE(w.failures.isEmpty());
    EXPECT_TRUE(web.Browsing());
}

TEST_F(Web, CrashReloadsThePage)
{
    // A page time longer than the test: the page loads again only because
    // its render process crashed.
    WebSettings settings = Short({g_pages[0]});
    settings.PageMs = 3600 * 1000;
    WebBrowse web(settings);
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().PagesLoaded >= 1; }, kWaitMs));
    web.View()->page()->load(QUrl(QStringLiteral("chrome://crash")));
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().Crashes >= 1 && web.Stats().PagesLoaded >= 2; }, kWaitMs));
    EXPECT_EQ(web.Stats().PagesLoaded, 2);
    EXPECT_EQ(web.Stats().PagesFailed, 0);
    EXPECT_EQ(web.Stats().Crashes, 1);
    EXPECT_TRUE(web.Browsing());
    EXPECT_TRUE(w.failures.isEmpty());
    ASSERT_FALSE(w.lines.isEmpty());
    EXPECT_TRUE(w.lines[0].startsWith(QStringLiteral("the browser engine's render process "))) << qPrintable(w.lines[0]);
}

TEST_F(Web, ThreeCrashesInARowEndIt)
{
    WebBrowse web(Short({QUrl(QStringLiteral("chrome://crash"))}));
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return !w.failures.isEmpty(); }, kWaitMs)) << web.Stats().Crashes;
    EXPECT_EQ(w.failures.size(), 1);
    EXPECT_EQ(w.failures[0], QStringLiteral("web browsing stopped: the browser engine's render process crashed 3 times in a row"));
    EXPECT_EQ(web.Stats().Crashes, 3);
    EXPECT_FALSE(web.Browsing());
}

TEST_F(Web, WindowClosed)
{
    WebBrowse web(Short(g_pages));
    Watched w(web);
    ASSERT_TRUE(web.Start());
    ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().PagesLoaded >= 1; }, kWaitMs));
    web.View()->close();
    EXPECT_TRUE(qvtest::ServeUntil([&] { return w.closed == 1; }, kWaitMs));
    EXPECT_FALSE(web.Browsing());
    EXPECT_EQ(web.View(), nullptr);
}

TEST_F(Web, Refusals)
{
    WebSettings none = Short({});
    EXPECT_FALSE(WebBrowse(none).Start());
    WebSettings noFolder = Short(g_pages);
    noFolder.ProfileFolder.clear();
    EXPECT_FALSE(WebBrowse(noFolder).Start());
}

// Last (the suite runs in order): what the engine left in the home folder
// is under the folder it was given.
TEST_F(Web, FilesUnderTheProfileFolderAlone)
{
    {
        WebBrowse web(Short({g_pages[0]}));
        ASSERT_TRUE(web.Start());
        ASSERT_TRUE(qvtest::ServeUntil([&] { return web.Stats().PagesLoaded >= 1; }, kWaitMs));
        EXPECT_TRUE(web.StoragePath().startsWith(ProfileFolder() + QLatin1Char('/')));
        EXPECT_TRUE(web.CachePath().startsWith(ProfileFolder() + QLatin1Char('/')));
        EXPECT_TRUE(QFileInfo(web.StoragePath()).isDir());
        EXPECT_TRUE(QFileInfo(web.CachePath()).isDir());
        web.Stop();
        qvtest::ServeUntil([] { return false; }, 500);
    }
    QStringList outside;
    QDirIterator it(g_home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            continue;
        // The toolkit's and the driver's caches (fonts, shaders) are not the
        // engine's: every window of the program has them.
        const QString cache = g_home + QStringLiteral("/.cache/");
        if (path.startsWith(ProfileFolder() + QLatin1Char('/')) || path.startsWith(cache + QStringLiteral("fontconfig/")) ||
            path.startsWith(cache + QStringLiteral("mesa_shader_cache/")) || path.startsWith(cache + QStringLiteral("qtshadercache-")))
            continue;
        outside << path;
    }
    EXPECT_TRUE(outside.isEmpty()) << qPrintable(outside.join(QLatin1Char('\n')));
}

} // namespace

int main(int argc, char** argv)
{
    g_haveDisplay = qvtest::ChooseTestDisplay();
    QTemporaryDir tmp;
    g_home = tmp.filePath(QStringLiteral("home"));
    QDir().mkpath(g_home);
    qputenv("HOME", QFile::encodeName(g_home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(g_home + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(g_home + QStringLiteral("/.cache")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(g_home + QStringLiteral("/.local/share")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(g_home + QStringLiteral("/.local/state")));
    // Tall pages, so that there is something to scroll.
    for (int i = 0; i < 3; ++i) {
        const QString path = tmp.filePath(QStringLiteral("page%1.html").arg(i));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray body = "<!doctype html><html><head><title>Page " + QByteArray::number(i) + "</title></head><body>";
        for (int p = 0; p < 200; ++p)
            body += "<p>Paragraph " + QByteArray::number(p) + " of page " + QByteArray::number(i) +
                    ": a line of text for a reader to scroll past.</p>";
        body += "</body></html>";
        f.write(body);
        g_pages.push_back(QUrl::fromLocalFile(path));
    }
    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
