// The durable-file module called directly: the reading rules, WriteAll,
// the live values of the simulated battery and the writes in a held folder.  (Results and settings are
// tested through the report's Qt form, tests/report/DurableFileTest.cpp.)
#include "durable/Durable.h"

#include "Guards.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

void Put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh folder below the test's working folder.
QTemporaryDir MakeTestDir() { return QTemporaryDir(QDir::currentPath() + QStringLiteral("/qvdurable-XXXXXX")); }

struct ReadCase {
    const char* name;
    const char* path; // in the test folder: text (10 bytes), link (to text), fifo, folder, missing
    durable::ReadRules rules;
    int error;
    bool notRegular;
    const char* data;
};

const ReadCase kReadCases[] = {
    {"WholeFile", "text", {}, 0, false, "0123456789"},
    {"LinkFollowed", "link", {}, 0, false, "0123456789"},
    {"LinkRefused", "link", {.followLinks = false}, 0, true, ""},
    {"FileWithoutLinkRules", "text", {.followLinks = false}, 0, false, "0123456789"},
    {"FifoNotOpened", "fifo", {}, 0, true, ""},
    {"FifoNotOpenedEitherWay", "fifo", {.followLinks = false}, 0, true, ""},
    {"Folder", "folder", {}, 0, true, ""},
    {"Missing", "missing", {}, ENOENT, false, ""},
    {"AtTheLimit", "text", {.limit = 10}, 0, false, "0123456789"},
    {"OverTheLimitRefused", "text", {.limit = 9}, EFBIG, false, ""},
    {"OverTheLimitCut", "text", {.limit = 4, .cutAtLimit = true}, 0, false, "0123"},
    {"CutNeedsNoMore", "text", {.limit = 64, .cutAtLimit = true}, 0, false, "0123456789"},
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadFileRules : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileRules, TakeWhatIsThere)
{
    const ReadCase& c = GetParam();
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    Put(dir.filePath("text"), "0123456789");
    ASSERT_TRUE(QFile::link(dir.filePath("text"), dir.filePath("link")));
    ASSERT_EQ(::mkfifo(Native(dir.filePath("fifo")).c_str(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    const QString path = dir.filePath(QString::fromLatin1(c.path));
    durable::ReadResult r;
    // A FIFO nobody writes would hold an open or a read for ever.
    EXPECT_TRUE(Finishes([&] { r = durable::ReadFile(Native(path), c.rules); }, [&] { Unblock(path); }));
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.notRegular, c.notRegular);
    EXPECT_EQ(r.Ok(), c.error == 0 && !c.notRegular);
    EXPECT_EQ(r.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFileRules, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit holds over many reads: a cut gives exactly the first `limit`
// bytes, a refusal no data at all.
TEST(ReadFile, LimitHoldsForWhatIsRead)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString big = dir.filePath("big");
    Put(big, QByteArray(200000, 'x'));
    const durable::ReadResult whole = durable::ReadFile(Native(big));
    ASSERT_TRUE(whole.Ok());
    EXPECT_EQ(whole.data.size(), 200000u);
    const durable::ReadResult cut = durable::ReadFile(Native(big), {.limit = 70000, .cutAtLimit = true});
    ASSERT_TRUE(cut.Ok());
    EXPECT_EQ(cut.data, std::string(70000, 'x'));
    const durable::ReadResult refused = durable::ReadFile(Native(big), {.limit = 199999});
    EXPECT_EQ(refused.error, EFBIG);
    EXPECT_TRUE(refused.data.empty());
}

TEST(WriteAll, WritesEveryByteAtThePositionOrSaysWhy)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("out");
    const int fd = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    const std::string big(300000, 'b');
    EXPECT_EQ(durable::WriteAll(fd, "head:"), 0);
    EXPECT_EQ(durable::WriteAll(fd, big), 0);
    EXPECT_EQ(durable::WriteAll(fd, {}), 0);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), QByteArray("head:") + QByteArray::fromStdString(big));

    const int readOnly = ::open(Native(path).c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(durable::WriteAll(readOnly, "x"), EBADF);
    ::close(readOnly);
}

// Live values (the simulated battery's attributes): replaced whole, never
// through a link, and nothing but a file or a link is touched.
TEST(WriteFile, LiveValuesAreReplacedWholeAndOnlyInFiles)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const std::string value = Native(dir.filePath("capacity"));
    durable::WriteFile(value, "95\n", durable::Target::Live);
    durable::WriteFile(value, "94\n", durable::Target::Live);
    EXPECT_EQ(ReadAll(dir.filePath("capacity")), QByteArray("94\n"));

    const QString victim = dir.filePath("victim.txt");
    Put(victim, "someone else's file");
    const QString link = dir.filePath("status");
    ASSERT_TRUE(QFile::link(victim, link));
    durable::WriteFile(Native(link), "Discharging\n", durable::Target::Live);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(victim), QByteArray("someone else's file"));

    const QString fifo = dir.filePath("energy_now");
    ASSERT_EQ(::mkfifo(Native(fifo).c_str(), 0600), 0);
    bool refused = false;
    EXPECT_TRUE(Finishes(
        [&] {
            try {
                durable::WriteFile(Native(fifo), "1\n", durable::Target::Live);
            } catch (const durable::Error&) {
                refused = true;
            }
        },
        [&] { Unblock(fifo); }));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(QFileInfo(fifo).exists());
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(".tmp").size(), 0);
}

// A folder held open: the file is made in it by name, also after the folder
// was renamed and a link to another folder put at its old path.
TEST(WriteFileAt, WritesInTheHeldFolderWhateverIsAtItsPath)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath("run"), moved = dir.filePath("moved"), other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkdir(run));
    ASSERT_TRUE(QDir().mkdir(other));
    const int fd = durable::OpenFolder(Native(run));
    durable::WriteFileAt(fd, "Result.json", "first");
    ASSERT_TRUE(QDir().rename(run, moved));
    ASSERT_TRUE(QFile::link(other, run));
    durable::WriteFileAt(fd, "Result.json", "second");
    durable::AppendFileAt(fd, "Log.txt", "line 1\n");
    durable::AppendFileAt(fd, "Log.txt", "line 2\n");
    durable::RemoveFileAt(fd, "gone"); // missing: no error
    ::close(fd);
    EXPECT_EQ(ReadAll(moved + "/Result.json"), QByteArray("second"));
    EXPECT_EQ(ReadAll(moved + "/Log.txt"), QByteArray("line 1\nline 2\n"));
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(moved).entryList(QDir::Hidden | QDir::Files).filter(".tmp").size(), 0);

    // The folder itself is opened without following a link.
    EXPECT_THROW(::close(durable::OpenFolder(Native(run))), durable::Error) << "a link was opened as the folder";
}

// What WriteFileAt and AppendFileAt refuse (nothing is written anywhere):
// a name that is no bare name, and anything but a regular file at it.
TEST(WriteFileAt, RefusesAPathANameOfTheFolderALinkAndAFifo)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString run = dir.filePath("run"), other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkdir(run));
    ASSERT_TRUE(QDir().mkdir(other));
    Put(other + "/victim", "someone else's file");
    ASSERT_TRUE(QFile::link(other + "/victim", run + "/link"));
    ASSERT_TRUE(QFile::link(other, run + "/sub"));
    ASSERT_EQ(::mkfifo(Native(run + "/fifo").c_str(), 0600), 0);
    const int fd = durable::OpenFolder(Native(run));

    struct Case {
        const char* name;
        int code;
    };
    for (const Case c : {Case{"sub/victim", EINVAL}, Case{"../other/victim", EINVAL}, Case{"", EINVAL},
                         Case{".", EINVAL}, Case{"..", EINVAL}, Case{"link", ELOOP}, Case{"fifo", EINVAL}}) {
        for (const bool append : {false, true}) {
            int code = 0;
            EXPECT_TRUE(Finishes(
                [&] {
                    try {
                        if (append)
                            durable::AppendFileAt(fd, c.name, "x");
                        else
                            durable::WriteFileAt(fd, c.name, "x", durable::Target::RunFile, "run/name");
                    } catch (const durable::Error& e) {
                        code = e.Code();
                    }
                },
                [&] { Unblock(run + "/fifo"); }))
                << c.name;
            EXPECT_EQ(code, c.code) << c.name << (append ? " (append)" : "");
        }
    }
    ::close(fd);
    EXPECT_EQ(ReadAll(other + "/victim"), QByteArray("someone else's file"));
    EXPECT_TRUE(QFileInfo(run + "/link").isSymLink());
    EXPECT_EQ(QDir(run).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"fifo", "link", "sub"}));
}

} // namespace
