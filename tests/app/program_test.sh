#!/bin/bash
# End-to-end checks of the quorvel program from its command line.
# Usage: program_test.sh QUORVEL CASE
set -uo pipefail
Q=$1
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
cd "$T"   # a directory without Data/: the program must find its own

case "$CASE" in
help)
  out=$("$Q" --help) || fail "--help exit $?"
  for o in --simulate --begin-on-unplug --language --write-report --render-test --load-file --version; do
    grep -q -- "$o" <<<"$out" || fail "--help does not mention $o"
  done
  "$Q" --version | grep -q '1.04' || fail "--version"
  ;;
bad-option)
  "$Q" --no-such-option 2>err.txt; rc=$?
  [ $rc -eq 2 ] || fail "unknown option gave exit $rc"
  grep -q -- '--no-such-option' err.txt || fail "message does not name the option: $(cat err.txt)"
  ;;
write-report)
  QT_QPA_PLATFORM=offscreen "$Q" --simulate --batteries 2 --write-report "$T/r.html" || fail "exit $?"
  tail -c 9 r.html | od -c | grep -q '<   /   h   t   m   l   >  \\r  \\n' || fail "report does not end with </html> CR LF"
  grep -q 'Quorvel v1.04 Report' r.html || fail "title"
  grep -q '>Battery Info<' r.html || fail "first battery section missing"
  grep -q '>2-nd Battery Info<' r.html || fail "second battery section missing"
  grep -q 'charset=utf-8' r.html || fail "charset"
  ;;
write-report-batteries)
  # A fixture power-supply tree: BAT0 states its design voltage (11.52 V; at
  # 12.285 V and 90 % the library's cell estimate is 10.8 V), BAT1 states
  # none and gives no design energy.
  P=$T/power_supply
  mkdir -p "$P/AC" "$P/BAT0" "$P/BAT1"
  printf 'Mains\n' >"$P/AC/type"; printf '0\n' >"$P/AC/online"
  for b in BAT0 BAT1; do
    printf 'Battery\n' >"$P/$b/type"; printf '1\n' >"$P/$b/present"; printf 'Discharging\n' >"$P/$b/status"
    printf 'Li-ion\n' >"$P/$b/technology"; printf '48000000\n' >"$P/$b/energy_full"
    printf '43200000\n' >"$P/$b/energy_now"; printf '12285000\n' >"$P/$b/voltage_now"
  done
  printf '57000000\n' >"$P/BAT0/energy_full_design"; printf '11520000\n' >"$P/BAT0/voltage_min_design"
  QVBATTERY_POWER_SUPPLY_DIR=$P QT_QPA_PLATFORM=offscreen "$Q" --write-report "$T/r.html" 2>err.txt ||
    fail "exit $?: $(cat err.txt)"
  row() { tr -d '\r' <r.html | grep -A1 "<td width=\"179\">$1</td>" | sed -n 's/^<td width="414">\(.*\)<\/td>$/\1/p' | paste -sd ' '; }
  [ "$(row 'Designed Voltage')" = "11.52V 10.8V" ] || fail "designed voltages: $(row 'Designed Voltage')"
  [ "$(row 'Designed Capacity')" = "57000mWh Not Supported" ] || fail "designed capacities: $(row 'Designed Capacity')"
  ;;
write-report-fails)
  QT_QPA_PLATFORM=offscreen "$Q" --simulate --write-report "$T/missing/dir/r.html" 2>err.txt; rc=$?
  [ $rc -eq 1 ] || fail "unwritable report gave exit $rc"
  grep -q 'No such file or directory' err.txt || fail "no system message: $(cat err.txt)"
  ;;
render-test)
  # On a display of its own (an X server, or the test's Wayland compositor),
  # beside the other tests that draw.
  qv_display || { echo "no display: skipped"; exit 0; }
  out=$("$Q" --simulate --render-test 2 --load heavy --load-file "$T/load/delete.me") || fail "exit $?"
  [[ $out =~ ^frames=([0-9]+)\ memory=([0-9]+)\ disk=([0-9]+)\ cpu=[0-9]+\.[0-9][0-9]\ profile=heavy\  ]] || fail "output: $out"
  [ "${BASH_REMATCH[1]}" -gt 0 ] || fail "no frames: $out"
  [ "${BASH_REMATCH[3]}" -gt 0 ] || fail "no disk writes: $out"
  [ "$(stat -c %a "$T/load/delete.me")" = 600 ] || fail "load file mode"
  ;;
write-report-stdout)
  # The report goes through the program's standard output to the file it
  # is redirected to; /dev/stdout stays the system's link.
  before=$(readlink /dev/stdout)
  QT_QPA_PLATFORM=offscreen "$Q" --simulate --write-report /dev/stdout > out.html || fail "exit $?"
  grep -q 'Quorvel v1.04 Report' out.html || fail "the redirected file holds no report"
  [ -L /dev/stdout ] && [ "$(readlink /dev/stdout)" = "$before" ] || fail "/dev/stdout was replaced"
  QT_QPA_PLATFORM=offscreen "$Q" --simulate --write-report /dev/stdout | grep -q 'Quorvel v1.04 Report' \
    || fail "no report through a pipe"
  ;;
load-file-fifo)
  # Something not ours at the load file's name is named in the message.
  mkfifo "$T/fifo"
  QT_QPA_PLATFORM=offscreen timeout 60 "$Q" --simulate --load-file "$T/fifo" --write-report "$T/r.html" 2>err.txt \
    || fail "exit $?: $(cat err.txt)"
  grep -qxF "quorvel: the load file $T/fifo is a FIFO" err.txt || fail "message: $(cat err.txt)"
  [ -p "$T/fifo" ] || fail "the FIFO is gone"
  ;;
unattended-warnings)
  # No power-supply folder: the start-up warns.  An unattended command
  # prints the warning on stderr and goes on, no box waits for a click.
  for cmd in "--write-report $T/r.html" "--render-test 0.2 --load heavy"; do
    # shellcheck disable=SC2086
    QVBATTERY_POWER_SUPPLY_DIR="$T/no-such-folder" QT_QPA_PLATFORM=offscreen timeout 60 "$Q" $cmd \
      --load-file "$T/load/delete.me" >/dev/null 2>err.txt; rc=$?
    [ $rc -eq 0 ] || fail "$cmd gave exit $rc: $(cat err.txt)"
    grep -q '^quorvel: This Programm must be run under NT class' err.txt || fail "$cmd: no warning: $(cat err.txt)"
  done
  # --exit-after-run is unattended too: the warning is on stderr, no box
  # holds the start-up; the program then waits for a run, which SIGTERM ends.
  QVBATTERY_POWER_SUPPLY_DIR="$T/no-such-folder" QT_QPA_PLATFORM=offscreen "$Q" --exit-after-run \
    --load-file "$T/load/delete.me" >/dev/null 2>err.txt & pid=$!
  for _ in $(seq 600); do grep -q '^quorvel: This Programm must be run under NT class' err.txt && break; sleep 0.1; done
  kill -s TERM $pid
  qv_wait_for_end 30 "--exit-after-run: still running 30 s after SIGTERM"
  grep -q '^quorvel: This Programm must be run under NT class' err.txt || fail "--exit-after-run: no warning: $(cat err.txt)"
  ;;
no-display)
  # Without a display: the program's own line and exit 2; the commands
  # that need no window answer all the same.
  nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_SESSION_TYPE= "$@"; }
  nodisplay "$Q" >out.txt 2>err.txt; rc=$?
  [ $rc -eq 2 ] || fail "no display gave exit $rc: $(cat err.txt)"
  [ "$(cat err.txt)" = "quorvel: no display (X11 or Wayland) to open; run it in a desktop session, or under xvfb-run" ] \
    || fail "message: $(cat err.txt)"
  export XDG_STATE_HOME="$T/state"   # no run recorded
  while IFS=: read -r args want; do
    # shellcheck disable=SC2086
    nodisplay "$Q" $args >out.txt 2>err.txt; rc=$?
    [ $rc -eq "$want" ] || fail "$args without display gave exit $rc: $(cat err.txt)"
    grep -q 'no display' err.txt && fail "$args asked for a display"
  done <<'CASES'
--help:0
--version:0
--last-result:1
--last-result --json:1
CASES
  ;;
signal-startup|signal-mainloop)
  # A signal ends the program the normal way: exit 128+signal, the
  # simulated battery's folder removed.  SIGTERM arrives during the
  # start-up's steps, SIGHUP once the main window is up.
  if [ "$CASE" = signal-startup ]; then sig=TERM; want=143; after=0; else sig=HUP; want=129; after=4; fi
  QT_QPA_PLATFORM=offscreen "$Q" --simulate & pid=$!
  for _ in $(seq 600); do ls -d "$T"/runtime/quorvel-sim-* >/dev/null 2>&1 && break; sleep 0.05; done
  ls -d "$T"/runtime/quorvel-sim-* >/dev/null 2>&1 || fail "no simulated folder while running"
  sleep "$after"
  kill -s "$sig" $pid
  qv_wait_for_end 30 "still running 30 s after SIG$sig"
  [ $rc -eq $want ] || fail "SIG$sig gave exit $rc, not $want"
  ls -d "$T"/runtime/quorvel-sim-* >/dev/null 2>&1 && fail "simulated folder left behind"
  ;;
signal-modal)
  # A start-up message box (no power-supply class folder: the OS check
  # warns) waits for a click; a signal closes it and ends the program.
  QVBATTERY_POWER_SUPPLY_DIR="$T/no-such-folder" QT_QPA_PLATFORM=offscreen "$Q" & pid=$!
  sleep 2
  kill -0 $pid 2>/dev/null || fail "ended before the signal"
  kill -s INT $pid
  qv_wait_for_end 30 "still running 30 s after SIGINT"
  [ $rc -eq 130 ] || fail "SIGINT gave exit $rc, not 130"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
