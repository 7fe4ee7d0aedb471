// The web profile's plain parts: the page list, its file, the load times'
// summary and the sandbox's rule for root.
#include "load/WebBrowseBasics.h"

#include "CaptureStderr.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ParseCase {
    const char* text;
    int pages;              // -1: refused
    const char* failure;    // a part of the failure's text
};

TEST(WebPages, ParseTable)
{
    // The prefix has 14 characters, so this line is 14 bytes over the limit. It is an otherwise
    // plain URL, which leaves its length as the only ground for refusal.
    const QByteArray longLine = "http://a.test/" + QByteArray(kMaxWebPageLineBytes, 'x');
    const ParseCase cases[] = {
        {"http://a.test/\nhttps://b.test/x?y=1#z\n", 2, ""},
        {"# the set\n\n  http://a.test/  \r\n   # indented comment\nhttps://b.test/\n", 2, ""},
        {"http://127.0.0.1:8080/page.html", 1, ""},
        {"", -1, "no page"},
        {"# only a comment\n\n", -1, "no page"},
        {"http://a.test/\nftp://b.test/\n", -1, "line 2: \"ftp://b.test/\" is no http or https URL"},
        {"file:///etc/passwd\n", -1, "line 1:"},
        {"javascript:alert(1)\n", -1, "line 1:"},
        {"http://\n", -1, "line 1:"},
        {"not a url\n", -1, "line 1:"},
        {"http://a.test/\n\nhttp://a.test/\x1b[31m\n", -1, "line 3:"},
        {"http://a.test/\xc3\xa9\n", -1, "non-ASCII"},
    };
    for (const ParseCase& c : cases) {
        const auto pages = ParseWebPages(QByteArray(c.text));
        if (c.pages < 0) {
            ASSERT_FALSE(pages) << c.text;
            EXPECT_TRUE(pages.error().Text.contains(QString::fromUtf8(c.failure))) << qPrintable(pages.error().Text);
            // The message may quote the refused line, but an escape character must not get
            // through, as a terminal would act on it.
            EXPECT_FALSE(pages.error().Text.contains(QChar(0x1b)));
        } else {
            ASSERT_TRUE(pages) << c.text << ": " << qPrintable(pages.error().Text);
            EXPECT_EQ(int(pages->size()), c.pages) << c.text;
        }
    }
    const auto tooLong = ParseWebPages("http://a.test/\n" + longLine + "\n");
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.error().Text.startsWith(QStringLiteral("line 2: longer than")));
}

TEST(WebPages, AtMostTheLimit)
{
    // The limit itself is accepted and one page more is refused. The longer list is not cut to
    // size: the whole call fails and names the first line over the limit.
    QByteArray text;
    for (int i = 0; i < kMaxWebPages; ++i)
        text += "http://a.test/" + QByteArray::number(i) + "\n";
    const auto full = ParseWebPages(text);
    ASSERT_TRUE(full);
    EXPECT_EQ(int(full->size()), kMaxWebPages);
    // The pages keep the order of the file.
    EXPECT_EQ(full->front(), QUrl(QStringLiteral("http://a.test/0")));
    const auto over = ParseWebPages(text + "http://a.test/more\n");
    ASSERT_FALSE(over);
    EXPECT_TRUE(over.error().Text.contains(QStringLiteral("line %1: more than").arg(kMaxWebPages + 1)));
}

TEST(WebPages, File)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pages.txt"));
    {
        // The inner block closes the file, which writes out its buffer before ReadWebPages() opens
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# pages\nhttp://127.0.0.1:1/\n");
    }
    const auto pages = ReadWebPages(file);
    ASSERT_TRUE(pages) << qPrintable(pages.error().Text);
    EXPECT_EQ(pages->size(), 1u);

    // A link, a FIFO, a folder, a missing file, a file too large: refused
    // with the path, the FIFO without blocking.
    const QString link = dir.filePath(QStringLiteral("link"));
    // The link leads to the list that was just read successfully, so only its being a link can be
    // the reason for refusal.
    ASSERT_TRUE(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // No process writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir.filePath(QStringLiteral("big"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize() gives a file one byte over the limit. Its content is no list either, so the
        // expected "larger than" shows that the size is checked before the text is parsed.
        ASSERT_TRUE(f.resize(kMaxWebPagesFileBytes + 1));
    }
    const QString bad = dir.filePath(QStringLiteral("bad"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("http://a.test/\n\nmailto:x@a.test\n");
    }
    const struct {
        QString path;
        const char* failure;
    } refused[] = {
        {link, "no regular file"},  {fifo, "no regular file"},  {dir.path(), "no regular file"},
        {dir.filePath(QStringLiteral("missing")), "No such file"},  {big, "larger than"},  {bad, "line 3:"},
    };
    for (const auto& r : refused) {
        const auto got = ReadWebPages(r.path);
        ASSERT_FALSE(got) << qPrintable(r.path);
        EXPECT_TRUE(got.error().Text.startsWith(r.path + QStringLiteral(": "))) << qPrintable(got.error().Text);
        EXPECT_TRUE(got.error().Text.contains(QString::fromUtf8(r.failure))) << qPrintable(got.error().Text);
    }
}

TEST(WebPages, LoadTimeSummary)
{
    // The times need not be sorted. An even count takes the mean of the middle two: 1 to 10 gives
    // (5 + 6) / 2 = 5.5. The 90th percentile is a value from the list at rank 0.9 x n rounded up:
    // 10 times give rank 9, 11 times give 9.9 and so rank 10, and 5 times give 4.5 and so rank 5,
    // the largest. No times give zeros.
    const struct {
        std::vector<qint64> ms;
        double median, p90;
    } cases[] = {
        {{}, 0, 0},
        {{120}, 120, 120},
        {{300, 100}, 200, 300},
        {{50, 10, 40, 30, 20}, 30, 50},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 5.5, 9},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 6, 10},
    };
    for (const auto& c : cases) {
        const LoadTimeSummary s = SummariseLoadTimes(c.ms);
        EXPECT_EQ(s.Count, int(c.ms.size()));
        EXPECT_DOUBLE_EQ(s.MedianMs, c.median) << c.ms.size();
        EXPECT_DOUBLE_EQ(s.P90Ms, c.p90) << c.ms.size();
    }
}

TEST(WebPages, SandboxOffForRootAlone)
{
    // Cleared first, as a value inherited from the caller's environment would spoil the check
    // below.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    bool off = false;
    const std::string err = CapturedStderr([&] { off = DisableWebSandboxForRoot(); });
    // The expectations follow the effective user, so the test is valid for root and for ordinary
    // users, though each run covers only one of the two.
    EXPECT_EQ(off, geteuid() == 0);
    EXPECT_EQ(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), geteuid() == 0);
    if (geteuid() == 0)
        EXPECT_EQ(err, "quorvel: running as root: the browser engine's sandbox is off\n");
    else
        EXPECT_EQ(err, "");
    // Asked again (each browsing asks): said once.
    EXPECT_EQ(CapturedStderr([] { DisableWebSandboxForRoot(); }), "");
    // The environment belongs to the whole process, so the variable must not stay set for the
    // tests that follow.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

TEST(WebPages, MissingParts)
{
    // The two answers have to agree: the list of missing parts is empty exactly when the engine is
    // there.
    EXPECT_EQ(MissingWebParts().isEmpty(), HaveWebEngine());
}

} // namespace
