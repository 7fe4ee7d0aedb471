#!/bin/bash
# What the full-screen render window costs the render loop: frames per
# second and CPU seconds per wall second of `quorvel --render-test SECONDS
# --load heavy`, windowed (800 x 600) against --fullscreen (the screen's
# size), in alternating pairs, a few rounds; prints each run and the
# medians.  The backlights are left alone (QUORVEL_BACKLIGHT_DIR points at
# nothing, no --brightness).
#
# Usage: [xvfb-run -a -s "-screen 0 1920x1080x24"] bench/load/fullscreen_frames.sh [QUORVEL] [SECONDS] [ROUNDS]
#   defaults: build/bin/quorvel, 10, 3
set -uo pipefail
Q=${1:-build/bin/quorvel}
SECONDS_EACH=${2:-10}
ROUNDS=${3:-3}
Q=$(readlink -f "$Q")

die() { echo "fullscreen_frames: $*" >&2; exit 1; }
[ -x "$Q" ] || die "no program at $Q"
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || die "no display: run under xvfb-run -a or tests/support/with-weston.sh"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache" QUORVEL_BACKLIGHT_DIR="$T/no-backlight"

# One render test; prints "frames_per_second cpu".
one() {
  local out frames cpu
  out=$("$Q" --simulate --render-test "$SECONDS_EACH" --load heavy "$1" --load-file "$T/load/delete.me" 2>/dev/null) ||
    die "$1 run failed"
  frames=$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' <<<"$out" | head -1)
  cpu=$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' <<<"$out" | head -1)
  [ -n "$frames" ] && [ -n "$cpu" ] || die "no counters in: $out"
  awk -v f="$frames" -v s="$SECONDS_EACH" -v c="$cpu" 'BEGIN { printf "%.1f %s\n", f / s, c }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$T/windowed" >"$T/full"
for ((r = 1; r <= ROUNDS; r++)); do
  w=$(one --windowed)
  f=$(one --fullscreen)
  echo "round $r: windowed ${w% *} frames/s cpu=${w#* }, full screen ${f% *} frames/s cpu=${f#* }"
  echo "$w" >>"$T/windowed"
  echo "$f" >>"$T/full"
done
wf=$(cut -d' ' -f1 "$T/windowed" | median)
ff=$(cut -d' ' -f1 "$T/full" | median)
wc=$(cut -d' ' -f2 "$T/windowed" | median)
fc=$(cut -d' ' -f2 "$T/full" | median)
echo "median: windowed $wf frames/s cpu=$wc, full screen $ff frames/s cpu=$fc"
awk -v w="$wf" -v f="$ff" 'BEGIN { if (w > 0) printf "full screen / windowed frame rate: %.2f\n", f / w }'
