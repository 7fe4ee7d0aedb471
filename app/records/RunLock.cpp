#include "records/RunLock.h"

#include "platform/Paths.h"
#include "records/ResultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a second program waits for the holder to write itself into the
// lock file: the holder writes its process at once and its folder once the
// folder is made.
constexpr int kHolderWaitSteps = 100;
constexpr useconds_t kHolderWaitStepUs = 10000; // 100 x 10 ms: at most 1 s

// The lock file, opened without following a link or blocking: read-write,
// else (a file this user may not write) read-only, which flock takes as
// well; `create` makes a missing one.  It is looked at before it is
// opened, so a FIFO, device or folder at the name is never opened.  A
// failure when it is missing (without `create`) or refused.
Expected<int> OpenLockFile(const QString& path, bool create)
{
    const QByteArray name = QFile::encodeName(path);
    const auto failed = [](int err) { return SystemFailure(err); };
    struct stat ls {};
    const bool there = ::lstat(name.constData(), &ls) == 0;
    if (there) {
        if (S_ISLNK(ls.st_mode))
            return Fail(QStringLiteral("a symbolic link is not followed"), ELOOP);
        if (!S_ISREG(ls.st_mode))
            return Fail(QStringLiteral("not a regular file"), EINVAL);
    } else if (errno != ENOENT || !create) {
        return failed(errno);
    }
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | (create ? O_CREAT : 0) | flags, 0600);
    if (fd < 0 && there && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | flags);
    if (fd < 0)
        return errno == ELOOP ? Fail(QStringLiteral("a symbolic link is not followed"), ELOOP) : failed(errno);
    // And checked on what was opened: the name may have changed meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(QStringLiteral("not a regular file"), EINVAL);
    }
    return fd;
}

// The holder's lines: its process id, then its folder; a line counts only
// once its newline is written.
RunLockHolder ReadHolder(int fd)
{
    char buf[8192];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    RunLockHolder h;
    if (n <= 0)
        return h;
    const QByteArray text(buf, qsizetype(n));
    const qsizetype first = text.indexOf('\n');
    if (first < 0)
        return h;
    h.Pid = std::max(0LL, text.left(first).toLongLong());
    const qsizetype second = text.indexOf('\n', first + 1);
    if (second > first + 1)
        h.Folder = QString::fromUtf8(text.mid(first + 1, second - first - 1));
    return h;
}

// The pid and folder written since the lock was taken.
bool Complete(const RunLockHolder& h) { return h.Pid > 0 && !h.Folder.isEmpty(); }

} // namespace

QString RunLockPath()
{
    const QString state = qvpaths::StateDir();
    return state.isEmpty() ? QString() : state + QStringLiteral("/run.lock");
}

std::optional<RunLockHolder> HeldRunLock()
{
    const QString path = RunLockPath();
    if (path.isEmpty())
        return std::nullopt;
    const Expected<int> opened = OpenLockFile(path, false);
    if (!opened)
        return std::nullopt;
    const int fd = *opened;
    std::optional<RunLockHolder> held;
    // A lock of another open file, also in this process, makes this fail.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        held = ReadHolder(fd);
    ::close(fd);
    return held;
}

std::optional<RunLockHolder> LiveRunIn(const QString& folder)
{
    std::optional<RunLockHolder> h = HeldRunLock();
    if (h && h->Folder == QFileInfo(folder).absoluteFilePath())
        return h;
    return std::nullopt;
}

QString RunInProgressText(const RunLockHolder& h)
{
    const QString tail = QStringLiteral(": this program starts no run while it goes on");
    if (h.Pid <= 0)
        return QStringLiteral("a test run is in progress (it holds the run lock %1)").arg(PrintableText(RunLockPath())) +
               tail;
    if (h.Folder.isEmpty())
        return QStringLiteral("a test run is in progress in process %1").arg(h.Pid) + tail;
    return QStringLiteral("a test run is in progress in process %1 (%2)")
               .arg(h.Pid)
               .arg(PrintableText(QDir::toNativeSeparators(h.Folder))) +
           tail;
}

Expected<void> RunLock::Take(std::optional<RunLockHolder>* other)
{
    Release();
    const QString path = RunLockPath();
    if (path.isEmpty())
        return Fail(QStringLiteral("no run lock: neither XDG_STATE_HOME nor HOME names a folder; no run starts"));
    const QString shown = PrintableText(path);
    const QString cannot = QStringLiteral("the run cannot be locked at %1 (%2): no run starts, so that no two runs go at once");
    QDir().mkpath(QFileInfo(path).path());
    const Expected<int> opened = OpenLockFile(path, true);
    if (!opened)
        return Fail(cannot.arg(shown, opened.error().Text), opened.error().Code);
    const int fd = *opened;
    // The holder writes itself once it has the lock; a second program that
    // comes in between waits for those lines a moment (bounded), so it can
    // name the holder.
    for (int step = 0;; ++step) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(fd);
            return Fail(cannot.arg(shown, SystemMessage(err)), err);
        }
        const RunLockHolder holder = ReadHolder(fd);
        if (Complete(holder) || step >= kHolderWaitSteps) {
            if (other)
                *other = holder;
            ::close(fd);
            return Fail(RunInProgressText(holder), EWOULDBLOCK);
        }
        ::usleep(kHolderWaitStepUs);
    }
    fd_ = fd;
    // This process at once, its folder when Describe knows it.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd_, 0) == 0)
        [[maybe_unused]] const ssize_t n = ::pwrite(fd_, pid.constData(), size_t(pid.size()), 0);
    return {};
}

void RunLock::Describe(const QString& folder)
{
    if (fd_ < 0)
        return;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                            QFileInfo(folder).absoluteFilePath().toUtf8() + '\n';
    // Over the process line Take wrote, the same first line: a reader sees
    // the process, then the folder once its line is whole.  A failure (a
    // read-only lock file) leaves the lock held, only its holder
    // undescribed.
    if (::pwrite(fd_, text.constData(), size_t(text.size()), 0) == text.size())
        [[maybe_unused]] const int rc = ::ftruncate(fd_, off_t(text.size()));
}

void RunLock::Release()
{
    if (fd_ < 0)
        return;
    ::close(fd_); // ends the lock
    fd_ = -1;
}
