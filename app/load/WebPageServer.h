// The web profile's page server: one folder's files served read-only over
// HTTP/1.1 on 127.0.0.1, at a port the system chooses, from a thread of its
// own so that a busy GUI thread never stalls the page loads.
//
//     WebPageServer server;
//     if (auto started = server.Start(pagesFolder); !started)
//         return started.error();
//     view->load(server.UrlFor(QStringLiteral("index.html")));
//     ...
//     server.Stop();   // the destructor stops it too
//
// Every request is a stranger's: only GET and HEAD (else 405), the request
// head bounded (else 400 or 431 and the connection closed), the path
// decoded once and refused when it could leave the folder, each path
// component opened below the folder's descriptor without following any
// link, and only regular files up to kMaxFileBytes served (a FIFO, a device,
// a folder or a link is a 404, and nothing blocks on it).
#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QThread;
class WebPageWorker;

// The bounds of a request and a reply.
constexpr int kMaxRequestHeadBytes = 8192;      // request line and headers
constexpr int kMaxPathComponents = 32;
constexpr int64_t kMaxFileBytes = 64 << 20;     // one file served
constexpr int kMaxConnections = 64;             // open at once; more are closed

// The file a request target names, relative to the served folder, or none
// when it must be refused (a 404 with nothing opened).  The target must be
// origin-form ("/..."); its query and fragment are dropped and the rest is
// percent-decoded once; then a NUL, a control character, a backslash, a
// leading "//", an empty, "." or ".." segment, an invalid escape or UTF-8,
// or more than kMaxPathComponents components refuses it.  "/" and every
// path ending in "/" name the folder's index.html.
std::optional<QString> SafeRelativePath(const QByteArray& requestTarget);

// The Content-Type for a file name by its extension (html, css, js, png,
// jpg/jpeg, svg, woff, woff2, ttf, txt, json); application/octet-stream for
// any other.
QByteArray ContentTypeFor(const QString& path);

// A request's head (request line and headers, without the blank line).
struct RequestHead {
    QByteArray Method;
    QByteArray Target;
    bool KeepAlive = false; // HTTP/1.1 without "Connection: close", or 1.0 with keep-alive
    bool HasBody = false;   // a Content-Length above 0 or a Transfer-Encoding
};

// The head parsed, or none when it is malformed (no "METHOD SP TARGET SP
// HTTP/1.x", a header line without a colon, a control character).
std::optional<RequestHead> ParseRequestHead(const QByteArray& head);

// The counters of a server, readable from any thread.
struct WebPageCounters {
    std::atomic<uint64_t> Requests{0};  // replies sent, of any status
    std::atomic<uint64_t> NotFound{0};  // 404 replies
    std::atomic<uint64_t> BytesSent{0}; // reply bytes, heads and bodies
};

class WebPageServer {
public:
    WebPageServer();
    ~WebPageServer();
    WebPageServer(const WebPageServer&) = delete;
    WebPageServer& operator=(const WebPageServer&) = delete;

    // Opens `root` (a folder) and listens on 127.0.0.1 at a port the system
    // chooses, on the server's own thread.  A failure says which step
    // failed; a server already started fails too.
    Expected<void> Start(const QString& root);

    // The port listened on; 0 before Start and after Stop.
    quint16 Port() const { return port_.load(); }

    // http://127.0.0.1:PORT/ and the relative path, percent-encoded.
    QUrl UrlFor(const QString& relativePath) const;

    // Closes the listening socket and every connection and ends the thread.
    // Safe to call more than once, and without Start.
    void Stop();

    uint64_t RequestsServed() const { return counters_.Requests.load(); }
    uint64_t NotFoundCount() const { return counters_.NotFound.load(); }
    uint64_t BytesSent() const { return counters_.BytesSent.load(); }

private:
    std::unique_ptr<QThread> thread_;
    WebPageWorker* worker_ = nullptr; // lives on thread_
    int rootFd_ = -1;
    std::atomic<quint16> port_{0};
    WebPageCounters counters_;
};
