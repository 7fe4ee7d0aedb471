/*
 * Finds out whether a test run is alive by trying its flock, and takes, describes and drops that
 * lock for a run of this process. The kernel ends a flock when its last descriptor closes, so a
 * crashed holder frees it and the file's text alone proves nothing. A run calls Take, then
 * Describe once it knows its folder, and Release at its end; HeldRunLock and LiveRunIn only probe
 * through a descriptor of their own.
 */
#include "testrun/RunLock.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lock file, opened without following a link or blocking; -1 when it
// is missing or not a regular file.
int OpenLockFile(const QString& path, bool create)
{
    // A probe opens read-only and creates nothing. O_CLOEXEC keeps an exec'd program from
    // inheriting the descriptor, which would keep the lock alive after this process ends.
    const int flags = (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // close may change errno, and Take builds its message from it, so it is set last.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads the process id from line one and the folder from line two: "4242\n/runs/a\n" gives 4242
// and "/runs/a". An empty file or a failed read gives 0 and an empty folder.
RunLockHolder ReadHolder(int fd)
{
    char buf[8192];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    RunLockHolder h;
    if (n <= 0)
        return h;
    const QStringList lines = QString::fromUtf8(buf, qsizetype(n)).split(QLatin1Char('\n'));
    h.Pid = lines.value(0).toLongLong();
    h.Folder = lines.value(1);
    return h;
}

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
    const int fd = OpenLockFile(path, false);
    if (fd < 0)
        return std::nullopt;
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
    // Describe wrote an absolute path, so a relative `folder` is made absolute the same way before
    // the texts are compared.
    if (h && h->Folder == QFileInfo(folder).absoluteFilePath())
        return h;
    return std::nullopt;
}

QString RunInProgressText(const RunLockHolder& h)
{
    return QStringLiteral("a test run is in progress in process %1 (%2): this program starts no run while it goes on")
        .arg(h.Pid)
        .arg(QDir::toNativeSeparators(h.Folder));
}

bool RunLock::Take(std::optional<RunLockHolder>* other, QString* why)
{
    // A lock still held here would make the flock below fail against this very object, as it
    // belongs to another open file.
    Release();
    const QString path = RunLockPath();
    if (path.isEmpty()) {
        if (why)
            *why = QStringLiteral("no home folder for the run lock");
        return true;
    }
    QDir().mkpath(QFileInfo(path).path());
    const int fd = OpenLockFile(path, true);
    if (fd < 0) {
        if (why)
            *why = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            if (other)
                *other = ReadHolder(fd);
            ::close(fd);
            return false;
        }
        ::close(fd);
        if (why)
            *why = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
        return true;
    }
    fd_ = fd;
    return true;
}

void RunLock::Describe(const QString& folder)
{
    if (fd_ < 0)
        return;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' +
                            QFileInfo(folder).absoluteFilePath().toUtf8() + '\n';
    // A failure leaves the lock held, only its holder undescribed.
    if (::ftruncate(fd_, 0) == 0 && ::pwrite(fd_, text.constData(), size_t(text.size()), 0) == text.size())
        return;
}

void RunLock::Release()
{
    if (fd_ < 0)
        return;
    ::close(fd_); // ends the lock
    fd_ = -1;
}
