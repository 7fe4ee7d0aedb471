#!/bin/bash
# The program's start-up against its floor: the wall time of
# `quorvel --simulate --write-report /dev/null` (the splash and its steps,
# the main window shown, the report written, the end) against
# `startup_floor` (a bare Qt program with the same splash pauses, the main
# window shown, the end), in alternating pairs on one X display, each in a
# fresh working and configuration folder; prints each pair, the medians
# and the median of the pairs' ratios.
#
# Usage: xvfb-run -a bench/ui/startup_vs_floor.sh [QUORVEL] [FLOOR] [PAIRS]
#   defaults: build/bin/quorvel, build/bench/ui/startup_floor, 9
set -uo pipefail
Q=$(readlink -f "${1:-build/bin/quorvel}")
F=$(readlink -f "${2:-build/bench/ui/startup_floor}")
PAIRS=${3:-9}

die() { echo "startup_vs_floor: $*" >&2; exit 1; }
[ -x "$Q" ] || die "no program at $Q"
[ -x "$F" ] || die "no floor program at $F"
[ -n "${DISPLAY:-}" ] || die "no X display: run under xvfb-run -a"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# Milliseconds of one run of the command, in a folder of its own.
run_ms() {
  local dir t0 t1
  dir=$(mktemp -d "$T/run.XXXXXX")
  t0=$(date +%s%N)
  (cd "$dir" && XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" "$@" >"$dir/out" 2>"$dir/err") \
    || die "$* failed: $(head -c 300 "$dir/err")"
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (!NR) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "cores $(nproc) of $(nproc --all); load average $(cut -d' ' -f1-3 /proc/loadavg); $PAIRS pairs after one of warm-up"
echo "  program: $Q --simulate --write-report /dev/null"
echo "  floor:   $F"
run_ms "$Q" --simulate --write-report /dev/null >/dev/null
run_ms "$F" >/dev/null
: > "$T/q"; : > "$T/f"; : > "$T/r"
for p in $(seq "$PAIRS"); do
  q=$(run_ms "$Q" --simulate --write-report /dev/null) || exit 1
  f=$(run_ms "$F") || exit 1
  echo "$q" >> "$T/q"; echo "$f" >> "$T/f"
  awk -v q="$q" -v f="$f" 'BEGIN { printf "%.3f\n", q / f }' >> "$T/r"
  echo "pair $p: program $q ms, floor $f ms, ratio $(tail -1 "$T/r")"
done
echo "median: program $(median < "$T/q") ms, floor $(median < "$T/f") ms; median ratio program / floor: $(median < "$T/r")"
