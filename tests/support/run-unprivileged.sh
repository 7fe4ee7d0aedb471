#!/bin/sh
# Runs a test program as an unprivileged user, for tests whose outcome
# depends on file permissions (root ignores them).  As root it drops to
# nobody with setpriv, in a fresh folder nobody owns; as any other user it
# runs the program as it is.  Exit 77 (a skip) only when root cannot drop.
# Usage: run-unprivileged.sh PROGRAM [ARGS...]
QV_UNPRIVILEGED_RUN=1
export QV_UNPRIVILEGED_RUN
if [ "$(id -u)" != 0 ]; then
    exec "$@"
fi
if ! command -v setpriv >/dev/null 2>&1 || ! uid=$(id -u nobody 2>/dev/null) || ! gid=$(id -g nobody 2>/dev/null); then
    echo "run-unprivileged: no setpriv or no user nobody: cannot drop root" >&2
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-unprivileged-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
chown "$uid:$gid" "$work" || exit 1
cd "$work" || exit 1
drop="setpriv --reuid=$uid --regid=$gid --clear-groups"
if ! $drop test -x "$1"; then
    echo "run-unprivileged: $1 cannot be run by nobody (a folder above it is closed)" >&2
    exit 77
fi
TMPDIR=$work HOME=$work XDG_RUNTIME_DIR= $drop "$@"
