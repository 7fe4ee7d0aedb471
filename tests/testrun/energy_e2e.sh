#!/bin/bash
# A whole run of quorvel on two simulated batteries with the heavy load: the
# run folder gets a Samples.csv with its header and a row per estimate
# tick, and the report an Energy section with the power chart, whose energy
# used, average power and runtime at full charge match the simulated
# batteries' own drain within 1 %.
# Usage: energy_e2e.sh QUORVEL
set -uo pipefail
Q=$(readlink -f "$1")
. "$(dirname "$0")/../support/isolated-env.sh"

qv_isolate
qv_kill_at_exit pid
cd "$T"
qv_display_or_skip

# Unplugged after 2 s, replugged after 220 s: past the 2 minutes after which
# the energy figures are known, and long enough that the simulated
# battery's 1 s steps stay well inside 1 % of the drain.  The program's time
# (the simulated battery's, the run's, every figure's) goes 5 times as fast
# as the machine's: the run takes 44 s, and an estimate tick that a busy
# machine delays by 0.2 s is 1 s late on the run's clock, so the run is long
# enough for its 15 rows also when every tick is late.  (At 10 times, a
# main thread held up for a third of a second on a loaded machine left the
# simulated counter's last step 3 s of the run's time behind the final
# reading, past the 1.5 % the figures are checked to.)
"$Q" --simulate --time-scale 5 --batteries 2 --drain-minutes 90 --unplug-after 2 --replug-after 220 --begin-on-unplug --exit-after-run \
     --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
qv_wait_for_end 300 "still running 300 s after start"
[ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
F=$(dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)")
[ -f "$F/Samples.csv" ] || fail "no Samples.csv in $F: $(ls "$F")"

$PY - "$F" <<'PY' || fail "Samples.csv or the report"
import csv, os, re, sys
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
                                            "temperature_dk", "full_mwh", "design_mwh", "cycles",
                                            "slope_mw")]
want += ["frames", "passes", "slope_mw", "dropped", "pages", "vector_passes", "cpu_khz", "cpu_temp_mc"]
if head != want:
    sys.exit("header %s" % head)
if len(rows) < 2:
    sys.exit("%d rows" % len(rows))
elapsed = [int(r["elapsed_ms"]) for r in rows]
if elapsed != sorted(elapsed) or elapsed[0] < 9000:
    sys.exit("elapsed times %s" % elapsed)
# The simulated packs (battery/sim/SimBattery.h): full 52440 and 23100 mWh,
# from 95 % and 88 % to empty in 90 minutes.
full = (52440, 23100)
power = [f * s / 5400 * 3600 for f, s in zip(full, (0.95, 0.88))]  # mW
drained = [r for r in rows if int(r["bat1_rate_mw"] or 0) < 0]  # before the replug
for r in drained:
    for n in (1, 2):
        if r["bat%d_present" % n] != "1" or not r["bat%d_energy_mwh" % n]:
            sys.exit("battery %d: %s" % (n, r))
        if abs(-int(r["bat%d_rate_mw" % n]) - power[n - 1]) > 0.01 * power[n - 1]:
            sys.exit("battery %d's rate: %s" % (n, r))
if len(drained) < 15:
    sys.exit("%d rows while discharging" % len(drained))
energies = [int(r["bat1_energy_mwh"]) for r in drained]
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

# The figures of the whole run, from the start reading to the final one at
# the replug, against the drain over the run's elapsed time.
import json
result = json.load(open(os.path.join(folder, "Result.json"), encoding="utf-8"))
def row(label):
    m = re.search(r'<td width="179">%s</td>\s*<td width="414">([^<]*)</td>' % re.escape(label), page)
    if not m:
        sys.exit("no row %s" % label)
    return m.group(1)
def milli(text):
    # "52.44 Wh", "52440 mWh", "12.3 W": milli-units
    value, unit = text.split()[:2]
    return float(value) * (1 if unit.startswith("m") else 1000)
span_ms = result["elapsed_ms"]
want_used = sum(power) * span_ms / 3600000
used = milli(row("Energy used"))
average = milli(row("Average power"))
h, m, s = (int(x) for x in row("Runtime at full charge").rstrip("s.").split(":"))
runtime_ms = ((h * 60 + m) * 60 + s) * 1000
want_runtime = sum(full) / sum(power) * 3600000
for name, got, want in (("energy used", used, want_used), ("average power", average, sum(power)),
                        ("runtime at full charge", runtime_ms, want_runtime)):
    if abs(got - want) > 0.01 * want:
        sys.exit("%s %.0f, the drain gives %.0f" % (name, got, want))
slope = int(drained[-1]["slope_mw"] or 0)
if abs(slope - sum(power)) > 0.02 * sum(power):
    sys.exit("slope_mw %d, the drain gives %.0f" % (slope, sum(power)))

# Result.json is a version-2 summary without samples; its energy used is
# the report's and that of the batteries' fall from the start figure to the
# lowest row of Samples.csv; its start figure is one.
if result["version"] != 2:
    sys.exit("Result.json version %s" % result["version"])
if any("samples" in b for b in result["batteries"]):
    sys.exit("Result.json has samples arrays")
for key in ("energy", "conditions", "system"):
    if key not in result:
        sys.exit("Result.json has no %s" % key)
if result["conditions"]["stop"] is None:
    sys.exit("no stop conditions after the run stopped")
json_used = result["energy"]["total"]["used_mwh"]
starts = [b["start_mwh"] for b in result["batteries"]]
if [b["start_mwh"] for b in result["energy"]["batteries"]] != starts or result["energy"]["total"]["start_mwh"] != sum(starts):
    sys.exit("more than one start figure: %s" % result)
csv_used = 0
for n in (1, 2):
    e = [int(r["bat%d_energy_mwh" % n]) for r in rows if r["bat%d_energy_mwh" % n]]
    csv_used += starts[n - 1] - min(e)
if json_used is None or abs(json_used - used) > 10 or abs(json_used - csv_used) > 0.015 * csv_used + 1:
    sys.exit("Result.json's energy used %s, the report's %.0f, Samples.csv's %d" % (json_used, used, csv_used))
print("%d rows; used %.0f mWh (%.0f), %.0f mW (%.0f), at full %d s (%.0f)" %
      (len(rows), used, want_used, average, sum(power), runtime_ms / 1000, want_runtime / 1000))
PY
