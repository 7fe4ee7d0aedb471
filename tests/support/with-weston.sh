#!/bin/bash
# Runs a command under a headless Wayland compositor of its own: weston's
# headless backend on a socket of this script's own in a private runtime
# folder, with its GL renderer where it starts (else its pixman renderer;
# the program's own GL goes through Mesa either way).  The command sees
# WAYLAND_DISPLAY as an absolute path (so it may set XDG_RUNTIME_DIR of its
# own; unset, it is the private folder), QT_QPA_PLATFORM=wayland, no X
# display, no session variables of the caller's, and Qt's client-side
# window decorations on (weston leaves decorations to the client).  The
# compositor is stopped when the command ends; the command's exit status is this
# script's.  Exit 77 (a skip for CTest) when weston is not installed.
# Usage: with-weston.sh COMMAND [ARG...]
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: with-weston.sh COMMAND [ARG...]" >&2; exit 2; }
command -v weston >/dev/null || { echo "weston not installed: skipped"; exit 77; }

RT=$(mktemp -d "${TMPDIR:-/tmp}/qv-weston.XXXXXX") || exit 1
chmod 700 "$RT"
SOCK=qv-wl-$$
wpid= cpid=
stop() {
  [ -n "$cpid" ] && kill -TERM "$cpid" 2>/dev/null && wait "$cpid" 2>/dev/null
  if [ -n "$wpid" ]; then
    kill -TERM "$wpid" 2>/dev/null
    # weston ends its own helper clients as it goes
    for _ in $(seq 100); do kill -0 "$wpid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$wpid" 2>/dev/null
    wait "$wpid" 2>/dev/null
  fi
  rm -rf "$RT"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Starts weston with the renderer options given; true once its socket is
# there, false when it ended first or gave no socket within 60 s.
start_weston() {
  XDG_RUNTIME_DIR="$RT" weston --backend=headless-backend.so --socket="$SOCK" --idle-time=0 \
    --no-config --width=1280 --height=1024 "$@" >"$RT/weston.log" 2>&1 </dev/null &
  wpid=$!
  for _ in $(seq 600); do
    [ -S "$RT/$SOCK" ] && return 0
    kill -0 "$wpid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$wpid" 2>/dev/null
  wait "$wpid" 2>/dev/null
  wpid=
  return 1
}
if ! start_weston --use-gl; then
  start_weston || { echo "weston did not start:"; cat "$RT/weston.log"; exit 1; }
fi

# A session of the caller's own names neither this compositor nor Wayland.
env -u DISPLAY -u QT_WAYLAND_DISABLE_WINDOWDECORATION -u QT_XCB_GL_INTEGRATION \
  -u XDG_SESSION_TYPE -u XDG_CURRENT_DESKTOP -u XDG_SESSION_DESKTOP \
  XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$RT}" WAYLAND_DISPLAY="$RT/$SOCK" QT_QPA_PLATFORM=wayland "$@" &
cpid=$!
wait "$cpid"
rc=$?
cpid=
exit $rc
