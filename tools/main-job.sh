#!/bin/bash
# The main job on a built tree: quorvel on this machine's batteries, or on
# the simulated battery when the machine has none, under a virtual X display
# when there is no display.  Extra arguments go to quorvel (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
QUORVEL=$PWD/build/bin/quorvel
QVBATTERY=$PWD/build/qvbattery
args=()
# Whether a battery is in its bay, as the battery library sees it.
has_battery=no
if [ -x "$QVBATTERY" ] && "$QVBATTERY" --has-battery; then
  has_battery=yes
fi
if [ "$has_battery" = no ]; then
  echo "No battery found: a whole test run on the simulated battery (about 3 minutes: mains unplugged" >&2
  echo "after 5 s, the battery empty 3 minutes later, long enough for the energy figures); a summary" >&2
  echo "follows when it ends." >&2
  args+=(--simulate --drain-minutes 3 --unplug-after 5 --begin-on-unplug --exit-after-run)
else
  echo "Quorvel starts with \"Begin test when disconnecting AC\" ticked: unplug the mains to start" >&2
  echo "the test run, plug them back in to end it." >&2
  args+=(--begin-on-unplug)
fi
# Run folders go under the current directory: runs/ of the checkout, so the
# checkout's own Data/ is not the program's data folder (the built program
# uses its build-time copy, build/share/quorvel/Data).
mkdir -p runs
cd runs
echo "Results: $PWD/<date>/" >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running on a virtual X display (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$QUORVEL" "${args[@]}" "$@"
fi
exec "$QUORVEL" "${args[@]}" "$@"
