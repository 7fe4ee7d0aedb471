/*
 * Turns a page list into the URLs to browse, sums up the pages' load times, and settles what must
 * be set before the browser engine starts. ReadWebPages() gets the file's bytes under strict read
 * rules and hands them to ParseWebPages(), which refuses the whole list at its first bad line.
 * Text from outside goes through OutsideText() before it enters a message. The engine's part hangs
 * on HaveWebEngine(), fixed when the program is built.
 */
#include "load/WebBrowseBasics.h"

#include "durable/Durable.h"
#include "platform/Diag.h"
#include "platform/OutsideText.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <unistd.h>

namespace {

QString Quoted(const QByteArray& line)
{
    return QStringLiteral("\"") + QString::fromStdString(OutsideText(std::string_view(line.constData(), size_t(line.size())))) +
           QStringLiteral("\"");
}

QString LineFailure(int number, const QString& reason)
{
    return QStringLiteral("line %1: %2").arg(number).arg(reason);
}

} // namespace

Expected<std::vector<QUrl>> ParseWebPages(const QByteArray& text)
{
    std::vector<QUrl> pages;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        QByteArray line = lines[i];
        // The '\r' goes before the length check, so a file with CRLF ends gets the same limit as
        // one with LF.
        if (line.endsWith('\r'))
            line.chop(1);
        // Measured before trimming: leading blanks count, and an overlong comment line is refused
        // too.
        if (line.size() > kMaxWebPageLineBytes)
            return Fail(LineFailure(number, QStringLiteral("longer than %1 bytes").arg(kMaxWebPageLineBytes)));
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        bool plain = true;
        // Only 0x21 to 0x7e pass, so the Latin-1 conversion below cannot change a character.
        for (char c : trimmed)
            plain = plain && static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
        if (!plain)
            return Fail(LineFailure(number, Quoted(trimmed) + QStringLiteral(" holds a blank, a control or a non-ASCII character")));
        const QUrl url(QString::fromLatin1(trimmed), QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            return Fail(LineFailure(number, Quoted(trimmed) + QStringLiteral(" is no http or https URL")));
        // Tested before the page is added: page 1000 is taken and page 1001 refused, with its line
        // number. Duplicates count.
        if (int(pages.size()) == kMaxWebPages)
            return Fail(LineFailure(number, QStringLiteral("more than %1 pages").arg(kMaxWebPages)));
        pages.push_back(url);
    }
    if (pages.empty())
        return Fail(QStringLiteral("no page"));
    return pages;
}

Expected<std::vector<QUrl>> ReadWebPages(const QString& path)
{
    const QString shown = QString::fromStdString(OutsideText(path.toStdString()));
    durable::ReadRules rules;
    rules.followLinks = false;
    rules.limit = size_t(kMaxWebPagesFileBytes);
    const durable::ReadResult read = durable::ReadFile(QFile::encodeName(path).toStdString(), rules);
    if (read.notRegular)
        return Fail(shown + QStringLiteral(": no regular file (a link, a folder, a FIFO or a device)"));
    // Ahead of the general error, so the message can give the limit.
    if (read.error == EFBIG)
        return Fail(shown + QStringLiteral(": larger than %1 bytes").arg(kMaxWebPagesFileBytes), read.error);
    if (read.error)
        return Fail(shown + QStringLiteral(": ") + SystemMessage(read.error), read.error);
    auto pages = ParseWebPages(QByteArray::fromStdString(read.data));
    if (!pages)
        return Fail(shown + QStringLiteral(": ") + pages.error().Text);
    return pages;
}

LoadTimeSummary SummariseLoadTimes(std::vector<qint64> ms)
{
    // Works on its own copy, so the caller's times keep their order.
    LoadTimeSummary s;
    s.Count = int(ms.size());
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    // For 10, 20, 30 and 40 the median is (20 + 30) / 2 = 25; the rank below is ceil(3.6) = 4, so
    // P90 is the fourth value, 40.
    s.MedianMs = n % 2 ? double(ms[n / 2]) : (double(ms[n / 2 - 1]) + double(ms[n / 2])) / 2.0;
    // Nearest rank: the smallest value with at least 90 % of them at or below it.
    const size_t rank = size_t(std::ceil(0.9 * double(n)));
    s.P90Ms = double(ms[std::max<size_t>(rank, 1) - 1]);
    return s;
}

bool HaveWebEngine()
{
#if QV_HAVE_WEB
    return true;
#else
    return false;
#endif
}

QString MissingWebParts()
{
    if (HaveWebEngine())
        return {};
    return QStringLiteral("Qt WebEngine (qt6-webengine-dev at build time, libqt6webenginecore6 at run time)");
}

bool DisableWebSandboxForRoot()
{
    // The effective user counts, so a program started through sudo is root here.
    if (geteuid() != 0)
        return false;
    // Said once, however often asked (at start-up and at each browsing).
    static const bool said = [] {
        // The static's initialiser runs on the first call made as root; later calls only read the
        // result.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        Diag("running as root: the browser engine's sandbox is off");
        return true;
    }();
    return said;
}

void PrepareWebEngine()
{
    // Without the engine, root gets no line about a sandbox.
    if (!HaveWebEngine())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    DisableWebSandboxForRoot();
}
