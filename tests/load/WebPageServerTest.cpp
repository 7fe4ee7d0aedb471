// The web profile's page server: the path rule as a table, the request head
// parser, and a server on a temporary folder asked over raw sockets.
#include "load/WebPageServer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Upper limit in milliseconds for each single socket wait. A wait ends as soon as its condition is
// met, so the full time passes only when nothing happens.
constexpr int kGenerousMs = 20000;

TEST(WebPagePath, Table)
{
    // An empty `rel` means the target must be refused. The query and fragment are cut off first,
    // so the dots in "/a.html?x=1&y=../../z" do not matter and "a.html" is left. Escapes are
    // decoded before the components are checked, which is why "/%2e%2e/x" is refused like "/../x".
    // A broken escape, a control character, a backslash, an empty component or bytes that are not
    // UTF-8 refuse the target as a whole.
    const struct {
        const char* target;
        std::optional<const char*> rel;
    } cases[] = {
        {"/a.html", "a.html"},
        {"/sub/b.css", "sub/b.css"},
        {"/", "index.html"},
        {"/sub/", "sub/index.html"},
        {"/a.html?x=1&y=../../z", "a.html"},
        {"/a.html#../../top", "a.html"},
        {"/b%20c.png", "b c.png"},
        {"/%D0%B4.html", "\xd0\xb4.html"},
        {"/../etc/passwd", std::nullopt},
        {"/%2e%2e/x", std::nullopt},
        {"/%2E%2E/x", std::nullopt},
        {"/a/../../x", std::nullopt},
        {"/a/./b", std::nullopt},
        {"/a/..", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/%2F%2Fetc/passwd", std::nullopt},
        {"/%2fetc/passwd", std::nullopt},
        {"/a//b", std::nullopt},
        {"/a%00b", std::nullopt},
        {"/a\\b", std::nullopt},
        {"/a%5Cb", std::nullopt},
        {"/a%0Ab", std::nullopt},
        {"/a%2", std::nullopt},
        {"/a%zz", std::nullopt},
        {"/%ff.html", std::nullopt},
        {"/%252e%252e/x", "%2e%2e/x"}, // decoded once: a name, not a step up
        {"etc/passwd", std::nullopt},
        {"http://127.0.0.1/a.html", std::nullopt},
        {"*", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QString> got = SafeRelativePath(QByteArray(c.target));
        if (c.rel) {
            ASSERT_TRUE(got.has_value()) << c.target;
            EXPECT_EQ(got->toStdString(), *c.rel) << c.target;
        } else {
            // The streamed text is evaluated only when the expectation fails, that is when `got`
            // holds a value, so the dereference is valid.
            EXPECT_FALSE(got.has_value()) << c.target << " gave " << got->toStdString();
        }
    }
    // A single component without anything forbidden in it, so only its length can refuse it.
    EXPECT_FALSE(SafeRelativePath("/" + QByteArray(3000, 'a')).has_value());
    QByteArray deep;
    // One component more than the limit, each of them short, so that the depth is tested apart
    // from the length.
    for (int i = 0; i < kMaxPathComponents + 1; ++i)
        deep += "/d";
    EXPECT_FALSE(SafeRelativePath(deep).has_value());
}

TEST(WebPageContentType, ByExtension)
{
    // The extension is compared without regard to case, as "i.PNG" shows, and is taken from the
    // last component only: the dot in "a.b/noext" belongs to the folder. An unknown or absent
    // extension gives the general binary type.
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"a.html", "text/html; charset=utf-8"},  {"s/style.css", "text/css; charset=utf-8"},
        {"x.js", "text/javascript; charset=utf-8"}, {"i.PNG", "image/png"},
        {"i.jpg", "image/jpeg"},                  {"i.jpeg", "image/jpeg"},
        {"l.svg", "image/svg+xml"},               {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},                {"f.ttf", "font/ttf"},
        {"pages.txt", "text/plain; charset=utf-8"}, {"d.json", "application/json"},
        {"noext", "application/octet-stream"},    {"a.b/noext", "application/octet-stream"},
        {"x.exe", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentTypeFor(QString::fromLatin1(c.path)), QByteArray(c.type)) << c.path;
}

TEST(WebPageRequestHead, Parses)
{
    // The parser takes the head without the blank line that ends it.
    auto h = ParseRequestHead("GET /a.html HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Method, "GET");
    EXPECT_EQ(h->Target, "/a.html");
    EXPECT_TRUE(h->KeepAlive);
    EXPECT_FALSE(h->HasBody);

    // HTTP/1.1 keeps the connection unless the header says close, and HTTP/1.0 closes it unless
    // the header says keep-alive. The value is compared without regard to case.
    h = ParseRequestHead("GET / HTTP/1.1\r\nConnection: Close");
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->KeepAlive);
    h = ParseRequestHead("GET / HTTP/1.0");
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->KeepAlive);
    h = ParseRequestHead("GET / HTTP/1.0\r\nConnection: keep-alive");
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->KeepAlive);
    h = ParseRequestHead("POST / HTTP/1.1\r\nContent-Length: 4");
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->HasBody);

    // Each entry breaks one rule: a missing version, a doubled space, a lower-case method, another
    // protocol version, a header without a colon, a header without a name, a control character in
    // the target, and nothing at all.
    for (const char* bad : {"GET /", "GET  / HTTP/1.1", "get / HTTP/1.1", "GET / HTTP/2", "GET / HTTP/1.1\r\nNoColon",
                            "GET / HTTP/1.1\r\n: empty", "GET /\x01 HTTP/1.1", ""})
        EXPECT_FALSE(ParseRequestHead(QByteArray(bad))) << bad;
}

// One reply as read from the socket.
struct Answer {
    // Stays 0 when no complete reply arrived, so a comparison with a real status then fails.
    int Status = 0;
    QByteArray Head; // the status line and headers
    QByteArray Body;
    bool Closed = false; // the server closed the connection after it
};

int Status(const QByteArray& head)
{
    // In "HTTP/1.1 200 OK" the first nine characters are the version and a space, and the next
    // three are the status. Text that is no number gives 0.
    return head.mid(9, 3).toInt();
}

QByteArray Header(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        // Only the first colon divides the name from the value, so a value may hold further
        // colons. trimmed() also removes the carriage return that splitting at the line feed
        // leaves behind.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// Sends `request` on a new connection and reads the replies to it: `count`
// of them, then waits for the close when `expectClose`.  Waits are generous
// and end early when the condition is met.
class Client {
public:
    explicit Client(quint16 port)
    {
        // The waits block this thread without running an event loop, so the server has to accept
        // and answer from a thread of its own.
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        connected_ = socket_.waitForConnected(kGenerousMs);
    }
    bool Connected() const { return connected_; }

    void Send(const QByteArray& bytes)
    {
        socket_.write(bytes);
        socket_.waitForBytesWritten(kGenerousMs);
    }

    // The next reply, or a reply with status 0 when none came.  HEAD replies
    // carry no body whatever their Content-Length says.
    Answer Next(bool head = false)
    {
        Answer a;
        for (;;) {
            // The buffer is searched before the socket is read, because one read may bring several
            // replies. The second of two replies is then returned without waiting.
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray h = buffer_.left(end);
                const qsizetype length = head ? 0 : Header(h, "Content-Length").toLongLong();
                // The 4 is the length of the blank line's "\r\n\r\n". A body of 22 bytes is
                // therefore complete once end + 26 bytes have arrived; until then the loop reads
                // on.
                if (buffer_.size() >= end + 4 + length) {
                    a.Head = h;
                    a.Status = Status(h);
                    a.Body = buffer_.mid(end + 4, length);
                    // Only this reply is removed. Bytes behind it are the start of the next one.
                    buffer_.remove(0, end + 4 + length);
                    all_ += h + a.Body;
                    return a;
                }
            }
            // Closed or silent for the whole limit. A partial reply stays in the buffer, where
            // All() still shows it.
            if (!Fill())
                return a;
        }
    }

    // Whether the server closes the connection (waits for it).
    bool ClosedByServer()
    {
        // Fill() fails on a close as well as after a silent wait, so the state below has to tell
        // the two apart. Bytes read meanwhile go to the buffer, so All() also shows what came
        // after the last reply.
        while (Fill()) {
        }
        return socket_.state() == QAbstractSocket::UnconnectedState;
    }

    // Everything the server sent.
    QByteArray All() const { return all_ + buffer_; }

private:
    bool Fill()
    {
        // Bytes that Qt has already taken in are used without waiting, as a wait would be for new
        // data only.
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(kGenerousMs))
            return false;
        const QByteArray got = socket_.readAll();
        buffer_ += got;
        return !got.isEmpty();
    }

    QTcpSocket socket_;
    bool connected_ = false;
    // buffer_ holds bytes not yet returned by Next(), and all_ the replies already returned,
    // without the blank line between head and body.
    QByteArray buffer_, all_;
};

class WebPageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(outer_.isValid());
        root_ = outer_.path() + QStringLiteral("/root");
        ASSERT_TRUE(QDir().mkpath(root_ + QStringLiteral("/sub")));
        Write(root_ + QStringLiteral("/index.html"), "<!doctype html><p>front</p>\n");
        Write(root_ + QStringLiteral("/sub/b.css"), "body { color: #123; }\n");
        Write(root_ + QStringLiteral("/sub/index.html"), "<p>sub</p>");
        // Beside the root and not in it. Its text is unique, so finding it in a reply proves that
        // the server left its folder.
        Write(outer_.path() + QStringLiteral("/secret.txt"), kSecret);
        const QByteArray link = QFile::encodeName(root_ + QStringLiteral("/escape.txt"));
        ASSERT_EQ(::symlink(QFile::encodeName(outer_.path() + QStringLiteral("/secret.txt")).constData(),
                            link.constData()),
                  0);
        // A relative link is resolved from the folder it lies in, so "up" leads to the root's
        // parent, and "/up/secret.txt" would reach the file through a linked folder without any
        // dots in the request.
        ASSERT_EQ(::symlink("../", QFile::encodeName(root_ + QStringLiteral("/up")).constData()), 0);
        // The name looks like a page, but opening a FIFO that has no writer could block the
        // server.
        ASSERT_EQ(::mkfifo(QFile::encodeName(root_ + QStringLiteral("/pipe.html")).constData(), 0600), 0);
        const auto started = server_.Start(root_);
        ASSERT_TRUE(started) << started.error().Text.toStdString();
        ASSERT_NE(server_.Port(), 0);
    }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // An ASSERT here leaves only Write(), and it also requires the function to return void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // One GET on a connection of its own.
    Answer Get(const QByteArray& target, QByteArray* all = nullptr)
    {
        Client c(server_.Port());
        // ASSERT cannot be used in a function that returns a value. Without a connection the reply
        // has status 0, and the caller's check fails.
        EXPECT_TRUE(c.Connected());
        c.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        Answer a = c.Next();
        if (all)
            *all = c.All();
        return a;
    }

    static constexpr const char* kSecret = "outside-the-root-7f3a";
    QTemporaryDir outer_;
    QString root_;
    // Declared last and so destroyed first: the server is gone before the temporary folder it
    // serves is removed.
    WebPageServer server_;
};

TEST_F(WebPageServerTest, ServesAFileWithItsTypeAndLength)
{
    const Answer a = Get("/sub/b.css");
    EXPECT_EQ(a.Status, 200);
    EXPECT_EQ(Header(a.Head, "Content-Type"), "text/css; charset=utf-8");
    // The length of "body { color: #123; }" with its line feed.
    EXPECT_EQ(Header(a.Head, "Content-Length"), "22");
    EXPECT_EQ(Header(a.Head, "Cache-Control"), "max-age=3600");
    EXPECT_EQ(a.Body, "body { color: #123; }\n");

    // The query is not part of the file's name, and a path ending in a slash stands for the
    // index.html in that folder.
    const Answer front = Get("/?v=2");
    EXPECT_EQ(front.Status, 200);
    EXPECT_EQ(Header(front.Head, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(front.Body, "<!doctype html><p>front</p>\n");
    EXPECT_EQ(Get("/sub/").Body, "<p>sub</p>");
    EXPECT_EQ(server_.UrlFor(QStringLiteral("sub/b.css")).toString(),
              QStringLiteral("http://127.0.0.1:%1/sub/b.css").arg(server_.Port()));
}

TEST_F(WebPageServerTest, KeepsTheConnectionForTheNextRequestAndAnswersHead)
{
    Client c(server_.Port());
    ASSERT_TRUE(c.Connected());
    // Both requests go out in one write, so the server must keep what follows the first head and
    // answer in order.
    c.Send("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\nHEAD /sub/b.css HTTP/1.1\r\nHost: x\r\n\r\n");
    const Answer first = c.Next();
    EXPECT_EQ(first.Status, 200);
    EXPECT_EQ(Header(first.Head, "Connection"), "keep-alive");
    // Without `true` the client would wait for the 22 announced bytes, which a HEAD reply never
    // sends.
    const Answer head = c.Next(true);
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(Header(head.Head, "Content-Length"), "22");
    c.Send("GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(c.Next().Status, 404);
    EXPECT_TRUE(c.ClosedByServer());
    // Nothing but the two replies' heads, the page and the 404's text.
    EXPECT_FALSE(c.All().contains("body { color"));
}

TEST_F(WebPageServerTest, RefusesEveryWayOut)
{
    // Compared as a difference, so the test does not rest on the counter's starting value.
    const uint64_t before = server_.NotFoundCount();
    // Each target is answered with the same 404, whether the file is absent, the path is refused,
    // a link is met or the entry is a FIFO. "/sub" names a folder without the final slash and gets
    // no index page either.
    const char* targets[] = {
        "/missing.html", "/../secret.txt", "/%2e%2e/secret.txt", "/sub/../../secret.txt", "//secret.txt",
        "/escape.txt",   "/up/secret.txt", "/pipe.html",        "/sub",                  "/a%00b",
        "/a\\b",         "/sub//b.css",
    };
    for (const char* t : targets) {
        QByteArray all;
        const Answer a = Get(t, &all);
        EXPECT_EQ(a.Status, 404) << t;
        EXPECT_FALSE(all.contains(kSecret)) << t;
    }
    // One count for each of the 12 targets. This is checked before the request in absolute form
    // below, which ends in a 404 too.
    EXPECT_EQ(server_.NotFoundCount() - before, std::size(targets));
    // The absolute form names a host: not a path of ours either.
    EXPECT_EQ(Get("http://127.0.0.1/index.html").Status, 404);
}

TEST_F(WebPageServerTest, RefusesOtherMethodsAndLongRequests)
{
    {
        Client c(server_.Port());
        c.Send("POST /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd");
        const Answer a = c.Next();
        EXPECT_EQ(a.Status, 405);
        EXPECT_EQ(Header(a.Head, "Allow"), "GET, HEAD");
        // The body was not asked for, so the connection ends here. If it stayed open, "abcd" could
        // be taken for the start of the next request.
        EXPECT_TRUE(c.ClosedByServer());
    }
    {
        Client c(server_.Port());
        // The limit is passed before the first line has ended, so there is no request line to
        // judge and the answer is 400.
        c.Send("GET /" + QByteArray(kMaxRequestHeadBytes + 100, 'a') + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(c.Next().Status, 400);
        EXPECT_TRUE(c.ClosedByServer());
    }
    {
        Client c(server_.Port());
        QByteArray many = "GET /index.html HTTP/1.1\r\n";
        // Each filler line has 72 bytes: 10 for the name, 60 for the value and 2 for the line end.
        // Here the request line is complete and only the headers pass the limit, which gives 431
        // instead of 400.
        while (many.size() < kMaxRequestHeadBytes + 100)
            many += "X-Filler: " + QByteArray(60, 'f') + "\r\n";
        c.Send(many + "\r\n");
        EXPECT_EQ(c.Next().Status, 431);
        EXPECT_TRUE(c.ClosedByServer());
    }
    {
        Client c(server_.Port());
        c.Send("NOT A REQUEST\r\n\r\n");
        EXPECT_EQ(c.Next().Status, 400);
        EXPECT_TRUE(c.ClosedByServer());
    }
}

TEST_F(WebPageServerTest, CountsAndStops)
{
    const uint64_t requests = server_.RequestsServed();
    const uint64_t bytes = server_.BytesSent();
    EXPECT_EQ(Get("/index.html").Status, 200);
    // Read as soon as the reply is in, so the server has to raise its counters before the client
    // can have the whole reply.
    EXPECT_EQ(server_.RequestsServed(), requests + 1);
    // The page itself has 28 bytes. More than that means the headers are counted as well.
    EXPECT_GT(server_.BytesSent(), bytes + 28);
    EXPECT_FALSE(server_.Start(root_)); // already running
    // Kept for the connection attempt below, as Port() gives 0 after Stop().
    const quint16 port = server_.Port();
    server_.Stop();
    EXPECT_EQ(server_.Port(), 0);
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Stop() has to release the listening socket before it returns, or this connection would still
    // succeed.
    EXPECT_FALSE(s.waitForConnected(kGenerousMs));
    // Stopping a stopped server must do no harm.
    server_.Stop();
}

// The build's own page set, every page of its schedule and the files every
// page shares, over one kept-alive connection.
TEST(WebPageServerSet, ServesTheBuiltPageSet)
{
    const QString root = QStringLiteral(QV_WEB_SET);
    QFile index(root + QStringLiteral("/pages.txt"));
    if (!index.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the build made no page set in " << QV_WEB_SET;
    // Without trimmed() the final line feed would add an empty name, and the loop would then ask
    // for "/".
    QList<QByteArray> files = index.readAll().trimmed().split('\n');
    ASSERT_GE(files.size(), 25);
    files << "css/site.css" << "js/site.js" << "img/logo.svg" << "img/photo-01.jpg" << "pages.txt";
    WebPageServer server;
    ASSERT_TRUE(server.Start(root));
    Client c(server.Port());
    ASSERT_TRUE(c.Connected());
    for (const QByteArray& f : files) {
        c.Send("GET /" + f + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // Each reply is read before the next request goes out, so one wrong length would shift
        // every later reply.
        const Answer a = c.Next();
        ASSERT_EQ(a.Status, 200) << f.constData();
        QFile file(root + QLatin1Char('/') + QString::fromUtf8(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.constData();
        EXPECT_EQ(a.Body, file.readAll()) << f.constData();
        EXPECT_EQ(Header(a.Head, "Content-Type"), ContentTypeFor(QString::fromUtf8(f))) << f.constData();
        // The general type would satisfy the comparison above, so this line makes a new kind of
        // file in the page set need its own entry in ContentTypeFor().
        EXPECT_NE(ContentTypeFor(QString::fromUtf8(f)), "application/octet-stream") << f.constData();
    }
    // With the second count at 0, this shows that each file took exactly one request.
    EXPECT_EQ(server.RequestsServed(), uint64_t(files.size()));
    EXPECT_EQ(server.NotFoundCount(), 0u);
}

TEST(WebPageServerStart, FailsOnAMissingFolder)
{
    WebPageServer server;
    const auto started = server.Start(QStringLiteral("/nonexistent/quorvel-pages"));
    ASSERT_FALSE(started);
    // The error code is the system's errno value, here for a path that does not exist.
    EXPECT_EQ(started.error().Code, ENOENT);
    EXPECT_EQ(server.Port(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's sockets and threads expect an application object. exec() is never called, as the tests
    // use blocking waits.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
