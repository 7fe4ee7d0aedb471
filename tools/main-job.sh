#!/bin/bash
# The main job on an already built tree: the battery tool on a simulated
# battery that drains and loses mains power.
set -euo pipefail
cd "$(dirname "$0")/.."
B=build
SIMDIR=$(mktemp -d)
trap 'kill $SIM 2>/dev/null || true; rm -rf "$SIMDIR"' EXIT
"$B/qvbattery-sim" --dir "$SIMDIR" --drain-minutes 60 --unplug-after 2 > /dev/null &
SIM=$!
sleep 3
QVBATTERY_POWER_SUPPLY_DIR="$SIMDIR" "$B/qvbattery"
