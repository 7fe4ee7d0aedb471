// The memory and disk load thread and its load file.
#include "load/t_memory.h"

#include "core/qvVars.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

TEST(MemoryWorkUnits, RoundsHalfToEven)
{
    const struct {
        uint32_t n, units;
    } cases[] = {
        {0, 0}, {9999, 0}, {10000, 0}, {10001, 1}, {29999, 1}, {30000, 2}, {50000, 2},
        {70000, 4}, {90000, 4}, {110000, 6}, {229999, 11}, {230000, 12}, {249999, 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryWorkUnits(c.n), c.units) << c.n;
}

QByteArray Native(const QString& p)
{
    return QFile::encodeName(p);
}

void WriteText(const QString& path, const std::string& text)
{
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// What a path holds, enough to see whether anything touched it: type,
// inode, size, modification time, and the bytes of a regular file, the
// target of a link or the entries of a folder.
std::string Snapshot(const QString& path)
{
    struct stat st {};
    if (lstat(Native(path).constData(), &st) != 0)
        return "<absent>";
    std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                    " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode))
        s += " " + ReadAll(path).toStdString();
    else if (S_ISLNK(st.st_mode))
        s += " -> " + QFile::symLinkTarget(path).toStdString();
    else if (S_ISDIR(st.st_mode))
        s += " [" + QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(',').toStdString() +
             "]";
    return s;
}

// Runs one load thread, set up by `setup` before it starts, until `done`
// holds (at most 60 s) or the thread has ended by itself, then asks it to
// end, waits, and hands it to `ended` before it deletes itself.
void RunLoadThreadWith(const std::function<void(MemoryDraw&)>& setup, const std::function<bool(MemoryDraw&)>& done,
                       const std::function<void(MemoryDraw&)>& ended)
{
    // It deletes itself only from the event loop, which runs below.
    MemoryDraw* thread = new MemoryDraw;
    setup(*thread);
    QPointer<MemoryDraw> t = thread;
    thread->start();
    QDeadlineTimer limit(60000);
    while (!thread->isFinished() && !done(*thread) && !limit.hasExpired())
        thread->wait(5);
    thread->requestInterruption();
    ASSERT_TRUE(thread->wait(60000));
    ended(*thread);
    QDeadlineTimer gone(10000);
    while (t && !gone.hasExpired()) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(t.isNull()) << "the thread did not delete itself";
}

// Runs one load thread until `done` holds (at most 60 s) or the thread has
// ended by itself.
void RunLoadThread(const std::function<bool()>& done, int* policy = nullptr, bool sync = false)
{
    RunLoadThreadWith([sync](MemoryDraw& t) { t.SyncEachRewrite(sync); }, [&](MemoryDraw&) { return done(); },
                      [policy](MemoryDraw& t) {
                          if (policy)
                              *policy = t.SchedulingPolicy();
                      });
}

// A full file system: the first half of the bytes is written, then no
// space is left.
int HalfThenNoSpace(int fd, std::string_view data)
{
    const size_t half = data.size() / 2;
    if (half > 0 && ::write(fd, data.data(), half) < 0)
        return errno;
    return ENOSPC;
}

// Runs the load thread until it ends by itself (it must, within 60 s).
void RunLoadThreadToItsEnd()
{
    RunLoadThread([] { return false; });
}

class LoadThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SystemInfo.DiskWrites = 0;
        SystemInfo.MemoryWork = 0;
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(LoadThread, RewritesItsOwnLoadFileAtIdlePriority)
{
    const QString path = Path("new/sub/delete.me");
    qvpaths::SetLoadFilePath(path);
    int policy = -1;
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3; }, &policy);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_GE(SystemInfo.DiskWrites.load(), 3u);
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u * SystemInfo.DiskWrites.load());

    struct stat st {};
    ASSERT_EQ(lstat(Native(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size % 8, 0);
    EXPECT_LE(size_t(st.st_size), MaxLoadFileBytes);
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.count('\0'), bytes.size()) << "the buffer's elements are all zero";
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::Own);

    // A second run takes the same file over.
    const uint32_t before = SystemInfo.DiskWrites.load();
    RunLoadThread([before] { return SystemInfo.DiskWrites.load() >= before + 2; });
    struct stat again {};
    ASSERT_EQ(lstat(Native(path).constData(), &again), 0);
    EXPECT_EQ(again.st_ino, st.st_ino);
    EXPECT_GE(SystemInfo.DiskWrites.load(), before + 2);

    QString why;
    EXPECT_TRUE(RemoveOwnLoadFile(path, &why)) << why.toStdString();
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST_F(LoadThread, SyncEachRewriteCountsTheSyncedBytesAndTheFileStaysZeros)
{
    const QString path = Path("delete.me");
    qvpaths::SetLoadFilePath(path);
    SystemInfo.DiskBytesSynced = 0;
    // By default nothing is synced.
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3; });
    EXPECT_EQ(SystemInfo.DiskBytesSynced.load(), 0u);

    SystemInfo.DiskWrites = 0;
    int policy = -1;
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3 && SystemInfo.DiskBytesSynced.load() > 0; }, &policy,
                  true);
    EXPECT_EQ(policy, SCHED_IDLE);
    const uint64_t synced = SystemInfo.DiskBytesSynced.load();
    EXPECT_GT(synced, 0u);
    EXPECT_EQ(synced % 8, 0u);
    EXPECT_LE(synced, uint64_t(SystemInfo.DiskWrites.load()) * MaxLoadFileBytes);

    struct stat st {};
    ASSERT_EQ(lstat(Native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_size % 8, 0);
    EXPECT_LE(size_t(st.st_size), MaxLoadFileBytes);
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.count('\0'), bytes.size()) << "the buffer's elements are all zero";
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::Own);
}

TEST_F(LoadThread, UnwritablePathStopsAfterOneCountedPass)
{
    // The load file's folder is a plain file: nothing can be created there.
    const QString blocker = Path("blocker");
    WriteText(blocker, "x");
    qvpaths::SetLoadFilePath(blocker + QStringLiteral("/delete.me"));
    RunLoadThreadToItsEnd();
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u);
    EXPECT_EQ(ReadAll(blocker), QByteArray("x"));
}

TEST_F(LoadThread, AFullFileSystemStopsTheDiskLoadOnceRemovesItsFileAndTheMemoryWorkGoesOn)
{
    const QString path = Path("delete.me");
    qvpaths::SetLoadFilePath(path);
    testing::internal::CaptureStderr();
    uint64_t passes = 0;
    std::vector<std::optional<QString>> taken;
    RunLoadThreadWith([](MemoryDraw& t) { t.SetWriter(HalfThenNoSpace); },
                      [](MemoryDraw& t) { return t.Passes() >= 4; },
                      [&](MemoryDraw& t) {
                          passes = t.Passes();
                          taken.push_back(t.TakeDiskLoadStop());
                          taken.push_back(t.TakeDiskLoadStop());
                      });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(passes, 4u) << "the memory work ended with the disk load";
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    EXPECT_EQ(Snapshot(path), "<absent>") << "the partial load file stays";
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
    const std::string said = "the load file " + path.toStdString() +
                             " cannot be written (No space left on device): removed; the run goes on without disk load";
    EXPECT_EQ(err, "quorvel: " + said + "\n");
    ASSERT_EQ(taken.size(), 2u);
    ASSERT_TRUE(taken[0].has_value()) << "nothing for the run's log";
    EXPECT_EQ(taken[0]->toStdString(), said);
    EXPECT_FALSE(taken[1].has_value()) << "handed out twice";
}

// What may be at the load file's path that the load did not create.
struct Foreign {
    const char* name;
    std::function<void(const QString& path, const QString& dir)> make;
    const char* why; // part of the reason given
};

void PrintTo(const Foreign& f, std::ostream* os)
{
    *os << f.name;
}

const Foreign kForeign[] = {
    {"RegularFile", [](const QString& p, const QString&) { WriteText(p, "the user's notes\n"); },
     "did not create"},
    {"ZeroBytesWithoutRecord", [](const QString& p, const QString&) { WriteText(p, std::string(64, '\0')); },
     "did not create"},
    {"Fifo", [](const QString& p, const QString&) { ASSERT_EQ(mkfifo(Native(p).constData(), 0600), 0); },
     "is a FIFO"},
    {"Folder",
     [](const QString& p, const QString&) {
         ASSERT_TRUE(QDir().mkpath(p));
         WriteText(p + QStringLiteral("/inside"), "kept");
     },
     "is a folder"},
    {"LinkToAFile",
     [](const QString& p, const QString& d) {
         const QString target = d + QStringLiteral("/precious");
         WriteText(target, "keep me");
         ASSERT_EQ(symlink(Native(target).constData(), Native(p).constData()), 0);
     },
     "is a symbolic link"},
    {"DanglingLink",
     [](const QString& p, const QString& d) {
         ASSERT_EQ(symlink(Native(d + QStringLiteral("/nowhere")).constData(), Native(p).constData()), 0);
     },
     "is a symbolic link"},
    {"RecordedFileChangedByTheUser",
     [](const QString& p, const QString&) {
         // Ours once, then the user wrote into it.
         TLoadFile f(p);
         const char zeros[16] = {};
         ASSERT_EQ(f.Rewrite(zeros, sizeof zeros), TLoadFile::Result::Written);
         WriteText(p, "now it is a letter\n");
     },
     "never writes"},
    {"RecordedFileReplacedByAnother",
     [](const QString& p, const QString&) {
         TLoadFile f(p);
         ASSERT_EQ(f.Rewrite("", 0), TLoadFile::Result::Written);
         const QString other = p + QStringLiteral(".new");
         WriteText(other, std::string(8, '\0'));
         ASSERT_EQ(rename(Native(other).constData(), Native(p).constData()), 0);
     },
     "record names another"},
};

class ForeignLoadFile : public ::testing::TestWithParam<Foreign> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("delete.me"));
        GetParam().make(path, dir.path());
        before = Snapshot(path);
        recordBefore = Snapshot(LoadFileRecordPath(path));
        beforeTarget = Snapshot(dir.filePath(QStringLiteral("precious")));
        SystemInfo.DiskWrites = 0;
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    void ExpectUntouched()
    {
        EXPECT_EQ(Snapshot(path), before);
        EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), recordBefore);
        EXPECT_EQ(Snapshot(dir.filePath(QStringLiteral("precious"))), beforeTarget);
    }
    QTemporaryDir dir;
    QString path;
    std::string before, recordBefore, beforeTarget;
};

TEST_P(ForeignLoadFile, RemoveLeavesItAlone)
{
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::NotOwn);
    QString why;
    EXPECT_FALSE(RemoveOwnLoadFile(path, &why));
    EXPECT_TRUE(why.contains(QLatin1String(GetParam().why))) << why.toStdString();
    ExpectUntouched();
}

TEST_P(ForeignLoadFile, LoadThreadRefusesItOnceOnStderr)
{
    qvpaths::SetLoadFilePath(path);
    testing::internal::CaptureStderr();
    RunLoadThreadToItsEnd();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    ExpectUntouched();
    EXPECT_NE(err.find(path.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
    EXPECT_NE(err.find("left alone"), std::string::npos) << err;
    EXPECT_EQ(err.find("left alone"), err.rfind("left alone")) << "said more than once: " << err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignLoadFile, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFileRecord, ADeviceIsNotOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    if (mknod(Native(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) // the null device
        GTEST_SKIP() << "cannot make a device node here (not root)";
    const std::string before = Snapshot(path);
    QString why;
    EXPECT_FALSE(RemoveOwnLoadFile(path, &why));
    EXPECT_EQ(why, QStringLiteral("is a device"));
    TLoadFile f(path);
    EXPECT_EQ(f.Rewrite("", 0), TLoadFile::Result::NotOurs);
    EXPECT_EQ(Snapshot(path), before);
}

TEST(LoadFileRecord, ForeignFileAtTheRecordsPathStaysAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    const QString record = LoadFileRecordPath(path);
    WriteText(record, "the user's own file that happens to have this name");
    const std::string before = Snapshot(record);
    TLoadFile f(path);
    EXPECT_EQ(f.Rewrite("", 0), TLoadFile::Result::NotOurs);
    EXPECT_TRUE(f.Why().contains(QLatin1String("cannot be recorded"))) << f.Why().toStdString();
    EXPECT_EQ(Snapshot(record), before);
    EXPECT_EQ(Snapshot(path), "<absent>") << "the new file must go when it cannot be recorded as ours";
}

TEST(LoadFileRecord, RemoveOfAnAbsentFileIsTrueAndTakesAStaleRecordOfOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    QString why;
    EXPECT_TRUE(RemoveOwnLoadFile(path, &why));
    {
        TLoadFile f(path);
        ASSERT_EQ(f.Rewrite("", 0), TLoadFile::Result::Written);
    }
    ASSERT_EQ(unlink(Native(path).constData()), 0); // the user removed the file, not its record
    EXPECT_TRUE(RemoveOwnLoadFile(path, &why));
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST(LoadFileFull, APartlyWrittenFileIsRemovedWithItsRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    const std::vector<char> zeros(4096, 0);
    TLoadFile f(path);
    ASSERT_EQ(f.Rewrite(zeros.data(), 16), TLoadFile::Result::Written);
    f.SetWriter(HalfThenNoSpace);
    ASSERT_EQ(f.Rewrite(zeros.data(), zeros.size()), TLoadFile::Result::Failed);
    EXPECT_EQ(f.Why(), QStringLiteral("No space left on device"));
    EXPECT_EQ(ReadAll(path).size(), 2048) << "the fault: half a load file";

    EXPECT_EQ(StopDiskLoad(path, f.Why()), QStringLiteral("the load file ") + path +
                                               " cannot be written (No space left on device): removed; the run goes "
                                               "on without disk load");
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST(LoadFileFull, AFileNotOursIsLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    {
        TLoadFile f(path);
        ASSERT_EQ(f.Rewrite("", 0), TLoadFile::Result::Written);
    }
    WriteText(path, "the user's notes\n"); // put there after the failed write
    const std::string before = Snapshot(path);
    const QString line = StopDiskLoad(path, QStringLiteral("No space left on device"));
    EXPECT_TRUE(line.contains(QLatin1String("(No space left on device): the file holds data the load never writes;")))
        << line.toStdString();
    EXPECT_EQ(Snapshot(path), before);
}

const char* ModeName(RewriteMode m) { return m == RewriteMode::InPlace ? "InPlace" : "Truncate"; }

} // namespace

// Beside its type, where gtest looks for it.
void PrintTo(RewriteMode m, std::ostream* os) { *os << ModeName(m); }

namespace {

class Rewrite : public ::testing::TestWithParam<RewriteMode> {};

TEST_P(Rewrite, LeavesExactlyTheBytesOfEachPass)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    TLoadFile f(path, GetParam());
    const std::vector<char> zeros(MaxLoadFileBytes, '\0');
    struct stat first {};
    for (size_t size : {size_t(800000), size_t(64), size_t(0), MaxLoadFileBytes, size_t(8)}) {
        ASSERT_EQ(f.Rewrite(zeros.data(), size), TLoadFile::Result::Written) << size << f.Why().toStdString();
        struct stat st {};
        ASSERT_EQ(lstat(Native(path).constData(), &st), 0);
        EXPECT_EQ(size_t(st.st_size), size);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (first.st_ino == 0)
            first = st;
        EXPECT_EQ(st.st_ino, first.st_ino) << "the same file is rewritten";
    }
    EXPECT_EQ(ReadAll(path), QByteArray(8, '\0'));
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::Own);
}

TEST_P(Rewrite, AFileRemovedDuringTheRunIsCreatedAnew)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    TLoadFile f(path, GetParam());
    const char zeros[24] = {};
    ASSERT_EQ(f.Rewrite(zeros, 24), TLoadFile::Result::Written);
    ASSERT_EQ(unlink(Native(path).constData()), 0);
    ASSERT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::Written) << f.Why().toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray(16, '\0'));
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::Own);
}

TEST_P(Rewrite, AFileSwappedInDuringTheRunIsNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    TLoadFile f(path, GetParam());
    const char zeros[24] = {};
    ASSERT_EQ(f.Rewrite(zeros, 24), TLoadFile::Result::Written);
    const QString other = dir.filePath(QStringLiteral("letter"));
    WriteText(other, "dear user");
    ASSERT_EQ(rename(Native(other).constData(), Native(path).constData()), 0);
    EXPECT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::NotOurs);
    EXPECT_EQ(ReadAll(path), QByteArray("dear user"));
    ASSERT_EQ(unlink(Native(path).constData()), 0);
    ASSERT_EQ(symlink("/dev/null", Native(path).constData()), 0);
    EXPECT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::NotOurs);
    EXPECT_TRUE(f.Why().contains(QLatin1String("symbolic link"))) << f.Why().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, Rewrite, ::testing::Values(RewriteMode::InPlace, RewriteMode::Truncate),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
