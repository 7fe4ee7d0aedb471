#!/bin/bash
# The screen of a --render-test: the backlights of a fixture tree
# (QUORVEL_BACKLIGHT_DIR, two backlights that link into a devices tree as
# the kernel's do: acpi_video0 255 at 200, intel_backlight 120000 at 96000)
# set for the run and put back when a quit signal ends it.
# Usage: screen_test.sh QUORVEL CASE [ARG]
#   logind SIG      python3-dbusmock's logind on a private bus: its session's
#                   SetBrightness records the set, SIG ends the run, the
#                   restore is recorded
#   sysfs           no logind: root writes the attributes, SIGTERM puts them back
#   run             a test run on the simulated battery (no logind, root): set
#                   at the unplug, put back when the mains come back while the
#                   program goes on, set again by the next run, put back by SIGTERM
#   none            an empty backlights folder: one stderr line, once
#   hung            a logind whose SetBrightness never answers, three
#                   backlights: root's attributes take the values after one
#                   deadline, SIGTERM still ends the program at once
#   crash           a render test killed by SIGKILL (no logind, root): the
#                   next start puts the screen back and says so
set -uo pipefail
Q=$1
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_kill_at_exit pid
cd "$T"
qv_display_or_skip

B=$T/sys/class/backlight
add_backlight() { # DEVICE-PATH NAME MAX NOW
  mkdir -p "$T/sys/devices/$1" "$B" || fail "no fixture tree"
  echo "$3" >"$T/sys/devices/$1/max_brightness"
  echo "$4" >"$T/sys/devices/$1/brightness"
  ln -s "../../devices/$1" "$B/$2"
}
add_backlight pci0000:00/0000:00:02.0/drm/card0/card0-eDP-1/intel_backlight intel_backlight 120000 96000
add_backlight LNXSYSTM:00/acpi_video0 acpi_video0 255 200
export QUORVEL_BACKLIGHT_DIR=$B
value() { tr -d '\n' <"$B/$1/brightness"; }

# Waits up to 60 s for the command to succeed.
wait_until() {
  local _
  for _ in $(seq 600); do eval "$1" && return 0; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  eval "$1"
}
# A mock logind on the private bus whose session c1 is the caller's; the
# Python on stdin then adds to it, with `session` (c1), `mock`, `time` and
# the arguments in sys.argv[2:].
mock_logind() {
  DBUS_SYSTEM_BUS_ADDRESS=$QV_BUS $PY -m dbusmock --system --template logind >mock.txt 2>&1 &
  qv_at_exit "kill $!"
  { cat <<'PY'; cat; } | $PY - "$QV_BUS" "$@" >setup.txt 2>&1 || fail "mock set-up: $(cat setup.txt) $(cat mock.txt)"
import sys, time, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(600):
    if bus.name_has_owner('org.freedesktop.login1'):
        break
    time.sleep(0.1)
mock = 'org.freedesktop.DBus.Mock'
login1 = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
login1.AddSession('c1', 'seat0', dbus.UInt32(0), 'tester', True, dbus_interface=mock)
login1.AddMethod('org.freedesktop.login1.Manager', 'GetSessionByPID', 'u', 'o',
                 "ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')", dbus_interface=mock)
session = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1/session/c1')
PY
}
status_of() { case $1 in TERM) echo 143 ;; INT) echo 130 ;; HUP) echo 129 ;; esac; }

case "$CASE" in
logind)
  sig=$3
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 0; }
  $PY -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock not installed: skipped"; exit 0; }
  qv_private_bus || fail "no private bus"
  # SetBrightness appends "subsystem name value" to calls.txt and writes
  # the value as logind would.
  mock_logind "$T/calls.txt" "$B" <<'PY'
log, root = sys.argv[2:4]
session.AddMethod('org.freedesktop.login1.Session', 'SetBrightness', 'ssu', '',
                  "open(%r, 'a').write('%%s %%s %%d\\n' %% (args[0], args[1], args[2])); "
                  "open(%r + '/' + args[1] + '/brightness', 'w').write(str(args[2]))" % (log, root),
                  dbus_interface=mock)
PY
  DBUS_SYSTEM_BUS_ADDRESS=$QV_BUS "$Q" --simulate --render-test 60 --load heavy --brightness 30 \
    --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  wait_until '[ "$({ wc -l <calls.txt; } 2>/dev/null)" -ge 2 ] 2>/dev/null' || fail "no SetBrightness: $(cat err.txt)"
  [ "$(cat calls.txt)" = $'backlight acpi_video0 77\nbacklight intel_backlight 36000' ] || fail "the set: $(cat calls.txt)"
  kill -s "$sig" "$pid"
  qv_wait_for_end 30
  [ "$rc" -eq "$(status_of "$sig")" ] || fail "SIG$sig gave exit $rc: $(cat err.txt)"
  [ "$(cat calls.txt)" = $'backlight acpi_video0 77\nbacklight intel_backlight 36000\nbacklight acpi_video0 200\nbacklight intel_backlight 96000' ] ||
    fail "the calls after SIG$sig: $(cat calls.txt)"
  [ "$(value acpi_video0)/$(value intel_backlight)" = 200/96000 ] || fail "not put back: $(value acpi_video0)/$(value intel_backlight)"
  ! grep -q "brightness" err.txt || fail "stderr: $(cat err.txt)"
  ;;
sysfs)
  [ "$(id -u)" -eq 0 ] || { echo "writing the attributes needs root: skipped"; exit 0; }
  "$Q" --simulate --render-test 60 --load heavy --brightness 30 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  wait_until '[ "$(value acpi_video0)/$(value intel_backlight)" = 77/36000 ]' ||
    fail "not set: $(value acpi_video0)/$(value intel_backlight): $(cat err.txt)"
  kill -s TERM "$pid"
  qv_wait_for_end 30
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc: $(cat err.txt)"
  [ "$(value acpi_video0)/$(value intel_backlight)" = 200/96000 ] || fail "not put back: $(value acpi_video0)/$(value intel_backlight)"
  ;;
run)
  [ "$(id -u)" -eq 0 ] || { echo "writing the attributes needs root: skipped"; exit 0; }
  both() { echo "$(value acpi_video0)/$(value intel_backlight)"; }
  # A run of 7 s on a clock 4 times as fast as the machine's.
  "$Q" --simulate --time-scale 4 --drain-minutes 90 --unplug-after 1 --replug-after 8 --begin-on-unplug --load heavy \
    --brightness 30 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  wait_until '[ "$(both)" = 77/36000 ]' || fail "the run did not set it: $(both): $(cat err.txt)"
  wait_until '[ "$(both)" = 200/96000 ]' || fail "the mains' stop did not put it back: $(both): $(cat err.txt)"
  kill -0 "$pid" 2>/dev/null || fail "the program ended with the run"
  kill -s TERM "$pid"
  qv_wait_for_end 30
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc: $(cat err.txt)"
  [ "$(both)" = 200/96000 ] || fail "not put back at exit: $(both)"
  # A run that SIGTERM ends: put back on the way out.
  "$Q" --simulate --drain-minutes 90 --unplug-after 1 --begin-on-unplug --load heavy \
    --brightness 30 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  wait_until '[ "$(both)" = 77/36000 ]' || fail "the second run did not set it: $(both): $(cat err.txt)"
  kill -s TERM "$pid"
  qv_wait_for_end 30
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc: $(cat err.txt)"
  [ "$(both)" = 200/96000 ] || fail "SIGTERM during the run did not put it back: $(both)"
  ;;
none)
  export QUORVEL_BACKLIGHT_DIR=$T/empty
  mkdir "$QUORVEL_BACKLIGHT_DIR"
  "$Q" --simulate --render-test 1 --load heavy --brightness 50 --load-file "$T/load/delete.me" >out.txt 2>err.txt ||
    fail "exit $?: $(cat err.txt)"
  [ "$(grep -c 'backlight' err.txt)" -eq 1 ] || fail "not one line: $(cat err.txt)"
  grep -qx "quorvel: no backlight in $T/empty: the screen's brightness is left as it is" err.txt || fail "$(cat err.txt)"
  # Nothing asked, nothing said.
  "$Q" --simulate --render-test 1 --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt || fail "exit $?"
  ! grep -q backlight err.txt || fail "said without a brightness: $(cat err.txt)"
  ;;
hung)
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 0; }
  $PY -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock not installed: skipped"; exit 0; }
  add_backlight platform/radeon_bl0 radeon_bl0 1000 400
  qv_private_bus || fail "no private bus"
  # SetBrightness appends the name to calls.txt and never answers.
  mock_logind "$T/calls.txt" <<'PY'
log = sys.argv[2]
session.AddMethod('org.freedesktop.login1.Session', 'SetBrightness', 'ssu', '',
                  "open(%r, 'a').write(args[1] + '\\n'); time.sleep(3600)" % log, dbus_interface=mock)
PY
  three() { echo "$(value acpi_video0)/$(value intel_backlight)/$(value radeon_bl0)"; }
  DBUS_SYSTEM_BUS_ADDRESS=$QV_BUS "$Q" --simulate --render-test 60 --load heavy --brightness 30 \
    --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  wait_until '[ -s calls.txt ]' || fail "no SetBrightness: $(cat err.txt)"
  if [ "$(id -u)" -eq 0 ]; then
    wait_until '[ "$(three)" = 77/36000/300 ]' || fail "not set: $(three): $(cat err.txt)"
  fi
  # Three unanswered calls of 3 s each kept the program 9 s on the way out;
  # now the quit's deadline is short (a generous limit: well under that).
  kill -s TERM "$pid"
  qv_wait_for_end 5
  [ "$rc" -eq 143 ] || fail "SIGTERM gave exit $rc: $(cat err.txt)"
  if [ "$(id -u)" -eq 0 ]; then
    [ "$(three)" = 200/96000/400 ] || fail "not put back: $(three): $(cat err.txt)"
  fi
  ;;
crash)
  [ "$(id -u)" -eq 0 ] || { echo "writing the attributes needs root: skipped"; exit 0; }
  "$Q" --simulate --render-test 60 --load heavy --brightness 30 --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  killed=$pid
  wait_until '[ "$(value acpi_video0)/$(value intel_backlight)" = 77/36000 ]' ||
    fail "not set: $(value acpi_video0)/$(value intel_backlight): $(cat err.txt)"
  kill -9 "$pid"
  wait "$pid" 2>/dev/null; pid=
  [ "$(value acpi_video0)/$(value intel_backlight)" = 77/36000 ] || fail "changed by the kill"
  [ -f "$XDG_STATE_HOME/quorvel/brightness.before" ] || fail "no record left"
  # The next start, without --brightness, puts it back in one line.
  "$Q" --simulate --render-test 1 --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt || fail "exit $?: $(cat err.txt)"
  [ "$(value acpi_video0)/$(value intel_backlight)" = 200/96000 ] || fail "not put back: $(value acpi_video0)/$(value intel_backlight)"
  grep -qx "quorvel: process $killed ended without putting the screen's brightness back: put back acpi_video0 200, intel_backlight 96000" err.txt ||
    fail "not said: $(cat err.txt)"
  [ ! -e "$XDG_STATE_HOME/quorvel/brightness.before" ] || fail "the record stays"
  "$Q" --simulate --render-test 1 --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt || fail "exit $?"
  ! grep -q brightness err.txt || fail "said twice: $(cat err.txt)"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
