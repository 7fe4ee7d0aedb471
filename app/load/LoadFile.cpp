#include "load/LoadFile.h"

#include "core/Expected.h"
#include "durable/Durable.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using Identity = TLoadFile::Identity;

// A file of ours: the first line of its record and what it may hold.
struct FileKind {
    std::string_view Header;
    bool (*Holds)(int fd, off_t size);
};

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            Close();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { Close(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // The descriptor, no longer closed here.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when close reports an error (a late write error).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

int OpenNoFollow(const QByteArray& path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Type and identity of an open file; false when it cannot be asked.
bool IdentityOf(int fd, mode_t* type, Identity* id, off_t* size = nullptr)
{
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &sx) != 0)
        return false;
    *type = sx.stx_mode & S_IFMT;
    id->Device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id->Inode = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        id->BornSec = sx.stx_btime.tv_sec;
        id->BornNsec = sx.stx_btime.tv_nsec;
    } else {
        id->BornSec = 0;
        id->BornNsec = 0;
    }
    if (size)
        *size = off_t(sx.stx_size);
    return true;
}

QString WhatIs(mode_t type)
{
    switch (type) {
    case S_IFLNK: return QStringLiteral("is a symbolic link");
    case S_IFDIR: return QStringLiteral("is a folder");
    case S_IFIFO: return QStringLiteral("is a FIFO");
    case S_IFCHR:
    case S_IFBLK: return QStringLiteral("is a device");
    case S_IFSOCK: return QStringLiteral("is a socket");
    default: return QStringLiteral("is not a regular file");
    }
}

QByteArray RecordText(const FileKind& kind, const Identity& id)
{
    char line[160];
    std::snprintf(line, sizeof line, "%.*sdevice=%" PRIu64 " inode=%" PRIu64 " born=%" PRId64 ".%09" PRIu32 "\n",
                  int(kind.Header.size()), kind.Header.data(), id.Device, id.Inode, id.BornSec, id.BornNsec);
    return QByteArray(line);
}

enum class RecordState { Absent, Ours, Foreign };

// Reads the record beside a load file.  Ours: a regular file in our
// format, its identity in `id`.  Foreign: something else at that path.
RecordState ReadRecord(const QString& path, const FileKind& kind, Identity* id)
{
    const durable::ReadResult r =
        durable::ReadFile(Native(LoadFileRecordPath(path)).toStdString(), {.followLinks = false, .limit = 512});
    if (r.error == ENOENT)
        return RecordState::Absent;
    const size_t header = kind.Header.size();
    if (!r.Ok() || r.data.size() < header || std::memcmp(r.data.data(), kind.Header.data(), header) != 0)
        return RecordState::Foreign;
    uint64_t dev = 0, ino = 0;
    int64_t sec = 0;
    uint32_t nsec = 0;
    if (std::sscanf(r.data.c_str() + header, "device=%" SCNu64 " inode=%" SCNu64 " born=%" SCNd64 ".%" SCNu32, &dev,
                    &ino, &sec, &nsec) != 4)
        return RecordState::Foreign;
    *id = Identity{dev, ino, sec, nsec};
    return RecordState::Ours;
}

// Whether everything in the open file is zero bytes, as the load writes.
bool AllZero(int fd, off_t size)
{
    if (size < 0 || uint64_t(size) > MaxLoadFileBytes)
        return false;
    static const char zeros[65536] = {};
    char buf[65536];
    off_t at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (std::memcmp(buf, zeros, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Word `i` of the read file's pattern (splitmix64): bytes no file system
// or drive can compress away, and that a stranger's file does not hold.
uint64_t PatternWord(uint64_t i)
{
    uint64_t z = (i + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The pattern's bytes from `offset` (a multiple of 8) on, `bytes` of them
// (a multiple of 8).
void FillPattern(char* out, size_t bytes, uint64_t offset)
{
    for (size_t at = 0; at < bytes; at += 8) {
        const uint64_t w = PatternWord((offset + at) / 8);
        std::memcpy(out + at, &w, 8);
    }
}

// Whether the open file holds the read file's pattern and nothing else
// (a file cut short by a full file system included).
bool HoldsPattern(int fd, off_t size)
{
    if (size < 0 || uint64_t(size) > ReadFileBytes || size % 8 != 0)
        return false;
    std::vector<char> buf(65536), expected(65536);
    off_t at = 0;
    bool same = true;
    while (same && at < size) {
        const size_t want = size_t(std::min<off_t>(off_t(buf.size()), size - at));
        const ssize_t n = ::pread(fd, buf.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || n % 8 != 0) {
            same = false;
            break;
        }
        FillPattern(expected.data(), size_t(n), uint64_t(at));
        same = std::memcmp(buf.data(), expected.data(), size_t(n)) == 0;
        at += n;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); // what the check read leaves the page cache
    return same;
}

constexpr FileKind LoadKind{"Quorvel load file\n", AllZero};
constexpr FileKind ReadKind{"Quorvel read file\n", HoldsPattern};

// The full check; on Own, `id` is the file's identity.
LoadFileState Check(const QString& path, const FileKind& kind, QString* why, Identity* id)
{
    auto notOwn = [why](const QString& text) {
        if (why)
            *why = text;
        return LoadFileState::NotOwn;
    };
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return LoadFileState::Absent;
        return notOwn(QStringLiteral("cannot be looked at: ") + SystemMessage(errno));
    }
    if (!S_ISREG(st.st_mode))
        return notOwn(WhatIs(st.st_mode & S_IFMT));
    Identity recorded;
    if (ReadRecord(path, kind, &recorded) != RecordState::Ours)
        return notOwn(QStringLiteral("is a file the load did not create (no record of ours in ") +
                      LoadFileRecordPath(path) + QLatin1Char(')'));
    const Fd fd(OpenNoFollow(native, O_RDONLY));
    if (!fd.ok())
        return notOwn(QStringLiteral("cannot be opened: ") + SystemMessage(errno));
    mode_t type = 0;
    Identity found;
    off_t size = 0;
    if (!IdentityOf(fd.get(), &type, &found, &size))
        return notOwn(QStringLiteral("cannot be looked at: ") + SystemMessage(errno));
    if (type != S_IFREG)
        return notOwn(WhatIs(type));
    if (!(found == recorded))
        return notOwn(QStringLiteral("is not the file the load created (its record names another)"));
    if (!kind.Holds(fd.get(), size))
        return notOwn(QStringLiteral("holds data the load never writes"));
    *id = found;
    return LoadFileState::Own;
}

// Removes `path` only when it is still the file `id` (a link or another
// file put there meanwhile stays).
void UnlinkIfSame(const QString& path, const Identity& id)
{
    const QByteArray native = Native(path);
    const Fd fd(OpenNoFollow(native, O_RDONLY));
    mode_t type = 0;
    Identity found;
    if (fd.ok() && IdentityOf(fd.get(), &type, &found) && type == S_IFREG && found == id)
        ::unlink(native.constData());
}

// Removes the file of `kind` at `path` and its record when the file is
// ours (RemoveOwnLoadFile).
Expected<void> RemoveOwn(const QString& path, const FileKind& kind)
{
    Identity id;
    Identity recorded;
    QString why;
    switch (Check(path, kind, &why, &id)) {
    case LoadFileState::NotOwn:
        return Fail(why);
    case LoadFileState::Absent:
        // A record of ours whose file has gone is removed with it.
        if (ReadRecord(path, kind, &recorded) == RecordState::Ours)
            ::unlink(Native(LoadFileRecordPath(path)).constData());
        return {};
    case LoadFileState::Own:
        break;
    }
    if (::unlink(Native(path).constData()) != 0 && errno != ENOENT) {
        const int err = errno;
        return Fail(QStringLiteral("cannot be removed: ") + SystemMessage(err), err);
    }
    ::unlink(Native(LoadFileRecordPath(path)).constData());
    return {};
}

enum class Made { Made, NotOurs, Failed };

// Creates the file of `kind` at `path` (none may be there, no link is
// followed), open with `access` in `fd`, its identity in `id`, and the
// record that names it.  Failed: `error` is the errno.  NotOurs: `why`
// says what took the path or the record's.  A file it made and could not
// record goes again.
Made CreateOwned(const QString& path, const FileKind& kind, int access, Fd* fd, Identity* id, QString* why,
                 int* error)
{
    const QByteArray native = Native(path);
    *fd = Fd(OpenNoFollow(native, access | O_CREAT | O_EXCL, 0600));
    if (!fd->ok()) {
        *error = errno;
        if (*error == EEXIST) { // something appeared there meanwhile
            *why = QStringLiteral("appeared while the load was creating it");
            return Made::NotOurs;
        }
        return Made::Failed;
    }
    mode_t type = 0;
    if (!IdentityOf(fd->get(), &type, id)) {
        *error = errno;
        fd->Close();
        ::unlink(native.constData());
        return Made::Failed;
    }
    // The record of a file that has gone makes way for the new one;
    // anything else at the record's path stays.
    const QString recordPath = LoadFileRecordPath(path);
    const QByteArray recordNative = Native(recordPath);
    Identity stale;
    switch (ReadRecord(path, kind, &stale)) {
    case RecordState::Ours:
        ::unlink(recordNative.constData());
        break;
    case RecordState::Foreign:
        fd->Close();
        UnlinkIfSame(path, *id);
        *why = QStringLiteral("cannot be recorded as ours: ") + recordPath +
               QStringLiteral(" is taken by a file the load did not write");
        return Made::NotOurs;
    case RecordState::Absent:
        break;
    }
    const Fd record(OpenNoFollow(recordNative, O_WRONLY | O_CREAT | O_EXCL, 0600));
    const QByteArray text = RecordText(kind, *id);
    *error = !record.ok() ? errno
                          : durable::WriteAll(record.get(), std::string_view(text.constData(), size_t(text.size())));
    if (*error != 0) {
        if (record.ok())
            ::unlink(recordNative.constData());
        fd->Close();
        UnlinkIfSame(path, *id);
        return Made::Failed;
    }
    return Made::Made;
}

int SwitchToDirect(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return errno;
    return 0;
}

} // namespace

QString LoadFileRecordPath(const QString& path)
{
    return path + QStringLiteral(".quorvel");
}

LoadFileState CheckLoadFile(const QString& path, QString* why)
{
    Identity id;
    return Check(path, LoadKind, why, &id);
}

Expected<void> RemoveOwnLoadFile(const QString& path)
{
    return RemoveOwn(path, LoadKind);
}

QString ReadFilePath(const QString& loadFile)
{
    return loadFile + QStringLiteral(".read");
}

LoadFileState CheckReadFile(const QString& path, QString* why)
{
    Identity id;
    return Check(path, ReadKind, why, &id);
}

Expected<void> RemoveOwnReadFile(const QString& path)
{
    return RemoveOwn(path, ReadKind);
}

TLoadFile::TLoadFile(QString path, RewriteMode mode) : path_(std::move(path)), mode_(mode), writer_(durable::WriteAll) {}

TLoadFile::Result TLoadFile::Failure(int error)
{
    why_ = SystemMessage(error);
    return Result::Failed;
}

TLoadFile::Result TLoadFile::Create()
{
    Fd fd(-1);
    int error = 0;
    switch (CreateOwned(path_, LoadKind, O_WRONLY, &fd, &id_, &why_, &error)) {
    case Made::NotOurs:
        return Result::NotOurs;
    case Made::Failed:
        return Failure(error);
    case Made::Made:
        break;
    }
    claimed_ = true;
    return Result::Written;
}

TLoadFile::Result TLoadFile::Claim()
{
    Identity id;
    switch (Check(path_, LoadKind, &why_, &id)) {
    case LoadFileState::Own:
        id_ = id;
        claimed_ = true;
        return Result::Written;
    case LoadFileState::NotOwn:
        return Result::NotOurs;
    case LoadFileState::Absent:
        break;
    }
    return Create();
}

TLoadFile::Result TLoadFile::Rewrite(const void* bytes, size_t size)
{
    if (!claimed_) {
        const Result r = Claim();
        if (r != Result::Written)
            return r;
    }
    const QByteArray native = Native(path_);
    Fd fd(OpenNoFollow(native, O_WRONLY));
    if (!fd.ok()) {
        if (errno == ENOENT) { // removed during the run: create it anew
            claimed_ = false;
            const Result r = Claim();
            if (r != Result::Written)
                return r;
            fd = Fd(OpenNoFollow(native, O_WRONLY));
            if (!fd.ok())
                return Failure(errno);
        } else if (errno == ELOOP) {
            why_ = WhatIs(S_IFLNK);
            return Result::NotOurs;
        } else {
            return Failure(errno);
        }
    }
    mode_t type = 0;
    Identity found;
    if (!IdentityOf(fd.get(), &type, &found))
        return Failure(errno);
    if (type != S_IFREG || !(found == id_)) {
        why_ = type != S_IFREG ? WhatIs(type) : QStringLiteral("was replaced by a file the load did not create");
        return Result::NotOurs;
    }
    // Written from the start: the file was just opened.
    const std::string_view data(static_cast<const char*>(bytes), size);
    const auto cutTo = [&](off_t length) { return ::ftruncate(fd.get(), length) == 0 ? 0 : errno; };
    int error;
    if (mode_ == RewriteMode::InPlace) {
        error = writer_(fd.get(), data);
        if (error == 0)
            error = cutTo(off_t(size));
    } else {
        error = cutTo(0);
        if (error == 0)
            error = writer_(fd.get(), data);
    }
    if (error == 0 && sync_ && ::fdatasync(fd.get()) != 0)
        error = errno;
    if (!fd.Close() && error == 0)
        error = errno;
    return error == 0 ? Result::Written : Failure(error);
}

QString StopDiskLoad(const QString& path, const QString& why)
{
    const Expected<void> removed = RemoveOwnLoadFile(path);
    const QString removal = removed ? QStringLiteral("removed") : QStringLiteral("the file ") + removed.error().Text;
    return QStringLiteral("the load file ") + path + QStringLiteral(" cannot be written (") + why +
           QStringLiteral("): ") + removal + QStringLiteral("; the run goes on without disk load");
}

DirectReadFile::DirectReadFile(QString path, size_t bytes)
    : path_(std::move(path)),
      bytes_(std::max<size_t>(bytes / DirectReadBytes, 1) * DirectReadBytes),
      direct_(SwitchToDirect),
      writer_(durable::WriteAll)
{
}

DirectReadFile::~DirectReadFile()
{
    Remove();
    std::free(block_);
}

DirectReadFile::Result DirectReadFile::Fail(Result r, int error)
{
    why_ = SystemMessage(error);
    Remove();
    return r;
}

void DirectReadFile::Remove()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    Unname();
}

void DirectReadFile::Unname()
{
    if (!created_)
        return;
    created_ = false;
    UnlinkIfSame(path_, id_);
    Identity recorded;
    if (ReadRecord(path_, ReadKind, &recorded) == RecordState::Ours && recorded == id_)
        ::unlink(Native(LoadFileRecordPath(path_)).constData());
}

DirectReadFile::Result DirectReadFile::Prepare()
{
    Remove();
    QString why;
    switch (CheckReadFile(path_, &why)) {
    case LoadFileState::NotOwn:
        why_ = why;
        return Result::NotOurs;
    case LoadFileState::Own: // left by an earlier run: made anew
        if (const Expected<void> removed = RemoveOwnReadFile(path_); !removed) {
            why_ = removed.error().Text;
            return Result::NotOurs;
        }
        break;
    case LoadFileState::Absent:
        break;
    }
    // Room for the file and as much again for everything else.
    const QByteArray folder = Native(QFileInfo(path_).absolutePath());
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0 &&
        uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize) / 2 < uint64_t(bytes_)) {
        why_ = QStringLiteral("less than twice its %1 bytes free").arg(bytes_);
        return Result::NoRoom;
    }
    if (!block_ && ::posix_memalign(&block_, 4096, DirectReadBytes) != 0) {
        block_ = nullptr;
        why_ = SystemMessage(ENOMEM);
        return Result::Failed;
    }
    Fd fd(-1);
    int error = 0;
    switch (CreateOwned(path_, ReadKind, O_RDWR, &fd, &id_, &why_, &error)) {
    case Made::NotOurs:
        return Result::NotOurs;
    case Made::Failed:
        why_ = SystemMessage(error);
        return Result::Failed;
    case Made::Made:
        break;
    }
    created_ = true;
    made_ = true;
    fd_ = fd.release();
    if (const int e = direct_(fd_); e != 0)
        return Fail(Result::Refused, e);
    // The room, reserved without changing the size (a file cut short by a
    // crash then still holds the pattern alone); a file system that cannot
    // reserve finds out while it is written.
    int e;
    do
        e = ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes_)) == 0 ? 0 : errno;
    while (e == EINTR);
    if (e == ENOSPC || e == EDQUOT)
        return Fail(Result::NoRoom, e);
    return Result::Ready;
}

DirectReadFile::Result DirectReadFile::Fill()
{
    if (fd_ < 0)
        return Fail(Result::Failed, EBADF);
    char* const block = static_cast<char*>(block_);
    for (size_t at = 0; at < bytes_; at += DirectReadBytes) {
        FillPattern(block, DirectReadBytes, at);
        const off_t before = ::lseek(fd_, 0, SEEK_CUR);
        const int e = writer_(fd_, std::string_view(block, DirectReadBytes));
        const off_t after = ::lseek(fd_, 0, SEEK_CUR);
        if (after > before)
            written_ += uint64_t(after - before);
        if (e != 0)
            return Fail(e == ENOSPC || e == EDQUOT ? Result::NoRoom : Result::Failed, e);
    }
    if (::fdatasync(fd_) != 0)
        return Fail(errno == ENOSPC ? Result::NoRoom : Result::Failed, errno);
    return Result::Ready;
}

int DirectReadFile::Read(size_t index)
{
    if (fd_ < 0 || index >= Blocks())
        return EBADF;
    const off_t at = off_t(index * DirectReadBytes);
    ssize_t n;
    do
        n = ::pread(fd_, block_, DirectReadBytes, at);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    return size_t(n) == DirectReadBytes ? 0 : EIO;
}

int64_t DirectReadFile::Pump(Pick pick)
{
    if (fd_ < 0)
        return -EBADF;
    const int e = Read(std::min(pick(Blocks()), Blocks() - 1));
    return e == 0 ? int64_t(DirectReadBytes) : -e;
}
