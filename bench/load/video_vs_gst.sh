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

