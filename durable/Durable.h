// Files written so that they are never lost, read so that nothing hangs.
//
// Plain C++ (no Qt), so the program, its load thread and the simulated
// battery write and read files the same way.
//
// A benchmark run usually ends with the battery running flat: whatever the
// last save left on disk is the result.  So every write here reaches stable
// storage before the call returns (fdatasync, and the folder's fsync when a
// name was made), and a replaced file is never torn: the new content goes
// into a temporary file in the same folder, which is synced and then
// renamed over the old one; until the rename the old file stays whole.
//
// Paths name the user's files, so:
//  - a symbolic link at a result's path is replaced by the new file, never
//    written through (the rename replaces the link itself); appends refuse
//    a link;
//  - the configuration writer follows only a link the user made to a
//    regular file the user owns;
//  - nothing blocks on a FIFO: files are opened with O_NONBLOCK and
//    checked with fstat;
//  - a path that names one of the program's open descriptors (/dev/stdout,
//    /dev/fd/N, /proc/self/fd/N, also through links) is written through
//    that descriptor, whatever it is open on;
//  - no file in /dev or /proc is ever created, renamed or replaced.
//
// The At forms take a folder held open (OpenFolder) and a bare name in it:
// the file, its temporary file and the folder's sync are made relative to
// the descriptor (openat, renameat, fsync), so they stay in that folder
// whatever is put at its path meanwhile.  The path forms are the same code
// over the path itself.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace durable {

// The failed step, the path and the reason; Code() is the errno value.
class Error : public std::runtime_error {
public:
    Error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// "<step> "<path>": <system message for err>"
std::string ErrorText(const char* step, const std::string& path, int err);

// How WriteFile treats what it finds at the path.
enum class Target {
    // A result the user names (--write-report, the information window's
    // report): a regular file or a symbolic link there is replaced.  A
    // name of an open descriptor is written through the descriptor.  A
    // pipe, terminal or character device (e.g. /dev/null), also through a
    // link the user or root owns, is written directly, without temporary
    // file and without sync; a FIFO nobody reads is refused (ENXIO), as is
    // a block device.
    Result,
    // A file of a run folder (report, graph, Result.json): a regular file
    // there is replaced, a missing one created; anything else at the name
    // (link, FIFO, device, socket, folder) is refused without being opened,
    // so a save never blocks and never writes through a link.
    RunFile,
    // The user's configuration: a link the user owns is followed to a
    // regular file the user owns, and that file is replaced; any other
    // link and anything but a regular file is refused.
    Setting,
    // A value other programs read while it changes (the simulated
    // battery's attributes): a regular file or a link there is replaced
    // atomically, like a result, but nothing is synced; it has no need to
    // survive a power loss.  Anything else is refused.
    Live,
};

// Replace the content of path with data (created when missing, with mode
// 0666 less umask; a replaced file keeps its permission bits and, where
// allowed, its owner).  A file we may not write is left as it is (EACCES).  Throws Error.
void WriteFile(const std::string& path, std::string_view data, Target target = Target::Result);

// WriteFile's rules for `name` in the folder dirFd holds (a name of an open
// descriptor, /dev/stdout and its kind, is a path's matter: not looked for).
// A name that is empty, "." or "..", or holds a '/', is refused (EINVAL).
// Messages name `shown` (the path the user knows), else the name.
void WriteFileAt(int dirFd, const std::string& name, std::string_view data, Target target = Target::RunFile,
                 const std::string& shown = {});

// Append data to path (created when missing); opened with O_APPEND and
// O_NOFOLLOW, so a link is refused, and it must be a regular file.  Synced
// before the call returns.  Throws Error.
void AppendFile(const std::string& path, std::string_view data);

// AppendFile for `name` in the folder dirFd holds; names and messages as
// for WriteFileAt.  Throws Error.
void AppendFileAt(int dirFd, const std::string& name, std::string_view data, const std::string& shown = {});

// Delete path (a link itself, never what it names); a missing file is not
// an error.  Throws Error.
void RemoveFile(const std::string& path);
// RemoveFile for `name` in the folder dirFd holds.  Throws Error.
void RemoveFileAt(int dirFd, const std::string& name, const std::string& shown = {});

// Opens the folder path to be held (O_RDONLY | O_DIRECTORY | O_NOFOLLOW |
// O_CLOEXEC): a link at its last step is refused, as is anything but a
// folder (ENOTDIR).  The caller closes the descriptor.  Throws Error.
int OpenFolder(const std::string& path);

// Create the folder path and any missing parents (mode 0777 less umask);
// every folder created is synced in its parent.  An existing folder is
// left as it is.  Throws Error.
void MakeFolder(const std::string& path);

// fsync the folder itself (its list of names).  Throws Error.
void SyncFolder(const std::string& path);

// The descriptor that path names when it is one of this process's open
// descriptors: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/thread-self/fd/N, and links that lead to one of
// them; -1 for any other path.
int NamedDescriptor(const std::string& path);

// Reading a file that may be anything the user put there.
struct ReadResult {
    int error = 0;           // 0, or the errno value of the failed step
    bool notRegular = false; // it exists but is no regular file (error is 0)
    std::string data;        // the content when error == 0 && !notRegular
    bool Ok() const { return error == 0 && !notRegular; }
};

// What ReadFile takes.
struct ReadRules {
    // A symbolic link at the last step is followed; when false it is
    // reported as notRegular, and the file is opened with O_NOFOLLOW.
    bool followLinks = true;
    // The most bytes read.  A file larger than that is refused with EFBIG
    // (by its size before it is read, and by what the reading finds), or,
    // with cutAtLimit, only its first `limit` bytes are read (for kernel
    // attributes, whose size says nothing of their content).
    size_t limit = SIZE_MAX;
    bool cutAtLimit = false;
};

// Read a regular file.  Never blocks on a FIFO or device: the path is
// looked at before it is opened (opening some devices does something),
// opened with O_NONBLOCK and checked again on what was opened; anything but
// a regular file is reported as notRegular without reading.  A failed read
// leaves no data.
ReadResult ReadFile(const std::string& path, const ReadRules& rules = {});

// ReadFile's rules, the content handed to `piece` as it is read (64 KiB at
// most at a time) instead of kept: for a file too long to hold.  The
// result's data stays empty; a read that fails on the way may have handed
// over a part before it.
ReadResult ReadFilePieces(const std::string& path, const ReadRules& rules,
                          const std::function<void(std::string_view)>& piece);

// Removes the temporary file of each replace under way (made, not yet
// renamed or removed), for a handler of a signal that ends the program:
// async-signal-safe (unlinkat only).  The signals SIGINT, SIGTERM and SIGHUP
// are held back while a temporary file is made and recorded.
void RemoveTemporaryFiles() noexcept;

// Write every byte of data to fd at its file position, going on after an
// interrupted or partial write.  The errno value of a failure, else 0.
int WriteAll(int fd, std::string_view data);

} // namespace durable
