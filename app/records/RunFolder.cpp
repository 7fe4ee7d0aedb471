#include "records/RunFolder.h"
#include "core/RunFiles.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool EntryExists(const QString& path)
{
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Nothing at `path`, or a real folder without a run.
bool FreeForRun(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;
    return S_ISDIR(st.st_mode) && !FolderHoldsRun(path);
}

// `path` opened as a folder without following a link; -1 when it is none.
int OpenRealFolder(const QString& path)
{
    int fd;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// FolderHoldsRun of an open folder.
bool HoldsRunAt(int fd)
{
    struct stat st {};
    return fstatat(fd, runfiles::kLog, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           fstatat(fd, runfiles::kResult, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QString Numbered(const QString& dated, int n)
{
    return n == 1 ? dated : dated + QStringLiteral(" (%1)").arg(n);
}

} // namespace

bool FolderHoldsRun(const QString& folder)
{
    const QString in = folder + QLatin1Char('/');
    return EntryExists(in + runfiles::Name(runfiles::kLog)) || EntryExists(in + runfiles::Name(runfiles::kResult));
}

QString ChooseRunFolder(const QString& dated)
{
    for (int n = 1;; ++n)
        if (FreeForRun(Numbered(dated, n)))
            return Numbered(dated, n);
}

TakenRunFolder TakeRunFolder(const QString& dated)
{
    for (int n = 1;; ++n) {
        const QString candidate = Numbered(dated, n);
        if (!FreeForRun(candidate))
            continue;
        const QByteArray name = QFile::encodeName(candidate);
        if (::mkdir(name.constData(), 0777) == 0) {
            // Opened as the real folder just made; anything put at the name
            // in between: the next name.
            if (const int fd = OpenRealFolder(candidate); fd >= 0)
                return {candidate, fd};
            continue;
        }
        const int err = errno;
        if (err != EEXIST)
            return {candidate, SystemFailure(err)};
        // An existing folder is used when it is still a real one without a
        // run; anything another program made at the name in between: the next.
        struct stat st {};
        if (lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !FolderHoldsRun(candidate)) {
            // Looked at again as opened: it may have been replaced meanwhile.
            const int fd = OpenRealFolder(candidate);
            if (fd >= 0 && HoldsRunAt(fd))
                ::close(fd);
            else if (fd >= 0)
                return {candidate, fd};
        }
    }
}

std::optional<FolderIdentity> RealFolderIdentity(const QString& path)
{
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

std::optional<FolderIdentity> RealFolderIdentity(int folderFd)
{
    struct stat st {};
    if (fstat(folderFd, &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

int RemoveStaleTempFiles(const QString& folder)
{
    const int fd = OpenRealFolder(folder);
    if (fd < 0)
        return 0;
    const int removed = RemoveStaleTempFiles(fd);
    ::close(fd);
    return removed;
}

int RemoveStaleTempFiles(int folderFd)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\.(Log\\.txt|Report\\.html|_Report\\.html|Discharge\\.bmp|_Discharge\\.bmp|Result\\.json|Samples\\.csv)\\.([0-9]{1,9})-[0-9]+\\.tmp$"));
    // The folder opened anew for the listing, with a position of its own
    // (closedir closes it).
    const int dir = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    DIR* d = fdopendir(dir);
    if (!d) {
        ::close(dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        const QRegularExpressionMatch m = pattern.match(QFile::decodeName(e->d_name));
        if (!m.hasMatch())
            continue;
        const pid_t pid = pid_t(m.captured(2).toLong());
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue; // alive, or not ours to judge
        struct stat st {};
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
    }
    closedir(d);
    return removed;
}
