/*
 * Runs a processor, memory and disk load on an idle-priority thread, and keeps the disk part away
 * from files it did not create. MemoryDraw::run repeats Pass, which computes on random floats,
 * resizes a buffer to a random length and has TLoadFile::Rewrite write it out. The first Rewrite
 * claims or creates the file; ownership rests on a record beside it that names its device, inode
 * and birth time, and on its content being zeros. Later writes compare only the identity. A failed
 * write ends the disk load but not the memory work, while a foreign file ends the thread.
 */
#include "load/t_memory.h"

#include "core/qvVars.h"
#include "durable/Durable.h"
#include "platform/Diag.h"
#include "platform/Paths.h"

#include <QFile>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string_view>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The load's pseudo-random generator, seeded from the clock once per
// program; the load thread is its only user.
std::mt19937& LoadRandom()
{
    static std::mt19937 rng(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
    return rng;
}

uint32_t RandomBelow(uint32_t bound)
{
    // The bound must be at least 1, as 0 would wrap to the full 32-bit range. A bound of 250000
    // gives 0 to 249999.
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(LoadRandom());
}

// Keeps the compiler from dropping work whose results are never read.
inline void KeepAlive(const void* p)
{
    asm volatile("" : : "r"(p) : "memory");
}

using Identity = TLoadFile::Identity;

// ReadRecord compares these bytes exactly, so after a change here existing records count as
// foreign and their load files are left alone.
constexpr char RecordHeader[] = "Quorvel load file\n";

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QString SystemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Owns one descriptor and closes it on destruction. A negative value means none is held.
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
    // Closes now; false when close reports an error (a late write error).
    bool Close()
    {
        // The member is cleared first, so the destructor cannot close a number that may since
        // belong to another file. Closing twice returns true.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A link as the last path component fails with ELOOP, and a FIFO cannot block the open. On failure
// errno is left for the caller.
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
    // With an empty path and AT_EMPTY_PATH the question is about the open descriptor, so a change
    // of the path meanwhile cannot affect the answer.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_BTIME, &sx) != 0)
        return false;
    *type = sx.stx_mode & S_IFMT;
    id->Device = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    id->Inode = sx.stx_ino;
    // The birth time tells a file from a later one that got the same inode number. Where the file
    // system reports none, both parts are 0 and only device and inode distinguish files.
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

QByteArray RecordText(const Identity& id)
{
    char line[160];
    // The nanoseconds are padded to nine digits, so 5 is written as 000000005 and read back as 5.
    // The longest line has 110 characters, which fits the buffer.
    std::snprintf(line, sizeof line, "%sdevice=%" PRIu64 " inode=%" PRIu64 " born=%" PRId64 ".%09" PRIu32 "\n",
                  RecordHeader, id.Device, id.Inode, id.BornSec, id.BornNsec);
    return QByteArray(line);
}

enum class RecordState { Absent, Ours, Foreign };

// Reads the record beside a load file.  Ours: a regular file in our
// format, its identity in `id`.  Foreign: something else at that path.
RecordState ReadRecord(const QString& path, Identity* id)
{
    const durable::ReadResult r =
        durable::ReadFile(Native(LoadFileRecordPath(path)).toStdString(), {.followLinks = false, .limit = 512});
    if (r.error == ENOENT)
        return RecordState::Absent;
    // The array's size includes the terminating zero, which is not in the file. An unreadable
    // record counts as foreign too, so it is never taken for one that may be deleted.
    const size_t header = sizeof RecordHeader - 1;
    if (!r.Ok() || r.data.size() < header || std::memcmp(r.data.data(), RecordHeader, header) != 0)
        return RecordState::Foreign;
    uint64_t dev = 0, ino = 0;
    int64_t sec = 0;
    uint32_t nsec = 0;
    // All four numbers must be present for the record to count.
    if (std::sscanf(r.data.c_str() + header, "device=%" SCNu64 " inode=%" SCNu64 " born=%" SCNd64 ".%" SCNu32, &dev,
                    &ino, &sec, &nsec) != 4)
        return RecordState::Foreign;
    *id = Identity{dev, ino, sec, nsec};
    return RecordState::Ours;
}

// Whether everything in the open file is zero bytes, as the load writes.
bool AllZero(int fd, off_t size)
{
    // The limit bounds how much is read for a check. An empty file passes, as a pass with zero
    // elements writes one.
    if (size < 0 || uint64_t(size) > MaxLoadFileBytes)
        return false;
    static const char zeros[65536] = {};
    char buf[65536];
    off_t at = 0;
    while (at < size) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before `size` means the file shrank during the check, and it is then not
        // accepted.
        if (n <= 0)
            return false;
        if (std::memcmp(buf, zeros, size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// The full check; on Own, `id` is the file's identity.
LoadFileState Check(const QString& path, QString* why, Identity* id)
{
    auto notOwn = [why](const QString& text) {
        if (why)
            *why = text;
        return LoadFileState::NotOwn;
    };
    // The checks run from cheap to costly: path type, record, identity, then the whole content.
    // `id` is set only when all of them pass.
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno == ENOENT)
            return LoadFileState::Absent;
        return notOwn(QStringLiteral("cannot be looked at: ") + SystemError(errno));
    }
    // Looked at before opening, so that a device or FIFO found here is not opened at all.
    if (!S_ISREG(st.st_mode))
        return notOwn(WhatIs(st.st_mode & S_IFMT));
    Identity recorded;
    if (ReadRecord(path, &recorded) != RecordState::Ours)
        return notOwn(QStringLiteral("is a file the load did not create (no record of ours in ") +
                      LoadFileRecordPath(path) + QLatin1Char(')'));
    const Fd fd(OpenNoFollow(native, O_RDONLY));
    if (!fd.ok())
        return notOwn(QStringLiteral("cannot be opened: ") + SystemError(errno));
    mode_t type = 0;
    Identity found;
    off_t size = 0;
    if (!IdentityOf(fd.get(), &type, &found, &size))
        return notOwn(QStringLiteral("cannot be looked at: ") + SystemError(errno));
    // The path may have changed since lstat, so the type is asked again of the file actually
    // opened.
    if (type != S_IFREG)
        return notOwn(WhatIs(type));
    if (!(found == recorded))
        return notOwn(QStringLiteral("is not the file the load created (its record names another)"));
    if (!AllZero(fd.get(), size))
        return notOwn(QStringLiteral("holds data the load never writes"));
    *id = found;
    return LoadFileState::Own;
}

// Removes `path` only when it is still the file `id` (a link or another
// file put there meanwhile stays).
void UnlinkIfSame(const QString& path, const Identity& id)
{
    const QByteArray native = Native(path);
    // A file that cannot be opened or identified stays where it is.
    const Fd fd(OpenNoFollow(native, O_RDONLY));
    mode_t type = 0;
    Identity found;
    if (fd.ok() && IdentityOf(fd.get(), &type, &found) && type == S_IFREG && found == id)
        ::unlink(native.constData());
}

} // namespace

uint32_t MemoryWorkUnits(uint32_t n)
{
    // Divides by 20000 and rounds to the nearest unit, with halves going to the even one: 30000
    // gives 2, 50000 also gives 2, and 10000 gives 0.
    uint32_t q = n / 20000u;
    const uint32_t r = n % 20000u;
    if (r > 10000u || (r == 10000u && (q & 1u)))
        ++q;
    return q;
}

QString LoadFileRecordPath(const QString& path)
{
    return path + QStringLiteral(".quorvel");
}

LoadFileState CheckLoadFile(const QString& path, QString* why)
{
    Identity id;
    return Check(path, why, &id);
}

bool RemoveOwnLoadFile(const QString& path, QString* why)
{
    Identity id;
    Identity recorded;
    switch (Check(path, why, &id)) {
    case LoadFileState::NotOwn:
        return false;
    case LoadFileState::Absent:
        // A record of ours whose file has gone is removed with it.
        if (ReadRecord(path, &recorded) == RecordState::Ours)
            ::unlink(Native(LoadFileRecordPath(path)).constData());
        return true;
    case LoadFileState::Own:
        break;
    }
    // The file goes before its record. If the program ended between the two steps, the leftover
    // record would be cleared by the Absent case; the other order would leave a file that no
    // longer counts as ours.
    if (::unlink(Native(path).constData()) != 0 && errno != ENOENT) {
        if (why)
            *why = QStringLiteral("cannot be removed: ") + SystemError(errno);
        return false;
    }
    ::unlink(Native(LoadFileRecordPath(path)).constData());
    return true;
}

// Nothing on disk is touched until the first Rewrite.
TLoadFile::TLoadFile(QString path, RewriteMode mode) : path_(std::move(path)), mode_(mode), writer_(durable::WriteAll) {}

TLoadFile::Result TLoadFile::Failure(int error)
{
    why_ = SystemError(error);
    return Result::Failed;
}

TLoadFile::Result TLoadFile::Create()
{
    const QByteArray native = Native(path_);
    // O_EXCL makes the creation fail if anything has the name, even a dangling link, so existing
    // data is never opened here.
    Fd fd(OpenNoFollow(native, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd.ok()) {
        if (errno == EEXIST) { // something appeared there meanwhile
            why_ = QStringLiteral("appeared while the load was creating it");
            return Result::NotOurs;
        }
        return Failure(errno);
    }
    mode_t type = 0;
    if (!IdentityOf(fd.get(), &type, &id_)) {
        // Saved first, because close and unlink may change errno. Without an identity UnlinkIfSame
        // cannot be used, so the new file is removed by name.
        const int error = errno;
        fd.Close();
        ::unlink(native.constData());
        return Failure(error);
    }
    // The record of a load file that has gone makes way for the new one;
    // anything else at the record's path stays.
    const QString recordPath = LoadFileRecordPath(path_);
    const QByteArray recordNative = Native(recordPath);
    Identity stale;
    switch (ReadRecord(path_, &stale)) {
    case RecordState::Ours:
        ::unlink(recordNative.constData());
        break;
    case RecordState::Foreign:
        fd.Close();
        UnlinkIfSame(path_, id_);
        why_ = QStringLiteral("cannot be recorded as ours: ") + recordPath +
               QStringLiteral(" is taken by a file the load did not write");
        return Result::NotOurs;
    case RecordState::Absent:
        break;
    }
    // The record comes after the file because it needs the inode. It too is created only where
    // nothing exists.
    const Fd record(OpenNoFollow(recordNative, O_WRONLY | O_CREAT | O_EXCL, 0600));
    const QByteArray text = RecordText(id_);
    const int error = !record.ok() ? errno
                                   : durable::WriteAll(record.get(), std::string_view(text.constData(), size_t(text.size())));
    // A partly written record would count as foreign and block later attempts, so it is removed.
    // If the record could not be opened, whatever has its name is left in place.
    if (error != 0) {
        if (record.ok())
            ::unlink(recordNative.constData());
        fd.Close();
        UnlinkIfSame(path_, id_);
        return Failure(error);
    }
    // Set only once both the file and its record exist.
    claimed_ = true;
    return Result::Written;
}

TLoadFile::Result TLoadFile::Claim()
{
    Identity id;
    switch (Check(path_, &why_, &id)) {
    // A load file left by an earlier run is taken over under its recorded identity. Written means
    // claimed here; no bytes have gone out yet.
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
    // The full check, which reads the whole content, runs once per claim and not on each pass.
    if (!claimed_) {
        const Result r = Claim();
        if (r != Result::Written)
            return r;
    }
    const QByteArray native = Native(path_);
    // Opened without O_CREAT, so that a missing file shows as ENOENT and goes through Claim, which
    // also renews the record.
    Fd fd(OpenNoFollow(native, O_WRONLY));
    if (!fd.ok()) {
        if (errno == ENOENT) { // removed during the run: create it anew
            claimed_ = false;
            const Result r = Claim();
            if (r != Result::Written)
                return r;
            // The file is recreated only once per call; a second failure is reported.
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
    // Identity is checked on the descriptor that is then written, so no other file can slip in
    // between. Nothing is truncated before this check.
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
    // In place, the old bytes are overwritten and then the surplus is cut: 400000 bytes over an
    // 800000-byte file are written first, and the tail goes after. The other mode empties the file
    // before writing.
    if (mode_ == RewriteMode::InPlace) {
        error = writer_(fd.get(), data);
        if (error == 0)
            error = cutTo(off_t(size));
    } else {
        error = cutTo(0);
        if (error == 0)
            error = writer_(fd.get(), data);
    }
    // Syncing must come before the close and is skipped after an error.
    if (error == 0 && sync_ && ::fdatasync(fd.get()) != 0)
        error = errno;
    // A close error counts only if nothing failed earlier, so the first cause is the one reported.
    if (!fd.Close() && error == 0)
        error = errno;
    return error == 0 ? Result::Written : Failure(error);
}

QString StopDiskLoad(const QString& path, const QString& why)
{
    // RemoveOwnLoadFile fills this with its reason on failure. A file already gone counts as
    // removed.
    QString removal;
    if (!RemoveOwnLoadFile(path, &removal))
        removal = QStringLiteral("the file ") + removal;
    else
        removal = QStringLiteral("removed");
    return QStringLiteral("the load file ") + path + QStringLiteral(" cannot be written (") + why +
           QStringLiteral("): ") + removal + QStringLiteral("; the run goes on without disk load");
}

MemoryDraw::MemoryDraw(RewriteMode mode, QObject* parent) : QThread(parent), mode_(mode)
{
    // The object deletes itself once the thread has finished, so callers must not keep a plain
    // pointer beyond that.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void MemoryDraw::Stop()
{
    // requestInterruption does nothing on a thread that is not running, so the separate flag also
    // covers a Stop before start.
    stop_.store(true);
    requestInterruption();
}

std::optional<QString> MemoryDraw::TakeDiskLoadStop()
{
    // The acquire pairs with the release store in run, so the line is complete when read. The
    // taken flag is not atomic: call this from one thread only. The line is returned once.
    if (diskStopTaken_ || !diskStopped_.load(std::memory_order_acquire))
        return std::nullopt;
    diskStopTaken_ = true;
    return diskStopLine_;
}

TLoadFile::Result MemoryDraw::Pass(TLoadFile* file)
{
    for (float& f : WorkFloats)
        f = float(RandomBelow(10000000u));
    // The array is updated in place, so from i = 64 on the mirrored element is already a result of
    // this loop: step 64 reads the new element 63.
    for (int i = 0; i < 128; ++i) {
        const double x = double(WorkFloats[127 - i]) / 20.0 * double(WorkFloats[i]);
        WorkFloats[i] = float(std::sin(x) + std::cos(x));
    }
    KeepAlive(WorkFloats);

    // At most 249999 doubles, or 1999992 bytes. Zero is possible and leaves an empty file.
    const uint32_t n = RandomBelow(250000u);
    LoadBuffer.resize(n);
    // Counted after the resize, so a pass that runs out of memory is not included.
    SystemInfo.MemoryWork.add(MemoryWorkUnits(n));
    passes_.fetch_add(1);
    // Without a file the pass reports success, which keeps the loop in run going on memory work
    // alone.
    if (!file)
        return TLoadFile::Result::Written;
    // Counts attempts, including those that fail; the synced bytes below count only successes.
    SystemInfo.DiskWrites.add(1);
    const size_t bytes = LoadBuffer.size() * sizeof(double);
    const TLoadFile::Result r = file->Rewrite(LoadBuffer.data(), bytes);
    if (sync_ && r == TLoadFile::Result::Written)
        SystemInfo.DiskBytesSynced.add(bytes);
    return r;
}

void MemoryDraw::run()
{
    sched_param sp{};
    sp.sched_priority = 0;
    sched_setscheduler(0, SCHED_IDLE, &sp); // this thread only
    policy_.store(sched_getscheduler(0));

    const QString path = qvpaths::LoadFilePath();
    qvpaths::EnsureParentDir(path);
    // Lives on this thread's stack, so its claim and reasons are used by this thread alone.
    TLoadFile file(path, mode_);
    file.SetSyncToDevice(sync_);
    if (writer_)
        file.SetWriter(writer_);
    TLoadFile* disk = &file;
    try {
        while (!stop_.load() && !isInterruptionRequested()) {
            const TLoadFile::Result r = Pass(disk);
            if (r == TLoadFile::Result::NotOurs) {
                Diag("the load file %s %s: left alone, no disk load in this run", qPrintable(path),
                     qPrintable(file.Why()));
                // Ends the memory work as well, unlike a failed write.
                break;
            }
            if (r == TLoadFile::Result::Failed) {
                // The memory work goes on; the disk load stops, once.
                diskStopLine_ = StopDiskLoad(path, file.Why());
                Diag("%s", qPrintable(diskStopLine_));
                // Published only after the line is complete; this thread must not change it
                // afterwards. Clearing `disk` makes later passes skip the file, so this branch
                // runs at most once.
                diskStopped_.store(true, std::memory_order_release); // diskStopLine_ is the log's now
                disk = nullptr;
            }
        }
    } catch (const std::bad_alloc&) {
        // out of memory while resizing: end quietly as well
    }
    // The buffer outlives this thread, so its memory is given back here on a normal end and after
    // bad_alloc alike.
    LoadBuffer.clear();
    LoadBuffer.shrink_to_fit();
}
