#include "records/RunHistory.h"
#include "core/RunFiles.h"

#include "durable/Durable.h"
#include "platform/Diag.h"
#include "platform/Paths.h"
#include "records/LastRun.h"
#include "records/ResultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The most bytes read of the file: its last kRunHistoryCap lines of paths
// of the longest length.
constexpr off_t kReadLimit = off_t(kRunHistoryCap) * (PATH_MAX + 1);

// "<step> "<path>": <system message>"
Failure Failed(const char* step, const QString& path, int err)
{
    return Fail(QString::fromLocal8Bit(durable::ErrorText(step, QFile::encodeName(path).toStdString(), err)), err);
}

// "cannot use "<path>": <why>"
Failure Refused(const QString& path, const char* why, int err)
{
    return Fail(QString::fromLocal8Bit("cannot use \"" + QFile::encodeName(path) + "\": " + why), err);
}

int OpenRetry(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// fsync of a folder; the errno value, else 0.
int SyncFolderAt(const QByteArray& folder)
{
    const int fd = OpenRetry(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// The folder and its missing parents, each made 0700 and synced in its
// parent.
Expected<void> MakeFolder0700(const QString& folder)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(folder);
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return Refused(folder, "not a folder", ENOTDIR);
        return {};
    }
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        if (Expected<void> made = MakeFolder0700(parent); !made)
            return made;
    if (::mkdir(name.constData(), 0700) != 0) {
        if (errno == EEXIST)
            return {};
        return Failed("cannot create folder", folder, errno);
    }
    if (const int err = SyncFolderAt(QFile::encodeName(parent)))
        return Failed("cannot sync folder", parent, err);
    return {};
}

// The file's bytes from where its last kReadLimit bytes begin to its end,
// and whether the read began inside the file (its first line then cut off
// and dropped).
struct Tail {
    QByteArray Data;
    bool Cut = false;
    bool EndsWithNewline = true; // the file's last byte (an empty file: true)
};

std::optional<Tail> ReadTail(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    Tail t;
    off_t from = st.st_size > kReadLimit ? st.st_size - kReadLimit : 0;
    t.Cut = from > 0;
    t.Data.reserve(qsizetype(st.st_size - from));
    char buf[65536];
    for (off_t at = from;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0 || t.Data.size() + n > qsizetype(kReadLimit))
            break;
        t.Data.append(buf, qsizetype(n));
        at += n;
    }
    t.EndsWithNewline = t.Data.isEmpty() || t.Data.endsWith('\n');
    if (t.Cut) {
        const qsizetype nl = t.Data.indexOf('\n');
        t.Data = nl < 0 ? QByteArray() : t.Data.mid(nl + 1);
    }
    return t;
}

// The complete lines of a tail (a last line without its newline left out),
// at most the newest `most`.
QList<QByteArray> CompleteLines(const QByteArray& data, qsizetype most)
{
    QList<QByteArray> lines = data.split('\n');
    lines.removeLast(); // after the last newline: empty, or a torn line
    if (lines.size() > most)
        lines.remove(0, lines.size() - most);
    return lines;
}

// The history's file opened read-write, locked exclusively, and still the
// file at the path once locked (another program may have replaced it with a
// shortened one meanwhile).  `created` tells whether this call made it.
Expected<int> OpenLocked(const QString& path, bool* created)
{
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Looked at before it is opened: opening a device may do something.
        struct stat ls {};
        if (::lstat(name.constData(), &ls) == 0) {
            if (S_ISLNK(ls.st_mode))
                return Refused(path, "a symbolic link is not followed", ELOOP);
            if (!S_ISREG(ls.st_mode))
                return Refused(path, "not a regular file", EINVAL);
        } else if (errno != ENOENT) {
            return Failed("cannot look at", path, errno);
        }
        *created = false;
        int fd = OpenRetry(name, flags);
        if (fd < 0 && errno == ENOENT) {
            fd = OpenRetry(name, flags | O_CREAT | O_EXCL, 0600);
            *created = fd >= 0;
            if (fd < 0 && errno == EEXIST)
                continue; // made by another program in between
        }
        if (fd < 0) {
            if (errno == ELOOP)
                return Refused(path, "a symbolic link is not followed", ELOOP);
            return Failed("cannot open", path, errno);
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Refused(path, "not a regular file", EINVAL);
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int err = errno;
            ::close(fd);
            return Failed("cannot lock", path, err);
        }
        struct stat now {};
        if (::lstat(name.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return fd;
        ::close(fd); // replaced meanwhile: the new file
    }
    return Refused(path, "it is replaced again and again", EAGAIN);
}

// Replaces the file with `content`: the temporary file ".NAME.tmp" beside
// it (0600), synced, renamed over it, the folder synced.  Called under the
// file's lock, so no other program is between making that temporary file
// and renaming it: one found there is what a killed rewrite left, and is
// removed (a link there itself, never what it names).
Expected<void> Rewrite(const QString& path, const QByteArray& content)
{
    const QFileInfo fi(path);
    const QByteArray folder = QFile::encodeName(fi.path());
    const QByteArray temp = folder + "/." + QFile::encodeName(fi.fileName()) + ".tmp";
    if (::unlink(temp.constData()) != 0 && errno != ENOENT)
        return Failed("cannot remove", QFile::decodeName(temp), errno);
    const int fd = OpenRetry(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Failed("cannot create", QFile::decodeName(temp), errno);
    int err = durable::WriteAll(fd, std::string_view(content.constData(), size_t(content.size())));
    if (!err && ::fdatasync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(temp.constData());
        return Failed("cannot replace", path, err);
    }
    if (const int e = SyncFolderAt(folder))
        return Failed("cannot sync folder of", path, e);
    return {};
}

// The append itself, on the file opened and locked (`created`: by this
// call): one write at the end, or past the cap (or after a torn last line)
// the rewrite with the newest lines.
Expected<void> AppendLocked(int fd, bool created, const QString& historyPath, const QByteArray& line)
{
    const std::optional<Tail> tail = ReadTail(fd);
    if (!tail)
        return Failed("cannot read", historyPath, errno);
    const QList<QByteArray> lines = CompleteLines(tail->Data, kRunHistoryCap);
    const bool full = tail->Cut || tail->Data.count('\n') + 1 > kRunHistoryCap;
    if (!full && tail->EndsWithNewline) {
        // The usual case: one write at the end.
        if (const int err = durable::WriteAll(fd, std::string_view(line.constData(), size_t(line.size()))))
            return Failed("cannot write", historyPath, err);
        if (::fdatasync(fd) != 0)
            return Failed("cannot sync", historyPath, errno);
        if (created)
            if (const int err = SyncFolderAt(QFile::encodeName(QFileInfo(historyPath).path())))
                return Failed("cannot sync folder of", historyPath, err);
        return {};
    }
    // Past the cap, or a torn last line: the newest lines and this one.
    QByteArray content;
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - (kRunHistoryCap - 1)); i < lines.size(); ++i)
        content += lines[i] + '\n';
    content += line;
    return Rewrite(historyPath, content);
}

// The folder a line of the history names: an absolute path whose every
// character is printable (a NUL or another control character, or bytes
// that are no text of the locale, make it no run folder), made clean.
std::optional<QString> HistoryLineFolder(const QByteArray& line)
{
    if (!line.startsWith('/'))
        return std::nullopt;
    const QString folder = QFile::decodeName(line);
    if (QFile::encodeName(folder) != line || PrintableText(folder) != folder)
        return std::nullopt;
    return QDir::cleanPath(folder);
}

// A file system of the kernel's own: /proc, /sys, /dev and what they hold.
bool UnderKernelFolder(const QString& path)
{
    for (const QLatin1String top : {QLatin1String("/proc"), QLatin1String("/sys"), QLatin1String("/dev")})
        if (path == top || path.startsWith(top + QLatin1Char('/')))
            return true;
    return false;
}

// A run's folder: a real folder (not a link), outside the kernel's file
// systems (also when reached through a link above it), that holds a
// Result.json regular file (not a link).
bool HoldsARun(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat fs {};
    if (UnderKernelFolder(folder) || ::lstat(name.constData(), &fs) != 0 || !S_ISDIR(fs.st_mode))
        return false;
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || UnderKernelFolder(real))
        return false;
    struct statfs sf {};
    if (::statfs(name.constData(), &sf) != 0 || sf.f_type == PROC_SUPER_MAGIC || sf.f_type == SYSFS_MAGIC)
        return false;
    struct stat rs {};
    return ::lstat((name + '/' + runfiles::kResult).constData(), &rs) == 0 && S_ISREG(rs.st_mode);
}

} // namespace

QString RunHistoryPath()
{
    const QString state = qvpaths::StateDir();
    return state.isEmpty() ? QString() : state + QStringLiteral("/runs");
}

Expected<void> AppendRunHistory(const QString& historyPath, const QString& folder)
{
    if (historyPath.isEmpty())
        return Fail(QStringLiteral("no home folder to keep the history of runs in"));
    const QByteArray line = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath())) + '\n';
    if (line.indexOf('\n') != line.size() - 1)
        return Fail(QStringLiteral("the folder's path holds a newline: ") + PrintableText(folder), EINVAL);
    if (Expected<void> made = MakeFolder0700(QFileInfo(historyPath).path()); !made)
        return made;
    bool created = false;
    const Expected<int> opened = OpenLocked(historyPath, &created);
    if (!opened)
        return opened.error();
    const int fd = *opened;
    const Expected<void> appended = AppendLocked(fd, created, historyPath, line);
    ::close(fd);
    return appended;
}

void RecordRunInHistory(const QString& folder)
{
    if (const Expected<void> appended = AppendRunHistory(RunHistoryPath(), folder); !appended)
        Diag("the run is not added to the history of runs: %s", qPrintable(appended.error().Text));
}

QStringList ReadRunHistory(const QString& historyPath)
{
    if (historyPath.isEmpty())
        return {};
    const QByteArray name = QFile::encodeName(historyPath);
    struct stat ls {};
    if (::lstat(name.constData(), &ls) != 0 || !S_ISREG(ls.st_mode))
        return {};
    const int fd = OpenRetry(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    std::optional<Tail> tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        tail = ReadTail(fd);
    ::close(fd);
    if (!tail)
        return {};
    const QList<QByteArray> lines = CompleteLines(tail->Data, kRunHistoryCap);
    QStringList out;
    QSet<QString> seen;
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const std::optional<QString> folder = HistoryLineFolder(lines[i]);
        if (!folder || seen.contains(*folder))
            continue;
        seen.insert(*folder);
        if (HoldsARun(*folder))
            out << *folder;
    }
    return out;
}

QStringList RunHistory()
{
    return ReadRunHistory(RunHistoryPath());
}

Expected<QString> ResolveRunReference(const QString& reference, const QStringList& history)
{
    const auto refuse = [](const QString& text) -> Expected<QString> { return Fail(text); };
    const QString shown = PrintableText(reference);
    if (reference.startsWith(QLatin1Char('@'))) {
        const QString digits = reference.mid(1);
        bool ok = !digits.isEmpty() && digits.size() <= 9;
        for (const QChar c : digits)
            ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!ok)
            return refuse(shown + QStringLiteral(": not a run of the history (@1 is the latest run, @2 the one before)"));
        const int n = digits.toInt();
        if (n == 0)
            return refuse(shown + QStringLiteral(": the history counts from @1, the latest run"));
        if (n > history.size())
            return refuse(history.isEmpty()
                              ? shown + QStringLiteral(": the history holds no runs")
                              : shown + QStringLiteral(": the history holds only %1 run%2")
                                            .arg(history.size())
                                            .arg(history.size() == 1 ? "" : "s"));
        return history[n - 1];
    }
    if (reference.isEmpty())
        return refuse(QStringLiteral("an empty name is no run folder"));
    const QFileInfo fi(reference);
    if (fi.isDir())
        return QDir::cleanPath(fi.absoluteFilePath());
    if (fi.isFile() && fi.fileName() == QLatin1String(runfiles::kResult))
        return QDir::cleanPath(fi.absolutePath());
    if (!fi.exists())
        return refuse(shown + QStringLiteral(": no such run folder or file"));
    return refuse(shown + QStringLiteral(": neither a run folder nor a Result.json"));
}

Expected<QString> ResolveRunReference(const QString& reference)
{
    return ResolveRunReference(reference, RunHistory());
}
