# The isolated environment of a test script that runs the programs, sourced
# by bash scripts (set -u safe):
#   qv_isolate        makes the folder $T (removed at exit) and points HOME,
#                     the XDG folders ($T/home, config, cache, state, data,
#                     runtime), both message buses (at nothing) and the
#                     backlights folder (QUORVEL_BACKLIGHT_DIR, at a folder
#                     that is not there) into it, so no run changes the
#                     machine's screen; the configuration file there
#                     chooses the heavy load profile, so the programs do
#                     not load every core (QV_TEST_LOAD=PROFILE before it
#                     chooses another one, QV_TEST_LOAD= none: no
#                     configuration file)
#   qv_at_exit CMD    runs CMD at exit, before $T is removed
#   qv_private_bus    starts a bus daemon of the test's own in $T: its
#                     address in QV_BUS (false without dbus-daemon)
#   qv_display        a display for a drawing program: the Wayland compositor
#                     the test runs under, else qv_own_display, else $DISPLAY
#   qv_own_display    starts an X server of the test's own (Xvfb) and exports
#                     DISPLAY, so tests that draw run side by side (false
#                     without Xvfb)
#   qv_display_or_skip  qv_display, else "no display: skipped" and the
#                     script ends with 0
#   qv_kill_at_exit VAR...
#                     empties each VAR, which is to hold the id of a
#                     program the script starts; a program still there at
#                     exit is killed (SIGKILL)
#   qv_wait_for_end LIMIT [MESSAGE]
#                     waits up to LIMIT s for the program $pid to end: its
#                     exit status in rc, pid emptied; when it is still
#                     running then, it is killed and the script fails with
#                     MESSAGE (by default "still running LIMIT s after the
#                     signal")
#   qv_ended_within LIMIT
#                     the same wait, false instead of the failure (for a
#                     message that is to say what the program wrote by then)
#   fail MESSAGE      prints "FAIL: MESSAGE" and ends the script with 1
#   PY                python3 for the checks and the mocks (the system's,
#                     /usr/bin/python3, where it is there)

fail() { echo "FAIL: $*"; exit 1; }

PY=/usr/bin/python3
[ -x $PY ] || PY=python3

QV_AT_EXIT=()
qv_at_exit() { QV_AT_EXIT+=("$1"); }
qv_run_at_exit() {
  local i
  for ((i = ${#QV_AT_EXIT[@]} - 1; i >= 0; i--)); do eval "${QV_AT_EXIT[$i]}" 2>/dev/null || true; done
  [ -n "${T:-}" ] && rm -rf "$T"
}
trap qv_run_at_exit EXIT

qv_isolate() {
  T=$(mktemp -d "${TMPDIR:-/tmp}/qv-test-XXXXXX") || { echo "FAIL: no temporary folder"; exit 1; }
  mkdir -p "$T/home" "$T/config" "$T/cache" "$T/state" "$T/data" "$T/runtime"
  chmod 700 "$T/runtime"
  export HOME="$T/home" XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache" XDG_STATE_HOME="$T/state" \
    XDG_DATA_HOME="$T/data" XDG_RUNTIME_DIR="$T/runtime"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent
  local load=${QV_TEST_LOAD-heavy}
  if [ -n "$load" ]; then
    mkdir -p "$T/config/quorvel"
    printf '[QV2003]\nLOAD=%s\n' "$load" >"$T/config/quorvel/qv2003.ini"
  fi
  export QUORVEL_BACKLIGHT_DIR="$T/no-backlight"
}

qv_private_bus() {
  command -v dbus-daemon >/dev/null || return 1
  cat >"$T/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$T</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$T/bus.conf" --nofork --print-address=3 3>"$T/bus-address.txt" 2>/dev/null &
  qv_at_exit "kill $!"
  local _
  for _ in $(seq 600); do [ -s "$T/bus-address.txt" ] && break; sleep 0.05; done
  QV_BUS=$(head -1 "$T/bus-address.txt")
  [ -n "$QV_BUS" ]
}

qv_own_display() {
  command -v Xvfb >/dev/null || return 1
  # The server picks a free display number itself and writes it to fd 3;
  # what the suite preloads into its programs (a sanitizer stage's GL
  # driver) is not for the server.
  env -u LD_PRELOAD Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$T/display.txt" 2>"$T/xvfb.txt" &
  qv_at_exit "kill $!"
  local _
  for _ in $(seq 600); do [ -s "$T/display.txt" ] && break; sleep 0.05; done
  [ -s "$T/display.txt" ] || return 1
  export DISPLAY=":$(head -1 "$T/display.txt")"
  unset XAUTHORITY
}

# A display for a program that draws: the Wayland compositor the test runs
# under (tests/support/with-weston.sh), else an X server of the test's own,
# else the caller's X display; false when there is none.
qv_display() {
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  qv_own_display && return 0
  [ -n "${DISPLAY:-}" ]
}

qv_display_or_skip() {
  qv_display || { echo "no display: skipped"; exit 0; }
}

qv_kill_at_exit() {
  local v
  for v in "$@"; do
    printf -v "$v" '%s' ''
    qv_at_exit "[ -n \"\$$v\" ] && kill -9 \"\$$v\""
  done
}

qv_ended_within() {
  local limit=$1 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    [ $((SECONDS - start)) -ge "$limit" ] && { kill -9 "$pid"; pid=; return 1; }
    sleep 0.1
  done
  wait "$pid"; rc=$?
  pid=
}

qv_wait_for_end() {
  qv_ended_within "$1" || fail "${2:-still running $1 s after the signal}"
}
