#!/bin/bash
# A run that stops on a lab's terms, on the simulated battery (its program
# time 10 times as fast as the machine's):
#   stop-at     --stop-at 50 on a 10-minute drain: reason stop-at at 50 % or
#               just below, the runtime extrapolated from the start within
#               1 % of the simulation's own 10 minutes, the summary and the
#               report saying "extrapolated"
#   stop-after  --stop-after 0:03: reason stop-after once 3 minutes have gone
#               (and not much later), the extrapolation there too
#   require-checklist  a busy machine (a fixture /proc whose load average is 6)
#               with --require-checklist: no run starts, one line says why,
#               the exit status is 1; without it the run starts and records
#               the checklist in the log's start line and Result.json
# Usage: rules_e2e.sh QUORVEL CASE
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_kill_at_exit pid
cd "$T"
qv_display_or_skip

case "$CASE" in
require-checklist)
  mkdir -p "$T/proc"
  printf '6.00 5.00 4.00 2/100 4242\n' >"$T/proc/loadavg"
  export QUORVEL_PROC_DIR="$T/proc"
  "$Q" --simulate --time-scale 10 --drain-minutes 10 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load light --require-checklist >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120 "the refused run kept the program up"
  [ $rc -eq 1 ] || fail "exit $rc, not 1: $(cat err.txt)"
  grep -q "^quorvel: the test run does not start (--require-checklist): checklist: .*busy_processes warn (6.0 cores busy" err.txt ||
    fail "no line says why: $(cat err.txt)"
  [ -z "$(ls -d "$T"/*/Log.txt 2>/dev/null)" ] || fail "a run folder was made"
  # Without the option the warnings are told and the run goes on.
  "$Q" --simulate --time-scale 10 --drain-minutes 1 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load light >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120 "the run was still going after 120 s"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  F=$(dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)")
  head -1 "$F/Log.txt" | grep -q "checklist: charge .*, busy_processes warn (6.0 cores busy" || fail "log: $(head -1 "$F/Log.txt")"
  $PY - "$F" <<'PY' || fail "Result.json's checklist"
import json, sys
r = json.load(open(sys.argv[1] + "/Result.json"))
names = [i["name"] for i in r["checklist"]]
assert names == ["charge", "brightness", "power_settings", "radios", "busy_processes", "screen_and_suspend"], names
busy = r["checklist"][4]
assert busy["state"] == "warn" and busy["value"].startswith("6.0 cores busy"), busy
assert all(i["state"] in ("ok", "warn") for i in r["checklist"])
PY
  echo ok
  exit 0
  ;;
stop-at) rule=(--stop-at 50) ;;
stop-after) rule=(--stop-after 0:03) ;;
*) fail "unknown case $CASE" ;;
esac
"$Q" --simulate --time-scale 10 --drain-minutes 10 --unplug-after 2 --begin-on-unplug --exit-after-run \
     --load light "${rule[@]}" >out.txt 2>err.txt & pid=$!
qv_wait_for_end 240 "the run was still going after 240 s"
[ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
F=$(dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)")
[ -f "$F/Result.json" ] || fail "no run folder"
grep -q "^  Extrapolated: .* to empty from the start, .* at full charge (extrapolated from the energy used over the run)" out.txt ||
  fail "summary: $(cat out.txt)"
cat "$F"/*Report.html | grep -q "extrapolated from the energy used" || fail "the report does not say extrapolated"
$PY - "$F" "$CASE" <<'PY' || fail "Result.json"
import json, sys
folder, case = sys.argv[1], sys.argv[2]
r = json.load(open(folder + "/Result.json"))
x = r["extrapolated"]
drain_ms = 10 * 60000
assert abs(x["from_start_ms"] - drain_ms) <= 0.01 * drain_ms, x
assert x["at_full_ms"] >= x["from_start_ms"], x
if case == "stop-at":
    assert r["reason"] == "stop-at" and r["rules"]["stop_at_percent"] == 50, r["rules"]
    assert 45 <= r["batteries"][0]["percent"] <= 50, r["batteries"]
else:
    assert r["reason"] == "stop-after" and r["rules"]["stop_after_ms"] == 180000, r["rules"]
    assert 180000 <= r["elapsed_ms"] <= 195000, r["elapsed_ms"]
PY
echo ok
