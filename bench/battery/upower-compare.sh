#!/bin/bash
# One QV_GetBatteryInfo against one D-Bus GetAll of the same battery from
# UPower: starts a private bus daemon and upowerd on a umockdev power_supply
# tree (AC and one battery), runs bench_battery on that tree with --upower,
# and stops both again.  Needs dbus-daemon, umockdev-run and upowerd
# (Debian: dbus, umockdev, upower).  Without dbus-daemon or upowerd it runs
# bench_battery on the umockdev tree alone; without umockdev-run, on its
# simulated tree.
#
#   bench/battery/upower-compare.sh [BENCH_BATTERY [bench options...]]
set -euo pipefail
bench=${1:-build/bench/battery/bench_battery}
[ $# -gt 0 ] && shift
upowerd=/usr/libexec/upowerd
if ! command -v umockdev-run >/dev/null; then
  echo "upower-compare: umockdev-run is missing (apt-get install umockdev); the simulated tree only" >&2
  exec "$bench" "$@"
fi
with_upower=1
for need in dbus-daemon "$upowerd"; do
  if ! command -v "$need" >/dev/null; then
    echo "upower-compare: $need is missing (apt-get install dbus upower); the umockdev tree without UPower" >&2
    with_upower=
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-upower.XXXXXX")
dbus_pid= up_pid=
cleanup() {
  [ -n "$up_pid" ] && kill "$up_pid" 2>/dev/null && wait "$up_pid" 2>/dev/null
  [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null && wait "$dbus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/dev.umockdev" <<'DEV'
P: /devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC
E: SUBSYSTEM=power_supply
A: type=Mains
A: online=0

P: /devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0
E: SUBSYSTEM=power_supply
A: type=Battery
A: present=1
A: status=Discharging
A: technology=Li-ion
A: model_name=5B10W13930
A: manufacturer=SMP
A: serial_number=1234
A: cycle_count=187
A: energy_full_design=57000000
A: energy_full=48000000
A: energy_now=43200000
A: power_now=9876000
A: voltage_min_design=11520000
A: voltage_now=12285000
A: capacity=90
A: capacity_level=Normal
A: charge_behaviour=[auto] inhibit-charge force-discharge
DEV

if [ -z "$with_upower" ]; then
  umockdev-run -d "$work/dev.umockdev" -- \
    sh -c 'echo "$UMOCKDEV_DIR" >"$1.tmp" && mv "$1.tmp" "$1" && exec sleep 3600' sh "$work/testbed" \
    >"$work/umockdev.log" 2>&1 &
  up_pid=$!
  for _ in $(seq 200); do [ -s "$work/testbed" ] && break; sleep 0.1; done
  testbed=$(cat "$work/testbed" 2>/dev/null || true)
  [ -n "$testbed" ] || { echo "upower-compare: umockdev-run did not start:" >&2; cat "$work/umockdev.log" >&2; exit 1; }
  "$bench" --dir "$testbed/sys/class/power_supply" "$@"
  exit 0
fi

# A private bus that upowerd takes as its system bus.
dbus-daemon --session --nofork --print-address=1 >"$work/address" 2>"$work/dbus.log" &
dbus_pid=$!
for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.1; done
address=$(head -n1 "$work/address")
[ -n "$address" ] || { echo "upower-compare: the bus daemon did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address

umockdev-run -d "$work/dev.umockdev" -- \
  sh -c 'echo "$UMOCKDEV_DIR" >"$1.tmp" && mv "$1.tmp" "$1" && exec "$2"' sh "$work/testbed" "$upowerd" \
  >"$work/upowerd.log" 2>&1 &
up_pid=$!
for _ in $(seq 200); do
  if [ -s "$work/testbed" ] && dbus-send --system --print-reply --dest=org.freedesktop.UPower \
       /org/freedesktop/UPower org.freedesktop.UPower.EnumerateDevices 2>/dev/null | grep -q battery_; then
    break
  fi
  sleep 0.1
done
testbed=$(cat "$work/testbed" 2>/dev/null || true)
[ -n "$testbed" ] || { echo "upower-compare: upowerd did not start:" >&2; cat "$work/upowerd.log" >&2; exit 1; }

# The library reads the same tree, outside umockdev's preload.
"$bench" --dir "$testbed/sys/class/power_supply" --upower "$@"
