// The history of runs: appends, the reading rules, the refusal of a link,
// the cap, two programs appending at once, and "@N" references.
#include "records/RunHistory.h"

#include "platform/Paths.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RunHistoryFile : public ::testing::Test {
protected:
    // A run folder made under the test folder, with its Result.json; its
    // absolute path.
    QString Folder(const QString& name)
    {
        const QString path = dir_.path() + QStringLiteral("/runs/") + name;
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_TRUE(QFile(path + QStringLiteral("/Result.json")).open(QIODevice::WriteOnly));
        return path;
    }
    QStringList FileLines() const
    {
        QStringList lines = QFile::decodeName(ReadAll(history_)).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    void WriteHistory(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(history_).path()));
        QFile f(history_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(content), content.size());
    }

    QTemporaryDir dir_ = MakeTestDir();
    QString history_ = dir_.path() + QStringLiteral("/state/quorvel/runs");
};

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    return st.st_mode & 07777;
}

TEST_F(RunHistoryFile, AppendsLinesAndReadsThemNewestFirst)
{
    const QString a = Folder(QStringLiteral("a")), b = Folder(QStringLiteral("b b")), c = Folder(QStringLiteral("c"));
    EXPECT_TRUE(ReadRunHistory(history_).isEmpty());
    ASSERT_TRUE(AppendRunHistory(history_, a));
    // A relative path and one with "." and ".." steps are kept absolute and clean.
    {
        RestoresProcessState restore({"HOME"});
        ASSERT_TRUE(QDir::setCurrent(dir_.path() + QStringLiteral("/runs")));
        ASSERT_TRUE(AppendRunHistory(history_, QStringLiteral("./b b")));
    }
    ASSERT_TRUE(AppendRunHistory(history_, dir_.path() + QStringLiteral("/runs/a/../c/.")));
    EXPECT_EQ(FileLines(), (QStringList{a, b, c}));
    EXPECT_EQ(ReadRunHistory(history_), (QStringList{c, b, a}));
    // Made private: the file and the folders the append made.
    EXPECT_EQ(ModeOf(history_), 0600u);
    EXPECT_EQ(ModeOf(QFileInfo(history_).path()), 0700u);
    EXPECT_EQ(ModeOf(dir_.path() + QStringLiteral("/state")), 0700u);
}

TEST_F(RunHistoryFile, ReadingSkipsVanishedRepeatedForeignAndTornLines)
{
    const QString a = Folder(QStringLiteral("a")), b = Folder(QStringLiteral("b")), torn = Folder(QStringLiteral("torn"));
    const QString gone = Folder(QStringLiteral("gone"));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QString link = dir_.path() + QStringLiteral("/runs/link");
    ASSERT_TRUE(QFile::link(a, link));
    const QString file = dir_.path() + QStringLiteral("/runs/file");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QByteArray complete = QFile::encodeName(a + "\n" + b + "\nruns/b\n\n" + a + "\n" + gone + "\n" + link + "\n" +
                                                  file + "\n" + b + "/\n");
    WriteHistory(complete + QFile::encodeName(torn)); // the last line without its newline
    // Newest first, each folder once ("b/" is b): b, then a.
    EXPECT_EQ(ReadRunHistory(history_), (QStringList{b, a}));

    // Appending to a history whose last line is torn: the torn tail goes,
    // the complete lines stay, and the new line follows them.
    const QString c = Folder(QStringLiteral("c"));
    ASSERT_TRUE(AppendRunHistory(history_, c));
    EXPECT_EQ(ReadAll(history_), complete + QFile::encodeName(c) + "\n");
    EXPECT_EQ(ReadRunHistory(history_).value(0), c);
}

TEST_F(RunHistoryFile, OnlyLinesNamingARunFolderAreRuns)
{
    // Each line of the history, oldest first, and whether it is a run.
    const QString run = Folder(QStringLiteral("run"));
    const QString odd = Folder(QStringLiteral("odd\x1b[31m"));  // a real run, its name a terminal's escape
    const QString empty = dir_.path() + QStringLiteral("/runs/empty"); // a folder without Result.json
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString linked = dir_.path() + QStringLiteral("/runs/linked"); // Result.json a link to a run's
    ASSERT_TRUE(QDir().mkpath(linked));
    ASSERT_TRUE(QFile::link(run + QStringLiteral("/Result.json"), linked + QStringLiteral("/Result.json")));
    const QString folderResult = dir_.path() + QStringLiteral("/runs/folder-result"); // Result.json a folder
    ASSERT_TRUE(QDir().mkpath(folderResult + QStringLiteral("/Result.json")));
    const QString toProc = dir_.path() + QStringLiteral("/runs/proc"); // a link to /proc/self above the folder
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self"), toProc));
    const struct {
        QByteArray Line;
        bool Run;
    } cases[] = {
        {QFile::encodeName(run), true},
        {QFile::encodeName(run) + QByteArray("\0junk", 5), false},
        {QFile::encodeName(run) + "\r", false},
        {QFile::encodeName(odd), false},
        {QFile::encodeName(empty), false},
        {QFile::encodeName(linked), false},
        {QFile::encodeName(folderResult), false},
        {"/", false},
        {"/etc", false},
        {"/proc/self/fd", false},
        {"/sys/class", false},
        {"/dev", false},
        {QFile::encodeName(toProc) + "/fd", false},
        {"relative/run", false},
    };
    QByteArray content;
    for (const auto& c : cases)
        content += c.Line + '\n';
    WriteHistory(content);
    EXPECT_EQ(ReadRunHistory(history_), QStringList{run});
    // Each line alone: a run or none.
    for (const auto& c : cases) {
        WriteHistory(c.Line + '\n');
        EXPECT_EQ(ReadRunHistory(history_).size(), c.Run ? 1 : 0) << c.Line.toStdString();
        EXPECT_EQ(ResolveRunReference(QStringLiteral("@1"), ReadRunHistory(history_)).has_value(), c.Run)
            << c.Line.toStdString();
    }
}

TEST_F(RunHistoryFile, LinkOrOtherFileAtThePathIsRefusedAndLeftAlone)
{
    const QString a = Folder(QStringLiteral("a"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(history_).path()));
    // A link to someone's file: neither written through nor replaced.
    const QString target = dir_.path() + QStringLiteral("/someones-file");
    const QByteArray theirs = QFile::encodeName(a) + "\n";
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(theirs);
    }
    ASSERT_TRUE(QFile::link(target, history_));
    EXPECT_FALSE(AppendRunHistory(history_, a));
    EXPECT_EQ(ReadAll(target), theirs);
    EXPECT_EQ(QFileInfo(history_).symLinkTarget(), target);
    EXPECT_TRUE(ReadRunHistory(history_).isEmpty()) << "the link is not read through";
    // A dangling link: nothing is made where it points.
    ASSERT_TRUE(QFile::remove(history_));
    const QString nowhere = dir_.path() + QStringLiteral("/nowhere");
    ASSERT_TRUE(QFile::link(nowhere, history_));
    EXPECT_FALSE(AppendRunHistory(history_, a));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    // A FIFO: refused without blocking.
    ASSERT_TRUE(QFile::remove(history_));
    ASSERT_EQ(::mkfifo(QFile::encodeName(history_).constData(), 0600), 0);
    EXPECT_TRUE(Finishes([&] { EXPECT_FALSE(AppendRunHistory(history_, a)); }, [&] { Unblock(history_); }));
    EXPECT_TRUE(Finishes([&] { EXPECT_TRUE(ReadRunHistory(history_).isEmpty()); }, [&] { Unblock(history_); }));
    // No path (no home folder) and a path with a newline in it.
    const Expected<void> noPath = AppendRunHistory(QString(), a);
    EXPECT_FALSE(noPath);
    EXPECT_EQ(noPath.error().Text, QStringLiteral("no home folder to keep the history of runs in"));
    ASSERT_TRUE(QFile::remove(history_));
    const Expected<void> twoLines = AppendRunHistory(history_, Folder(QStringLiteral("two\nlines")));
    EXPECT_FALSE(twoLines);
    EXPECT_TRUE(twoLines.error().Text.startsWith(QStringLiteral("the folder's path holds a newline: ")))
        << qPrintable(twoLines.error().Text);
    EXPECT_EQ(twoLines.error().Code, EINVAL);
    EXPECT_FALSE(QFileInfo::exists(history_));
}

TEST_F(RunHistoryFile, NeverGrowsPastTheCapAndKeepsTheNewest)
{
    // A full history, and one longer than the cap (written by hand).
    const QString leftTemp = QFileInfo(history_).path() + QStringLiteral("/.runs.tmp");
    const QString someones = dir_.path() + QStringLiteral("/someones-file");
    for (const int old : {kRunHistoryCap, kRunHistoryCap + 50}) {
        QByteArray content;
        for (int i = 0; i < old; ++i)
            content += "/old/run-" + QByteArray::number(i) + "\n";
        WriteHistory(content);
        // What a killed rewrite left: a temporary file, or a link put at
        // its name; removed, and what the link names left alone.
        if (old == kRunHistoryCap) {
            QFile f(leftTemp);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("/half/written\n/li");
        } else {
            QFile f(someones);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("theirs\n");
            f.close();
            ASSERT_TRUE(QFile::link(someones, leftTemp));
        }
        const QString x = Folder(QStringLiteral("x")), y = Folder(QStringLiteral("y"));
        ASSERT_TRUE(AppendRunHistory(history_, x));
        ASSERT_TRUE(AppendRunHistory(history_, y));
        const QStringList lines = FileLines();
        ASSERT_EQ(lines.size(), kRunHistoryCap) << old;
        EXPECT_EQ(lines.value(0), QStringLiteral("/old/run-%1").arg(old - kRunHistoryCap + 2)) << old;
        EXPECT_EQ(lines.value(kRunHistoryCap - 3), QStringLiteral("/old/run-%1").arg(old - 1)) << old;
        EXPECT_EQ(lines.mid(kRunHistoryCap - 2), (QStringList{x, y})) << old;
        EXPECT_EQ(ReadRunHistory(history_), (QStringList{y, x})) << old;
        EXPECT_EQ(ModeOf(history_), 0600u);
        // No temporary file is left beside it.
        EXPECT_EQ(QDir(QFileInfo(history_).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("runs")});
    }
    EXPECT_EQ(ReadAll(someones), "theirs\n");
}

// Two programs append 500 lines each at once, across the cap: no line is
// lost, and the file ends at the cap.
TEST_F(RunHistoryFile, TwoProgramsAppendingAtOnceLoseNoLine)
{
    constexpr int kEach = 500;
    constexpr int kOld = kRunHistoryCap - 300;
    QByteArray content;
    for (int i = 0; i < kOld; ++i)
        content += "/old/run-" + QByteArray::number(i) + "\n";
    WriteHistory(content);
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            for (int i = 0; i < kEach && status == 0; ++i)
                if (!AppendRunHistory(history_, QStringLiteral("/new/p%1-%2").arg(p).arg(i)))
                    status = 1;
            ::_exit(status);
        }
        children.push_back(pid);
    }
    // Waited for with a generous limit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (const pid_t pid : children) {
        int status = -1;
        while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "appender " << pid << " status " << status;
    }
    const QStringList lines = FileLines();
    EXPECT_EQ(lines.size(), kRunHistoryCap);
    QSet<QString> seen;
    QList<int> next = {0, 0}; // each program's lines in its order
    for (const QString& l : lines) {
        EXPECT_FALSE(seen.contains(l)) << qPrintable(l);
        seen.insert(l);
        if (l.startsWith(QLatin1String("/new/p"))) {
            const int p = l.mid(6, 1).toInt();
            EXPECT_EQ(l, QStringLiteral("/new/p%1-%2").arg(p).arg(next[p]));
            ++next[p];
        }
    }
    EXPECT_EQ(next, (QList<int>{kEach, kEach}));
    // The old lines dropped are the oldest.
    EXPECT_EQ(lines.value(0), QStringLiteral("/old/run-%1").arg(kOld + 2 * kEach - kRunHistoryCap));
}

TEST(RunHistoryState, RunStartRecordsInTheStateFolder)
{
    RestoresProcessState restore({"XDG_STATE_HOME", "HOME"});
    QTemporaryDir dir = MakeTestDir();
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/state")));
    EXPECT_EQ(RunHistoryPath(), dir.path() + QStringLiteral("/state/quorvel/runs"));
    EXPECT_TRUE(RunHistory().isEmpty());
    const QString run = dir.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(run));
    ASSERT_TRUE(QFile(run + QStringLiteral("/Result.json")).open(QIODevice::WriteOnly));
    RecordRunInHistory(run);
    EXPECT_EQ(RunHistory(), QStringList{run});
    // A failure is one line, and nothing is thrown.
    ASSERT_TRUE(QFile::remove(RunHistoryPath()));
    ASSERT_TRUE(QDir().mkpath(RunHistoryPath()));
    ::testing::internal::CaptureStderr();
    RecordRunInHistory(run);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("history of runs"), std::string::npos) << err;
}

struct ReferenceCase {
    const char* Reference;
    const char* Expected; // a folder under the test folder ("" none), or
    const char* Why;      // the start of the refusal
};

TEST(RunReference, NamesAHistoryRunAFolderOrAResultFile)
{
    QTemporaryDir dir = MakeTestDir();
    const QString root = dir.path();
    for (const char* f : {"new", "mid", "old"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + f));
    ASSERT_TRUE(QFile(root + "/mid/Result.json").open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(root + "/mid/Log.txt").open(QIODevice::WriteOnly));
    const QStringList history = {root + "/new", root + "/mid", root + "/old"};
    const ReferenceCase cases[] = {
        {"@1", "new", nullptr},
        {"@2", "mid", nullptr},
        {"@3", "old", nullptr},
        {"@03", "old", nullptr},
        {"@4", nullptr, "@4: the history holds only 3 runs"},
        {"@0", nullptr, "@0: the history counts from @1"},
        {"@", nullptr, "@: not a run of the history"},
        {"@x", nullptr, "@x: not a run of the history"},
        {"@-1", nullptr, "@-1: not a run of the history"},
        {"@+1", nullptr, "@+1: not a run of the history"},
        {"@1x", nullptr, "@1x: not a run of the history"},
        {"@99999999999", nullptr, "@99999999999: not a run of the history"},
        {"{root}/mid", "mid", nullptr},
        {"{root}/mid/", "mid", nullptr},
        {"{root}/old/../mid/.", "mid", nullptr},
        {"{root}/mid/Result.json", "mid", nullptr},
        {"{root}/mid/Log.txt", nullptr, "{root}/mid/Log.txt: neither a run folder nor a Result.json"},
        {"{root}/none", nullptr, "{root}/none: no such run folder or file"},
        {"", nullptr, "an empty name"},
    };
    for (const ReferenceCase& c : cases) {
        const QString ref = QString::fromUtf8(c.Reference).replace(QStringLiteral("{root}"), root);
        const Expected<QString> got = ResolveRunReference(ref, history);
        if (c.Expected) {
            EXPECT_EQ(got.Optional().value_or(QStringLiteral("(none: ") + got.error().Text + ")"), root + "/" + c.Expected) << c.Reference;
        } else {
            EXPECT_FALSE(got) << c.Reference;
            EXPECT_TRUE(got.error().Text.startsWith(QString::fromUtf8(c.Why).replace(QStringLiteral("{root}"), root)))
                << c.Reference << ": " << qPrintable(got.error().Text);
        }
    }
    // A relative folder is made absolute.
    RestoresProcessState restore({"HOME"});
    ASSERT_TRUE(QDir::setCurrent(root));
    EXPECT_EQ(ResolveRunReference(QStringLiteral("old"), history).Optional(), root + "/old");
    // An empty history, and one run.
    const Expected<QString> none = ResolveRunReference(QStringLiteral("@1"), QStringList{});
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error().Text, QStringLiteral("@1: the history holds no runs"));
    const Expected<QString> one = ResolveRunReference(QStringLiteral("@2"), QStringList{root + "/new"});
    EXPECT_FALSE(one);
    EXPECT_EQ(one.error().Text, QStringLiteral("@2: the history holds only 1 run"));
}

} // namespace
