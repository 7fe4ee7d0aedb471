#include "durable/Durable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <utility>

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace durable {

namespace {

[[noreturn]] void Fail(const char* step, const std::string& path, int err)
{
    throw Error(ErrorText(step, path, err), err);
}

// A refusal of our own: the reason is ours, the code says what kind.
[[noreturn]] void Refuse(const char* step, const std::string& path, const char* reason, int code)
{
    throw Error(std::string(step) + " \"" + path + "\": " + reason, code);
}

// Pipes, terminals and some file systems cannot be synced; that is no
// failure of the write itself.
bool SyncNotSupported(int err) { return err == EINVAL || err == EROFS; }

// A file that is written as a stream: pipe, terminal, character device.
bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// Folder and last name of a path ("." for a bare name).
std::pair<std::string, std::string> Split(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    if (slash == 0)
        return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The folder's real path (links followed); empty when it cannot be had.
std::string RealFolder(const std::string& dir)
{
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string real = resolved;
    std::free(resolved);
    return real;
}

bool IsUnder(const std::string& real, const char* top)
{
    const std::string t = top;
    return real == t || (real.size() > t.size() && real.compare(0, t.size(), t) == 0 && real[t.size()] == '/');
}

// /dev and /proc hold the system's files: none is made, renamed or
// replaced there.
bool InSystemFolder(const std::string& dir)
{
    const std::string real = RealFolder(dir);
    return IsUnder(real, "/dev") || IsUnder(real, "/proc");
}

bool AllDigits(const std::string& s)
{
    if (s.empty() || s.size() > 9)
        return false;
    for (const char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

int NamedDescriptor(const std::string& path)
{
    const std::string self = "/proc/" + std::to_string(::getpid());
    std::string p = path;
    for (int step = 0; step < 40 && !p.empty(); ++step) {
        const auto [dir, name] = Split(p);
        if (AllDigits(name)) {
            // /dev/fd, /proc/self/fd and /proc/thread-self/fd are ours.
            const std::string real = RealFolder(dir);
            const std::string task = self + "/task/";
            const bool ours = real == self + "/fd" || (IsUnder(real, task.substr(0, task.size() - 1).c_str()) &&
                                                       real.compare(real.size() - 3, 3, "/fd") == 0);
            if (ours)
                return std::stoi(name);
        }
        struct stat ls{};
        if (::lstat(p.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode))
            return -1;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return -1;
        const std::string target(buf, size_t(n));
        p = target[0] == '/' ? target : dir + "/" + target;
    }
    return -1;
}

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int DataSync(int fd)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || SyncNotSupported(errno) ? 0 : errno;
}

int FullSync(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || SyncNotSupported(errno) ? 0 : errno;
}

// close() is not retried on EINTR: the descriptor is gone either way.
int Close(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : errno; }

std::atomic<unsigned> g_tempCounter{0};

// ".<name>.<pid>-<n>.tmp", <name> cut so the whole stays a valid
// name.  Leading dot: a file manager does not show it.
std::string TempName(const std::string& name)
{
    const std::string tail = "." + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) + ".tmp";
    const size_t room = NAME_MAX - 1 - tail.size();
    return "." + name.substr(0, room) + tail;
}

// The temporary files of replaces under way, for RemoveTemporaryFiles: a
// slot is free (0), being filled (1) or names a temporary file (2).
constexpr int kTemporarySlots = 32;
struct TemporarySlot {
    std::atomic<int> state{0};
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};
TemporarySlot g_temporaries[kTemporarySlots];

// One replace's temporary file in a slot, from its creation until it is
// renamed or removed.
class PendingTemporary {
public:
    PendingTemporary() = default;
    PendingTemporary(const PendingTemporary&) = delete;
    PendingTemporary& operator=(const PendingTemporary&) = delete;
    ~PendingTemporary() { Clear(); }
    void Set(int dirFd, const std::string& name)
    {
        if (name.size() > NAME_MAX)
            return;
        for (int i = 0; i < kTemporarySlots; ++i) {
            int free = 0;
            if (!g_temporaries[i].state.compare_exchange_strong(free, 1))
                continue;
            g_temporaries[i].dirFd = dirFd;
            std::copy(name.begin(), name.end(), g_temporaries[i].name);
            g_temporaries[i].name[name.size()] = '\0';
            g_temporaries[i].state.store(2);
            slot_ = i;
            return;
        }
    }
    void Clear()
    {
        if (slot_ >= 0)
            g_temporaries[slot_].state.store(0);
        slot_ = -1;
    }

private:
    int slot_ = -1;
};

// The signals that end the program: held back while a temporary file is
// made and recorded, so none comes between the two.
class QuitSignalsHeld {
public:
    QuitSignalsHeld()
    {
        sigset_t quit;
        sigemptyset(&quit);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&quit, sig);
        pthread_sigmask(SIG_BLOCK, &quit, &old_);
    }
    ~QuitSignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    QuitSignalsHeld(const QuitSignalsHeld&) = delete;
    QuitSignalsHeld& operator=(const QuitSignalsHeld&) = delete;

private:
    sigset_t old_;
};

// Where a write goes: `name` relative to `dirFd` (AT_FDCWD and the whole
// path for the path forms; a bare name in a held folder for the At forms).
// `dir` names the folder by path (for the /dev and /proc check, and opened
// when dirFd is AT_FDCWD), `leaf` is the name in it; messages name `shown`.
struct Place {
    int dirFd;
    std::string name, dir, leaf, shown;
};

Place PathPlace(const std::string& path)
{
    const auto [dir, leaf] = Split(path);
    return Place{AT_FDCWD, path, dir, leaf, path};
}

Place HeldPlace(int dirFd, const std::string& name, const std::string& shown)
{
    Place at{dirFd, name, "/proc/self/fd/" + std::to_string(dirFd), name, shown.empty() ? name : shown};
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        Refuse("cannot create", at.shown, "not the name of a file in the folder", EINVAL);
    if (dirFd < 0)
        Fail("cannot create", at.shown, EBADF);
    return at;
}

// The new content goes into a temporary file beside the file, which is
// synced and renamed over it; then the folder is synced.  `old` is the
// replaced regular file's status (mode and owner are kept), null for none.
void Replace(const Place& at, std::string_view data, const struct stat* old, bool sync = true)
{
    const std::string& name = at.leaf;
    const std::string& shown = at.shown;
    if (name.empty() || name == "." || name == "..")
        Fail("cannot create", shown, EISDIR);
    if (InSystemFolder(at.dir))
        Refuse("cannot create", shown, "no file is made or replaced in /dev or /proc", EPERM);
    const bool ownFolder = at.dirFd == AT_FDCWD;
    const int dfd = ownFolder ? OpenRetrying(at.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : at.dirFd;
    if (dfd < 0)
        Fail("cannot create", shown, errno);
    auto closeFolder = [&] {
        if (ownFolder)
            ::close(dfd);
    };

    std::string temp;
    int fd = -1;
    PendingTemporary pending;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = TempName(name);
        {
            const QuitSignalsHeld held;
            fd = ::openat(dfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0)
                pending.Set(dfd, temp);
        }
        if (fd < 0 && !((errno == EEXIST || errno == EINTR) && attempt < 100)) {
            const int err = errno;
            closeFolder();
            Fail("cannot create", shown, err);
        }
    }

    // Until the rename, a failure removes the temporary file and leaves
    // the old file as it was.
    auto abandon = [&](const char* step, int err) {
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(dfd, temp.c_str(), 0);
        pending.Clear();
        closeFolder();
        Fail(step, shown, err);
    };
    if (old) {
        // Root keeps the owner of the file it replaces; others cannot
        // give a file away and keep their own.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM)
            abandon("cannot keep the owner of", errno);
        // The permission bits; set-user-ID and set-group-ID are not given
        // to new content.
        if (::fchmod(fd, old->st_mode & 01777) != 0)
            abandon("cannot keep the mode of", errno);
    }
    if (const int err = WriteAll(fd, data))
        abandon("cannot write", err);
    if (const int err = sync ? DataSync(fd) : 0)
        abandon("cannot sync", err);
    const int closeErr = Close(fd);
    fd = -1;
    if (closeErr)
        abandon("cannot close", closeErr);
    if (::renameat(dfd, temp.c_str(), dfd, name.c_str()) != 0)
        abandon(errno == EISDIR ? "cannot open" : "cannot replace", errno);
    pending.Clear();
    const int syncErr = sync ? FullSync(dfd) : 0;
    closeFolder();
    if (syncErr)
        Fail("cannot sync folder of", shown, syncErr);
}

// A pipe, terminal or character device: written as it is, not synced.
void WriteStream(const Place& at, std::string_view data)
{
    const std::string& path = at.shown;
    const int fd = ::openat(at.dirFd, at.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st{};
        if (err == ENXIO && ::fstatat(at.dirFd, at.name.c_str(), &st, 0) == 0 && S_ISFIFO(st.st_mode))
            Refuse("cannot write", path, "no program reads this FIFO", ENXIO);
        Fail("cannot open", path, err);
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !IsStream(st.st_mode)) {
        ::close(fd);
        Refuse("cannot write", path, "it changed while it was opened", EBUSY);
    }
    // Our own open file description: blocking writes from here on, so a
    // slow reader of a pipe gets all of it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (const int err = WriteAll(fd, data)) {
        ::close(fd);
        Fail("cannot write", path, err);
    }
    if (const int err = Close(fd))
        Fail("cannot close", path, err);
}

// One of our open descriptors, written as it is open (at its offset).
void WriteDescriptor(int fd, const std::string& path, std::string_view data)
{
    if (::fcntl(fd, F_GETFD) < 0)
        Fail("cannot write", path, errno);
    if (const int err = WriteAll(fd, data))
        Fail("cannot write", path, err);
}

// An existing regular file we may not write stays as it is.
void CheckWritable(int dirFd, const std::string& name, const std::string& shown)
{
    if (::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS) != 0)
        Fail("cannot open", shown, errno);
}

void WriteSetting(const Place& at, std::string_view data, const struct stat& link)
{
    const std::string& path = at.shown;
    if (link.st_uid != ::geteuid())
        Refuse("cannot write", path, "a symbolic link of another user is not followed", EPERM);
    char* resolved = ::realpath((at.dir + "/" + at.leaf).c_str(), nullptr);
    if (!resolved)
        Fail("cannot follow the link", path, errno);
    const std::string real = resolved;
    std::free(resolved);
    struct stat st{};
    if (::lstat(real.c_str(), &st) != 0)
        Fail("cannot follow the link", path, errno);
    if (!S_ISREG(st.st_mode))
        Refuse("cannot write", path, "the link does not lead to a regular file", EINVAL);
    if (st.st_uid != ::geteuid())
        Refuse("cannot write", path, "the link leads to a file of another user", EPERM);
    CheckWritable(AT_FDCWD, real, path);
    Place target = PathPlace(real);
    target.shown = path;
    Replace(target, data, &st);
}

// WriteFile's rules, for a path and a name in a held folder alike.
void WriteAt(const Place& at, std::string_view data, Target target)
{
    const std::string& path = at.shown;
    const char* name = at.name.c_str();
    struct stat ls{};
    const bool sync = target != Target::Live;
    if (::fstatat(at.dirFd, name, &ls, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            Fail("cannot open", path, errno);
        Replace(at, data, nullptr, sync);
        return;
    }
    if (target == Target::Live) {
        if (S_ISDIR(ls.st_mode))
            Fail("cannot open", path, EISDIR);
        if (!S_ISREG(ls.st_mode) && !S_ISLNK(ls.st_mode))
            Refuse("cannot write", path, "not a regular file", EINVAL);
        Replace(at, data, S_ISREG(ls.st_mode) ? &ls : nullptr, false);
        return;
    }
    if (target == Target::RunFile) {
        if (S_ISDIR(ls.st_mode))
            Fail("cannot open", path, EISDIR);
        if (S_ISLNK(ls.st_mode))
            Refuse("cannot write", path, "a symbolic link is not followed", ELOOP);
        if (!S_ISREG(ls.st_mode))
            Refuse("cannot write", path, "not a regular file", EINVAL);
        CheckWritable(at.dirFd, at.name, path);
        Replace(at, data, &ls);
        return;
    }
    if (S_ISLNK(ls.st_mode)) {
        if (target == Target::Setting) {
            WriteSetting(at, data, ls);
            return;
        }
        // /dev/stdout and its kind; any other link is replaced itself.
        struct stat st{};
        if (::fstatat(at.dirFd, name, &st, 0) == 0 && IsStream(st.st_mode) &&
            (ls.st_uid == ::geteuid() || ls.st_uid == 0)) {
            WriteStream(at, data);
            return;
        }
        Replace(at, data, nullptr);
        return;
    }
    if (S_ISDIR(ls.st_mode))
        Fail("cannot open", path, EISDIR);
    if (S_ISREG(ls.st_mode)) {
        CheckWritable(at.dirFd, at.name, path);
        Replace(at, data, &ls);
        return;
    }
    if (target == Target::Result && IsStream(ls.st_mode)) {
        WriteStream(at, data);
        return;
    }
    Refuse("cannot write", path, "not a regular file", EINVAL);
}

// AppendFile's rules, for a path and a name in a held folder alike.
void AppendAt(const Place& at, std::string_view data)
{
    const std::string& path = at.shown;
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    auto open = [&](int how, mode_t mode) {
        int fd;
        do {
            fd = ::openat(at.dirFd, at.name.c_str(), how, mode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = -1;
    bool created = false;
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = open(flags, 0);
        if (fd >= 0)
            break;
        if (errno == ELOOP)
            Refuse("cannot open", path, "a symbolic link is not followed", ELOOP);
        if (errno == ENXIO)
            Refuse("cannot open", path, "not a regular file", EINVAL);
        if (errno != ENOENT)
            Fail("cannot open", path, errno);
        if (InSystemFolder(at.dir))
            Refuse("cannot create", path, "no file is made or replaced in /dev or /proc", EPERM);
        fd = open(flags | O_CREAT | O_EXCL, 0666);
        created = fd >= 0;
        // Made by someone else between the two opens: open it again.
        if (fd < 0 && !(errno == EEXIST && attempt < 3))
            Fail("cannot create", path, errno);
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Refuse("cannot open", path, "not a regular file", EINVAL);
    }
    if (const int err = WriteAll(fd, data)) {
        ::close(fd);
        Fail("cannot write", path, err);
    }
    if (const int err = DataSync(fd)) {
        ::close(fd);
        Fail("cannot sync", path, err);
    }
    if (const int err = Close(fd))
        Fail("cannot close", path, err);
    if (!created)
        return;
    if (at.dirFd == AT_FDCWD)
        SyncFolder(at.dir);
    else if (const int err = FullSync(at.dirFd))
        Fail("cannot sync folder of", path, err);
}

} // namespace

std::string ErrorText(const char* step, const std::string& path, int err)
{
    return std::string(step) + " \"" + path + "\": " + std::generic_category().message(err);
}

void WriteFile(const std::string& path, std::string_view data, Target target)
{
    if (path.empty())
        Fail("cannot create", path, ENOENT);
    if (target == Target::Result) {
        const int fd = NamedDescriptor(path);
        if (fd >= 0) {
            WriteDescriptor(fd, path, data);
            return;
        }
    }
    WriteAt(PathPlace(path), data, target);
}

void WriteFileAt(int dirFd, const std::string& name, std::string_view data, Target target, const std::string& shown)
{
    WriteAt(HeldPlace(dirFd, name, shown), data, target);
}

void AppendFile(const std::string& path, std::string_view data)
{
    AppendAt(PathPlace(path), data);
}

void AppendFileAt(int dirFd, const std::string& name, std::string_view data, const std::string& shown)
{
    AppendAt(HeldPlace(dirFd, name, shown), data);
}

void RemoveFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        Fail("cannot delete", path, errno);
}

void RemoveFileAt(int dirFd, const std::string& name, const std::string& shown)
{
    const Place at = HeldPlace(dirFd, name, shown);
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
        Fail("cannot delete", at.shown, errno);
}

int OpenFolder(const std::string& path)
{
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open folder", path, errno);
    return fd;
}

void SyncFolder(const std::string& path)
{
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Fail("cannot open folder", path, errno);
    const int err = FullSync(fd);
    ::close(fd);
    if (err)
        Fail("cannot sync folder", path, err);
}

void MakeFolder(const std::string& path)
{
    std::string clean = path.empty() ? std::string(".") : path;
    while (clean.size() > 1 && clean.back() == '/')
        clean.pop_back();
    struct stat st{};
    if (::stat(clean.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return;
        Fail("cannot create folder", clean, ENOTDIR);
    }
    const std::string parent = Split(clean).first;
    if (parent != clean)
        MakeFolder(parent);
    if (::mkdir(clean.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return;
        Fail("cannot create folder", clean, errno);
    }
    SyncFolder(parent);
}

int WriteAll(int fd, std::string_view data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) { // a descriptor someone else made non-blocking
                struct pollfd pfd{fd, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            return errno;
        }
        if (n == 0) // nothing taken of a non-empty write: it would never end
            return EIO;
        p += n;
        left -= size_t(n);
    }
    return 0;
}

ReadResult ReadFilePieces(const std::string& path, const ReadRules& rules,
                          const std::function<void(std::string_view)>& piece)
{
    ReadResult r;
    // Looked at before it is opened: opening some devices does something.
    struct stat st{};
    if ((rules.followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        r.error = errno;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.notRegular = true;
        return r;
    }
    if (!rules.cutAtLimit && uint64_t(st.st_size) > rules.limit) {
        r.error = EFBIG;
        return r;
    }
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (rules.followLinks ? 0 : O_NOFOLLOW);
    const int fd = OpenRetrying(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ELOOP && !rules.followLinks) // a link put there meanwhile
            r.notRegular = true;
        else
            r.error = errno;
        return r;
    }
    // And checked again on what was opened: the name may have changed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        r.notRegular = true;
        return r;
    }
    // Refused beyond the limit: one byte more shows a file that grew.
    const size_t most = rules.cutAtLimit || rules.limit == SIZE_MAX ? rules.limit : rules.limit + 1;
    size_t total = 0;
    char buf[65536];
    while (total < most) {
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - total));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            r.error = errno;
            break;
        }
        total += size_t(n);
        if (total > rules.limit)
            break; // more than the limit: refused below, the excess not handed over
        piece(std::string_view(buf, size_t(n)));
    }
    ::close(fd);
    if (r.error == 0 && total > rules.limit)
        r.error = EFBIG;
    return r;
}

ReadResult ReadFile(const std::string& path, const ReadRules& rules)
{
    std::string data;
    ReadResult r = ReadFilePieces(path, rules, [&data](std::string_view piece) { data.append(piece); });
    if (r.Ok())
        r.data = std::move(data);
    return r;
}

void RemoveTemporaryFiles() noexcept
{
    for (TemporarySlot& slot : g_temporaries)
        if (slot.state.load() == 2)
            ::unlinkat(slot.dirFd, slot.name, 0);
}

} // namespace durable
