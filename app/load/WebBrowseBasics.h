// The web profile's plain parts, built with or without Qt WebEngine: the
// page list file (--web-pages), the summary of the pages' load times, what
// the machine lacks for the profile, and the engine's preparation before
// the application object exists.
#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <vector>

// The most pages a list holds, the longest line and the largest file.
constexpr int kMaxWebPages = 1000;
constexpr int kMaxWebPageLineBytes = 2048;
constexpr qint64 kMaxWebPagesFileBytes = 1024 * 1024;

// A page list's text: one http or https URL with a host a line, in ASCII
// (an international name in its xn-- form, other characters
// percent-encoded); blank lines and lines starting with '#' (after
// blanks) are skipped.  A line that is no such
// URL, is too long, or a list with no page or more than kMaxWebPages is
// refused: "line N: reason" (the line's text quoted safely), or "no page".
Expected<std::vector<QUrl>> ParseWebPages(const QByteArray& text);

// The page list file at `path` (--web-pages FILE): read without following
// a link, never from a FIFO or device, at most kMaxWebPagesFileBytes, then
// ParseWebPages.  A failure is "PATH: reason".
Expected<std::vector<QUrl>> ReadWebPages(const QString& path);

// The pages' load times, in milliseconds.
struct LoadTimeSummary {
    int Count = 0;
    double MedianMs = 0;  // 0 when there is none
    double P90Ms = 0;     // the nearest-rank 90th percentile
};
LoadTimeSummary SummariseLoadTimes(std::vector<qint64> ms);

// "Qt WebEngine (qt6-webengine-dev at build time, libqt6webenginecore6 at
// run time)" when the program was built without it, else empty.
QString MissingWebParts();

// True when the program was built with Qt WebEngine (QV_HAVE_WEB).
bool HaveWebEngine();

// Whether Chromium's sandbox must be off: only for the root user, whom the
// sandbox refuses.  Sets QTWEBENGINE_DISABLE_SANDBOX=1 then (Qt 6.4 gives
// the engine --no-sandbox for it) and says so in one line on stderr; for
// any other user it changes nothing.  Before the first WebEngine object.
bool DisableWebSandboxForRoot();

// What the program does before it constructs QApplication when the web
// profile may run: Qt WebEngine shares its OpenGL contexts with the
// windows' (Qt::AA_ShareOpenGLContexts, which it needs set before the
// application object), and DisableWebSandboxForRoot() (which the web
// load applies again before a browser starts, for a profile chosen later;
// its line is said once).  Without Qt WebEngine in the build it does
// nothing.
void PrepareWebEngine();
