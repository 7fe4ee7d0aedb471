#include "testrun/RunFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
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

// Whether `path` opens as a folder without following a link.
bool OpensAsRealFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString Numbered(const QString& dated, int n)
{
    return n == 1 ? dated : dated + QStringLiteral(" (%1)").arg(n);
}

} // namespace

bool FolderHoldsRun(const QString& folder)
{
    return EntryExists(folder + QStringLiteral("/Log.txt")) || EntryExists(folder + QStringLiteral("/Result.json"));
}

QString ChooseRunFolder(const QString& dated)
{
    for (int n = 1;; ++n)
        if (FreeForRun(Numbered(dated, n)))
            return Numbered(dated, n);
}

QString TakeRunFolder(const QString& dated, QString* why)
{
    for (int n = 1;; ++n) {
        const QString candidate = Numbered(dated, n);
        if (!FreeForRun(candidate))
            continue;
        const QByteArray name = QFile::encodeName(candidate);
        if (::mkdir(name.constData(), 0777) == 0)
            return candidate;
        const int err = errno;
        if (err != EEXIST) {
            if (why)
                *why = QString::fromLocal8Bit(std::strerror(err));
            return candidate;
        }
        // An existing folder is used when it is still a real one without a
        // run; anything another program made at the name in between: the next.
        struct stat st {};
        if (lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !FolderHoldsRun(candidate) &&
            OpensAsRealFolder(candidate))
            return candidate;
    }
}
