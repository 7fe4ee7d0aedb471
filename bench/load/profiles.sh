#!/bin/bash
# Figures of the load profiles, each from `quorvel --render-test SECONDS`
# runs in alternating pairs (max, heavy, max, heavy, ...), medians:
#  1. frames per second of the render loop, max against heavy (the render
#     loop keeps its rate while the idle-priority companions run);
#  2. write sectors reaching the device of the load file
#     (/sys/block/<disk>/stat, field 7) per minute in max, in heavy, and of
#     `dd oflag=dsync` rewriting a file of the load file's mean size (1 MiB)
#     for the same time;
#  3. resident memory of max, sampled once a second over one render test
#     (first, lowest, highest, last).
# The CPU share against stress-ng: render_vs_stress.sh; the companions'
# memory traffic against a memcpy floor: bench_companions.
#
# Usage: [xvfb-run -a] bench/load/profiles.sh [QUORVEL] [SECONDS] [PAIRS] [CPUS] [RSS_SECONDS]
#   defaults: build/bin/quorvel, 20, 3, all CPUs, 300.  A quick check:
#   profiles.sh build/bin/quorvel 5 1 "" 10
set -uo pipefail
Q=${1:-build/bin/quorvel}
SECONDS_EACH=${2:-20}
PAIRS=${3:-3}
CPUS=${4:-}
RSS_SECONDS=${5:-300}
Q=$(readlink -f "$Q")
[ -n "$CPUS" ] || CPUS="0-$(($(nproc) - 1))"

die() { echo "profiles: $*" >&2; exit 1; }
[ -x "$Q" ] || die "no program at $Q"
[ -n "${DISPLAY:-}" ] || die "no X display: run under xvfb-run -a"

T=$(mktemp -d "${TMPDIR:-/var/tmp}/quorvel-profiles.XXXXXX")
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache"
LOADFILE="$T/load/delete.me"
mkdir -p "$T/load"

# The whole disk holding the load file's folder, for /sys/block/<disk>/stat.
disk_of() {
  local dev name
  dev=$(df --output=source "$1" 2>/dev/null | tail -1)
  name=$(basename "$(readlink -f "$dev" 2>/dev/null)")
  [ -e "/sys/class/block/$name" ] || return 1
  if [ -e "/sys/class/block/$name/partition" ]; then
    basename "$(readlink -f "/sys/class/block/$name/..")"
  else
    echo "$name"
  fi
}
DISK=$(disk_of "$T/load") || DISK=
write_sectors() {
  if [ -n "$DISK" ]; then awk '{ print $7 }' "/sys/block/$DISK/stat"; else echo 0; fi
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (!NR) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One render test: prints "fps sectors_per_minute".
render_test() {
  local profile=$1 s0 s1 out frames
  s0=$(write_sectors)
  out=$(cd "$T" && taskset -c "$CPUS" "$Q" --simulate --render-test "$SECONDS_EACH" --load "$profile" \
        --load-file "$LOADFILE" 2>"$T/err") || die "quorvel --load $profile failed: $(cat "$T/err")"
  sync
  s1=$(write_sectors)
  frames=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' <<<"$out")
  [ -n "$frames" ] || die "no frames= in: $out"
  echo "$out" >> "$T/lines"
  awk -v f="$frames" -v s="$SECONDS_EACH" -v d="$((s1 - s0))" 'BEGIN { printf "%.2f %.0f\n", f / s, d * 60 / s }'
}

# dd rewriting 1 MiB with O_DSYNC for SECONDS_EACH: sectors per minute.
dd_test() {
  local s0 s1 end=$((SECONDS + SECONDS_EACH))
  s0=$(write_sectors)
  while [ $SECONDS -lt $end ]; do
    dd if=/dev/zero of="$T/dd.bin" bs=1M count=1 oflag=dsync conv=notrunc status=none || die "dd failed"
  done
  s1=$(write_sectors)
  echo $(( (s1 - s0) * 60 / SECONDS_EACH ))
}

echo "cores $CPUS of $(nproc --all); disk of the load file: ${DISK:-unknown (sectors read as 0)}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "render tests of $SECONDS_EACH s, $PAIRS pairs"
: > "$T/fps_ratio"; : > "$T/max_sec"; : > "$T/heavy_sec"; : > "$T/dd_sec"
for p in $(seq "$PAIRS"); do
  read -r fmax smax < <(render_test max)
  read -r fheavy sheavy < <(render_test heavy)
  sdd=$(dd_test)
  echo "$smax" >> "$T/max_sec"; echo "$sheavy" >> "$T/heavy_sec"; echo "$sdd" >> "$T/dd_sec"
  awk -v a="$fmax" -v b="$fheavy" 'BEGIN { if (b > 0) printf "%.3f\n", a / b; else print 0 }' >> "$T/fps_ratio"
  echo "pair $p: fps max $fmax heavy $fheavy; write sectors/min max $smax heavy $sheavy dd-dsync $sdd"
done
echo "median fps ratio max/heavy: $(median < "$T/fps_ratio")"
echo "median write sectors per minute: max $(median < "$T/max_sec"), heavy $(median < "$T/heavy_sec"), dd oflag=dsync $(median < "$T/dd_sec")"
echo "the render tests' lines:"; sed 's/^/  /' "$T/lines"

# Resident memory of max over one long render test.
(cd "$T" && exec taskset -c "$CPUS" "$Q" --simulate --render-test "$RSS_SECONDS" --load max --load-file "$LOADFILE") \
  >"$T/rss_out" 2>"$T/err" &
pid=$!
: > "$T/rss"
while kill -0 "$pid" 2>/dev/null; do
  awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null >> "$T/rss"
  sleep 1
done
wait "$pid" || die "the resident-memory render test failed: $(cat "$T/err")"
awk 'NF { v[++n] = $1; if (n == 1 || $1 < lo) lo = $1; if ($1 > hi) hi = $1 }
     END { if (n) printf "resident memory of max over %d samples (MiB): first %.1f, lowest %.1f, highest %.1f, last %.1f\n",
           n, v[1] / 1024, lo / 1024, hi / 1024, v[n] / 1024 }' "$T/rss"
echo "  its line: $(cat "$T/rss_out")"
