#!/bin/bash
# The udev path end to end: UDEV_RUN_TEST (an umockdev test bed, uevents
# alone) in an isolated environment of its own, on a display of its own.
# Usage: udev_e2e.sh UDEV_RUN_TEST QUORVEL
set -uo pipefail
H=$(readlink -f "$1")
Q=$(readlink -f "$2")
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_display_or_skip
[ -n "${WAYLAND_DISPLAY:-}" ] || unset QT_QPA_PLATFORM
mkdir "$T/work"
umockdev-wrapper "$H" "$Q" "$T/work"
