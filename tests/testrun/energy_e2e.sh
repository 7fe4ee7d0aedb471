#!/bin/bash
# A whole run of quorvel on the simulated battery with the heavy load: the
# run folder gets a Samples.csv with its header and a row per estimate
# tick, and the report an Energy section with the power chart.
# Usage: energy_e2e.sh QUORVEL
set -uo pipefail
Q=$(readlink -f "$1")
. "$(dirname "$0")/../support/isolated-env.sh"
PY=/usr/bin/python3
[ -x $PY ] || PY=python3

qv_isolate
pid=
qv_at_exit '[ -n "$pid" ] && kill -9 "$pid"'
cd "$T"
if ! qv_display; then
  echo "no display: skipped"; exit 0
fi

# Unplugged after 2 s, replugged after 35 s: three estimate ticks or so.
"$Q" --simulate --drain-minutes 90 --unplug-after 2 --replug-after 35 --begin-on-unplug --exit-after-run \
     --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
for _ in $(seq 3000); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
kill -0 $pid 2>/dev/null && fail "still running 300 s after start"
wait $pid; rc=$?; pid=""
[ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
F=$(dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)")
[ -f "$F/Samples.csv" ] || fail "no Samples.csv in $F: $(ls "$F")"

$PY - "$F" <<'PY' || fail "Samples.csv or the report"
import csv, os, sys
import xml.etree.ElementTree as ET
folder = sys.argv[1]
text = open(os.path.join(folder, "Samples.csv"), encoding="ascii").read()
if not text.endswith("\n"):
    sys.exit("Samples.csv ends without its line end")
rows = list(csv.DictReader(text.splitlines()))
head = text.splitlines()[0].split(",")
want = ["elapsed_ms"]
for n in (1, 2):
    want += ["bat%d_%s" % (n, f) for f in ("present", "percent", "energy_mwh", "rate_mw", "voltage_mv",
                                            "temperature_dk", "full_mwh", "design_mwh", "cycles")]
want += ["frames", "passes"]
if head != want:
    sys.exit("header %s" % head)
if len(rows) < 2:
    sys.exit("%d rows" % len(rows))
elapsed = [int(r["elapsed_ms"]) for r in rows]
if elapsed != sorted(elapsed) or elapsed[0] < 9000:
    sys.exit("elapsed times %s" % elapsed)
for r in rows:
    if r["bat1_present"] != "1" or r["bat2_present"] != "0":
        sys.exit("presence %s" % r)
    if not r["bat1_energy_mwh"] or int(r["bat1_energy_mwh"]) <= 0 or int(r["bat1_rate_mw"] or 0) >= 0:
        sys.exit("the simulated battery's energy and rate: %s" % r)
    if any(r["bat2_" + f] for f in ("percent", "energy_mwh", "rate_mw")):
        sys.exit("an absent battery with values: %s" % r)
energies = [int(r["bat1_energy_mwh"]) for r in rows]
if energies[-1] >= energies[0]:
    sys.exit("the energy did not fall: %s" % energies)
if sum(int(r["frames"]) for r in rows) <= 0:
    sys.exit("no render frames counted")

newest = max((os.path.join(folder, n) for n in ("Report.html", "_Report.html")
              if os.path.exists(os.path.join(folder, n))), key=os.path.getmtime)
page = open(newest, encoding="utf-8").read()
result_time = page.find("<strong>Result Time</strong>")
energy = page.find("<strong>Energy</strong>")
if result_time < 0 or energy < result_time:
    sys.exit("no Energy section after the design's")
start, end = page.find("<svg"), page.find("</svg>")
if start < energy or end < start:
    sys.exit("no chart")
ET.fromstring(page[start:end + len("</svg>")])  # well-formed
print("%d rows, energy %d -> %d mWh" % (len(rows), energies[0], energies[-1]))
PY
