#!/bin/bash
# What the web profile's browsing costs the processor against a minimal Qt
# WebEngine program doing the same: CPU seconds per wall-clock second of
# `quorvel --render-test SECONDS --load web --web-pages LIST` (the
# program's web profile, full screen, its fixed schedule) and of web_floor
# (one view, the same pages on the same schedule with the same scroll
# script), each with the engine's processes below it, over the same window
# of SECONDS (from 10 s after the start to 5 s before the end); pinned
# to CPUS, then on all cores; ROUNDS alternating runs of each, medians and
# their ratio.  The pages (text, style, inline pictures) are made once in
# the build folder and served on the loopback by python3's http.server
# (not counted on either side); both sides are measured alike, from /proc;
# the programs' stderr goes to BENCH_DIR/quorvel.log
# and web_floor.log.  Run under an X display:
#   xvfb-run -a -s "-screen 0 1920x1080x24" bench/load/web_vs_floor.sh [BENCH_DIR] [SECONDS] [ROUNDS] [CPUS] [QUORVEL]
#   defaults: build/bench/load, 120, 1, 0,1, build/bin/quorvel
set -uo pipefail
D=$(readlink -f "${1:-build/bench/load}")
SECONDS_EACH=${2:-120}
ROUNDS=${3:-1}
PINNED=${4:-0,1}
Q=$(readlink -f "${5:-build/bin/quorvel}")
ALL=0-$(($(nproc) - 1))
die() { echo "web_vs_floor: $*" >&2; exit 1; }
[ -x "$D/web_floor" ] || die "no program at $D/web_floor (built with Qt WebEngine only)"
[ -x "$Q" ] || die "no program at $Q"
# The program's state, configuration and browser folder stay out of the
# caller's home.
H=$(mktemp -d)
export HOME=$H XDG_CONFIG_HOME=$H/config XDG_STATE_HOME=$H/state XDG_CACHE_HOME=$H/cache
for t in python3 taskset; do command -v $t >/dev/null || die "$t is not installed"; done
# No session bus under xvfb-run: none is started for the engine either.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/quorvel-bench-bus}

PAGES=$D/webpages
if [ ! -s "$PAGES/page6.html" ]; then
  mkdir -p "$PAGES"
  python3 - "$PAGES" <<'PY'
import sys, os
out = sys.argv[1]
words = ("battery notebook screen reader page window scroll light evening morning "
         "river city garden table letter music paper window colour station").split()
for n in range(1, 7):
    body = []
    for s in range(40):
        body.append("<h2>Section %d of page %d</h2>" % (s + 1, n))
        para = " ".join(words[(s * 7 + i * 3 + n) % len(words)] for i in range(120))
        body.append("<p>%s.</p>" % para.capitalize())
        if s % 5 == 0:
            body.append('<svg width="600" height="200"><rect width="600" height="200" fill="hsl(%d,60%%,70%%)"/>'
                        '<circle cx="%d" cy="100" r="80" fill="hsl(%d,60%%,40%%)"/></svg>' % (s * 37 % 360, 100 + s * 11 % 400, s * 53 % 360))
    html = ("<!doctype html><html><head><meta charset='utf-8'><title>Page %d</title><style>"
            "body{font-family:sans-serif;max-width:60em;margin:2em auto;line-height:1.5}"
            "h2{color:#246}p{text-align:justify}</style></head><body>%s</body></html>") % (n, "\n".join(body))
    open(os.path.join(out, "page%d.html" % n), "w").write(html)
PY
fi

# The loopback server, on a port the system gives.
python3 -u -m http.server --bind 127.0.0.1 --directory "$PAGES" 0 >"$D/webserver.log" 2>&1 &
SERVER=$!
trap 'kill $SERVER 2>/dev/null; rm -rf "$H"' EXIT
PORT=
for _ in $(seq 100); do
  PORT=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$D/webserver.log" | head -1)
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || die "the page server did not start"
LIST=$D/webpages.txt
for n in 1 2 3 4 5 6; do echo "http://127.0.0.1:$PORT/page$n.html"; done >"$LIST"

# CPU seconds per wall second of a command and every process below it
# (the engine's renderer, zygote and utility processes, which no parent
# may have waited for), from /proc over the same window for both sides:
# from WARMUP s after the start (the start-up left out) to 5 s before the
# end; the command's stdout is printed before the figure.
WARMUP=10
cpu_of() {
  python3 - "$SECONDS_EACH" "$WARMUP" "$@" <<'PY'
import os, subprocess, sys, time
seconds, warmup, cmd = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3:]
hz = os.sysconf("SC_CLK_TCK")
def ticks(root):
    kids = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                st = open("/proc/%s/stat" % d).read()
            except OSError:
                continue
            f = st[st.rindex(")") + 2:].split()
            kids.setdefault(int(f[1]), []).append((int(d), int(f[11]) + int(f[12])))
    total, todo = 0, [root]
    try:
        st = open("/proc/%d/stat" % root).read()
        f = st[st.rindex(")") + 2:].split()
        total = int(f[11]) + int(f[12])
    except OSError:
        pass
    while todo:
        for pid, t in kids.get(todo.pop(), []):
            total += t
            todo.append(pid)
    return total
p = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
time.sleep(warmup)
t0, w0 = ticks(p.pid), time.monotonic()
time.sleep(max(1.0, seconds - warmup - 5))
t1, w1 = ticks(p.pid), time.monotonic()
out, _ = p.communicate()
sys.stdout.write(out)
print("cpu=%.3f" % ((t1 - t0) / hz / (w1 - w0)))
PY
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

run_set() {  # CPUS LABEL
  local cpus=$1 label=$2 ours=() floor=()
  for r in $(seq "$ROUNDS"); do
    line=$(cpu_of taskset -c "$cpus" "$Q" --render-test "$SECONDS_EACH" --load web --web-pages "$LIST" 2>>"$D/quorvel.log")
    ours+=("$(sed -n 's/^cpu=\([0-9.]*\)$/\1/p' <<<"$line" | tail -1)")
    echo "$label round $r ours:  $(grep '^profile=web' <<<"$line") tree $(tail -1 <<<"$line")"
    line=$(cpu_of taskset -c "$cpus" "$D/web_floor" "$LIST" "$SECONDS_EACH" 2>>"$D/web_floor.log")
    floor+=("$(sed -n 's/^cpu=\([0-9.]*\)$/\1/p' <<<"$line" | tail -1)")
    echo "$label round $r floor: $(head -1 <<<"$line") tree $(tail -1 <<<"$line")"
  done
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mf=$(printf '%s\n' "${floor[@]}" | median)
  echo "$label: ours cpu/s median $mo, floor $mf, ratio $(awk -v a="$mo" -v b="$mf" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')"
}

run_set "$PINNED" "pinned $PINNED"
run_set "$ALL" "all $ALL"
