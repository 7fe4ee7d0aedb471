#!/bin/bash
# What the video profile costs the processor against the framework alone:
# CPU seconds per wall-clock second of `quorvel --render-test SECONDS
# --load video --video-decoder software` (the program's own figure over
# the playback, full screen) against `gst-launch-1.0 playbin3` playing the
# same clip to glimagesink (the framework's own GL sink), both pinned to
# the same cores, alternating, a few rounds; then the same on all cores.
# Prints each run, the median of each side and their ratio, and the
# profile's dropped frames.  The clip is the profile's default clip as the
# build made it (1920 x 1080, 30 frames a second, H.264 High at about
# 8 Mbit/s).  Run under an X display of the clip's size:
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/load/video_vs_gst.sh [QUORVEL] [SECONDS] [ROUNDS] [CPUS] [CLIP]
#   defaults: build/bin/quorvel, 60, 3, 0,1, build/share/quorvel/Data/video/quorvel-loop-1080p30.mkv
set -uo pipefail
B=$(readlink -f "${1:-build/bin/quorvel}")
SECONDS_EACH=${2:-60}
ROUNDS=${3:-3}
PINNED=${4:-0,1}
CLIP=$(readlink -f "${5:-build/share/quorvel/Data/video/quorvel-loop-1080p30.mkv}")
ALL=0-$(($(nproc) - 1))
die() { echo "video_vs_gst: $*" >&2; exit 1; }
[ -x "$B" ] || die "no program at $B"
for t in gst-launch-1.0 python3 taskset; do command -v $t >/dev/null || die "$t is not installed"; done

[ -s "$CLIP" ] || die "no clip at $CLIP"
# The program's state and configuration stay out of the caller's home.
H=$(mktemp -d); trap 'rm -rf "$H"' EXIT
export HOME=$H XDG_CONFIG_HOME=$H/config XDG_STATE_HOME=$H/state XDG_CACHE_HOME=$H/cache

# CPU seconds per wall second of a command: "cpu=X.XXX" (user + system of
# the command and its children over its wall time).
cpu_of() {
  python3 - "$@" <<'PY'
import os, sys, time, resource
t0 = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, ru = os.wait4(pid, 0)
wall = time.monotonic() - t0
print("cpu=%.3f" % ((ru.ru_utime + ru.ru_stime) / wall))
PY
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

URI="file://$(readlink -f "$CLIP")"
run_set() {  # CPUS LABEL
  local cpus=$1 label=$2 ours=() gst=() drops=()
  for r in $(seq "$ROUNDS"); do
    line=$(taskset -c "$cpus" "$B" --render-test "$SECONDS_EACH" --load video --video "$CLIP" --video-decoder software \
             --fullscreen 2>/dev/null) || die "quorvel --render-test failed"
    c=$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' <<<"$line"); d=$(sed -n 's/.*dropped=\([0-9]*\).*/\1/p' <<<"$line")
    ours+=("$c"); drops+=("$d")
    echo "$label round $r ours: $line"
    # gst-launch plays the clip from its start for the same time; its
    # start-up is in its figure (a fraction of a second of SECONDS_EACH).
    g=$(cpu_of taskset -c "$cpus" timeout -s INT "$SECONDS_EACH" gst-launch-1.0 -q playbin3 uri="$URI" \
          flags=video video-sink=glimagesink 2>/dev/null | tail -1)
    gst+=("${g#cpu=}")
    echo "$label round $r gst-launch: $g"
  done
  mo=$(printf '%s\n' "${ours[@]}" | median); mg=$(printf '%s\n' "${gst[@]}" | median)
  md=$(printf '%s\n' "${drops[@]}" | median)
  echo "$label: ours ${mo} cpu-s/s, gst-launch ${mg} cpu-s/s, ratio $(awk -v a="$mo" -v b="$mg" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'), dropped (median) ${md} in ${SECONDS_EACH} s"
}

run_set "$PINNED" "cores $PINNED"
run_set "$ALL" "cores $ALL"
