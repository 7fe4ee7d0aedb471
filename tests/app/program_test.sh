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
write-report-fails)
  QT_QPA_PLATFORM=offscreen "$Q" --simulate --write-report "$T/missing/dir/r.html" 2>err.txt; rc=$?
  [ $rc -eq 1 ] || fail "unwritable report gave exit $rc"
  grep -q 'No such file or directory' err.txt || fail "no system message: $(cat err.txt)"
  ;;
render-test)
  # On a display of its own (an X server, or the test's Wayland compositor),
  # beside the other tests that draw.
  qv_display || { echo "no display: skipped"; exit 0; }
  out=$("$Q" --simulate --render-test 2 --load-file "$T/load/delete.me") || fail "exit $?"
  [[ $out =~ ^frames=([0-9]+)\ memory=([0-9]+)\ disk=([0-9]+)\ cpu=[0-9]+\.[0-9][0-9]$ ]] || fail "output: $out"
  [ "${BASH_REMATCH[1]}" -gt 0 ] || fail "no frames: $out"
  [ "${BASH_REMATCH[3]}" -gt 0 ] || fail "no disk writes: $out"
  [ "$(stat -c %a "$T/load/delete.me")" = 600 ] || fail "load file mode"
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
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill -9 $pid; fail "still running 10 s after SIG$sig"; }
  wait $pid; rc=$?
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
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && { kill -9 $pid; fail "still running 10 s after SIGINT"; }
  wait $pid; rc=$?
  [ $rc -eq 130 ] || fail "SIGINT gave exit $rc, not 130"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
