#!/bin/bash
# How hard the load works the processor: CPU seconds per wall-clock second
# of `quorvel --render-test SECONDS --load PROFILE` against
# `stress-ng --cpu N -t SECONDS`,
# both pinned to the same cores, alternating, a few rounds; prints each
# round, the median ratio, the median frames per second of the render
# loop, and how the program's CPU time divides between its threads (main
# thread, render thread, load thread, the GL driver's threads, the
# companions), read from /proc/PID/task/*/stat shortly before the test
# ends.  Given a second program (OTHER, e.g. a build of an earlier
# version), each round runs it too, right after the first and against its
# own stress-ng run: alternating pairs, the figures of each.
#
# Usage: [xvfb-run -a] bench/load/render_vs_stress.sh [QUORVEL] [SECONDS] [ROUNDS] [CPUS] [PROFILE] [OTHER]
#   defaults: build/bin/quorvel, 20, 3, 0,1, max, none (all cores: CPUS 0-$(($(nproc)-1)))
set -uo pipefail
Q=${1:-build/bin/quorvel}
SECONDS_EACH=${2:-20}
ROUNDS=${3:-3}
CPUS=${4:-0,1}
PROFILE=${5:-max}
OTHER=${6:-}
Q=$(readlink -f "$Q")
[ -z "$OTHER" ] || OTHER=$(readlink -f "$OTHER")
NCPUS=$(taskset -c "$CPUS" nproc)

die() { echo "render_vs_stress: $*" >&2; exit 1; }
[ -x "$Q" ] || die "no program at $Q"
[ -z "$OTHER" ] || [ -x "$OTHER" ] || die "no program at $OTHER"
command -v stress-ng >/dev/null || die "stress-ng is not installed"
[ -n "${DISPLAY:-}" ] || die "no X display: run under xvfb-run -a"

T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache"
TICK=$(getconf CLK_TCK)

# Busy and total ticks of the pinned cores, from /proc/stat: "busy total".
cores_ticks() {
  local list=() part
  for part in ${CPUS//,/ }; do
    if [[ $part == *-* ]]; then list+=($(seq "${part%-*}" "${part#*-}")); else list+=("$part"); fi
  done
  awk -v want=" ${list[*]} " '
    $1 ~ /^cpu[0-9]+$/ { n = substr($1, 4); if (index(want, " " n " ")) {
      total = 0; for (i = 2; i <= 9; i++) total += $i   # user .. steal
      busy += total - $5 - $6; all += total } }        # less idle and iowait
    END { print busy, all }' /proc/stat
}

# Per-thread CPU ticks of a process: "name ticks" lines.
thread_ticks() {
  for stat in /proc/"$1"/task/*/stat; do
    # The name is in parentheses and may hold spaces; utime and stime are
    # fields 14 and 15 of the line, 12 and 13 after the closing parenthesis.
    line=$(cat "$stat" 2>/dev/null) || continue
    name=${line#*(}; name=${name%)*}
    rest=${line##*) }
    set -- $rest
    echo "$name $(( ${12} + ${13} ))"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One round of PROGRAM against stress-ng: the ratio and the frame rate go
# to $T/ratios.TAG and $T/fps.TAG, its threads' ticks to $T/shares.TAG.
one_round() {
  local prog=$1 tag=$2 round=$3 pid busy0 all0 busy1 all1 cpu0 cpu1 q s r frames
  (cd "$T" && exec taskset -c "$CPUS" "$prog" --simulate --render-test "$SECONDS_EACH" --load "$PROFILE" --load-file "$T/load/delete.me") \
    > "$T/out" 2> "$T/err" &
  pid=$!
  sleep 2  # start-up (splash steps) before the render test proper
  read -r busy0 all0 < <(cores_ticks)
  cpu0=$(thread_ticks "$pid" | awk '{ t += $NF } END { print t + 0 }')
  sleep "$(awk -v s="$SECONDS_EACH" 'BEGIN { print (s > 4 ? s - 3 : s / 2) }')"
  # The shell's child is the program itself (exec).
  thread_ticks "$pid" > "$T/ticks"
  read -r busy1 all1 < <(cores_ticks)
  cpu1=$(awk '{ t += $NF } END { print t + 0 }' "$T/ticks")
  wait "$pid" || die "quorvel failed: $(cat "$T/err")"
  q=$(sed -n 's/.*cpu=\([0-9.]*\).*/\1/p' "$T/out")
  [ -n "$q" ] || die "no cpu= in: $(cat "$T/out")"
  frames=$(sed -n 's/^frames=\([0-9]*\) .*/\1/p' "$T/out")
  cat "$T/ticks" >> "$T/shares.$tag"

  /usr/bin/time -f "%e %U %S" -o "$T/time" taskset -c "$CPUS" stress-ng --cpu "$NCPUS" -t "$SECONDS_EACH" --quiet \
    || die "stress-ng failed"
  s=$(awk '{ printf "%.2f", ($2 + $3) / $1 }' "$T/time")
  r=$(echo "$q $s" | awk '{ printf "%.3f", $1 / $2 }')
  echo "$r" >> "$T/ratios.$tag"
  awk -v f="${frames:-0}" -v s="$SECONDS_EACH" 'BEGIN { printf "%.2f\n", f / s }' >> "$T/fps.$tag"
  echo "round $round ($tag): quorvel cpu=$q ($(head -c 200 "$T/out" | tr -d '\n')), stress-ng cpu=$s, ratio $r"
  awk -v b="$((busy1 - busy0))" -v a="$((all1 - all0))" -v q="$((cpu1 - cpu0))" \
    'BEGIN { if (a > 0) printf "  during it the pinned cores were %.1f %% busy: %.1f %% quorvel, %.1f %% other processes\n",
             100 * b / a, 100 * q / a, 100 * (b - q) / a }'
}

echo "cores: pinned to $CPUS ($NCPUS of $(nproc --all)); load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "quorvel --render-test $SECONDS_EACH --load $PROFILE  vs  stress-ng --cpu $NCPUS -t $SECONDS_EACH, $ROUNDS rounds"
echo "  program: $Q${OTHER:+; other: $OTHER}"
tags=(program)
[ -z "$OTHER" ] || tags+=(other)
for tag in "${tags[@]}"; do : > "$T/shares.$tag"; : > "$T/ratios.$tag"; : > "$T/fps.$tag"; done
for round in $(seq "$ROUNDS"); do
  one_round "$Q" program "$round"
  [ -z "$OTHER" ] || one_round "$OTHER" other "$round"
done
for tag in "${tags[@]}"; do
  echo "$tag: median ratio quorvel / stress-ng: $(median < "$T/ratios.$tag"); median frames per second: $(median < "$T/fps.$tag")"
  echo "  quorvel's CPU time by thread over all rounds (to 1 s before each end):"
  awk -v tick="$TICK" '
    { n = $1; t = $NF
      if (n ~ /^llvmpipe/) n = "llvmpipe-* (GL driver)"
      else if (n == "quorvel") n = "quorvel (main thread)"
      else if (n == "OpenGlDraw") n = "OpenGlDraw (render thread)"
      else if (n == "MemoryDraw") n = "MemoryDraw (load thread)"
      else if (n == "CompanionDraw") n = "CompanionDraw (companions)"
      sum[n] += t; all += t }
    END { for (n in sum) printf "    %-30s %8.1f s  %5.1f %%\n", n, sum[n] / tick, all ? 100 * sum[n] / all : 0 }
  ' "$T/shares.$tag" | sort -t'%' -k1,1 -r
done
