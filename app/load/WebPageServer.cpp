/*
 * Serves the files below one folder over HTTP on the loopback address, from a thread of its own.
 * WebPageServer opens the folder, starts the thread and has a WebPageWorker listen there; the
 * caller waits for the port. In the worker, Accept() sets up a connection, Read() cuts its bytes
 * into request heads, Answer() and Serve() turn a head into a Reply, and Send() writes and counts
 * it. The folder's descriptor and the counters belong to WebPageServer and are only lent to the
 * worker, so Stop() ends the thread before it closes the descriptor.
 */
#include "load/WebPageServer.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Applies to the target as sent, query included, before any decoding.
constexpr int kMaxTargetBytes = 2048;
constexpr int kIdleMs = 30000; // a connection quiet this long is closed

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The descriptor of `rel` opened below the folder `rootFd`, one component
// at a time and never through a link, or -1.  Only a regular file of at
// most kMaxFileBytes is given back (its size in *size).
int OpenBelow(int rootFd, const QString& rel, int64_t* size)
{
    // For "css/a/x.css" the loop opens "css", then "a" below it; the last part, "x.css", is opened
    // after the loop.
    const QList<QByteArray> parts = QFile::encodeName(rel).split('/');
    int dir = rootFd;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The parent is closed before the result is looked at, so a failure leaves no descriptor
        // open. rootFd is the caller's and stays open.
        if (dir != rootFd)
            ::close(dir);
        if (next < 0)
            return -1;
        dir = next;
    }
    // A device or a FIFO is never opened at all; the type is asked again of
    // what was opened, in case the name was replaced in between.
    struct stat st {};
    int fd = -1;
    if (::fstatat(dir, parts.last().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        fd = ::openat(dir, parts.last().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (dir != rootFd)
        ::close(dir);
    if (fd < 0)
        return -1;
    // Asked of the descriptor, which a later change of the name cannot affect. The size checked
    // here is the one the reply is built from.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        ::close(fd);
        return -1;
    }
    *size = st.st_size;
    return fd;
}

// The whole of a regular file, or none when it could not be read or changed
// its size while being read.
std::optional<QByteArray> ReadAll(int fd, int64_t size)
{
    // Left unfilled because it is returned only once every byte has been read; an empty file skips
    // the loop and gives an empty body.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 before `size` bytes means the file got shorter: a partial body is never served.
        if (n <= 0)
            return std::nullopt;
        done += n;
    }
    return bytes;
}

struct Reply {
    int Status = 200;
    QByteArray Type;
    QByteArray Body;
    // The connection ends after this reply, and whatever else the client sent is dropped.
    bool Close = false;
    bool HeadOnly = false; // the answer to HEAD: the body's length, not the body
};

QByteArray StatusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    default: return "Internal Server Error";
    }
}

// The body repeats the status as text, such as "404 Not Found" and a line end.
Reply ErrorReply(int status, bool close)
{
    return Reply{status, "text/plain; charset=utf-8", QByteArray::number(status) + ' ' + StatusText(status) + '\n',
                 close};
}

} // namespace

// Turns a request's target into a path below the root: "/a%20b/?x=1" loses its query, decodes to
// "/a b/", gains "index.html" and comes back as "a b/index.html". The checks on components come
// after decoding, so an encoded form cannot slip past them.
std::optional<QString> SafeRelativePath(const QByteArray& requestTarget)
{
    if (requestTarget.size() > kMaxTargetBytes || !requestTarget.startsWith('/'))
        return std::nullopt;
    QByteArray raw = requestTarget;
    // Cut before decoding, so an encoded "%3F" stays a character of the file's name.
    for (const char stop : {'?', '#'})
        if (const qsizetype at = raw.indexOf(stop); at >= 0)
            raw.truncate(at);

    QByteArray path;
    path.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '%') {
            // Both digits must be there: a target ending in "%4" is refused, while "%41" gives 4 *
            // 16 + 1 = 65, 'A'. Decoding is done once, so "%2541" becomes the plain text "%41".
            const int hi = i + 2 < raw.size() ? HexValue(raw[i + 1]) : -1;
            const int lo = i + 2 < raw.size() ? HexValue(raw[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return std::nullopt;
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Tested on the decoded byte, so "%00" is caught too; a zero byte would end the name early
        // in the system calls.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\')
            return std::nullopt;
        path += c;
    }
    if (path.startsWith("//"))
        return std::nullopt;
    // "/" becomes "/index.html". A folder asked for without its final slash is not completed, and
    // OpenBelow() then refuses it as no regular file.
    if (path.endsWith('/'))
        path += "index.html";
    // An encoded slash is a separator by now, so "%2e%2e%2fx" splits into ".." and "x" and is
    // refused below.
    const QList<QByteArray> parts = path.mid(1).split('/');
    if (parts.size() > kMaxPathComponents)
        return std::nullopt;
    for (const QByteArray& p : parts)
        if (p.isEmpty() || p == "." || p == "..")
            return std::nullopt;
    const QString text = QString::fromUtf8(path.mid(1));
    // Bytes that are not UTF-8 turn into replacement characters, which do not convert back to the
    // same bytes.
    if (text.toUtf8() != path.mid(1)) // not UTF-8
        return std::nullopt;
    return text;
}

// The type goes by the extension alone, in any case. It has to be right for pages to work, as
// Send() tells the browser not to guess.
QByteArray ContentTypeFor(const QString& path)
{
    static const struct {
        const char* ext;
        const char* type;
    } kTypes[] = {
        {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
        {"png", "image/png"},                 {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},               {"svg", "image/svg+xml"},
        {"woff", "font/woff"},                {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},                  {"txt", "text/plain; charset=utf-8"},
        {"json", "application/json"},
    };
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder's name is no extension: "v1.2/readme" has its last dot before the slash
    // and gets the default type.
    if (dot >= 0 && path.indexOf(QLatin1Char('/'), dot) < 0) {
        const QString ext = path.mid(dot + 1).toLower();
        for (const auto& t : kTypes)
            if (ext == QLatin1String(t.ext))
                return t.type;
    }
    return "application/octet-stream";
}

// Expects the head without the blank line that ends it, as Read() cuts it; an empty line left
// among the headers has no colon and is refused.
std::optional<RequestHead> ParseRequestHead(const QByteArray& head)
{
    for (const char c : head)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7f)
            return std::nullopt;
    const QList<QByteArray> lines = head.split('\n');
    QByteArray first = lines.first();
    if (first.endsWith('\r'))
        first.chop(1);
    // Exactly one blank between words: two in a row give an empty fourth word and the request is
    // refused.
    const QList<QByteArray> words = first.split(' ');
    if (words.size() != 3 || words[0].isEmpty() || words[1].isEmpty())
        return std::nullopt;
    for (const char c : words[0])
        if (c < 'A' || c > 'Z')
            return std::nullopt;
    const QByteArray& version = words[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return std::nullopt;

    RequestHead r;
    r.Method = words[0];
    r.Target = words[1];
    bool close = false, keepAlive = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon and one with an empty name.
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (name == "connection") {
            // Gathered over repeated headers and over lists such as "keep-alive, close".
            close = close || value.contains("close");
            keepAlive = keepAlive || value.contains("keep-alive");
        } else if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
            // Bodies are not read. Answer() refuses such a request and closes, because the body's
            // bytes would otherwise be taken for the next request.
            r.HasBody = true;
        }
    }
    // HTTP/1.1 stays open unless told to close; HTTP/1.0 closes unless asked to stay open. "close"
    // wins when both are given.
    r.KeepAlive = version == "HTTP/1.1" ? !close : keepAlive && !close;
    return r;
}

// The server's side on its own thread: the listening socket and the
// connections, each with the bytes of its unfinished request.
class WebPageWorker : public QObject {
public:
    WebPageWorker(int rootFd, WebPageCounters* counters) : rootFd_(rootFd), counters_(counters) {}

    // Listens on 127.0.0.1 at a port the system chooses: the port, or 0 and
    // the reason in *why.
    quint16 Listen(QString* why)
    {
        // Made here and not in the constructor, which runs on the starting thread: a socket object
        // must be made in the thread that uses it.
        server_ = new QTcpServer(this);
        server_->setMaxPendingConnections(kMaxConnections);
        QObject::connect(server_, &QTcpServer::newConnection, this, [this] {
            try {
                Accept();
            } catch (const std::exception&) {
                // Out of memory: the connections not taken are refused.
            }
        });
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            *why = server_->errorString();
            return 0;
        }
        return server_->serverPort();
    }

    // Closes the listening socket and every connection.
    void Shutdown()
    {
        if (server_)
            server_->close();
        // abort() drops unsent bytes and closes at once, without waiting for the client.
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
        qDeleteAll(children());
        server_ = nullptr;
    }

private:
    void Accept()
    {
        // One signal may stand for several connections, so the queue is emptied.
        while (QTcpSocket* s = server_->nextPendingConnection()) {
            // Taken and dropped, so it does not wait in the queue. It was never counted, and
            // having no handlers yet it cannot lower open_.
            if (open_ >= kMaxConnections) {
                s->abort();
                s->deleteLater();
                continue;
            }
            ++open_;
            // Moved from the listening socket to the worker, so its life no longer hangs on that
            // socket's.
            s->setParent(this);
            // The timer is the socket's child and goes with it.
            auto* idle = new QTimer(s);
            idle->setSingleShot(true);
            idle->start(kIdleMs);
            QObject::connect(idle, &QTimer::timeout, s, [s] { s->abort(); });
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, idle] {
                // Arriving bytes restart the wait.
                idle->start(kIdleMs);
                try {
                    Read(s);
                } catch (const std::exception&) {
                    // An exception must not travel out into Qt's event loop, so only this
                    // connection is given up.
                    s->abort();
                }
            });
            QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                // Matches the increment in Accept(). The deletion is put off because the signal
                // can come while Read() or Send() still uses the socket.
                --open_;
                s->deleteLater();
            });
        }
    }

    // Answers every whole request the socket holds, in order.
    void Read(QTcpSocket* s)
    {
        // The last reply has been written: later bytes are read only to be thrown away.
        if (s->property("qv_closing").toBool()) {
            s->readAll();
            return;
        }
        // What was left of an unfinished request comes first. The 4 extra bytes make room for the
        // blank line that ends a head of the full length.
        QByteArray in = s->property("qv_in").toByteArray() + s->read(kMaxRequestHeadBytes + 4);
        for (;;) {
            const qsizetype end = in.indexOf("\r\n\r\n");
            if (end < 0 || end > kMaxRequestHeadBytes) {
                if (end < 0 && in.size() <= kMaxRequestHeadBytes)
                    break; // wait for the rest of the head
                // No line end in the bound: the request line itself is too long.
                const qsizetype firstLine = in.indexOf("\r\n");
                // 400 when the request line alone breaks the bound, 431 when the headers after it
                // do.
                Send(s, ErrorReply(firstLine < 0 || firstLine > kMaxRequestHeadBytes ? 400 : 431, true));
                in.clear();
                break;
            }
            const QByteArray headBytes = in.left(end);
            in.remove(0, end + 4);
            const Reply reply = Answer(headBytes);
            Send(s, reply);
            if (reply.Close) {
                in.clear();
                break;
            }
        }
        s->setProperty("qv_in", in);
        // The read above is bounded, and readyRead does not come again for bytes already held, so
        // another round is posted. Other connections get their turn in between, and the call
        // lapses if the socket is deleted first.
        if (s->bytesAvailable() > 0 && !s->property("qv_closing").toBool())
            QMetaObject::invokeMethod(s, [this, s] { Read(s); }, Qt::QueuedConnection);
    }

    Reply Answer(const QByteArray& headBytes)
    {
        const std::optional<RequestHead> head = ParseRequestHead(headBytes);
        // Where a malformed request ends is uncertain, so the connection is not used again.
        if (!head)
            return ErrorReply(400, true);
        if (head->Method != "GET" && head->Method != "HEAD")
            return ErrorReply(405, true);
        if (head->HasBody)
            return ErrorReply(400, true);
        Reply r = Serve(head->Target);
        r.Close = r.Close || !head->KeepAlive;
        // The file is read for HEAD as well, since Content-Length comes from the body.
        r.HeadOnly = head->Method == "HEAD";
        return r;
    }

    Reply Serve(const QByteArray& target)
    {
        const std::optional<QString> rel = SafeRelativePath(target);
        // A refused path, a missing file and a failed read look the same to the client. The
        // request itself was well formed, so the connection may stay open.
        if (!rel)
            return ErrorReply(404, false);
        int64_t size = 0;
        const int fd = OpenBelow(rootFd_, *rel, &size);
        if (fd < 0)
            return ErrorReply(404, false);
        std::optional<QByteArray> body = ReadAll(fd, size);
        ::close(fd);
        if (!body)
            return ErrorReply(404, false);
        return Reply{200, ContentTypeFor(*rel), std::move(*body), false};
    }

    void Send(QTcpSocket* s, const Reply& r)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.Status) + ' ' + StatusText(r.Status) + "\r\n";
        out += "Content-Type: " + r.Type + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.Body.size()) + "\r\n";
        if (r.Status == 200)
            out += "Cache-Control: max-age=3600\r\n";
        else
            out += "Cache-Control: no-store\r\n";
        if (r.Status == 405)
            out += "Allow: GET, HEAD\r\n";
        out += "X-Content-Type-Options: nosniff\r\n";
        out += r.Close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (!r.HeadOnly)
            out += r.Body;
        s->write(out);
        counters_->Requests.fetch_add(1);
        // Headers included, and counted when handed to the socket, not when received.
        counters_->BytesSent.fetch_add(uint64_t(out.size()));
        if (r.Status == 404)
            counters_->NotFound.fetch_add(1);
        if (r.Close) {
            // Set before the disconnect, which first sends what is still waiting; Read() discards
            // input in the meantime.
            s->setProperty("qv_closing", true);
            s->disconnectFromHost();
        }
    }

    int rootFd_;
    WebPageCounters* counters_;
    QTcpServer* server_ = nullptr;
    // Connections accepted and not yet disconnected; touched only on the worker's thread, so it
    // needs no lock.
    int open_ = 0;
};

WebPageServer::WebPageServer() = default;

WebPageServer::~WebPageServer()
{
    Stop();
}

Expected<void> WebPageServer::Start(const QString& root)
{
    if (thread_)
        return Fail(QStringLiteral("the page server is already running"));
    // The root itself may be a link; only the names below it are never followed.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, as the calls that build the message may change errno.
        const int err = errno;
        return Fail(QStringLiteral("Opening the page folder %1: %2").arg(root, SystemMessage(err)), err);
    }
    rootFd_ = fd;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("qv-pages"));
    // Made without a parent, since an object that has one cannot be moved to another thread.
    worker_ = new WebPageWorker(rootFd_, &counters_);
    worker_->moveToThread(thread_.get());
    thread_->start();
    quint16 port = 0;
    QString why;
    // The caller waits until Listen() has run, which is why the lambda may hold references to
    // these locals. Calling this from the worker's own thread would deadlock.
    QMetaObject::invokeMethod(worker_, [this, &port, &why] { port = worker_->Listen(&why); },
                              Qt::BlockingQueuedConnection);
    if (port == 0) {
        // Undoes all of the above, so a failed start can be tried again.
        Stop();
        return Fail(QStringLiteral("Listening on 127.0.0.1: %1").arg(why));
    }
    port_ = port;
    return {};
}

QUrl WebPageServer::UrlFor(const QString& relativePath) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(Port());
    // setPath() takes the path as decoded text and encodes what it must: "a b.html" goes out as
    // "/a%20b.html", which SafeRelativePath() turns back.
    url.setPath(QLatin1Char('/') + relativePath);
    return url;
}

// May be called again or after a failed start: each part is released only if it is held.
void WebPageServer::Stop()
{
    if (thread_) {
        // Sockets must be closed in the thread they live in, and its event loop must still run to
        // do so; hence before quit().
        if (worker_ && thread_->isRunning())
            QMetaObject::invokeMethod(worker_, [this] { worker_->Shutdown(); }, Qt::BlockingQueuedConnection);
        thread_->quit();
        thread_->wait();
        delete worker_; // its thread has ended
        worker_ = nullptr;
        thread_.reset();
    }
    if (rootFd_ >= 0) {
        ::close(rootFd_);
        // Marks it closed, so a second Stop() cannot close a number the system has since given to
        // another file.
        rootFd_ = -1;
    }
    port_ = 0;
}
