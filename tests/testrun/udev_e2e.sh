#!/bin/bash
# The udev path end to end: udev_e2e (an umockdev test bed, uevents alone)
# in a folder of its own, under a virtual X display when there is none.
# Usage: udev_e2e.sh UDEV_E2E QUORVEL
set -uo pipefail
H=$(readlink -f "$1")
Q=$(readlink -f "$2")
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no X display and no xvfb-run: skipped"; exit 0; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$(readlink -f "$0")" "$H" "$Q"
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
mkdir -p "$T/run" && chmod 700 "$T/run"
export XDG_CONFIG_HOME="$T/config" XDG_CACHE_HOME="$T/cache" XDG_STATE_HOME="$T/state" XDG_RUNTIME_DIR="$T/run"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent
unset QT_QPA_PLATFORM
mkdir "$T/work"
umockdev-wrapper "$H" "$Q" "$T/work"
