// The memory and disk load thread.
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

#include <fstream>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected values are n / 20000 with ties going to the even neighbour: 30000 is 1.5 and gives
// 2, 50000 is 2.5 and also gives 2, 70000 is 3.5 and gives 4. 229999 stays just under 11.5 and
// gives 11.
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

// Runs one load thread until it ends by itself or `runMs` have passed,
// then asks it to end and waits; the thread deletes itself.
void RunLoadThread(int runMs, int* policy = nullptr)
{
    // It deletes itself only from the event loop, which runs below.
    MemoryDraw* thread = new MemoryDraw;
    // A QPointer turns null when its object is destroyed, which is how the end of this function
    // sees the deletion.
    QPointer<MemoryDraw> t = thread;
    thread->start();
    QDeadlineTimer run(runMs);
    // Waits in 10 ms slices, so a thread that stops early ends the wait long before runMs.
    while (!thread->isFinished() && !run.hasExpired())
        thread->wait(10);
    // Read before the event loop runs, while the thread object is sure to exist.
    if (policy)
        *policy = thread->SchedulingPolicy();
    thread->requestInterruption();
    ASSERT_TRUE(thread->wait(10000));
    QDeadlineTimer gone(5000);
    while (t && !gone.hasExpired()) {
        QCoreApplication::processEvents();
        // processEvents leaves deferred deletions pending when no event loop is running, so they
        // are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(t.isNull()) << "the thread did not delete itself";
}

class LoadThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The counters are global and would otherwise carry over from the test before.
        SystemInfo.DiskWrites = 0;
        SystemInfo.MemoryWork = 0;
    }
    void TearDown() override { qvpaths::SetLoadFilePath(QString()); }
    QTemporaryDir dir;
};

TEST_F(LoadThread, RewritesTheLoadFileAtIdlePriority)
{
    // Neither "new" nor "sub" exists yet, so the folders have to be created on the way to the
    // file.
    const QString path = dir.filePath(QStringLiteral("new/sub/delete.me"));
    qvpaths::SetLoadFilePath(path);
    int policy = -1;
    RunLoadThread(400, &policy);
    EXPECT_EQ(policy, SCHED_IDLE);
    EXPECT_GE(SystemInfo.DiskWrites.load(), 2u);
    // One pass adds at most 12 units: the largest count is 249999, which rounds to 12.
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u * SystemInfo.DiskWrites.load());

    struct stat st {};
    // lstat does not follow links, so a link at this path would fail the regular-file check.
    ASSERT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds whole 8-byte elements, fewer than 250000 of them, so it stays below 2000000
    // bytes.
    EXPECT_EQ(st.st_size % 8, 0);
    EXPECT_LT(st.st_size, 8 * 250000);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count('\0'), bytes.size()) << "the buffer's elements are all zero";
}

TEST_F(LoadThread, UnwritablePathStopsAfterOneCountedPass)
{
    // The load file's folder is a plain file: nothing can be created there.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // thread starts.
    std::ofstream(blocker.toStdString()) << "x";
    qvpaths::SetLoadFilePath(blocker + QStringLiteral("/delete.me"));
    RunLoadThread(3000);
    // The failed pass is counted too, and no second one follows; 3000 ms is only an upper limit.
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    EXPECT_LE(SystemInfo.MemoryWork.load(), 12u);
}

TEST_F(LoadThread, NeverWritesThroughALink)
{
    const QString target = dir.filePath(QStringLiteral("precious"));
    std::ofstream(target.toStdString()) << "keep me";
    const QString link = dir.filePath(QStringLiteral("delete.me"));
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    qvpaths::SetLoadFilePath(link);
    RunLoadThread(3000);
    EXPECT_EQ(SystemInfo.DiskWrites.load(), 1u);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

TEST(WriteLoadFile, TruncatesAndKeepsAnExistingFilesMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f"));
    const char big[64] = {1};
    ASSERT_TRUE(WriteLoadFile(path, big, sizeof big));
    // A size of 0 must cut the 64 bytes already there, not leave them in place.
    ASSERT_TRUE(WriteLoadFile(path, big, 0));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace

int main(int argc, char** argv)
{
    // RunLoadThread processes events, which needs an application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
