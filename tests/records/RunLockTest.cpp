// The run lock: what is at the lock file's name (a regular file, a
// read-only one, a read-only state folder, a FIFO, a link, a folder), and
// two holders racing for it.
#include "records/RunLock.h"

#include "Guards.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case gets a state folder of its own. SetUp points XDG_STATE_HOME into dir_ before a case
// asks for the lock's path, and the cases then put things at that path and try to take the lock
// there.
class RunLockFile : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_STATE_HOME", QFile::encodeName(dir_.path() + QStringLiteral("/state"))); }
    // Runs before the members are destroyed, so the folder can be written to again by the time
    // dir_ deletes its tree.
    void TearDown() override
    {
        // A read-only folder left by a case would keep the test folder.
        ::chmod(QFile::encodeName(QFileInfo(RunLockPath()).path()).constData(), 0700);
    }

    // Declared before dir_, so it is built before SetUp changes the variable and destroyed after
    // the test folder is gone.
    RestoresProcessState restore_{"XDG_STATE_HOME", "HOME"};
    QTemporaryDir dir_ = MakeTestDir();
};

TEST_F(RunLockFile, WhatIsAtTheNameIsLockedOrRefusedNamingThePath)
{
    const QString path = RunLockPath();
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    const QString theirs = dir_.path() + QStringLiteral("/someones-file");
    // Taken: the lock is got and a second holder can read who has it. TakenUnnamed: it is got, but
    // the file cannot be written, so the holder's Pid reads 0. Refused: Take fails and nothing is
    // held.
    enum class Outcome { Taken, TakenUnnamed, Refused };
    const struct Case {
        const char* Name;
        bool NeedsUnprivileged; // root ignores the permissions
        // Returns void because the ASSERT macros need that. A failed ASSERT leaves only the
        // lambda, and the case goes on with the failure recorded.
        std::function<void()> Make;
        Outcome Expected;
    } cases[] = {
        {"no file yet", false, [] {}, Outcome::Taken},
        {"a regular file", false, [&] { ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); }, Outcome::Taken},
        // flock takes a read-only descriptor; the holder cannot write itself.
        {"a read-only file", true,
         [&] {
             // The temporary QFile closes at the end of the statement, which leaves an empty file
             // to take the mode.
             ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
             ASSERT_EQ(::chmod(name.constData(), 0400), 0);
         },
         Outcome::TakenUnnamed},
        {"a read-only state folder", true, [&] { ASSERT_EQ(::chmod(folder.constData(), 0500), 0); }, Outcome::Refused},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); }, Outcome::Refused},
        {"a link to another file", false,
         [&] {
             // Left empty, so that a single byte written through the link would show.
             ASSERT_TRUE(QFile(theirs).open(QIODevice::WriteOnly));
             ASSERT_TRUE(QFile::link(theirs, path));
         },
         Outcome::Refused},
        {"a folder", false, [&] { ASSERT_TRUE(QDir().mkpath(path)); }, Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Skipping as root is allowed in the ordinary run only. Where QV_UNPRIVILEGED_RUN is set,
        // being root is a failure, or these cases could go untested unnoticed.
        if (c.NeedsUnprivileged && geteuid() == 0) {
            ASSERT_FALSE(qEnvironmentVariableIsSet("QV_UNPRIVILEGED_RUN")) << "still root in the unprivileged run";
            continue; // runs in records.RunLock.Unprivileged
        }
        // Clears whatever the case before left at the name, be it a file, a FIFO or a folder. This
        // works after the 0500 case because the refused branch gives the folder its mode back.
        QDir(QString::fromLocal8Bit(folder)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(folder)));
        // Lies outside the state folder, so it is removed on its own. The check for its existence
        // further down then holds in the link case only.
        QFile::remove(theirs);
        c.Make();

        RunLock first;
        std::optional<RunLockHolder> other;
        const Expected<void> taken = first.Take(&other);
        const QString why = taken.error().Text;
        // Nobody else holds the lock yet, so no other holder may be reported, whether Take
        // succeeds or fails.
        EXPECT_FALSE(other);
        if (c.Expected == Outcome::Refused) {
            EXPECT_FALSE(taken);
            EXPECT_FALSE(first.Held());
            EXPECT_TRUE(why.contains(path)) << qPrintable(why);
            EXPECT_TRUE(why.contains(QStringLiteral("no run starts"))) << qPrintable(why);
            EXPECT_EQ(why.count(QLatin1Char('\n')), 0);
            if (QFileInfo::exists(theirs)) {
                EXPECT_EQ(ReadAll(theirs), QByteArray()) << "written through the link";
                // flock locks belong to an open of the file, not to the process. This new open
                // would therefore meet a lock held on the target even by this same process.
                const int fd = ::open(QFile::encodeName(theirs).constData(), O_RDONLY | O_CLOEXEC);
                EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the link's target is locked";
                ::close(fd);
            }
            EXPECT_FALSE(HeldRunLock());
            ::chmod(folder.constData(), 0700);
            continue;
        }
        ASSERT_TRUE(taken) << qPrintable(why);
        EXPECT_TRUE(why.isEmpty()) << qPrintable(why);
        // A second holder (another open of the file) is kept out and names
        // the first: its process, or the lock file when it wrote nothing.
        RunLock second;
        const Expected<void> refused = second.Take(&other);
        EXPECT_FALSE(refused);
        ASSERT_TRUE(other);
        const QString line = RunInProgressText(*other);
        EXPECT_EQ(refused.error().Text, line) << "the refusal is the line that names the holder";
        if (c.Expected == Outcome::Taken) {
            EXPECT_EQ(other->Pid, qint64(getpid()));
            EXPECT_TRUE(line.startsWith(QStringLiteral("a test run is in progress in process %1: ").arg(getpid())))
                << qPrintable(line);
        } else {
            // Pid 0 stands for a holder that is not known; the text then gives the lock file's
            // path instead of a process.
            EXPECT_EQ(other->Pid, 0);
            EXPECT_TRUE(line.contains(path)) << qPrintable(line);
        }
        EXPECT_TRUE(HeldRunLock());
        // Has to come before the retake: the same RunLock that was refused above must be able to
        // take the lock once it is free.
        first.Release();
        EXPECT_FALSE(HeldRunLock());
        const Expected<void> retaken = second.Take(&other);
        EXPECT_TRUE(retaken) << qPrintable(retaken.error().Text);
    }
}

TEST_F(RunLockFile, OfTwoRacingHoldersTheLoserNamesTheWinner)
{
    // Made beforehand, so that the threads race for the lock and not to create its folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(RunLockPath()).path()));
    const QString folders[2] = {dir_.path() + QStringLiteral("/run-a"), dir_.path() + QStringLiteral("/run-b")};
    // Each thread touches only the elements at its own index, and the results are read after both
    // joins, so the arrays need no mutex.
    RunLock locks[2];
    bool taken[2] = {false, false};
    std::optional<RunLockHolder> others[2];
    std::atomic<int> ready{0};
    const auto race = [&](int i) {
        ++ready;
        // Holds each thread until the other has started too, so that the two calls to Take come as
        // close together as possible.
        while (ready.load() < 2) {
        }
        taken[i] = bool(locks[i].Take(&others[i]));
        if (taken[i])
            locks[i].Describe(folders[i]); // as a run's start does, once its folder is made
    };
    std::thread a(race, 0), b(race, 1);
    a.join();
    b.join();
    ASSERT_NE(taken[0], taken[1]) << "both or neither took the lock";
    const int winner = taken[0] ? 0 : 1, loser = 1 - winner;
    ASSERT_TRUE(others[loser]);
    EXPECT_EQ(others[loser]->Pid, qint64(getpid()));
    // The folder is written by Describe, after Take. The loser has to name it even when its own
    // try falls between the two.
    EXPECT_EQ(others[loser]->Folder, folders[winner]);
    EXPECT_EQ(RunInProgressText(*others[loser]),
              QStringLiteral("a test run is in progress in process %1 (%2): this program starts no run while it goes on")
                  .arg(getpid())
                  .arg(folders[winner]));
}

} // namespace
