#!/bin/bash
# Checks installed programs from a directory of their own: quorvel --version,
# qvbattery --json on a fixture power-supply tree, and quorvel --write-report
# with HOME and the XDG folders in a temporary folder, which must write
# nothing but the report and files under $XDG_CONFIG_HOME and
# $XDG_CACHE_HOME, and must leave the installed data folder as it was.
# With strace on the PATH every file-changing system call of the program is
# checked too.  Without an X display the report is written offscreen.
# Usage: check-installed.sh BINDIR [VERSION]
set -euo pipefail
BINDIR=$(cd "$1" && pwd)
VERSION=${2:-}
DATADIR=$(cd "$BINDIR/../share/quorvel/Data" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)

# HOME, the XDG folders and the message buses in the temporary folder $T.
. "$HERE/../tests/support/isolated-env.sh"
qv_isolate

# --- the version --------------------------------------------------------
out=$("$BINDIR/quorvel" --version) || fail "quorvel --version: exit $?"
[[ $out =~ ^quorvel\ [0-9]+\.[0-9]+ ]] || fail "quorvel --version printed: $out"
if [ -n "$VERSION" ]; then
  [ "$out" = "quorvel $VERSION" ] || fail "quorvel --version printed '$out', not 'quorvel $VERSION'"
fi
echo "ok: $out"

# --- a fixture power-supply tree -----------------------------------------
S=$T/supply
mkdir -p "$S/AC" "$S/BAT0"
printf 'Mains\n' > "$S/AC/type"
printf '0\n' > "$S/AC/online"
while read -r name value; do
  printf '%s\n' "$value" > "$S/BAT0/$name"
done <<'EOF'
type Battery
present 1
status Discharging
capacity 73
energy_now 32850000
energy_full 45000000
energy_full_design 48000000
power_now 9000000
voltage_now 11400000
voltage_min_design 11100000
technology Li-ion
cycle_count 12
manufacturer Fixture Cells
model_name QV-FIXTURE 48Wh
serial_number FX0001
EOF

QVBATTERY_POWER_SUPPLY_DIR=$S "$BINDIR/qvbattery" --json > "$T/battery.json" 2> "$T/battery.err" ||
  fail "qvbattery --json: exit $?: $(cat "$T/battery.err")"
python3 - "$T/battery.json" <<'EOF' || fail "qvbattery --json on the fixture tree"
import json, sys
r = json.load(open(sys.argv[1]))
b0, b1 = r["battery0"], r["battery1"]
want = [
    (b0["QV_GetBatteryInfo"]["result"], 0),
    (b0["QV_GetBatteryInfo"]["device_name"], "QV-FIXTURE 48Wh"),
    (b0["QV_GetBatteryInfo"]["manufacture_name"], "Fixture Cells"),
    (b0["QV_GetBatteryInfo"]["designed_capacity_mWh"], 48000),
    (b0["QV_GetBatteryInfo"]["full_charged_capacity_mWh"], 45000),
    (b0["QV_GetBatteryStatus"]["capacity_mWh"], 32850),
    (b0["QV_GetBatteryLifePercent"]["percent"], 73),
    (b1["QV_GetBatteryPresence"]["present"], False),
]
bad = [(got, exp) for got, exp in want if got != exp]
for got, exp in bad:
    print("got %r, want %r" % (got, exp))
sys.exit(1 if bad else 0)
EOF
echo "ok: qvbattery --json reads the fixture tree"

# --- the report, from a directory of its own ------------------------------
mkdir -p "$T/work" "$T/out"
REPORT=$T/out/report.html
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %P %s %T@\n' | LC_ALL=C sort); }
listing "$DATADIR" > "$T/data-before.txt"

run=("$BINDIR/quorvel" --write-report "$REPORT")
TRACE=""
# The leak checker of a sanitizer build refuses to run under ptrace.
if ldd "$BINDIR/quorvel" | grep -q 'libasan\|liblsan'; then
  echo "note: a sanitizer build; the written files are checked by listing only"
elif command -v strace >/dev/null 2>&1 && strace -f -qq -o /dev/null true 2>/dev/null; then
  mkdir "$T/trace"
  TRACE=$T/trace
  run=(strace -ff -qq -y -z -o "$TRACE/t" -e 'trace=%file,truncate' "${run[@]}")
else
  echo "note: no usable strace; the written files are checked by listing only"
fi
platform=()
[ -z "${DISPLAY:-}" ] && platform=(QT_QPA_PLATFORM=offscreen)
( cd "$T/work" &&
  env QVBATTERY_POWER_SUPPLY_DIR="$S" "${platform[@]}" "${run[@]}" ) > "$T/report.out" 2>&1 ||
  fail "quorvel --write-report: exit $?: $(tail -n 20 "$T/report.out")"
grep -q 'Quorvel v[0-9.]* Report' "$REPORT" || fail "the report has no title"
grep -q 'QV-FIXTURE 48Wh' "$REPORT" || fail "the report does not show the fixture battery"
grep -q 'Fixture Cells' "$REPORT" || fail "the report does not show the fixture battery's maker"
echo "ok: quorvel --write-report from $T/work"

# Only the report, and files under the configuration and cache folders.
strays=$(cd "$T" && find . -mindepth 1 \
  ! -path ./supply ! -path './supply/*' ! -path ./battery.json ! -path ./battery.err \
  ! -path ./data-before.txt ! -path ./report.out ! -path ./trace ! -path './trace/*' \
  ! -path ./config ! -path './config/*' ! -path ./cache ! -path './cache/*' \
  ! -path ./out ! -path ./out/report.html \
  ! \( -type d \( -path ./work -o -path ./home -o -path ./state -o -path ./data -o -path ./runtime \) -empty \) \
  -printf '%P\n')
[ -z "$strays" ] || fail "written outside the configuration and cache folders and the report:
$strays"
listing "$DATADIR" | diff -u "$T/data-before.txt" - >&2 || fail "the installed data folder $DATADIR changed"
if [ -n "$TRACE" ]; then
  python3 "$HERE/check-trace.py" "$TRACE" "$T/work" "$REPORT" "$T/config" "$T/cache" ||
    fail "the program changed files outside the configuration and cache folders and the report"
  echo "ok: every file the program changed is the report or lies under \$XDG_CONFIG_HOME or \$XDG_CACHE_HOME"
else
  echo "ok: nothing written outside \$XDG_CONFIG_HOME, \$XDG_CACHE_HOME and the report"
fi
