#!/bin/bash
# End-to-end runs of quorvel on the simulated battery, and its refusals on a
# private system bus with python3-dbusmock's logind.
# Usage: run_e2e.sh QUORVEL CASE   (replug | empty | signal | logind)
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
fail() { echo "FAIL: $*"; exit 1; }

# The runs draw with OpenGL: they need a display (X, or Wayland under
# tests/support/with-weston.sh).
if [ "$CASE" != logind ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no X display and no xvfb-run: skipped"; exit 0; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$(readlink -f "$0")" "$Q" "$CASE"
fi
PY=/usr/bin/python3
[ -x $PY ] || PY=python3

T=$(mktemp -d)
cleanup() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  [ -n "${mock:-}" ] && kill "$mock" 2>/dev/null
  [ -n "${bus:-}" ] && kill "$bus" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
cd "$T"
mkdir -p run && chmod 700 run
export XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache" XDG_STATE_HOME="$T/state" XDG_RUNTIME_DIR="$T/run"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent

now() { date +%s.%N; }

# The folder of the run: the one that holds a Log.txt.
run_folder() { dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)"; }

json() { $PY -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$@"; }

case "$CASE" in
replug)
  # Unplugged after 2 s, replugged after 75 s.
  "$Q" --simulate --drain-minutes 90 --unplug-after 2 --replug-after 75 --begin-on-unplug --exit-after-run \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  online=""
  for _ in $(seq 200); do online=$(ls "$T"/run/quorvel-sim-*/AC/online 2>/dev/null | head -1); [ -n "$online" ] && break; sleep 0.05; done
  [ -n "$online" ] || fail "no simulated mains"
  # The test sees the unplug and the replug in the simulated tree.
  t_unplug=""; t_replug=""
  for _ in $(seq 4000); do
    v=$(cat "$online" 2>/dev/null)
    if [ -z "$t_unplug" ] && [ "$v" = 0 ]; then t_unplug=$(now); fi
    if [ -n "$t_unplug" ] && [ "$v" = 1 ]; then t_replug=$(now); break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$t_replug" ] || fail "never saw the unplug and the replug ($(cat err.txt))"
  for _ in $(seq 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "still running 120 s after the replug"
  wait $pid; rc=$?; pid=""
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  grep -q '^Test run ended: mains power came back$' out.txt || fail "summary: $(cat out.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  grep -q "Folder:   $F" out.txt || fail "summary names no folder: $(cat out.txt)"
  for f in Log.txt Report.html _Report.html Discharge.bmp _Discharge.bmp Result.json; do
    [ -f "$F/$f" ] || fail "$f missing"
  done
  tr -d '\r' <"$F/Log.txt" >log.txt
  head -1 log.txt | grep -q '^Log started: ' || fail "start line: $(cat log.txt)"
  sed -n 2p log.txt | grep -qx '===============================================================================' || fail "separator"
  tail -1 log.txt | grep -q '^Log ended: ' || fail "no end line: $(cat log.txt)"
  [ "$(json "$F/Result.json" "d['state']+'/'+d['reason']")" = stopped/mains ] || fail "Result.json: $(cat "$F/Result.json")"
  elapsed=$(json "$F/Result.json" "d['elapsed_ms']")
  seen=$($PY -c "print(round(($t_replug - $t_unplug) * 1000))")
  $PY -c "import sys; sys.exit(0 if abs($elapsed - $seen) <= 1000 else 1)" ||
    fail "elapsed $elapsed ms, the test saw $seen ms between unplug and replug"
  samples=$(json "$F/Result.json" "len(d['batteries'][0]['samples'])")
  [ "$samples" -ge 6 ] || fail "$samples graph samples"
  # Work Done of the report, and of Result.json.
  $PY - "$F" <<'PY' || fail "work counters"
import re, sys, json, os
folder = sys.argv[1]
newest = max((os.path.join(folder, n) for n in ("Report.html", "_Report.html")), key=os.path.getmtime)
page = open(newest, encoding="utf-8").read()
for label in ("Cycles", "Memory", "HDD", "Render"):
    m = re.search(r'<td width="179">%s</td>\s*<td width="414">(\d+)</td>' % label, page)
    if not m or int(m.group(1)) <= 0:
        sys.exit("report: %s %s" % (label, m and m.group(1)))
work = json.load(open(os.path.join(folder, "Result.json")))["work"]
if min(work.values()) <= 0:
    sys.exit("Result.json: %s" % work)
PY
  # Under a Wayland compositor the report names Wayland as the display server.
  if [ "${QT_QPA_PLATFORM:-}" = wayland ]; then
    tr -d '\r' <"$F/Report.html" | grep -A1 '<td width="179">Display server</td>' | grep -q '<td width="414">Wayland' ||
      fail "the report names no Wayland display server"
  fi
  echo "elapsed $elapsed ms, seen $seen ms, $samples samples"
  ;;
empty)
  # The simulated battery empties 30 s after the unplug: the machine dies.
  "$Q" --simulate --drain-minutes 0.5 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  for _ in $(seq 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "still running 120 s after start"
  wait $pid; rc=$?; pid=""
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  grep -q '^Test run ended: the machine lost power' out.txt || fail "summary: $(cat out.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  grep -q 'Log ended' "$F/Log.txt" && fail "a dead machine wrote \"Log ended\""
  [ "$(json "$F/Result.json" "d['state']")" = running ] || fail "Result.json: $(cat "$F/Result.json")"
  [ "$(json "$F/Result.json" "d['reason']")" = None ] || fail "reason of a running result"
  # The next start reports it.
  "$Q" --last-result >last.txt 2>&1 || fail "--last-result exit $?: $(cat last.txt)"
  grep -q '^The last test run ended with the machine losing power after 0:00:[0-9][0-9]s\.$' last.txt ||
    fail "--last-result: $(cat last.txt)"
  grep -q "Folder:   $F" last.txt || fail "--last-result names no folder: $(cat last.txt)"
  "$Q" --last-result --json >last.json || fail "--last-result --json exit $?"
  cmp -s last.json "$F/Result.json" || fail "--json is not the file itself"
  rm -rf "$T/state"
  "$Q" --last-result >/dev/null 2>&1; rc=$?
  [ $rc -eq 1 ] || fail "--last-result without a recorded run gave $rc"
  ;;
signal)
  # SIGTERM during a run is leaving the program: the run stops with its
  # final save and its end line, exit 128+15.
  "$Q" --simulate --unplug-after 1 --begin-on-unplug --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  for _ in $(seq 600); do [ -f "$(run_folder)/Result.json" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  F=$(run_folder); [ -f "$F/Result.json" ] || fail "no run started: $(cat err.txt)"
  sleep 12
  kill -TERM $pid
  for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && fail "still running 30 s after SIGTERM"
  wait $pid; rc=$?; pid=""
  [ $rc -eq 143 ] || fail "SIGTERM gave $rc: $(cat err.txt)"
  [ "$(json "$F/Result.json" "d['state']+'/'+d['reason']")" = stopped/exit ] || fail "Result.json: $(cat "$F/Result.json")"
  elapsed=$(json "$F/Result.json" "d['elapsed_ms']")
  [ "$elapsed" -ge 10000 ] || fail "elapsed $elapsed ms after 12 s"
  tr -d '\r' <"$F/Log.txt" | tail -1 | grep -q '^Log ended: ' || fail "no end line: $(cat "$F/Log.txt")"
  [ -f "$F/Report.html" ] || fail "no final report"
  ;;
logind)
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 0; }
  $PY -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock not installed: skipped"; exit 0; }
  cat >bus.conf <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$T</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
  dbus-daemon --config-file="$T/bus.conf" --nofork --print-address=3 3>address.txt 2>/dev/null & bus=$!
  for _ in $(seq 100); do [ -s address.txt ] && break; sleep 0.05; done
  addr=$(head -1 address.txt); [ -n "$addr" ] || fail "no private bus"
  DBUS_SYSTEM_BUS_ADDRESS=$addr $PY -m dbusmock --system --template logind >mock.txt 2>&1 & mock=$!
  list() { dbus-send --bus="$addr" --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
             org.freedesktop.login1.Manager.ListInhibitors 2>/dev/null; }
  for _ in $(seq 200); do list >/dev/null && break; sleep 0.05; done
  list >/dev/null || fail "logind mock did not come up: $(cat mock.txt)"
  ours() { list | tr -d '\n' | grep -q 'string "sleep:shutdown:handle-lid-switch:handle-suspend-key" *string "Quorvel" *string "[^"]*" *string "block"'; }
  idle() { list | tr -d '\n' | grep -q 'string "idle" *string "Quorvel" *string "[^"]*" *string "block"'; }
  # The locks are D-Bus calls, whatever the display: offscreen unless a
  # platform is given (wayland under tests/support/with-weston.sh).
  DBUS_SYSTEM_BUS_ADDRESS=$addr QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$Q" --simulate >out.txt 2>err.txt & pid=$!
  held=no
  for _ in $(seq 600); do if ours; then held=yes; break; fi; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  [ $held = yes ] || fail "our lock never listed: $(list) / $(cat err.txt)"
  idle || fail "our idle lock is not listed: $(list)"
  kill -TERM $pid
  for _ in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  wait $pid; rc=$?; pid=""
  [ $rc -eq 143 ] || fail "SIGTERM gave $rc"
  gone=no
  for _ in $(seq 100); do if ! ours; then gone=yes; break; fi; sleep 0.05; done
  [ $gone = yes ] || fail "our lock is still listed after the program ended: $(list)"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
