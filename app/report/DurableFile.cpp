#include "report/DurableFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qvdurable {

namespace {

[[noreturn]] void Fail(const char* step, const QString& path, int err)
{
    throw QVError(ErrorText(step, path, err), err);
}

// Special files (pipes, terminals, /dev/stdout) cannot be synced; that is
// no failure of the write itself.
bool SyncNotSupported(int err) { return err == EINVAL || err == EROFS; }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString ParentOf(const QString& path)
{
    const QString dir = QFileInfo(path).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

// Open for writing; `created` tells whether this call made the file.
int OpenForWrite(const QString& path, int flags, bool& created)
{
    const QByteArray p = Native(path);
    int err = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(p.constData(), flags | O_CLOEXEC);
        if (fd >= 0) {
            created = false;
            return fd;
        }
        err = errno;
        if (err == EINTR)
            continue;
        if (err != ENOENT)
            Fail("cannot open", path, err);
        fd = ::open(p.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            return fd;
        }
        err = errno;
        // Made by someone else between the two opens: open it again.
        if (err != EEXIST && err != EINTR)
            Fail("cannot create", path, err);
    }
    Fail("cannot open", path, err);
}

void WriteAll(int fd, const QString& path, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            Fail("cannot write", path, err);
        }
        p += n;
        left -= n;
    }
}

void SyncAndClose(int fd, const QString& path)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && !SyncNotSupported(errno)) {
        const int err = errno;
        ::close(fd);
        Fail("cannot sync", path, err);
    }
    // close() is not retried on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno != EINTR)
        Fail("cannot close", path, errno);
}

void Write(const QString& path, const QByteArray& data, int flags)
{
    bool created = false;
    const int fd = OpenForWrite(path, flags, created);
    WriteAll(fd, path, data);
    SyncAndClose(fd, path);
    if (created)
        SyncFolder(ParentOf(path));
}

} // namespace

std::string ErrorText(const char* step, const QString& path, int err)
{
    return std::string(step) + " \"" + path.toStdString() + "\": " +
           std::generic_category().message(err);
}

void WriteFile(const QString& path, const QByteArray& data)
{
    Write(path, data, O_WRONLY | O_TRUNC);
}

void AppendFile(const QString& path, const QByteArray& data)
{
    Write(path, data, O_WRONLY | O_APPEND);
}

void RemoveFile(const QString& path)
{
    if (::unlink(Native(path).constData()) != 0 && errno != ENOENT)
        Fail("cannot delete", path, errno);
}

void SyncFolder(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open folder", path, errno);
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && !SyncNotSupported(err))
        Fail("cannot sync folder", path, err);
}

void MakeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    struct stat st{};
    if (::stat(Native(clean).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        Fail("cannot create folder", clean, ENOTDIR);
    }
    const QString parent = ParentOf(clean);
    if (parent != clean)
        MakeFolder(parent);
    if (::mkdir(Native(clean).constData(), 0777) != 0) {
        if (errno == EEXIST)
            return;
        Fail("cannot create folder", clean, errno);
    }
    SyncFolder(parent);
}

} // namespace qvdurable
