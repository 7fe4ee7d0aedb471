// The disk load's own files: the load file the load thread rewrites
// (TLoadFile) and the read file it reads past the page cache
// (DirectReadFile), each created with a record beside it that makes it
// ours, checked against that record before it is written or removed.
#pragma once

#include "core/Expected.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The load file holds n x 8 zero bytes, n below 250000.
constexpr size_t MaxLoadFileBytes = 8 * (250000 - 1);

// A load file is ours when the load created it: a regular file (looked at
// without following a link) whose device, inode and birth time are those
// written, when the load created it, into the record beside it
// (LoadFileRecordPath), and which holds nothing but zero bytes.  Anything
// else at that path is the user's and is never removed nor written.
QString LoadFileRecordPath(const QString& path); // path + ".quorvel"

enum class LoadFileState { Absent, Own, NotOwn };
// What is at `path`; for NotOwn, `why` says what it is ("is a FIFO", ...).
// Never blocks on a FIFO or a device.
LoadFileState CheckLoadFile(const QString& path, QString* why = nullptr);

// Removes the load file at `path` and its record when the file is ours.
// Done when it was removed or nothing is there; a failure saying what is
// there when it is not ours, which is left as it is, or why it could not
// be removed.
Expected<void> RemoveOwnLoadFile(const QString& path);

// How a pass replaces the load file's bytes: in place (write from offset
// 0, then cut the file to the new length, so only a shrinking tail is
// freed), or by cutting it to 0 first and writing it anew (every block
// freed and allocated again, what opening with O_TRUNC does).
enum class RewriteMode { InPlace, Truncate };

// The load thread's hold on its file.  The first rewrite creates the file
// (and its record) when nothing is at the path, or takes it over when it
// is ours; every rewrite opens the path without following a link and
// without blocking, and writes only when it finds the same file again.
class TLoadFile {
public:
    enum class Result { Written, Failed, NotOurs };

    explicit TLoadFile(QString path, RewriteMode mode = RewriteMode::InPlace);

    // One pass: the file afterwards holds exactly `size` bytes of `bytes`.
    // Failed: an input/output error (no folder, no space, no permission),
    // Why() the system's message; a write cut short may leave the file
    // partly written.  NotOurs: something not ours is at the path; Why()
    // says what.
    Result Rewrite(const void* bytes, size_t size);
    const QString& Why() const { return why_; }

    // How the bytes reach the open file: every byte of data at the file
    // position, the errno value of a failure, else 0 (durable::WriteAll
    // unless set; tests give a full file system this way).
    using Writer = int (*)(int fd, std::string_view data);
    void SetWriter(Writer writer) { writer_ = writer; }

    // With sync on, each rewrite also reaches the device (fdatasync before
    // the file is closed); a failed sync is Failed.  Off by default.
    void SetSyncToDevice(bool on) { sync_ = on; }

    struct Identity {
        uint64_t Device = 0, Inode = 0;
        int64_t BornSec = 0; // 0 where the file system keeps no birth time
        uint32_t BornNsec = 0;
        bool operator==(const Identity&) const = default;
    };

private:
    Result Claim();
    Result Create();

    Result Failure(int error);

    QString path_;
    RewriteMode mode_;
    Writer writer_;
    bool sync_ = false;
    bool claimed_ = false;
    Identity id_;
    QString why_;
};

// The read file's size, more than a drive's own cache holds, and the
// blocks it is read in past the page cache (O_DIRECT).  How the max
// profile's disk load uses it: MemoryLoad.h.
constexpr size_t ReadFileBytes = size_t(256) << 20;
constexpr size_t DirectReadBytes = size_t(1) << 20;

// The read file beside the load file at `loadFile`: loadFile + ".read".
// It is ours under the same rule as the load file (its own record,
// LoadFileRecordPath of it), and holds nothing but the load's pattern.
QString ReadFilePath(const QString& loadFile);
LoadFileState CheckReadFile(const QString& path, QString* why = nullptr);
// RemoveOwnLoadFile for the read file.
Expected<void> RemoveOwnReadFile(const QString& path);

// The load's hold on its read file, kept open from its creation to its
// removal, so that the reads go to the file the load wrote whatever is
// put at its path meanwhile.  Removed (with its record) when destroyed,
// when it is still the file at the path.
class DirectReadFile {
public:
    enum class Result {
        Ready,
        NotOurs, // something not ours is at the path, left alone
        Refused, // the file system does not take O_DIRECT
        NoRoom,  // not room enough for it beside what the disk holds
        Failed,  // another input/output error
    };

    // `bytes`: the file's size, rounded down to whole DirectReadBytes
    // blocks (one at least).
    explicit DirectReadFile(QString path, size_t bytes = ReadFileBytes);
    ~DirectReadFile();
    DirectReadFile(const DirectReadFile&) = delete;
    DirectReadFile& operator=(const DirectReadFile&) = delete;

    // Creates the empty file and its record (a left-over file of ours at
    // the path makes way), switches it to direct input/output and
    // reserves its room.  Nothing is written yet.
    Result Prepare();
    // Writes the pattern into the prepared file, block by block through
    // the writer, and syncs it.  Written() counts what was written, a
    // failed write included.
    Result Fill();
    // One direct read of block `index` (< Blocks()): 0, else the errno.
    int Read(size_t index);
    // One Read of the block `pick` gives (below Blocks()): the bytes
    // read, else -errno.
    using Pick = size_t (*)(size_t blocks);
    int64_t Pump(Pick pick);

    size_t Bytes() const { return bytes_; }
    size_t Blocks() const { return bytes_ / DirectReadBytes; }
    uint64_t Written() const { return written_; }
    // Whether Prepare created the file (which may be gone again).
    bool Made() const { return made_; }
    const QString& Why() const { return why_; }
    // Removes the file and its record now when they are still ours.
    void Remove();
    // Removes its name and record (when still ours) and keeps it open:
    // the reads go on, and its room goes back to the file system when it
    // is closed, at the latest when the program ends, however it ends.
    void Unname();

    // How the open file is switched to direct input/output: 0, else the
    // errno (fcntl F_SETFL O_DIRECT unless set; tests refuse it this way).
    using DirectSwitch = int (*)(int fd);
    void SetDirectSwitch(DirectSwitch s) { direct_ = s; }
    using Writer = int (*)(int fd, std::string_view data);
    void SetWriter(Writer writer) { writer_ = writer; }

private:
    Result Fail(Result r, int error);

    QString path_;
    size_t bytes_;
    DirectSwitch direct_;
    Writer writer_;
    int fd_ = -1;
    bool created_ = false; // and not removed yet
    bool made_ = false;
    TLoadFile::Identity id_;
    uint64_t written_ = 0;
    void* block_ = nullptr; // DirectReadBytes, aligned for O_DIRECT
    QString why_;
};

// What the load does when a rewrite of its file at `path` failed (a full
// file system, say): removes the file when it is still the one the load
// created (CheckLoadFile; a partly written one included), and gives the
// line that tells it, e.g. "the load file F cannot be written (No space
// left on device): removed; the run goes on without disk load".
QString StopDiskLoad(const QString& path, const QString& why);
