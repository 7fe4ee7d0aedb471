#!/usr/bin/env python3
"""Reads the per-thread traces of `strace -ff -y -z -e trace=%file,truncate`
and lists every file the traced program created, wrote, renamed, removed or
changed the mode, owner or times of outside the allowed places: the report
file (and its temporary siblings ".<name>.*.tmp"), and the given folders.
Character devices (/dev/...) opened for writing do not count.

Usage: check-trace.py TRACE_DIR CWD REPORT ALLOWED_DIR...
Exit status 1 and one line per file when anything else was changed."""
import os
import re
import sys

# Calls whose path arguments are changed, with the argument positions of
# (dirfd, path) pairs; dirfd None means relative to the working directory.
CHANGING = {
    "creat": [(None, 0)],
    "mkdir": [(None, 0)],
    "mkdirat": [(0, 1)],
    "mknod": [(None, 0)],
    "mknodat": [(0, 1)],
    "rmdir": [(None, 0)],
    "unlink": [(None, 0)],
    "unlinkat": [(0, 1)],
    "rename": [(None, 0), (None, 1)],
    "renameat": [(0, 1), (2, 3)],
    "renameat2": [(0, 1), (2, 3)],
    "link": [(None, 1)],
    "linkat": [(2, 3)],
    "symlink": [(None, 1)],
    "symlinkat": [(1, 2)],
    "truncate": [(None, 0)],
    "chmod": [(None, 0)],
    "fchmodat": [(0, 1)],
    "chown": [(None, 0)],
    "lchown": [(None, 0)],
    "fchownat": [(0, 1)],
    "utime": [(None, 0)],
    "utimes": [(None, 0)],
    "utimensat": [(0, 1)],
    "futimesat": [(0, 1)],
    "setxattr": [(None, 0)],
    "lsetxattr": [(None, 0)],
    "removexattr": [(None, 0)],
    "lremovexattr": [(None, 0)],
}
OPENS = {"open": (None, 0, 1), "openat": (0, 1, 2), "openat2": (0, 1, 2)}
WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND", "O_TMPFILE")

CALL = re.compile(r"^(?:\d+ +)?([a-z0-9_]+)\((.*)\) += (-?\d+|0x[0-9a-f]+)(?:<(.*)>)?(?: .*)?$")


def split_args(text):
    """Top-level comma-separated arguments; strings stay quoted."""
    args, cur, depth, quoted, escaped = [], "", 0, False, False
    for ch in text:
        if quoted:
            cur += ch
            if escaped:
                escaped = False
            elif ch == "\\":
                escaped = True
            elif ch == '"':
                quoted = False
            continue
        if ch == '"':
            quoted = True
            cur += ch
        elif ch in "([{<":
            depth += 1
            cur += ch
        elif ch in ")]}>":
            depth -= 1
            cur += ch
        elif ch == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        args.append(cur.strip())
    return args


def unquote(arg):
    m = re.match(r'^"(.*)"(\.\.\.)?$', arg)
    if not m:
        return None
    return m.group(1).encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1").decode(
        "utf-8", "surrogateescape")


def fd_path(arg, cwd):
    """The folder a dirfd argument names: AT_FDCWD or N</path>."""
    m = re.match(r"^(?:AT_FDCWD|-?\d+)<(.*)>$", arg)
    if m:
        return m.group(1)
    if arg.startswith("AT_FDCWD"):
        return cwd
    return None


def resolve(base, path):
    if path is None:
        return None
    if os.path.isabs(path):
        return os.path.normpath(path)
    if base is None:
        return None
    return os.path.normpath(os.path.join(base, path))


def changed_paths(line, cwd):
    m = CALL.match(line)
    if not m:
        return []
    name, argtext, _, result_path = m.groups()
    args = split_args(argtext)
    out = []
    if name in OPENS:
        dfd, p, f = OPENS[name]
        if len(args) <= f or not any(flag in args[f] for flag in WRITE_FLAGS):
            return []
        full = result_path
        if full is None:
            base = cwd if dfd is None else fd_path(args[dfd], cwd)
            full = resolve(base, unquote(args[p]))
        out.append(full or "?" + line.strip())
    elif name in CHANGING:
        for dfd, p in CHANGING[name]:
            if len(args) <= p:
                continue
            base = cwd if dfd is None else fd_path(args[dfd], cwd)
            full = resolve(base, unquote(args[p]))
            out.append(full or "?" + line.strip())
    return out


def allowed(path, report, dirs):
    if path.startswith("?"):
        return False
    if path == report:
        return True
    head, tail = os.path.split(path)
    rhead, rtail = os.path.split(report)
    if head == rhead and tail.startswith("." + rtail + ".") and tail.endswith(".tmp"):
        return True
    if path.startswith("/dev/") and not path.startswith("/dev/shm/"):
        return True
    return any(path == d or path.startswith(d + "/") for d in dirs)


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    trace_dir, cwd, report = argv[1], os.path.realpath(argv[2]), os.path.realpath(argv[3])
    dirs = [os.path.realpath(d) for d in argv[4:]]
    bad = set()
    seen = 0
    for name in sorted(os.listdir(trace_dir)):
        with open(os.path.join(trace_dir, name), encoding="utf-8", errors="surrogateescape") as f:
            for line in f:
                for path in changed_paths(line, cwd):
                    seen += 1
                    if not allowed(path, report, dirs):
                        bad.add(path)
    for path in sorted(bad):
        print("changed: " + path)
    if seen == 0:
        print("no file-changing call in the trace: was it written?", file=sys.stderr)
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
