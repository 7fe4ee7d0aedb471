#!/bin/bash
# A run that stops on a lab's terms, on the simulated battery (its program
# time 10 times as fast as the machine's):
#   stop-at     --stop-at 50 on a 10-minute drain: reason stop-at at 50 % or
#               just below, the runtime extrapolated from the start within
#               1 % of the simulation's own 10 minutes, the summary and the
#               report saying "extrapolated"
#   stop-after  --stop-after 0:03: reason stop-after once 3 minutes have gone
#               (and not much later), the extrapolation there too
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
