/*
 * Runs the durable file functions against a real file system and checks what is left on disk,
 * which error comes back and that no call hangs. Most tests work in a temporary folder of their
 * own, prepare a file, link, FIFO or descriptor, write to it and then look at both the content and
 * the kind of file at that name. The QString calls report failure as QVError, the std::string
 * calls as durable::Error. Writes to a FIFO go through Finishes, together with a callback that
 * unblocks the FIFO, so that a blocking write shows up as a failed check.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestFiles.h"
#include "Guards.h"
#include "report/DurableFile.h"
#include "report/Report.h"

namespace {

// Gives the path as bytes for the POSIX calls. The array is a temporary, so its constData() may be
// used within the same full expression but not stored.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Prepares files with plain QFile, so a test's starting state doesn't depend on the functions
// being tested. A failed ASSERT here returns from this helper, not from the calling test.
void Put(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(data), data.size());
}

TEST(DurableFile, WriteReplacesAppendAppends)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString p = dir.filePath("a.txt");
    // The first text is longer on purpose: a rewrite that did not shorten the file would leave a
    // tail behind "short".
    qvdurable::WriteFile(p, "a longer first text");
    qvdurable::WriteFile(p, "short");
    EXPECT_EQ(ReadAll(p), QByteArray("short"));
    qvdurable::AppendFile(p, "+more");
    EXPECT_EQ(ReadAll(p), QByteArray("short+more"));
    // Appending to a name that does not exist creates the file.
    qvdurable::AppendFile(dir.filePath("new.txt"), "x");
    EXPECT_EQ(ReadAll(dir.filePath("new.txt")), QByteArray("x"));
    // Empty data means an empty file, not a removed one.
    qvdurable::WriteFile(p, QByteArray());
    EXPECT_TRUE(QFile::exists(p));
    EXPECT_EQ(QFile(p).size(), 0);
    qvdurable::RemoveFile(p);
    EXPECT_FALSE(QFile::exists(p));
    qvdurable::RemoveFile(p); // missing is fine
}

TEST(DurableFile, ErrorsCarryTheSystemMessage)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    qvdurable::WriteFile(dir.filePath("file"), "x");
    // The three paths fail for different reasons: the parent is missing, the parent is a regular
    // file, the target is itself a folder.
    const struct {
        QString path;
        int code;
        const char* message;
    } cases[] = {
        {dir.filePath("missing/a.txt"), ENOENT, "No such file or directory"},
        {dir.filePath("file/a.txt"), ENOTDIR, "Not a directory"},
        {dir.path(), EISDIR, "Is a directory"},
    };
    for (const auto& c : cases) {
        // Both kinds of write must report the same code and text for the same bad path.
        for (int append = 0; append < 2; ++append) {
            try {
                if (append)
                    qvdurable::AppendFile(c.path, "x");
                else
                    qvdurable::WriteFile(c.path, "x");
                // Reached when nothing was thrown, which would otherwise pass unnoticed.
                ADD_FAILURE() << c.path.toStdString();
            } catch (const QVError& e) {
                EXPECT_EQ(e.Code(), c.code) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
            }
        }
    }
}

TEST(DurableFile, MakeFolderCreatesParentsAndKeepsExisting)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    // Neither a nor a/b exists yet, so one call has to make three levels.
    const QString run = dir.filePath("a/b/20-12-2026");
    qvdurable::MakeFolder(run);
    EXPECT_TRUE(QFileInfo(run).isDir());
    qvdurable::WriteFile(run + "/Log.txt", "x");
    qvdurable::MakeFolder(run); // already there: left as it is
    EXPECT_TRUE(QFile::exists(run + "/Log.txt"));
    qvdurable::SyncFolder(run);
    // A name that exists but is a regular file must not pass for a folder that is already there.
    EXPECT_THROW(qvdurable::MakeFolder(run + "/Log.txt"), QVError);
    EXPECT_THROW(qvdurable::SyncFolder(dir.filePath("none")), QVError);
}

TEST(DurableFile, SpecialFilesAreWrittenWithoutSync)
{
    // quorvel --write-report /dev/stdout | ...: a pipe cannot be synced.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The text is far smaller than a pipe's buffer, so it can be written in full before anyone
    // reads.
    qvdurable::WriteFile(QStringLiteral("/dev/fd/%1").arg(fds[1]), "<html>\r\n");
    // With the last write end closed, the read below returns 0 if nothing arrived, where it would
    // otherwise wait forever.
    close(fds[1]);
    char buf[16] = {};
    // Six characters plus CR and LF make 8 bytes, so line ends pass through unchanged.
    EXPECT_EQ(read(fds[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "<html>\r\n");
    close(fds[0]);
}

// A rewrite that cannot be completed (here: the file size limit, as on a
// full disk) fails with a message and leaves the old report whole.
TEST(DurableFile, FailedRewriteKeepsTheOldReport)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Report.html");
    // The old report is well over the 1024 byte limit set below, so cutting it short or
    // overwriting its start would show in the final comparison.
    QStringList oldLines{"<html>", QString(3000, QLatin1Char('o')), "</html>"};
    SaveReportLines(oldLines, path);
    const QByteArray before = ReadAll(path);
    ASSERT_GT(before.size(), 3000);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The size limit and the ignored signal apply to a whole process. A child takes them on, and
    // the test program keeps its own settings.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child: writes beyond 1 KiB fail with EFBIG instead of a signal.
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit covers the size of files, not writes to a pipe, so the child can still send
        // its error text to the parent.
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        QStringList newLines{"<html>", QString(8000, QLatin1Char('n')), "</html>"};
        try {
            SaveReportLines(newLines, path);
        } catch (const QVError& e) {
            const std::string text = e.what();
            (void)!::write(fds[1], text.data(), text.size());
            // Leaves without running destructors. Otherwise the child's copy of the QTemporaryDir
            // would delete the folder the parent still has to inspect. Status 0 means that the
            // save failed as expected.
            _exit(0);
        }
        // A save that succeeds ends here, and status 1 makes the parent's check fail.
        _exit(1);
    }
    ::close(fds[1]);
    char buf[512] = {};
    // The parent has closed its own write end, so this returns at the latest when the child exits,
    // even if no message was sent. One byte is kept free for the terminating zero.
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WIFEXITED comes first because the exit status has a meaning only if no signal ended the
    // child.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rewrite did not fail, status " << status;
    // A failed read gives -1, which as a size would be huge, so it is raised to 0 and the message
    // is empty.
    const std::string message(buf, size_t(std::max<ssize_t>(n, 0)));
    EXPECT_NE(message.find("Report.html"), std::string::npos) << message;
    EXPECT_NE(message.find("File too large"), std::string::npos) << message;
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are listed too, so a temporary file left over from the failed save would be
    // found.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Report.html"});
}

// A link planted at a result's path is never written through.
TEST(DurableFile, LinksAreNotWrittenThrough)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString victim = dir.filePath("victim.txt");
    const QString link = dir.filePath("Report.html");
    Put(victim, "someone else's file");
    ASSERT_TRUE(QFile::link(victim, link));

    // Replacing: the link itself gives way to the new file.
    qvdurable::WriteFile(link, "<html>");
    // The name now holds a regular file of its own, and the link's former target keeps its text.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(link), QByteArray("<html>"));
    EXPECT_EQ(ReadAll(victim), QByteArray("someone else's file"));

    // Appending: refused.
    const QString log = dir.filePath("Log.txt");
    ASSERT_TRUE(QFile::link(victim, log));
    try {
        qvdurable::AppendFile(log, "line");
        ADD_FAILURE() << "appended through a link";
    } catch (const QVError& e) {
        // ELOOP is the code the system gives when a link is met where following links is not
        // allowed.
        EXPECT_EQ(e.Code(), ELOOP) << e.what();
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadAll(victim), QByteArray("someone else's file"));
    EXPECT_TRUE(QFileInfo(log).isSymLink());
}

TEST(DurableFile, ReplacedFileKeepsItsModeNewFileFollowsUmask)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath("kept.html");
    Put(kept, "old");
    // chmod sets exactly these bits whatever the umask is, so the expected mode below is certain.
    ASSERT_EQ(chmod(Native(kept).constData(), 0640), 0);
    qvdurable::WriteFile(kept, "new");
    struct stat st{};
    ASSERT_EQ(stat(Native(kept).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A umask of 027 takes write from the group and everything from others: 0666 becomes 0640. It
    // holds for the whole process, so it is put back before the next ASSERT could leave the test.
    const mode_t mask = umask(027);
    const QString made = dir.filePath("made.html");
    qvdurable::WriteFile(made, "new");
    umask(mask);
    ASSERT_EQ(stat(Native(made).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(DurableFile, ReadOnlyFileIsLeftAsItIs)
{
    // Root may write to a file despite mode 0444, so the refusal could not be seen.
    SKIP_AS_ROOT();
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Report.html");
    Put(path, "<html>old</html>");
    // Renaming a new file over this one would need write permission on the folder alone, which is
    // granted here. The refusal therefore has to come from the mode of the file itself.
    ASSERT_EQ(chmod(Native(path).constData(), 0444), 0);
    try {
        qvdurable::WriteFile(path, "<html>new</html>");
        ADD_FAILURE() << "a read-only file was replaced";
    } catch (const QVError& e) {
        EXPECT_EQ(e.Code(), EACCES) << e.what();
    }
    EXPECT_EQ(ReadAll(path), QByteArray("<html>old</html>"));
}

// Streams are written directly: a FIFO with a reader, a terminal, a
// character device.  (A pipe through /dev/fd is the test above.)
TEST(DurableFile, StreamsAreWrittenDirectly)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());

    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(mkfifo(Native(fifo).constData(), 0600), 0);
    // Opening for reading with O_NONBLOCK succeeds at once without a writer. A blocking open would
    // wait here, as the writer comes later in the same test.
    const int reader = ::open(Native(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(Finishes([&] { qvdurable::WriteFile(fifo, "to the fifo"); }, [&] { Unblock(fifo); }));
    char buf[64] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 11);
    EXPECT_STREQ(buf, "to the fifo");
    ::close(reader);
    EXPECT_EQ(QFileInfo(fifo).size(), 0); // still the FIFO, nothing renamed over it
    struct stat st{};
    // lstat examines the name itself, so a regular file put in the FIFO's place would be noticed.
    ASSERT_EQ(lstat(Native(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A pseudo-terminal stands in for a real one: what is written to the slave can be read from
    // the master. O_NOCTTY keeps it from becoming the test's controlling terminal. The slave can
    // be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    // Without this second descriptor, the slave would be fully closed after the write, and reading
    // the master could fail with EIO.
    const int held = ::open(Native(slave).constData(), O_RDWR | O_NOCTTY); // keeps the terminal up
    ASSERT_GE(held, 0);
    qvdurable::WriteFile(slave, "to the terminal");
    char tbuf[64] = {};
    // The text has no newline, so the terminal's output processing adds no carriage return and the
    // 15 bytes arrive as sent.
    EXPECT_EQ(::read(master, tbuf, sizeof tbuf), 15);
    EXPECT_STREQ(tbuf, "to the terminal");
    ::close(held);
    ::close(master);

    qvdurable::WriteFile(QStringLiteral("/dev/null"), "gone");
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // The device node must still be there, not a regular file under its name.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A FIFO nobody reads must not hang the writer: a clear error instead.
TEST(DurableFile, FifoWithoutReaderIsRefused)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("report.fifo");
    ASSERT_EQ(mkfifo(Native(fifo).constData(), 0600), 0);
    // A write is refused for want of a reader, an append for the kind of file, so the two give
    // different codes and texts.
    const struct {
        const char* name;
        std::function<void()> op;
        int code;
        const char* message;
    } cases[] = {
        {"write", [&] { qvdurable::WriteFile(fifo, "x"); }, ENXIO, "no program reads this FIFO"},
        {"append", [&] { qvdurable::AppendFile(fifo, "x"); }, EINVAL, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tells an error apart from a call that merely returned, as Finishes reports just that the
        // call came to an end.
        bool threw = false;
        EXPECT_TRUE(Finishes(
            [&] {
                try {
                    c.op();
                } catch (const QVError& e) {
                    threw = true;
                    EXPECT_EQ(e.Code(), c.code) << e.what();
                    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                    EXPECT_NE(std::string(e.what()).find("report.fifo"), std::string::npos) << e.what();
                }
            },
            [&] { Unblock(fifo); }));
        EXPECT_TRUE(threw);
    }
}

// A name of one of our open descriptors is written through it, whatever it
// is open on (here a regular file, as with `--write-report /dev/stdout >
// file`); the names and links stay as they are.
TEST(DurableFile, DescriptorNamesAreWrittenThroughTheDescriptor)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath("out.html");
    // This one descriptor stays open for all the writes below, and they share its file position.
    const int fd = ::open(Native(out).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const QString n = QString::number(fd);
    const QString viaDevFd = dir.filePath("via-dev-fd");
    const QString viaProc = dir.filePath("via-proc");
    // These two links lead to descriptor names, so the descriptor is found only by following the
    // link first.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/fd/") + n, viaDevFd));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/fd/") + n, viaProc));
    const QString names[] = {QStringLiteral("/dev/fd/") + n, QStringLiteral("/proc/self/fd/") + n,
                             QStringLiteral("/proc/thread-self/fd/") + n, viaDevFd, viaProc};
    QByteArray want;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(durable::NamedDescriptor(Native(name).toStdString()), fd);
        const QByteArray line = name.toUtf8() + "\n";
        qvdurable::WriteFile(name, line);
        // Each write continues at the descriptor's position, so the lines add up. Truncating or
        // replacing the file for each name would leave just the last line.
        want += line;
        EXPECT_EQ(ReadAll(out), want);
    }
    EXPECT_TRUE(QFileInfo(viaDevFd).isSymLink());
    EXPECT_TRUE(QFileInfo(viaProc).isSymLink());
    // The standard stream's name maps to its number, while the path of a regular file gives -1
    // even though a descriptor is open on it.
    EXPECT_EQ(durable::NamedDescriptor("/dev/stdout"), 1);
    EXPECT_EQ(durable::NamedDescriptor(Native(out).toStdString()), -1);
    ::close(fd);
    // A closed descriptor: an error, and nothing made in its place.
    EXPECT_THROW(qvdurable::WriteFile(QStringLiteral("/dev/fd/") + n, "x"), QVError);
}

// Nothing is created, renamed or replaced in /dev or /proc, whatever the
// kind of write.
TEST(DurableFile, NothingIsMadeInDevOrProc)
{
    // The process id keeps test programs running at the same time from using the same name.
    const std::string name = "/dev/quorvel-test-" + std::to_string(::getpid());
    const struct {
        const char* kind;
        std::function<void()> op;
    } cases[] = {
        {"result", [&] { durable::WriteFile(name, "x"); }},
        {"run file", [&] { durable::WriteFile(name, "x", durable::Target::RunFile); }},
        {"live", [&] { durable::WriteFile(name, "x", durable::Target::Live); }},
        {"append", [&] { durable::AppendFile(name, "x"); }},
        {"proc", [&] { durable::WriteFile("/proc/self/quorvel-test", "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        try {
            c.op();
            ADD_FAILURE() << "written";
        } catch (const durable::Error& e) {
            // The text has to mention /dev for the /proc case too, where the path itself does not
            // contain it.
            EXPECT_NE(std::string(e.what()).find("/dev"), std::string::npos) << e.what();
        }
        struct stat st{};
        // lstat fails only if the name has no entry, so even a dangling link left there would be
        // caught.
        EXPECT_NE(::lstat(name.c_str(), &st), 0);
        ::unlink(name.c_str());
    }
}

// A run file is a regular file or nothing: a link, a FIFO (also one with a
// reader that never reads) or a device at its name fails the save at once
// and is left as it is.
TEST(DurableFile, RunFilesAreOnlyRegularFiles)
{
    QTemporaryDir dir = MakeTestDir();
    ASSERT_TRUE(dir.isValid());
    const QString victim = dir.filePath("victim.txt");
    Put(victim, "someone else's file");
    const QString link = dir.filePath("Report.html");
    ASSERT_TRUE(QFile::link(victim, link));
    const QString fifo = dir.filePath("Discharge.bmp");
    ASSERT_EQ(mkfifo(Native(fifo).constData(), 0600), 0);
    // With a reader present, opening the FIFO for writing would succeed. The refusal must
    // therefore rest on the kind of file, not on a missing reader.
    const int reader = ::open(Native(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const QString device = dir.filePath("Result.json");
    // The name is a link to a device, so the expected code is ELOOP for the link, not EINVAL for
    // what lies behind it.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device));
    // More than a pipe holds: a write through the FIFO would block.
    const QByteArray big(1 << 20, 'x');
    const struct {
        QString path;
        int code;
    } cases[] = {{link, ELOOP}, {fifo, EINVAL}, {device, ELOOP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Zero stands for "nothing was thrown" and matches none of the expected codes.
        int code = 0;
        EXPECT_TRUE(Finishes(
            [&] {
                try {
                    qvdurable::WriteFile(c.path, big, durable::Target::RunFile);
                } catch (const QVError& e) {
                    code = e.Code();
                }
            },
            [&] { Unblock(fifo); }));
        EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(ReadAll(victim), QByteArray("someone else's file"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(device).isSymLink());
    char buf[16];
    // The read gives 0 when no writer is left and -1 when one is open but has sent nothing. Any
    // byte received would make it 1 or more.
    EXPECT_LT(::read(reader, buf, sizeof buf), 1); // nothing went into the FIFO
    ::close(reader);
    // A regular file or none: written as always.
    const QString log = dir.filePath("made.txt");
    // The first call finds no file and creates it, the second finds a regular file and replaces
    // it.
    qvdurable::WriteFile(log, "one", durable::Target::RunFile);
    qvdurable::WriteFile(log, "two", durable::Target::RunFile);
    EXPECT_EQ(ReadAll(log), QByteArray("two"));
}

} // namespace
