#!/bin/bash
# What the max profile's disk load does to a device: `quorvel --render-test
# SECONDS --load max` with its load file on a file system of its own (a
# loop device with direct input/output on an image file, so that what the
# loop device counts is what reached its backing disk), the device's
# /sys/block/loopN/stat read at the start, after WARMUP seconds and at the
# end.  Each program given is run in turn, ROUNDS times, alternating;
# prints each run and the medians: bytes written a minute (the whole run,
# and the steady span after WARMUP), the device's busy time (io_ticks,
# ms a second, steady span), the bytes read a minute, and the projection
# of the steady rate to a 10-hour run.  Needs root (losetup, mount).
#
# Usage: bench/load/disk_device.sh [SECONDS] [ROUNDS] [WARMUP] QUORVEL...
#   defaults: 60 3 15; e.g. bench/load/disk_device.sh 60 3 15 before/bin/quorvel build/bin/quorvel
set -uo pipefail
SECONDS_EACH=${1:-60}
ROUNDS=${2:-3}
WARMUP=${3:-15}
shift 3 2>/dev/null || shift $#
PROGRAMS=("$@")
[ ${#PROGRAMS[@]} -gt 0 ] || PROGRAMS=(build/bin/quorvel)

die() { echo "disk_device: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (losetup, mkfs, mount)"
for i in "${!PROGRAMS[@]}"; do
  PROGRAMS[$i]=$(readlink -f "${PROGRAMS[$i]}")
  [ -x "${PROGRAMS[$i]}" ] || die "no program at ${PROGRAMS[$i]}"
done
[ "$WARMUP" -lt "$SECONDS_EACH" ] || die "WARMUP must be below SECONDS"

# The image on a real disk (not tmpfs), 2 GiB: the read file, the room the
# load keeps free beside it, the load file.
T=$(mktemp -d /var/tmp/quorvel-disk-XXXXXX)
LOOP=""
MNT="$T/mnt"
cleanup() {
  mountpoint -q "$MNT" && umount "$MNT"
  [ -n "$LOOP" ] && losetup -d "$LOOP"
  rm -rf "$T"
}
trap cleanup EXIT
mkdir -p "$MNT" "$T/home" "$T/run"
truncate -s 2G "$T/disk.img"
LOOP=$(losetup --direct-io=on -f --show "$T/disk.img") || die "losetup failed"
DEV=$(basename "$LOOP")
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$LOOP" || die "mkfs failed"
mount "$LOOP" "$MNT" || die "mount failed"
[ "$(cat /sys/block/$DEV/loop/dio 2>/dev/null)" = 1 ] || echo "disk_device: $DEV has no direct I/O: its counters include the host's cache" >&2

# "read_sectors write_sectors io_ticks seconds" of the loop device, the
# seconds of the monotonic clock.
stat_now() { awk -v t="$(awk '{ print $1 }' /proc/uptime)" '{ print $3, $7, $10, t }' "/sys/block/$DEV/stat"; }

RESULTS="$T/results"
: >"$RESULTS"
run_one() {
  local prog=$1 index=$2 s0 s1 s2 out
  rm -rf "${MNT:?}"/* && sync
  sleep 2
  s0=$(stat_now)
  ( cd "$T/run" && HOME="$T/home" XDG_CONFIG_HOME="$T/home/config" XDG_STATE_HOME="$T/home/state" \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$prog" --simulate --render-test "$SECONDS_EACH" --load max \
      --load-file "$MNT/delete.me" >"$T/out.txt" 2>"$T/err.txt" ) &
  local pid=$!
  sleep "$WARMUP"
  s1=$(stat_now)
  wait "$pid"
  s2=$(stat_now)
  out=$(cat "$T/out.txt")
  # The whole run: from the program's start to its end (start-up and
  # shut-down included, so the start's writes count); the steady span:
  # from WARMUP on, to the end.  Rates over the time the clock measured.
  awk -v a="$s0" -v b="$s1" -v c="$s2" -v idx="$index" -v out="$out" '
    BEGIN {
      split(a, x); split(b, y); split(c, z)
      whole = z[4] - x[4]; steady = z[4] - y[4]
      total_w = (z[2] - x[2]) * 512; steady_w = (z[2] - y[2]) * 512
      steady_r = (z[1] - y[1]) * 512
      printf "%d %.0f %.0f %.0f %.1f %s\n", idx, total_w / whole * 60, steady_w / steady * 60,
             steady_r / steady * 60, (z[3] - y[3]) / steady, out
    }' >>"$RESULTS"
  tail -1 "$RESULTS" | awk -v p="$prog" '{ printf "%-50s written/min %13.0f (steady %13.0f)  read/min %14.0f  io_ticks %6.1f ms/s  | %s\n", p, $2, $3, $4, $5, substr($0, index($0, $6)) }'
  grep -v "^quorvel: .*backlight\|^quorvel: .*brightness" "$T/err.txt" | head -3 | sed 's/^/    stderr: /'
}

echo "loop device $DEV (direct I/O), ${SECONDS_EACH} s runs, steady span after ${WARMUP} s, ${ROUNDS} rounds"
for ((r = 1; r <= ROUNDS; r++)); do
  for i in "${!PROGRAMS[@]}"; do
    run_one "${PROGRAMS[$i]}" "$i"
  done
done

echo
echo "medians (steady span; written/min of the whole run includes the start):"
for i in "${!PROGRAMS[@]}"; do
  awk -v idx="$i" -v p="${PROGRAMS[$i]}" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == idx { n++; tw[n] = $2; sw[n] = $3; sr[n] = $4; io[n] = $5 }
    END {
      mtw = median(tw, n); msw = median(sw, n); msr = median(sr, n); mio = median(io, n)
      printf "%s\n  written/min %.0f (steady %.0f), read/min %.0f, io_ticks %.1f ms/s\n", p, mtw, msw, msr, mio
      printf "  10-hour projection of the steady rate: %.2f GB written, %.1f GB read\n", msw * 600 / 1e9, msr * 600 / 1e9
    }' "$RESULTS"
done
