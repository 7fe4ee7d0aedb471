// The memory and disk load thread and its load file.
#include "load/MemoryLoad.h"
#include "load/LoadFile.h"

#include "core/qvVars.h"
#include "durable/Durable.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A removal's answer, its failure's text in `why`.
bool Removed(const Expected<void>& answer, QString* why)
{
    *why = answer.error().Text;
    // By now `why` has been overwritten, on success as well as on failure, so a string reused for
    // several removals holds the latest answer alone. It must not be null.
    return bool(answer);
}

TEST(MemoryWorkUnits, RoundsHalfToEven)
{
    // One unit stands for 20000 of `n`, and a tie goes to the even count: 30000 is 1.5 units and
    // gives 2, while 50000 is 2.5 units and also gives 2. The neighbours 29999 and 10001 are no
    // ties and go to the nearer count, here 1 for both.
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
    // The bytes live in a temporary, so a caller may use constData() within the same full
    // expression, as the system calls below do, but must not keep the pointer.
    return QFile::encodeName(p);
}

void WriteText(const QString& path, const std::string& text)
{
    // The stream is a temporary, flushed and closed when the statement ends, so the bytes can be
    // seen by the next call. An existing file is cut and refilled under its old inode, which the
    // tests of recorded files rely on.
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, which gives no bytes
    // at all.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// What a path holds, enough to see whether anything touched it: type,
// inode, size, modification time, and the bytes of a regular file, the
// target of a link or the entries of a folder.
std::string Snapshot(const QString& path)
{
    // lstat describes a link itself rather than its target, so a link swapped for a file, or the
    // reverse, changes the snapshot.
    struct stat st {};
    if (lstat(Native(path).constData(), &st) != 0)
        return "<absent>";
    // The access time is left out because reading the content below can change it, and two
    // snapshots of an untouched file would then differ.
    std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) +
                    " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // The content is opened for regular files alone. Opening a FIFO for reading would block until
    // a writer came, so for a FIFO the fields of the stat have to do.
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
    // The writer, the clock and the sizes are set while no thread runs yet, so the setters do not
    // race with the load.
    setup(*thread);
    // The QPointer turns null when the object is destroyed. The raw pointer cannot tell that, so
    // the last loop looks at `t`.
    QPointer<MemoryDraw> t = thread;
    thread->start();
    QDeadlineTimer limit(60000);
    // The wait of 5 ms paces the polling and returns early when the thread ends. `done` runs on
    // the test's thread while the load is running, so it may look only at what can be read from
    // both threads, such as the atomic counters.
    while (!thread->isFinished() && !done(*thread) && !limit.hasExpired())
        thread->wait(5);
    // A thread that has already ended is not affected by this, so both ways out of the loop can
    // share the lines below.
    thread->requestInterruption();
    // A failed ASSERT leaves this helper and not the test that called it, and `ended` is then not
    // run.
    ASSERT_TRUE(thread->wait(60000));
    // The thread has been waited for, so what it wrote can be read here without a lock. This is
    // the last point where the object may be used, since the events handled below delete it.
    ended(*thread);
    QDeadlineTimer gone(10000);
    while (t && !gone.hasExpired()) {
        // processEvents called outside a running event loop does not deliver DeferredDelete
        // events, so these are sent by hand. Without the second call the loop would run to its
        // limit with the object still there.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(t.isNull()) << "the thread did not delete itself";
}

// The load's clock in tests: each reading is kStep ms after the last, so
// the budget's hours pass in passes, not in wall time.
std::atomic<uint64_t> gFakeMs{0};
// The step is shared by the whole process. A test that changes it relies on the fixture's SetUp to
// bring back 100 for the next one.
std::atomic<uint64_t> gFakeStep{100};
// (time, SystemInfo.DiskBytesWritten) at every reading while gSampling.
std::vector<std::pair<uint64_t, uint64_t>> gSamples; // the load thread's
// The flag guards nothing by itself. The vector has no lock, so the test clears it and raises the
// flag before the thread starts, and reads the samples after the thread has been waited for.
std::atomic<bool> gSampling{false};

uint64_t FakeClock()
{
    // fetch_add hands back the value before the addition: after a reset with a step of 100 the
    // readings are 0, 100, 200 and so on. Two threads reading at once would still get different
    // times.
    const uint64_t now = gFakeMs.fetch_add(gFakeStep.load());
    // The counter is read before the caller learns the time, so bytes written on the strength of
    // this reading show up in a later sample.
    if (gSampling.load())
        gSamples.emplace_back(now, SystemInfo.DiskBytesWritten.load());
    return now;
}

// A small read file, so that a test writes little.
constexpr size_t kTestReadBytes = 4 * DirectReadBytes;

// The device load as a test runs it: a small read file, the fake clock.
void TestDeviceLoad(MemoryDraw& t)
{
    // The setters can be followed by others in the same setup. A test that wants another size or
    // writer calls this first and then overrides it, as the later call wins.
    t.SetDeviceLoad(true);
    t.SetReadFileBytes(kTestReadBytes);
    t.SetClock(FakeClock);
}

void ResetDiskCounters()
{
    // SystemInfo belongs to the process and not to a test. Counts left from an earlier test would
    // let a `done` such as DiskWrites >= 3 hold before the thread had done anything, so they go to
    // zero while no load thread runs.
    SystemInfo.DiskWrites = 0;
    SystemInfo.MemoryWork = 0;
    SystemInfo.DiskBytesSynced = 0;
    SystemInfo.DiskBytesRead = 0;
    SystemInfo.DiskBytesWritten = 0;
}

// Runs one load thread until `done` holds (at most 60 s) or the thread has
// ended by itself.
void RunLoadThread(const std::function<bool()>& done, int* policy = nullptr, bool device = false)
{
    RunLoadThreadWith(
        [device](MemoryDraw& t) {
            // Without `device` the thread keeps its defaults, the real clock among them.
            if (device)
                TestDeviceLoad(t);
        },
        [&](MemoryDraw&) { return done(); },
                      [policy](MemoryDraw& t) {
                          // The policy is asked for after the thread has ended, so the answer has
                          // to be one the object kept from its run, not one asked of a live
                          // thread.
                          if (policy)
                              *policy = t.SchedulingPolicy();
                      });
}

// A full file system: the first half of the bytes is written, then no
// space is left.
int HalfThenNoSpace(int fd, std::string_view data)
{
    // An odd size rounds down, and data of no or one byte has a half of 0, for which nothing is
    // written and the failure is still reported. With 4096 bytes, 2048 reach the file.
    const size_t half = data.size() / 2;
    // A real write error is passed on as its own errno, so that it is not mistaken for the staged
    // one.
    if (half > 0 && ::write(fd, data.data(), half) < 0)
        return errno;
    // A writer answers with an errno value, where 0 stands for success. The text of this one, "No
    // space left on device", turns up in the lines the tests expect.
    return ENOSPC;
}

// Runs the load thread until it ends by itself (it must, within 60 s).
void RunLoadThreadToItsEnd()
{
    // The condition never holds, so the wait ends when the thread finishes or when the limit is
    // reached and the thread is interrupted.
    RunLoadThread([] { return false; });
}

class LoadThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp keeps the test's body from running, so no test works with paths in a
        // folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        // These two counters are all this fixture resets. A test that looks at the synced bytes
        // sets that counter to zero itself.
        SystemInfo.DiskWrites = 0;
        SystemInfo.MemoryWork = 0;
    }
    // The path is process-wide and points into a folder that goes with the fixture, so it is
    // cleared before `dir` is destroyed and the next test does not inherit it.
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(LoadThread, RewritesItsOwnLoadFileAtIdlePriority)
{
    // Neither `new` nor `sub` exists yet, so the load has to make the folders on the way to its
    // file.
    const QString path = Path("new/sub/delete.me");
    qvpaths::SetLoadFilePath(path);
    int policy = -1;
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3; }, &policy);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_GE(SystemInfo.DiskWrites.load(), 3u);
    // No pass may count more than 12 units, the figure the rounding table above gives for 249999.
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u * SystemInfo.DiskWrites.load());

    struct stat st {};
    ASSERT_EQ(lstat(Native(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds whole elements of 8 bytes, so a size that is no multiple of 8 would mean a
    // partly written buffer.
    EXPECT_EQ(st.st_size % 8, 0);
    EXPECT_LE(size_t(st.st_size), MaxLoadFileBytes);
    // The count of zero bytes is compared with the size, which holds for an empty file too. An
    // empty file is a valid result of a pass.
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.count('\0'), bytes.size()) << "the buffer's elements are all zero";
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::Own);

    // A second run takes the same file over.
    const uint32_t before = SystemInfo.DiskWrites.load();
    // The counter runs on from the first run, so the goal is set relative to `before`. With a
    // fixed number the condition could hold at once.
    RunLoadThread([before] { return SystemInfo.DiskWrites.load() >= before + 2; });
    struct stat again {};
    ASSERT_EQ(lstat(Native(path).constData(), &again), 0);
    // An unchanged inode shows that the second run wrote into the file it found and did not
    // replace it by a new one.
    EXPECT_EQ(again.st_ino, st.st_ino);
    EXPECT_GE(SystemInfo.DiskWrites.load(), before + 2);

    QString why;
    EXPECT_TRUE(Removed(RemoveOwnLoadFile(path), &why)) << why.toStdString();
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST_F(LoadThread, DeviceLoadCountsTheSyncedBytesAndTheFileStaysZeros)
{
    const QString path = Path("delete.me");
    qvpaths::SetLoadFilePath(path);
    // The fixture leaves this counter alone, and the check that follows needs it to start from
    // zero.
    SystemInfo.DiskBytesSynced = 0;
    // By default nothing is synced.
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3; });
    EXPECT_EQ(SystemInfo.DiskBytesSynced.load(), 0u);

    // Set back so that the three writes waited for are those of the device load and not those of
    // the run before.
    SystemInfo.DiskWrites = 0;
    int policy = -1;
    // Both counters are waited for because they are separate atomics: seeing the third write does
    // not show that synced bytes have been added too.
    RunLoadThread([] { return SystemInfo.DiskWrites.load() >= 3 && SystemInfo.DiskBytesSynced.load() > 0; }, &policy,
                  true);
    EXPECT_EQ(policy, SCHED_IDLE);
    const uint64_t synced = SystemInfo.DiskBytesSynced.load();
    EXPECT_GT(synced, 0u);
    EXPECT_EQ(synced % 8, 0u);
    // A rewrite holds at most MaxLoadFileBytes, so the number of rewrites bounds the synced bytes.
    EXPECT_LE(synced, uint64_t(SystemInfo.DiskWrites.load()) * MaxLoadFileBytes);
    // The two need not be equal, since the bytes of the read file are counted as written and not
    // as synced.
    EXPECT_GE(SystemInfo.DiskBytesWritten.load(), synced);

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
    // A path below a regular file fails whatever the user's rights are, so this also works as
    // root, where a folder without write permission would not stop the load.
    qvpaths::SetLoadFilePath(blocker + QStringLiteral("/delete.me"));
    RunLoadThreadToItsEnd();
    // The attempt that failed is counted as a pass, hence 1 and not 0.
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u);
    EXPECT_EQ(ReadAll(blocker), QByteArray("x"));
}

TEST_F(LoadThread, AFullFileSystemStopsTheDiskLoadOnceRemovesItsFileAndTheMemoryWorkGoesOn)
{
    const QString path = Path("delete.me");
    qvpaths::SetLoadFilePath(path);
    // The capture starts before the thread and is read after the thread has ended, so no part of
    // its output is missed.
    testing::internal::CaptureStderr();
    uint64_t passes = 0;
    std::vector<std::optional<QString>> taken;
    // Waiting for four passes, and not for a failed write, is what shows that the memory work
    // outlives the disk load.
    RunLoadThreadWith([](MemoryDraw& t) { t.SetWriter(HalfThenNoSpace); },
                      [](MemoryDraw& t) { return t.Passes() >= 4; },
                      [&](MemoryDraw& t) {
                          // The values are copied out here because the thread object is gone when
                          // RunLoadThreadWith returns.
                          passes = t.Passes();
                          taken.push_back(t.TakeDiskLoadLine());
                          taken.push_back(t.TakeDiskLoadLine());
                      });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_GE(passes, 4u) << "the memory work ended with the disk load";
    // One write against at least four passes: the disk part was tried once and not again.
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    EXPECT_EQ(Snapshot(path), "<absent>") << "the partial load file stays";
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
    const std::string said = "the load file " + path.toStdString() +
                             " cannot be written (No space left on device): removed; the run goes on without disk load";
    // On stderr the sentence carries the program's prefix and a line end. The line taken for the
    // run's log is the bare sentence.
    EXPECT_EQ(err, "quorvel: " + said + "\n");
    ASSERT_EQ(taken.size(), 2u);
    // The optional is checked with ASSERT before it is dereferenced, as reading an empty one is
    // undefined.
    ASSERT_TRUE(taken[0].has_value()) << "nothing for the run's log";
    EXPECT_EQ(taken[0]->toStdString(), said);
    EXPECT_FALSE(taken[1].has_value()) << "handed out twice";
}

// What may be at the load file's path that the load did not create.
struct Foreign {
    // The name becomes part of the test's name, where gtest takes letters, digits and underscores
    // only, and it must be unique within its table.
    const char* name;
    std::function<void(const QString& path, const QString& dir)> make;
    const char* why; // part of the reason given
};

// gtest finds this by argument-dependent lookup. Without it a parameter would be printed as raw
// bytes, pointers included, which say nothing and can differ from run to run.
void PrintTo(const Foreign& f, std::ostream* os)
{
    *os << f.name;
}

// Each entry is refused for a reason of its own. The one without a record holds just such bytes as
// the load writes, which shows that the content alone does not make a file ours. An ASSERT inside
// `make` leaves the lambda alone, not the test.
const Foreign kForeign[] = {
    {"RegularFile", [](const QString& p, const QString&) { WriteText(p, "the user's notes\n"); },
     "did not create"},
    {"ZeroBytesWithoutRecord", [](const QString& p, const QString&) { WriteText(p, std::string(64, '\0')); },
     "did not create"},
    {"Fifo", [](const QString& p, const QString&) { ASSERT_EQ(mkfifo(Native(p).constData(), 0600), 0); },
     "is a FIFO"},
    {"Folder",
     [](const QString& p, const QString&) {
         // The file inside gives the folder's snapshot an entry, so a cleanup that emptied the
         // folder would be noticed.
         ASSERT_TRUE(QDir().mkpath(p));
         WriteText(p + QStringLiteral("/inside"), "kept");
     },
     "is a folder"},
    {"LinkToAFile",
     [](const QString& p, const QString& d) {
         // The fixtures look for the target under this very name, so the two must be changed
         // together.
         const QString target = d + QStringLiteral("/precious");
         WriteText(target, "keep me");
         ASSERT_EQ(symlink(Native(target).constData(), Native(p).constData()), 0);
     },
     "is a symbolic link"},
    {"DanglingLink",
     [](const QString& p, const QString& d) {
         // The target must stay missing: opening the link to create a file would follow it and
         // make `nowhere`.
         ASSERT_EQ(symlink(Native(d + QStringLiteral("/nowhere")).constData(), Native(p).constData()), 0);
     },
     "is a symbolic link"},
    {"RecordedFileChangedByTheUser",
     [](const QString& p, const QString&) {
         // Ours once, then the user wrote into it.
         TLoadFile f(p);
         // The first rewrite creates both the file and its record. WriteText then refills the same
         // inode, so the record still names this file and the bytes alone tell that it is no
         // longer ours.
         const char zeros[16] = {};
         ASSERT_EQ(f.Rewrite(zeros, sizeof zeros), TLoadFile::Result::Written);
         WriteText(p, "now it is a letter\n");
     },
     "never writes"},
    {"RecordedFileReplacedByAnother",
     [](const QString& p, const QString&) {
         TLoadFile f(p);
         // A rewrite of no bytes is the shortest way to a file with a record: it creates an empty
         // one that is ours.
         ASSERT_EQ(f.Rewrite("", 0), TLoadFile::Result::Written);
         const QString other = p + QStringLiteral(".new");
         // Eight zeros could well be the load's own content. The rename puts another inode under
         // the name, so nothing but the identity kept in the record can give it away.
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
        // The foreign thing has to be in place before the snapshots are taken, or they would all
        // read "<absent>".
        GetParam().make(path, dir.path());
        before = Snapshot(path);
        recordBefore = Snapshot(LoadFileRecordPath(path));
        // For the kinds that make no such target this is "<absent>" before and after, so the
        // comparison also notices one that was created.
        beforeTarget = Snapshot(dir.filePath(QStringLiteral("precious")));
        SystemInfo.DiskWrites = 0;
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    void ExpectUntouched()
    {
        // The record is compared as well as the file, because some kinds have a record of ours
        // beside them and others have none, and neither may change.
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
    // The check without side effects and the removal must agree. The snapshots then show that
    // neither changed anything.
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::NotOwn);
    QString why;
    EXPECT_FALSE(Removed(RemoveOwnLoadFile(path), &why));
    EXPECT_TRUE(why.contains(QLatin1String(GetParam().why))) << why.toStdString();
    ExpectUntouched();
}

TEST_P(ForeignLoadFile, LoadThreadRefusesItOnceOnStderr)
{
    qvpaths::SetLoadFilePath(path);
    testing::internal::CaptureStderr();
    RunLoadThreadToItsEnd();
    const std::string err = testing::internal::GetCapturedStderr();
    // The refusal is counted as one pass, like a write that failed.
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    ExpectUntouched();
    EXPECT_NE(err.find(path.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
    EXPECT_NE(err.find("left alone"), std::string::npos) << err;
    // The first and the last place of the text are the same only if it occurs once.
    EXPECT_EQ(err.find("left alone"), err.rfind("left alone")) << "said more than once: " << err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignLoadFile, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFileRecord, ADeviceIsNotOurs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    // Making a character device needs a privilege, so an ordinary user's run skips this test
    // instead of failing it.
    if (mknod(Native(path).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) // the null device
        GTEST_SKIP() << "cannot make a device node here (not root)";
    const std::string before = Snapshot(path);
    QString why;
    EXPECT_FALSE(Removed(RemoveOwnLoadFile(path), &why));
    EXPECT_EQ(why, QStringLiteral("is a device"));
    TLoadFile f(path);
    // The refusal has to come from what is at the path, since there are no bytes to write.
    EXPECT_EQ(f.Rewrite("", 0), TLoadFile::Result::NotOurs);
    EXPECT_EQ(Snapshot(path), before);
}

TEST(LoadFileRecord, ForeignFileAtTheRecordsPathStaysAndNothingIsCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    const QString record = LoadFileRecordPath(path);
    // The record's place is taken before the load's first write, so the load has no way to note
    // its new file as its own.
    WriteText(record, "the user's own file that happens to have this name");
    const std::string before = Snapshot(record);
    TLoadFile f(path);
    // The answer is NotOurs and not Failed: nothing went wrong with the write, but a file without
    // a record could not be told from the user's later on.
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
    // Nothing at the path counts as success, so a cleanup may be repeated.
    EXPECT_TRUE(Removed(RemoveOwnLoadFile(path), &why));
    {
        // The object goes at the end of the block while the file and its record stay, which the
        // unlink below needs.
        TLoadFile f(path);
        ASSERT_EQ(f.Rewrite("", 0), TLoadFile::Result::Written);
    }
    ASSERT_EQ(unlink(Native(path).constData()), 0); // the user removed the file, not its record
    EXPECT_TRUE(Removed(RemoveOwnLoadFile(path), &why));
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST(LoadFileFull, APartlyWrittenFileIsRemovedWithItsRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("delete.me"));
    const std::vector<char> zeros(4096, 0);
    TLoadFile f(path);
    // The first rewrite uses the real writer, so the file and its record exist before the fault is
    // put in. Otherwise the test would be about a failed creation.
    ASSERT_EQ(f.Rewrite(zeros.data(), 16), TLoadFile::Result::Written);
    f.SetWriter(HalfThenNoSpace);
    // Failed tells a write error from NotOurs, so the caller knows that the file may still be
    // removed as its own.
    ASSERT_EQ(f.Rewrite(zeros.data(), zeros.size()), TLoadFile::Result::Failed);
    EXPECT_EQ(f.Why(), QStringLiteral("No space left on device"));
    // Half of the 4096 bytes. The failed rewrite leaves them in place, and it is StopDiskLoad that
    // removes the file.
    EXPECT_EQ(ReadAll(path).size(), 2048) << "the fault: half a load file";

    // The half file holds zeros only and is still the one recorded, so the removal accepts it and
    // the line says "removed".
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
    // WriteText keeps the inode, so the record still fits and the refusal has to come from the
    // content.
    WriteText(path, "the user's notes\n"); // put there after the failed write
    const std::string before = Snapshot(path);
    // The reason for the failed write is handed in and comes back in the line's parentheses. Why
    // the file stays is found by StopDiskLoad itself.
    const QString line = StopDiskLoad(path, QStringLiteral("No space left on device"));
    EXPECT_TRUE(line.contains(QLatin1String("(No space left on device): the file holds data the load never writes;")))
        << line.toStdString();
    EXPECT_EQ(Snapshot(path), before);
}

// Whatever is not InPlace is named Truncate, so a third mode would need its own name here, or two
// tests would share one.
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
    // One buffer of the largest size serves every pass, each taking its leading bytes.
    const std::vector<char> zeros(MaxLoadFileBytes, '\0');
    // All zero to begin with, so an inode of 0 means that no pass has filled it yet.
    struct stat first {};
    // The order matters: the sizes shrink to 64 and to nothing, grow to the maximum and shrink to
    // 8. A rewrite in place that did not cut the file would leave the tail of a longer pass
    // behind.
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
    // Just the 8 bytes of the last pass are left of the MaxLoadFileBytes before it.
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
    // 16 bytes instead of 24 make the new file distinct from the one unlinked, to which an open
    // descriptor could still have written unnoticed.
    ASSERT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::Written) << f.Why().toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray(16, '\0'));
    // The new file has another identity, so this holds only if the record was renewed along with
    // it.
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
    // The rename replaces the name in one step. A check for a missing file would see nothing, so
    // the object has to compare what is there with what it made.
    ASSERT_EQ(rename(Native(other).constData(), Native(path).constData()), 0);
    EXPECT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::NotOurs);
    EXPECT_EQ(ReadAll(path), QByteArray("dear user"));
    ASSERT_EQ(unlink(Native(path).constData()), 0);
    // The null device would swallow the bytes without an error, so the answer itself has to show
    // that the link was refused.
    ASSERT_EQ(symlink("/dev/null", Native(path).constData()), 0);
    EXPECT_EQ(f.Rewrite(zeros, 16), TLoadFile::Result::NotOurs);
    EXPECT_TRUE(f.Why().contains(QLatin1String("symbolic link"))) << f.Why().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Modes, Rewrite, ::testing::Values(RewriteMode::InPlace, RewriteMode::Truncate),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

} // namespace

namespace {

// --- the budget of bytes written to the device

// A taker that writes `chunk` bytes whenever the budget lets it, looked at
// every `stepMs` for `hours`: what it took, as (time, bytes so far).
std::vector<std::pair<uint64_t, uint64_t>> Greedy(uint64_t burst, uint64_t chunk, uint64_t stepMs, int hours)
{
    // The budget starts full at time 0, so the first takes can use the whole burst at once.
    DiskBudget budget(burst, 0);
    std::vector<std::pair<uint64_t, uint64_t>> taken;
    uint64_t total = 0;
    for (uint64_t t = 0; t <= uint64_t(hours) * MsPerHour; t += stepMs) {
        // The time stands still in this loop and nothing is filled up, so the takes end as soon as
        // less than a chunk is left.
        while (budget.Take(chunk, t))
            total += chunk;
        // Noted after the takes of this moment, as MostInAnHour expects: the sum of a sample
        // includes what was taken at its own time.
        taken.emplace_back(t, total);
    }
    return taken;
}

// The most taken in any span of an hour of (time, bytes so far) samples,
// where the bytes of a sample were taken at its time or before.
uint64_t MostInAnHour(const std::vector<std::pair<uint64_t, uint64_t>>& s)
{
    uint64_t most = 0;
    // The times do not decrease, so `j` only moves forward and the search takes one walk through
    // the samples.
    size_t j = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Bytes at i minus bytes before the first sample at or after
        // i's time less an hour.
        while (s[j].first + MsPerHour <= s[i].first)
            ++j;
        // The sums run from the start, so the sum just before the window is subtracted. With sums
        // 10, 20 and 30 at 0, half an hour and one hour, the last sample has j = 1, `before` = 10
        // and a span of 20. A window that starts at the first sample has nothing to subtract.
        const uint64_t before = j > 0 ? s[j - 1].second : 0;
        most = std::max(most, s[i].second - before);
    }
    return most;
}

TEST(DiskBudget, NoHourTakesMoreThanTheCapAndTheRateIsKept)
{
    // The cases go from a burst of nothing to one as large as the cap, and from single bytes to
    // whole load files. The cap has to hold for all of them, however often the taker looks.
    const struct {
        uint64_t burst, chunk, stepMs;
    } cases[] = {
        {DiskBurstBytes, SteadyWriteBytes, 1000},
        {DiskBurstBytes, MaxLoadFileBytes, 250},
        {DiskBurstBytes, 4096, 60000},
        {0, 1, 1},
        {MaxDiskBytesPerHour, 1000000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "burst " << c.burst << ", chunk " << c.chunk << ", every " << c.stepMs);
        // Steps of one millisecond make 3600001 samples in one hour already, so that case runs for
        // one hour and the others for five.
        const auto taken = Greedy(c.burst, c.chunk, c.stepMs, c.stepMs == 1 ? 1 : 5);
        EXPECT_LE(MostInAnHour(taken), MaxDiskBytesPerHour);
        // The first hour may take all of it, the burst included.
        const uint64_t hours = taken.back().first / MsPerHour;
        // The min keeps the unsigned difference from wrapping for a burst above the cap. With a
        // burst equal to the cap the rate is 0.
        const uint64_t rate = MaxDiskBytesPerHour - std::min(c.burst, MaxDiskBytesPerHour);
        // A chunk larger than the burst is never granted, so such a case has no lower bound to
        // meet.
        if (c.chunk <= c.burst) {
            // The slack is for what may be left over, less than a chunk at a time, and for
            // rounding. It is added on the left because a subtraction on the right could wrap
            // below zero.
            EXPECT_GE(taken.back().second + c.chunk * (2 + hours), c.burst + rate * hours)
                << "the budget keeps back what it owes";
        }
    }
}

TEST(DiskBudget, ARefusedTakeTakesNothingAndMoreThanTheBurstIsNeverGiven)
{
    DiskBudget b(1000, 0);
    // One byte more than the burst is refused even when the budget is full, and the whole 1000 is
    // still there afterwards.
    EXPECT_FALSE(b.Take(1001, 0));
    EXPECT_EQ(b.Available(0), 1000u);
    EXPECT_TRUE(b.Take(600, 0));
    EXPECT_FALSE(b.Take(600, 0));
    EXPECT_EQ(b.Available(0), 400u);
    EXPECT_TRUE(b.Take(400, 0));
    // A clock that goes back fills nothing.
    EXPECT_EQ(b.Available(0), 0u);
    // Each millisecond fills (MaxDiskBytesPerHour - 1000) / MsPerHour.
    EXPECT_EQ(b.Available(1), 277u);
    // The 277 are 999999000 / 3600000 = 277.7 cut to whole bytes. Asking for an earlier time must
    // neither undo that fill nor add to it.
    EXPECT_EQ(b.Available(0), 277u) << "a clock that goes back takes nothing back";
    EXPECT_TRUE(b.Take(277, 1));
    // Two milliseconds fill 555.5 bytes, of which 277 are taken, so 278 whole ones are left.
    // Dropping the fraction at every step would give 277.
    EXPECT_EQ(b.Available(2), 278u) << "the parts of a byte add up";
    EXPECT_EQ(b.Available(10 * MsPerHour), 1000u) << "full again, never more";
    // However long the wait, more than the burst cannot be had in one take.
    EXPECT_FALSE(b.Take(1001, 100 * MsPerHour));
}

TEST(DiskBudget, TheMaxLoadsPlanFitsInTheCap)
{
    // The read file at the start, then the steady write every interval:
    // the budget never refuses them, and an hour of them is in the cap.
    DiskBudget b(DiskBurstBytes, 0);
    // The read file and the first steady write are both taken at time 0, before anything has been
    // filled up, so the burst has to cover the two together.
    ASSERT_TRUE(b.Take(ReadFileBytes, 0));
    uint64_t hour = ReadFileBytes;
    for (uint64_t t = 0; t < MsPerHour; t += SteadyWriteIntervalMs) {
        ASSERT_TRUE(b.Take(SteadyWriteBytes, t)) << t;
        hour += SteadyWriteBytes;
    }
    // The sum includes the read file, so this is the hour with the most bytes that the plan can
    // have.
    EXPECT_LE(hour, MaxDiskBytesPerHour);
}

// --- the read file

class ReadFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        loadPath = dir.filePath(QStringLiteral("delete.me"));
        // The read file's path follows from the load file's, so a test sets only the load path and
        // finds both files from it.
        path = ReadFilePath(loadPath);
        ResetDiskCounters();
        // The load's clock starts from 0 in each of these tests, so its value can be used later as
        // the time that has passed.
        gFakeMs = 0;
        gFakeStep = 100;
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    QTemporaryDir dir;
    QString loadPath, path;
};

// Whether the file system of `folder` takes direct input/output.
bool TakesDirect(const QString& folder)
{
    const QByteArray probe = Native(folder + QStringLiteral("/direct.probe"));
    // O_EXCL makes the open fail if the name exists, so the probe neither opens nor later unlinks
    // a file it did not make.
    const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const int flags = fcntl(fd, F_GETFL);
    // The flag is set on the open descriptor, and a file system without direct input/output
    // refuses it there, as tmpfs may.
    const bool ok = fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
    ::close(fd);
    ::unlink(probe.constData());
    return ok;
}

TEST_F(ReadFileTest, IsWrittenOnceReadPastTheCacheAndRemovedWithItsRecord)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    DirectReadFile f(path, kTestReadBytes);
    ASSERT_EQ(f.Prepare(), DirectReadFile::Result::Ready) << f.Why().toStdString();
    // Prepare makes the file and Fill writes it. Written() counts the bytes from Fill, here four
    // blocks.
    ASSERT_EQ(f.Fill(), DirectReadFile::Result::Ready) << f.Why().toStdString();
    EXPECT_EQ(f.Written(), kTestReadBytes);
    EXPECT_EQ(f.Blocks(), 4u);
    struct stat st {};
    ASSERT_EQ(lstat(Native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(size_t(st.st_size), kTestReadBytes);
    EXPECT_EQ(CheckReadFile(path), LoadFileState::Own);
    // The two kinds do not pass for each other although both have a record, so neither cleanup
    // takes the other's file.
    EXPECT_EQ(CheckLoadFile(path), LoadFileState::NotOwn) << "a read file is no load file";
    const QByteArray bytes = ReadAll(path);
    EXPECT_LT(bytes.count('\0'), bytes.size() / 100) << "the pattern is not zeros a drive could skip";
    for (size_t i = 0; i < f.Blocks(); ++i)
        EXPECT_EQ(f.Read(i), 0) << i;
    // The valid indexes are 0 to 3. The one after the last is answered with an error and not with
    // a read past the end.
    EXPECT_EQ(f.Read(f.Blocks()), EBADF);
    f.Remove();
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST_F(ReadFileTest, ALeftOverOneIsRemovedByTheCleanupAndADifferentOneIsNot)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    // What a run that died leaves: the file and its record, kept here by
    // second links while the reader goes.
    const QString keep = dir.filePath(QStringLiteral("keep")), keepRecord = dir.filePath(QStringLiteral("keep.rec"));
    {
        DirectReadFile f(path, kTestReadBytes);
        ASSERT_EQ(f.Prepare(), DirectReadFile::Result::Ready);
        ASSERT_EQ(f.Fill(), DirectReadFile::Result::Ready);
        // The reader removes its names when it goes. A second hard link keeps the same inode
        // alive, so the record still names the right file once both are renamed back, which a copy
        // would not achieve.
        ASSERT_EQ(link(Native(path).constData(), Native(keep).constData()), 0);
        ASSERT_EQ(link(Native(LoadFileRecordPath(path)).constData(), Native(keepRecord).constData()), 0);
    }
    ASSERT_EQ(Snapshot(path), "<absent>");
    ASSERT_EQ(rename(Native(keep).constData(), Native(path).constData()), 0);
    ASSERT_EQ(rename(Native(keepRecord).constData(), Native(LoadFileRecordPath(path)).constData()), 0);
    EXPECT_EQ(CheckReadFile(path), LoadFileState::Own);
    // The user changed a byte of it: not ours any more.
    {
        // Opened without O_TRUNC, so the inode and the size stay as recorded and a single byte in
        // the middle makes the difference.
        const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "x", 1, off_t(kTestReadBytes / 2)), 1);
        ::close(fd);
    }
    const std::string changed = Snapshot(path);
    QString why;
    EXPECT_FALSE(Removed(RemoveOwnReadFile(path), &why));
    EXPECT_TRUE(why.contains(QLatin1String("never writes"))) << why.toStdString();
    EXPECT_EQ(Snapshot(path), changed);
    // A load file of ours at the read file's path is not a read file either.
    ASSERT_EQ(unlink(Native(path).constData()), 0);
    ASSERT_EQ(unlink(Native(LoadFileRecordPath(path)).constData()), 0);
    {
        // This leaves a file with a valid record, but of the other kind.
        TLoadFile lf(path);
        ASSERT_EQ(lf.Rewrite("", 0), TLoadFile::Result::Written);
    }
    EXPECT_FALSE(Removed(RemoveOwnReadFile(path), &why));
    EXPECT_NE(Snapshot(path), "<absent>");
}

TEST_F(ReadFileTest, AFullFileSystemWhileWritingItRemovesWhatWasWritten)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    DirectReadFile f(path, kTestReadBytes);
    f.SetWriter(HalfThenNoSpace);
    ASSERT_EQ(f.Prepare(), DirectReadFile::Result::Ready);
    // Fill stops at the first block and removes the file and record itself. A load file that
    // failed stays until StopDiskLoad is called.
    EXPECT_EQ(f.Fill(), DirectReadFile::Result::NoRoom);
    EXPECT_EQ(f.Why(), QStringLiteral("No space left on device"));
    // The writer let half of the first block through. The count keeps it although the file is
    // gone, since the budget is about bytes written and not bytes kept.
    EXPECT_EQ(f.Written(), DirectReadBytes / 2) << "what reached the device is counted";
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

TEST_F(ReadFileTest, NoRoomForItWritesNothing)
{
    DirectReadFile f(path, size_t(1) << 60); // more than any disk of today holds
    // The room is checked before anything is created, so Made() stays false and there is nothing
    // to clean up. The size is 2 to the power of 60, which the text below gives in full.
    EXPECT_EQ(f.Prepare(), DirectReadFile::Result::NoRoom);
    EXPECT_EQ(f.Why(), QStringLiteral("less than twice its 1152921504606846976 bytes free"));
    EXPECT_FALSE(f.Made());
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
}

// What may be at the read file's path that the load did not create.
const Foreign kForeignRead[] = {
    {"RegularFile", [](const QString& p, const QString&) { WriteText(p, "the user's notes\n"); }, "did not create"},
    {"Fifo", [](const QString& p, const QString&) { ASSERT_EQ(mkfifo(Native(p).constData(), 0600), 0); },
     "is a FIFO"},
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
};

class ForeignReadFile : public ::testing::TestWithParam<Foreign> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        loadPath = dir.filePath(QStringLiteral("delete.me"));
        path = ReadFilePath(loadPath);
        GetParam().make(path, dir.path());
        before = Snapshot(path);
        recordBefore = Snapshot(LoadFileRecordPath(path));
        targetBefore = Snapshot(dir.filePath(QStringLiteral("precious")));
        // The tests here compare the counters with exact values, so all of them start from zero.
        ResetDiskCounters();
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    void ExpectUntouched()
    {
        EXPECT_EQ(Snapshot(path), before);
        EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), recordBefore);
        EXPECT_EQ(Snapshot(dir.filePath(QStringLiteral("precious"))), targetBefore);
    }
    QTemporaryDir dir;
    QString loadPath, path;
    std::string before, recordBefore, targetBefore;
};

TEST_P(ForeignReadFile, CleanupAndReaderLeaveItAlone)
{
    EXPECT_EQ(CheckReadFile(path), LoadFileState::NotOwn);
    QString why;
    EXPECT_FALSE(Removed(RemoveOwnReadFile(path), &why));
    EXPECT_TRUE(why.contains(QLatin1String(GetParam().why))) << why.toStdString();
    {
        // The reader lives in a block of its own so that its destructor has run before the last
        // check: one that was refused must not remove the file on its way out either.
        DirectReadFile f(path, kTestReadBytes);
        EXPECT_EQ(f.Prepare(), DirectReadFile::Result::NotOurs);
        EXPECT_TRUE(f.Why().contains(QLatin1String(GetParam().why))) << f.Why().toStdString();
    }
    ExpectUntouched();
}

TEST_P(ForeignReadFile, TheDeviceLoadSaysItOnceAndRewritesInstead)
{
    qvpaths::SetLoadFilePath(loadPath);
    testing::internal::CaptureStderr();
    std::vector<std::optional<QString>> taken;
    RunLoadThreadWith(TestDeviceLoad, [](MemoryDraw&) { return SystemInfo.DiskWrites.load() >= 3; },
                      [&](MemoryDraw& t) {
                          taken.push_back(t.TakeDiskLoadLine());
                          taken.push_back(t.TakeDiskLoadLine());
                      });
    const std::string err = testing::internal::GetCapturedStderr();
    ExpectUntouched();
    // Nothing was read, although the run went on to three rewrites: the refusal changes the kind
    // of load and does not end it.
    EXPECT_EQ(SystemInfo.DiskBytesRead.load(), 0u);
    EXPECT_GE(SystemInfo.DiskWrites.load(), 3u) << "the load file is rewritten instead";
    const std::string said = "the read file " + path.toStdString() + " ";
    EXPECT_EQ(err.find("quorvel: " + said), 0u) << err;
    EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
    EXPECT_NE(err.find(": left alone; the disk load rewrites the load file instead, synced, at most 1000000000 "
                       "bytes an hour\n"),
              std::string::npos)
        << err;
    // The first line end is also the last character, so there is exactly one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
    ASSERT_TRUE(taken[0]) << "nothing for the run's log";
    EXPECT_EQ("quorvel: " + taken[0]->toStdString() + "\n", err);
    EXPECT_FALSE(taken[1]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignReadFile, ::testing::ValuesIn(kForeignRead),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadFileTest, TheDeviceLoadReadsItNamelessAndWritesLittleAndItGoesWithTheRun)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    qvpaths::SetLoadFilePath(loadPath);
    bool namedWhileRead = false;
    std::optional<QString> line;
    int policy = -1;
    RunLoadThreadWith(
        TestDeviceLoad,
        [&](MemoryDraw&) {
            // Until the first read the file may still have its name, as it is being made and
            // filled, so the names are not looked at before.
            if (SystemInfo.DiskBytesRead.load() == 0)
                return false;
            // Read through its descriptor alone: a kill now leaves nothing.
            namedWhileRead = namedWhileRead || Snapshot(path) != "<absent>" ||
                             Snapshot(LoadFileRecordPath(path)) != "<absent>";
            // Three times the file's size means that the reads start over from the beginning more
            // than once.
            return SystemInfo.DiskBytesRead.load() >= 3 * kTestReadBytes && SystemInfo.DiskWrites.load() >= 3;
        },
        [&](MemoryDraw& t) {
            line = t.TakeDiskLoadLine();
            policy = t.SchedulingPolicy();
        });
    // gtest evaluates the streamed part only if the check fails, so an empty `line` is not
    // dereferenced here.
    EXPECT_FALSE(line) << line->toStdString();
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_FALSE(namedWhileRead) << "the read file kept its name while it was read";
    EXPECT_EQ(SystemInfo.DiskBytesRead.load() % DirectReadBytes, 0u);
    // Each rewrite is the small steady one, at most one an interval of the
    // load's clock.
    const uint64_t writes = SystemInfo.DiskWrites.load();
    EXPECT_EQ(SystemInfo.DiskBytesSynced.load(), writes * SteadyWriteBytes);
    // The read file is written once, however often it is read, and the rest is the small rewrites.
    // With three writes that is kTestReadBytes + 3 * SteadyWriteBytes.
    EXPECT_EQ(SystemInfo.DiskBytesWritten.load(), kTestReadBytes + writes * SteadyWriteBytes);
    // The 1 is for the write at the start, before a whole interval has passed.
    EXPECT_LE(writes, gFakeMs.load() / SteadyWriteIntervalMs + 1);
    EXPECT_EQ(Snapshot(path), "<absent>") << "the read file stayed after the run";
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
    EXPECT_EQ(CheckLoadFile(loadPath), LoadFileState::Own);
    EXPECT_EQ(ReadAll(loadPath), QByteArray(int(SteadyWriteBytes), '\0'));
}

// Whether `done` holds within a generous limit.
template <typename Condition>
bool Within60s(Condition done)
{
    // The limit is on real time and not on the fake clock, which moves only when the load reads
    // it.
    QDeadlineTimer limit(60000);
    while (!done()) {
        if (limit.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

TEST_F(ReadFileTest, ThePumpReadsAtItsMakersPriorityUntilHaltedOrAReadFails)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    DirectReadFile f(path, kTestReadBytes);
    ASSERT_EQ(f.Prepare(), DirectReadFile::Result::Ready) << f.Why().toStdString();
    ASSERT_EQ(f.Fill(), DirectReadFile::Result::Ready) << f.Why().toStdString();
    // Declared after `f`, so it is destroyed first and does not outlive the file it reads.
    ReadPump pump;
    pump.Start(&f);
    ASSERT_TRUE(Within60s([] { return SystemInfo.DiskBytesRead.load() >= 3 * kTestReadBytes; }));
    // Made by this (normal) thread it runs as this thread does, whatever
    // the load thread drops to later.
    EXPECT_EQ(pump.SchedulingPolicy(), sched_getscheduler(0));
    pump.Halt();
    EXPECT_EQ(SystemInfo.DiskBytesRead.load() % DirectReadBytes, 0u);
    // Being halted is no error: the value stays 0 unless a read failed.
    EXPECT_EQ(pump.Error(), 0);
    // Halted, it no longer touches the file: it can go, and a pump
    // started on what is left fails its read and stops by itself.
    f.Remove();
    EXPECT_EQ(Snapshot(path), "<absent>");
    // The same pump can be started again after Halt. Its file is now removed, so the first read
    // gives EBADF, the same answer as for a block out of range.
    pump.Start(&f);
    EXPECT_TRUE(Within60s([&] { return pump.Error() != 0; }));
    EXPECT_EQ(pump.Error(), EBADF);
}

// A file system that took no O_DIRECT.
int RefuseDirect(int)
{
    // Its text is the "Invalid argument" that the expected line below has in parentheses.
    return EINVAL;
}

// Moves the file position as if it had written, and writes nothing: hours
// of rewrites without the bytes.
int PretendToWrite(int fd, std::string_view data)
{
    return ::lseek(fd, off_t(data.size()), SEEK_CUR) < 0 ? errno : 0;
}

TEST_F(ReadFileTest, WithoutDirectReadsTheRewritesKeepToTheHourlyCapOfTheLoadsOwnCounter)
{
    // tmpfs: its syncs cost nothing.
    QTemporaryDir shm(QStringLiteral("/dev/shm/quorvel-test-XXXXXX"));
    // Where /dev/shm cannot be used, the test's own folder serves too. Since the writer writes
    // nothing, little reaches the disk there either.
    const QString folder = shm.isValid() ? shm.path() : dir.path();
    loadPath = folder + QStringLiteral("/delete.me");
    path = ReadFilePath(loadPath);
    qvpaths::SetLoadFilePath(loadPath);
    // With 1000 ms a reading, three hours take 10800 readings, which the space reserved for the
    // samples covers.
    gFakeStep = 1000;
    gSamples.clear();
    gSamples.reserve(20000);
    gSampling = true;
    testing::internal::CaptureStderr();
    std::vector<std::optional<QString>> taken;
    RunLoadThreadWith(
        [](MemoryDraw& t) {
            TestDeviceLoad(t);
            t.SetDirectSwitch(RefuseDirect);
            t.SetWriter(PretendToWrite);
        },
        [](MemoryDraw&) { return gFakeMs.load() > 3 * MsPerHour; },
        [&](MemoryDraw& t) {
            taken.push_back(t.TakeDiskLoadLine());
            taken.push_back(t.TakeDiskLoadLine());
        });
    // The thread has ended by now, so the vector can be read from here on without a lock.
    gSampling = false;
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said = "the read file " + path.toStdString() +
                             " cannot be read past the page cache (Invalid argument): removed; the disk load rewrites "
                             "the load file instead, synced, at most 1000000000 bytes an hour";
    EXPECT_EQ(err, "quorvel: " + said + "\n");
    ASSERT_TRUE(taken[0]);
    EXPECT_EQ(taken[0]->toStdString(), said);
    EXPECT_FALSE(taken[1]);
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(Snapshot(LoadFileRecordPath(path)), "<absent>");
    EXPECT_EQ(SystemInfo.DiskBytesRead.load(), 0u);
    // No byte of the read file was written: the switch to direct reads is tried before the file is
    // filled, so a refusal costs nothing of the budget.
    EXPECT_EQ(SystemInfo.DiskBytesWritten.load(), SystemInfo.DiskBytesSynced.load());

    ASSERT_GT(gFakeMs.load(), 3 * MsPerHour);
    ASSERT_FALSE(gSamples.empty());
    EXPECT_LE(MostInAnHour(gSamples), MaxDiskBytesPerHour);
    // The cap is what limits it: in three hours, well over two hours' worth.
    EXPECT_GT(SystemInfo.DiskBytesWritten.load(), 2 * MaxDiskBytesPerHour);
    // The run lasts a little over three hours, which four windows of an hour cover, and none of
    // them may exceed the cap.
    EXPECT_LE(SystemInfo.DiskBytesWritten.load(), 4 * MaxDiskBytesPerHour);
}

TEST_F(ReadFileTest, OnTmpfsWithoutODirectTheLoadRewritesInstead)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/quorvel-test-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "no /dev/shm";
    // The test is about a real refusal by the file system, in place of the staged one above, so it
    // has no subject where tmpfs accepts the flag.
    if (TakesDirect(shm.path()))
        GTEST_SKIP() << "this kernel's tmpfs takes O_DIRECT";
    loadPath = shm.path() + QStringLiteral("/delete.me");
    path = ReadFilePath(loadPath);
    qvpaths::SetLoadFilePath(loadPath);
    testing::internal::CaptureStderr();
    std::optional<QString> line;
    RunLoadThreadWith(TestDeviceLoad, [](MemoryDraw&) { return SystemInfo.DiskWrites.load() >= 3; },
                      [&](MemoryDraw& t) { line = t.TakeDiskLoadLine(); });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->contains(QLatin1String("cannot be read past the page cache (Invalid argument): removed; the "
                                             "disk load rewrites the load file instead")))
        << line->toStdString();
    EXPECT_EQ(err, "quorvel: " + line->toStdString() + "\n");
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(SystemInfo.DiskBytesRead.load(), 0u);
    EXPECT_GT(SystemInfo.DiskBytesSynced.load(), 0u);
}

TEST_F(ReadFileTest, WithoutRoomForItTheLoadWritesNothingOfItAndRewritesInstead)
{
    qvpaths::SetLoadFilePath(loadPath);
    testing::internal::CaptureStderr();
    std::optional<QString> line;
    RunLoadThreadWith(
        [](MemoryDraw& t) {
            TestDeviceLoad(t);
            // This has to follow TestDeviceLoad, which sets the small size and would otherwise
            // undo it.
            t.SetReadFileBytes(size_t(1) << 60);
        },
        [](MemoryDraw&) { return SystemInfo.DiskWrites.load() >= 3; },
        [&](MemoryDraw& t) { line = t.TakeDiskLoadLine(); });
    const std::string err = testing::internal::GetCapturedStderr();
    // The line says "nothing written" where the other failures say "removed", because the shortage
    // was found before the file was made.
    const std::string said = "the read file " + path.toStdString() +
                             " cannot be written (less than twice its 1152921504606846976 bytes free): nothing "
                             "written; the disk load rewrites the load file instead, synced, at most 1000000000 "
                             "bytes an hour";
    EXPECT_EQ(err, "quorvel: " + said + "\n");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->toStdString(), said);
    EXPECT_EQ(Snapshot(path), "<absent>");
    EXPECT_EQ(SystemInfo.DiskBytesWritten.load(), SystemInfo.DiskBytesSynced.load());
    EXPECT_GE(SystemInfo.DiskWrites.load(), 3u);
}

// A full file system for the read file's blocks and the big rewrites:
// what is a MiB or more finds no room.
int NoRoomForAMiB(int fd, std::string_view data)
{
    // Smaller data goes to the real writer, so small rewrites of the load file succeed until one
    // reaches the size of a block. That gives the two failures their order: the read file first,
    // the load file later.
    if (data.size() >= DirectReadBytes)
        return HalfThenNoSpace(fd, data);
    return durable::WriteAll(fd, data);
}

TEST_F(ReadFileTest, AFullFileSystemRemovesBothFilesEachSaidOnce)
{
    if (!TakesDirect(dir.path()))
        GTEST_SKIP() << dir.path().toStdString() << " takes no O_DIRECT";
    qvpaths::SetLoadFilePath(loadPath);
    testing::internal::CaptureStderr();
    std::vector<std::optional<QString>> taken;
    RunLoadThreadWith(
        [](MemoryDraw& t) {
            TestDeviceLoad(t);
            t.SetWriter(NoRoomForAMiB);
        },
        // Stopped: the load file written once at least, then gone.
        [&](MemoryDraw&) { return SystemInfo.DiskWrites.load() >= 2 && !QFile::exists(loadPath); },
        [&](MemoryDraw& t) {
            // One take more than there are lines, to show that nothing is left after the two.
            for (int i = 0; i < 3; ++i)
                taken.push_back(t.TakeDiskLoadLine());
        });
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string readLine = "the read file " + path.toStdString() +
                                 " cannot be written (No space left on device): removed; the disk load rewrites the "
                                 "load file instead, synced, at most 1000000000 bytes an hour";
    const std::string loadLine = "the load file " + loadPath.toStdString() +
                                 " cannot be written (No space left on device): removed; the run goes on without "
                                 "disk load";
    // The whole text is compared, so this checks the order and that neither line is repeated.
    EXPECT_EQ(err, "quorvel: " + readLine + "\nquorvel: " + loadLine + "\n");
    ASSERT_TRUE(taken[0] && taken[1]);
    EXPECT_EQ(taken[0]->toStdString(), readLine);
    EXPECT_EQ(taken[1]->toStdString(), loadLine);
    EXPECT_FALSE(taken[2]);
    // Each file has a record of its own, and a record left behind would be as much a remnant as
    // the file.
    for (const QString& p : {path, loadPath}) {
        EXPECT_EQ(Snapshot(p), "<absent>") << p.toStdString();
        EXPECT_EQ(Snapshot(LoadFileRecordPath(p)), "<absent>") << p.toStdString();
    }
    EXPECT_EQ(SystemInfo.DiskBytesRead.load(), 0u);
    EXPECT_EQ(SystemInfo.DiskBytesWritten.load(), DirectReadBytes / 2 + SystemInfo.DiskBytesSynced.load())
        << "the half block that reached the device is counted";
}

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before the tests run: the threads delete themselves
    // through events that RunLoadThreadWith handles with it. It keeps references to argc and argv,
    // which live as long as main does.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
