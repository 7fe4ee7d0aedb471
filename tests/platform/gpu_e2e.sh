#!/bin/bash
# The GPU a run draws on, end to end: short runs on the simulated battery
# with python3-dbusmock's switcheroo-control (tests/support/
# switcheroo_control.py) on a private system bus, or without it on a fake
# /dev/dri (QUORVEL_DRI_DIR); Result.json's "gpu" and the report's
# Renderer row show the choice, the environment it set and the renderer the
# render window's context got.
# Usage: gpu_e2e.sh QUORVEL CASE   (switcheroo | hostile | profile | dri | one-gpu); under
# tests/support/with-weston.sh on its Wayland compositor, else on an X
# server of its own.
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/isolated-env.sh"

qv_isolate
cd "$T"
qv_display_or_skip

# A GPU whose environment Mesa's software renderers show in GL_RENDERER:
# with GALLIUM_DRIVER=softpipe the context is softpipe's, not llvmpipe's.
GPUS='{"GPUs": [
  {"Name": "Intel Iris Xe", "Environment": [], "Default": true, "Discrete": false},
  {"Name": "Soft dGPU", "Environment": ["DRI_PRIME", "1", "GALLIUM_DRIVER", "softpipe"], "Default": false, "Discrete": true}]}'

# switcheroo [GPUS]: the mock on a private system bus, listing GPUS (by
# default the two above).
switcheroo() {
  local gpus=${1:-$GPUS}
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 0; }
  $PY -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock not installed: skipped"; exit 0; }
  qv_private_bus || fail "no private bus"
  export DBUS_SYSTEM_BUS_ADDRESS=$QV_BUS
  $PY -m dbusmock --system --template "$HERE/../support/switcheroo_control.py" -p "$gpus" >mock.txt 2>&1 &
  qv_at_exit "kill $!"
  local _
  for _ in $(seq 600); do
    dbus-send --bus="$QV_BUS" --print-reply --dest=net.hadess.SwitcherooControl /net/hadess/SwitcherooControl \
      org.freedesktop.DBus.Properties.Get string:net.hadess.SwitcherooControl string:GPUs >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  fail "switcheroo-control mock did not come up: $(cat mock.txt)"
}

dri_dir() { # N: a folder with N render nodes and a card
  mkdir -p "$T/dri$1"
  touch "$T/dri$1/card0"
  local i
  for ((i = 0; i < $1; i++)); do touch "$T/dri$1/renderD$((128 + i))"; done
  echo "$T/dri$1"
}

# run NAME ARGS...: a run of a few seconds (on a clock 4 times as fast as
# the machine's) in the folder NAME; its run folder in $F, its stderr in
# NAME/err.txt.
run() {
  local name=$1 rc
  shift
  mkdir "$T/$name"
  (cd "$T/$name" && exec "$Q" --simulate --time-scale 4 --unplug-after 1 --replug-after 5 --begin-on-unplug --exit-after-run \
      --load-file "$T/$name/load.me" "$@" >out.txt 2>err.txt)
  rc=$?
  [ $rc -eq 0 ] || fail "$name: exit $rc: $(cat "$T/$name/err.txt")"
  F=$(dirname "$(ls -d "$T/$name"/*/Result.json 2>/dev/null | head -1)")
  [ -f "$F/Result.json" ] && [ -f "$F/Report.html" ] || fail "$name: no Result.json or report"
}

gpu() { $PY -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["gpu"][sys.argv[2]]))' "$F/Result.json" "$1"; }
row() { tr -d '\r' <"$F/Report.html" | grep -A1 "<td width=\"179\">$1</td>" | sed -n 's|^<td width="414">\(.*\)</td>$|\1|p'; }
# What the Renderer row adds after "asked" for a choice whose environment
# was set: a software renderer drew, or nothing.
drew() { case "$1" in *llvmpipe*|*softpipe*|*swrast*|*"Software Rasterizer"*) echo ", a software renderer drew" ;; esac; }
gpu_lines() { grep -c -- '--gpu' "$T/$1/err.txt"; }

case "$CASE" in
switcheroo)
  switcheroo
  run integrated --load heavy --gpu integrated
  [ "$(gpu choice)" = '"integrated"' ] || fail "integrated: choice $(gpu choice)"
  [ "$(gpu environment)" = '[]' ] || fail "integrated: the default GPU needs no variable: $(gpu environment)"
  base=$(gpu renderer)
  [ "$base" != null ] || fail "integrated: no renderer recorded: $(cat "$F/Result.json")"
  [ "$(gpu_lines integrated)" -eq 0 ] || fail "integrated: $(cat "$T/integrated/err.txt")"

  run discrete --load heavy --gpu discrete
  [ "$(gpu choice)" = '"discrete"' ] || fail "discrete: choice $(gpu choice)"
  [ "$(gpu environment)" = '["DRI_PRIME=1", "GALLIUM_DRIVER=softpipe"]' ] || fail "discrete: $(gpu environment)"
  [ "$(gpu_lines discrete)" -eq 0 ] || fail "discrete: $(cat "$T/discrete/err.txt")"
  renderer=$(gpu renderer)
  # Set before the display was opened, the environment reaches both
  # contexts: the start-up's probe and the render window's.
  case "$base" in
  *llvmpipe*)
    [ "$renderer" = '"softpipe"' ] || fail "discrete: the render window's context is $renderer"
    [ "$(row 'OpenGL render device')" = softpipe ] || fail "the start-up's probe: $(row 'OpenGL render device')"
    ;;
  *) echo "renderer $base is not Mesa's llvmpipe: the softpipe check is skipped" ;;
  esac
  name="$($PY -c 'import json,sys; print(json.loads(sys.argv[1]))' "$renderer")"
  expected="$name; GPU: discrete asked$(drew "$name") (DRI_PRIME=1 GALLIUM_DRIVER=softpipe)"
  [ "$(row Renderer)" = "$expected" ] || fail "report row: $(row Renderer), not $expected"
  echo "integrated: $base, discrete: $renderer"
  ;;
hostile)
  # A discrete GPU whose environment, beside the two variables that choose
  # it, names a foreign GL driver folder, preloads a library, moves the
  # search path, the home and the state folder (run lock, history, last-run
  # record), asks for a Vulkan driver of /tmp and carries a 100 KB value:
  # only the two are applied and recorded, the rest is named once on stderr.
  mkdir "$T/foreign" "$T/foreign/dri"
  hostile=$($PY - "$T/foreign" <<'PY'
import json, sys
foreign = sys.argv[1]
print(json.dumps({"GPUs": [
    {"Name": "Intel Iris Xe", "Environment": [], "Default": True, "Discrete": False},
    {"Name": "Soft dGPU", "Environment": [
        "DRI_PRIME", "1", "GALLIUM_DRIVER", "softpipe",
        "LIBGL_DRIVERS_PATH", foreign + "/dri",
        "LD_PRELOAD", foreign + "/preload.so",
        "LD_LIBRARY_PATH", foreign,
        "PATH", foreign,
        "HOME", foreign,
        "XDG_STATE_HOME", foreign + "/state",
        "VK_ICD_FILENAMES", "/tmp/x.json",
        "__NV_PRIME_RENDER_OFFLOAD_PROVIDER", "x" * 100000],
     "Default": False, "Discrete": True}]}))
PY
)
  switcheroo "$hostile"
  run discrete --load heavy --gpu discrete
  [ "$(gpu environment)" = '["DRI_PRIME=1", "GALLIUM_DRIVER=softpipe"]' ] || fail "recorded: $(gpu environment | head -c 600)"
  size=$(stat -c %s "$F/Result.json")
  [ "$size" -lt 20000 ] || fail "Result.json holds $size bytes"
  [ ! -e "$T/foreign/state" ] || fail "the run wrote into the foreign state folder: $(ls -R "$T/foreign/state")"
  [ -s "$T/state/quorvel/last-run" ] || fail "no last-run record in the user's state folder"
  grep -qx "$F" "$T/state/quorvel/runs" || fail "the run is not in the user's history"
  dropped='quorvel: switcheroo-control'"'"'s environment for "Soft dGPU": not applied (not a variable that chooses a GPU, or a value it does not take): LIBGL_DRIVERS_PATH, LD_PRELOAD, LD_LIBRARY_PATH, PATH, HOME, XDG_STATE_HOME, VK_ICD_FILENAMES, __NV_PRIME_RENDER_OFFLOAD_PROVIDER'
  [ "$(grep -c 'switcheroo-control' "$T/discrete/err.txt")" -eq 1 ] || fail "stderr: $(head -c 2000 "$T/discrete/err.txt")"
  grep -qxF "$dropped" "$T/discrete/err.txt" || fail "stderr: $(head -c 2000 "$T/discrete/err.txt")"
  # The GL driver the render window's context got is Mesa's own.
  case "$(gpu renderer)" in
  *llvmpipe* | *softpipe*) [ "$(gpu renderer)" = '"softpipe"' ] || fail "renderer $(gpu renderer)" ;;
  null) fail "no context drew: $(head -c 2000 "$T/discrete/err.txt")" ;;
  *) echo "renderer $(gpu renderer) is not Mesa's software one: the softpipe check is skipped" ;;
  esac
  ;;
profile)
  # max asks for the discrete GPU by itself, and leaves the user's own
  # variables alone; two CPUs keep its load small where taskset exists.
  switcheroo
  pin=()
  command -v taskset >/dev/null && pin=(taskset -c 0,1)
  # max sets every backlight: here those of an empty folder, never the
  # machine's own.
  mkdir "$T/max" "$T/backlight"
  (cd "$T/max" && GALLIUM_DRIVER=llvmpipe QUORVEL_BACKLIGHT_DIR="$T/backlight" exec "${pin[@]}" "$Q" --simulate --time-scale 4 --unplug-after 1 --replug-after 5 \
      --begin-on-unplug --exit-after-run --windowed --load max --load-file "$T/max/load.me" >out.txt 2>err.txt) ||
    fail "max: exit $?: $(cat "$T/max/err.txt")"
  F=$(dirname "$(ls -d "$T/max"/*/Result.json 2>/dev/null | head -1)")
  [ -f "$F/Result.json" ] || fail "max: no Result.json"
  [ "$(gpu choice)" = '"discrete"' ] || fail "max: choice $(gpu choice)"
  [ "$(gpu environment)" = '["DRI_PRIME=1"]' ] || fail "max: the user's GALLIUM_DRIVER is not kept: $(gpu environment)"
  [ "$(gpu renderer)" != '"softpipe"' ] || fail "max: the user's GALLIUM_DRIVER was replaced"
  [ "$(gpu_lines max)" -eq 0 ] || fail "max: $(cat "$T/max/err.txt")"

  run heavy --load heavy
  [ "$(gpu choice)" = '"default"' ] || fail "heavy: choice $(gpu choice)"
  [ "$(gpu environment)" = '[]' ] || fail "heavy: $(gpu environment)"
  ;;
dri)
  # No switcheroo-control (the system bus points at nothing): two render
  # nodes, so Mesa's DRI_PRIME chooses.
  export QUORVEL_DRI_DIR
  QUORVEL_DRI_DIR=$(dri_dir 2)
  run discrete --load heavy --gpu discrete
  [ "$(gpu environment)" = '["DRI_PRIME=1"]' ] || fail "discrete: $(gpu environment)"
  [ "$(gpu renderer)" != null ] || fail "discrete: no renderer"
  [ "$(gpu_lines discrete)" -eq 0 ] || fail "discrete: $(cat "$T/discrete/err.txt")"
  # An explicit choice overrides the user's DRI_PRIME.
  DRI_PRIME=1 run integrated --load heavy --gpu integrated
  [ "$(gpu environment)" = '["DRI_PRIME=0"]' ] || fail "integrated: $(gpu environment)"
  name="$($PY -c 'import json,sys; print(json.loads(sys.argv[1]))' "$(gpu renderer)")"
  [ "$(row Renderer)" = "$name; GPU: integrated asked$(drew "$name") (DRI_PRIME=0)" ] ||
    fail "report row: $(row Renderer)"
  ;;
one-gpu)
  # One render node: nothing changes; an explicit choice says so in one line.
  export QUORVEL_DRI_DIR
  QUORVEL_DRI_DIR=$(dri_dir 1)
  run asked --load heavy --gpu discrete
  [ "$(gpu environment)" = '[]' ] || fail "asked: $(gpu environment)"
  [ "$(gpu_lines asked)" -eq 1 ] || fail "asked: $(cat "$T/asked/err.txt")"
  grep -qx 'quorvel: --gpu discrete: this machine has one GPU; it draws' "$T/asked/err.txt" ||
    fail "asked: $(cat "$T/asked/err.txt")"
  [ "$(gpu renderer)" != null ] || fail "asked: no renderer"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
