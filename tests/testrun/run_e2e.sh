#!/bin/bash
# End-to-end runs of quorvel on the simulated battery, and its refusals on a
# private system bus with python3-dbusmock's logind.
# Usage: run_e2e.sh QUORVEL CASE   (replug | empty | signal | kill | logind | conditions | light | history | no-gl)
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"

qv_isolate
qv_kill_at_exit pid second
cd "$T"
# The runs draw with OpenGL: each on a display of its own (an X server, or
# the test's Wayland compositor), so they run beside the other tests.
[ "$CASE" = logind ] || qv_display_or_skip

# The folder of the run: the one that holds a Log.txt.
run_folder() { dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)"; }

json() { $PY -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))" "$@"; }

case "$CASE" in
replug)
  # Unplugged after 2 s, replugged after 75 s, on a clock 10 times as fast
  # as the machine's (about 8 s).
  "$Q" --simulate --time-scale 10 --load heavy --drain-minutes 90 --unplug-after 2 --replug-after 75 --begin-on-unplug --exit-after-run \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 300 "still running 300 s after start"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  grep -q '^Test run ended: mains power came back$' out.txt || fail "summary: $(cat out.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  grep -q "Folder:   $F" out.txt || fail "summary names no folder: $(cat out.txt)"
  for f in Log.txt Report.html _Report.html Discharge.bmp _Discharge.bmp Result.json; do
    [ -f "$F/$f" ] || fail "$f missing"
  done
  tr -d '\r' <"$F/Log.txt" >log.txt
  head -1 log.txt | grep -q '^Log started: ' || fail "start line: $(cat log.txt)"
  sed -n 2p log.txt | grep -qx '===============================================================================' || fail "separator"
  tail -1 log.txt | grep -q '^Log ended: ' || fail "no end line: $(cat log.txt)"
  [ "$(json "$F/Result.json" "d['state']+'/'+d['reason']")" = stopped/mains ] || fail "Result.json: $(cat "$F/Result.json")"
  # The run lasts from the unplug to the replug of the simulated battery
  # (2 s and 75 s on its clock, seen at its next 1 s tick), as the program
  # measures it; the summary shows the same time.
  elapsed=$(json "$F/Result.json" "d['elapsed_ms']")
  [ "$elapsed" -ge 70000 ] && [ "$elapsed" -le 78000 ] || fail "elapsed $elapsed ms for a run of 73 s"
  shown=$($PY -c "e=$elapsed; print('%d:%02d:%02ds.' % (e // 3600000, e // 60000 % 60, e // 1000 % 60))")
  grep -qF "Elapsed:  $shown" out.txt || fail "summary does not show $shown: $(cat out.txt)"
  # The samples are Samples.csv's rows (after its header); Result.json has none.
  samples=$(( $(wc -l < "$F/Samples.csv") - 1 ))
  [ "$samples" -ge 6 ] || fail "$samples samples"
  [ "$(json "$F/Result.json" "str(d['version']) + str('samples' in d['batteries'][0])")" = 2False ] ||
    fail "Result.json is no version-2 file: $(cat "$F/Result.json")"
  # Work Done of the report, and of Result.json.
  $PY - "$F" <<'PY' || fail "work counters"
import re, sys, json, os
folder = sys.argv[1]
newest = max((os.path.join(folder, n) for n in ("Report.html", "_Report.html")), key=os.path.getmtime)
page = open(newest, encoding="utf-8").read()
for label in ("Cycles", "Memory", "HDD", "Render"):
    m = re.search(r'<td width="179">%s</td>\s*<td width="414">(\d+)</td>' % label, page)
    if not m or int(m.group(1)) <= 0:
        sys.exit("report: %s %s" % (label, m and m.group(1)))
result = json.load(open(os.path.join(folder, "Result.json")))
work = result["work"]
if min(work[k] for k in ("cycles", "memory", "disk", "render")) <= 0:
    sys.exit("Result.json: %s" % work)
# The isolated environment's configuration chose the heavy profile.
if result["load"]["profile"] != "heavy" or result["load"]["threads"] < 0:
    sys.exit("Result.json: load %s" % result["load"])
PY
  # Under a Wayland compositor the report names Wayland as the display server.
  if [ "${QT_QPA_PLATFORM:-}" = wayland ]; then
    tr -d '\r' <"$F/Report.html" | grep -A1 '<td width="179">Display server</td>' | grep -q '<td width="414">Wayland' ||
      fail "the report names no Wayland display server"
  fi
  echo "elapsed $elapsed ms, $samples samples"
  ;;
empty)
  # The simulated battery empties 30 s after the unplug: the program's own
  # battery ran empty, which stops the run with its reason and ends the
  # program (on a clock 10 times as fast as the machine's: about 3 s).
  "$Q" --simulate --time-scale 10 --load heavy --drain-minutes 0.5 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120 "still running 120 s after start"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  grep -q '^Test run ended: the simulated battery ran empty$' out.txt || fail "summary: $(cat out.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  tr -d '\r' <"$F/Log.txt" | grep -q '\[Power\] The simulated battery ran empty$' || fail "log: $(cat "$F/Log.txt")"
  tr -d '\r' <"$F/Log.txt" | tail -1 | grep -q '^Log ended: ' || fail "no end line: $(cat "$F/Log.txt")"
  [ "$(json "$F/Result.json" "d['state']")" = stopped ] || fail "Result.json: $(cat "$F/Result.json")"
  [ "$(json "$F/Result.json" "d['reason']")" = empty ] || fail "reason: $(cat "$F/Result.json")"
  # The next start tells it as a stop, not as a power loss.
  "$Q" --last-result >last.txt 2>&1 || fail "--last-result exit $?: $(cat last.txt)"
  grep -q '^Test run ended: the simulated battery ran empty$' last.txt || fail "--last-result: $(cat last.txt)"
  grep -q 'without a stop' last.txt && fail "--last-result tells a power loss: $(cat last.txt)"
  grep -q "Folder:   $F" last.txt || fail "--last-result names no folder: $(cat last.txt)"
  "$Q" --last-result --json >last.json || fail "--last-result --json exit $?"
  cmp -s last.json "$F/Result.json" || fail "--json is not the file itself"
  rm -rf "$T/state"
  "$Q" --last-result >/dev/null 2>&1; rc=$?
  [ $rc -eq 1 ] || fail "--last-result without a recorded run gave $rc"
  ;;
signal)
  # SIGTERM during a run is leaving the program: the run stops with its
  # final save and its end line, --exit-after-run prints its summary, exit
  # 128+15.  The run's clock goes 10 times as fast as the machine's.
  "$Q" --simulate --time-scale 10 --load heavy --unplug-after 1 --begin-on-unplug --exit-after-run --load-file "$T/load/delete.me" \
    >out.txt 2>err.txt & pid=$!
  for _ in $(seq 600); do [ -f "$(run_folder)/Result.json" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  F=$(run_folder); [ -f "$F/Result.json" ] || fail "no run started: $(cat err.txt)"
  # The first estimate (after 10 s of the run) appends a sample to
  # Samples.csv and rewrites Result.json with its energy figures.
  for _ in $(seq 1200); do
    sampled=$(sed -n 2p "$F/Samples.csv" 2>/dev/null | cut -d, -f1)
    [ -n "$sampled" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1
  done
  [ -n "$sampled" ] || fail "no estimate written: $(cat "$F/Result.json")"
  kill -TERM $pid
  qv_wait_for_end 30 "still running 30 s after SIGTERM"
  [ $rc -eq 143 ] || fail "SIGTERM gave $rc: $(cat err.txt)"
  [ "$(json "$F/Result.json" "d['state']+'/'+d['reason']")" = stopped/exit ] || fail "Result.json: $(cat "$F/Result.json")"
  elapsed=$(json "$F/Result.json" "d['elapsed_ms']")
  [ "$sampled" -gt 0 ] && [ "$elapsed" -ge "$sampled" ] || fail "elapsed $elapsed ms after a sample at $sampled ms"
  tr -d '\r' <"$F/Log.txt" | tail -1 | grep -q '^Log ended: ' || fail "no end line: $(cat "$F/Log.txt")"
  [ -f "$F/Report.html" ] || fail "no final report"
  grep -q '^Test run ended: the program was left during the run' out.txt || fail "no summary: $(cat out.txt)"
  ;;
kill)
  # A live run is told as live, also to a second program, which starts no
  # run of its own; after kill -9 the same result is a run that ended
  # without a stop.
  "$Q" --simulate --load heavy --unplug-after 1 --begin-on-unplug --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  for _ in $(seq 600); do [ -f "$(run_folder)/Result.json" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  F=$(run_folder); [ -f "$F/Result.json" ] || fail "no run started: $(cat err.txt)"
  "$Q" --last-result >live.txt 2>&1 || fail "--last-result exit $?: $(cat live.txt)"
  grep -q "^Test run in progress: running for 0:00:[0-9][0-9]s\. in process $pid\$" live.txt ||
    fail "a live run: $(cat live.txt)"
  mkdir second && (cd second && exec "$Q" --simulate --load heavy --unplug-after 1 --begin-on-unplug --load-file "$T/load/other.me" \
    >out.txt 2>err.txt) & second=$!
  for _ in $(seq 600); do grep -q "in progress in process $pid" second/err.txt 2>/dev/null && break; sleep 0.1; done
  grep -q "^quorvel: a test run is in progress in process $pid ($F): this program starts no run" second/err.txt ||
    fail "the second program: $(cat second/err.txt)"
  for _ in $(seq 600); do [ "$(grep -c 'in progress in process' second/err.txt)" -ge 2 ] && break; sleep 0.1; done
  [ "$(grep -c 'in progress in process' second/err.txt)" -ge 2 ] || fail "the second program's unplug was not refused"
  [ -e second/*/Log.txt ] && fail "the second program started a run"
  kill -TERM $second; wait $second; second=""
  kill -9 $pid; wait $pid; pid=""
  "$Q" --last-result >dead.txt 2>&1 || fail "--last-result exit $?: $(cat dead.txt)"
  grep -q '^The last test run ended without a stop after .* (the machine lost power or the program was killed)$' dead.txt ||
    fail "a killed run: $(cat dead.txt)"
  ;;
history)
  # Two short runs (heavy load) are listed by --runs, the newest first; their
  # clock goes 5 times as fast as the machine's.
  "$Q" --runs >none.txt 2>&1 || fail "--runs on no history: exit $?"
  grep -q '^No test runs yet' none.txt || fail "--runs on no history: $(cat none.txt)"
  for n in 1 2; do
    "$Q" --simulate --time-scale 5 --drain-minutes 90 --unplug-after 1 --replug-after 6 --begin-on-unplug --exit-after-run \
         --load heavy --load-file "$T/load/delete.me" >out$n.txt 2>err$n.txt & pid=$!
    qv_wait_for_end 120 "run $n still running 120 s after start"
    [ $rc -eq 0 ] || fail "run $n: exit $rc: $(cat err$n.txt)"
  done
  first=$(sed -n 's/^  Folder:   //p' out1.txt); second=$(sed -n 's/^  Folder:   //p' out2.txt)
  [ -d "$first" ] && [ -d "$second" ] && [ "$first" != "$second" ] || fail "run folders: '$first' '$second'"
  [ "$(wc -l <"$T/state/quorvel/runs")" -eq 2 ] || fail "history: $(cat "$T/state/quorvel/runs")"
  "$Q" --runs >runs.txt 2>err.txt || fail "--runs exit $?: $(cat err.txt)"
  [ "$(wc -l <runs.txt)" -eq 3 ] || fail "--runs: $(cat runs.txt)"
  head -1 runs.txt | grep -q '^Started  ' || fail "--runs header: $(cat runs.txt)"
  sed -n 2p runs.txt | grep -qF "  stopped (mains)  " || fail "--runs state: $(cat runs.txt)"
  # The folder is the last column.
  [[ "$(sed -n 2p runs.txt)" == *"  $second" ]] || fail "--runs: the newest run is not first: $(cat runs.txt)"
  [[ "$(sed -n 3p runs.txt)" == *"  $first" ]] || fail "--runs: the older run is not second: $(cat runs.txt)"
  "$Q" --runs --json >runs.json 2>err.txt || fail "--runs --json exit $?: $(cat err.txt)"
  $PY - "$first" "$second" <<'PY' || fail "--runs --json: $(cat runs.json)"
import json, re, sys
runs = json.load(open("runs.json"))
first, second = sys.argv[1], sys.argv[2]
assert [r["folder"] for r in runs] == [second, first], runs
for r in runs:
    assert r["state"] == "stopped" and r["reason"] == "mains", r
    assert 2000 <= r["elapsed_ms"] <= 10000, r
    res = json.load(open(r["folder"] + "/Result.json"))
    # ISO 8601 with milliseconds and the UTC offset, as the result holds it.
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d", r["started"]), r
    assert r["started"] == res["started"], (r, res["started"])
    load = res.get("load")
    assert r["load_profile"] == (load["profile"] if load else None), (r, load)
PY
  ;;
logind)
  command -v dbus-daemon >/dev/null || { echo "dbus-daemon not installed: skipped"; exit 0; }
  $PY -c 'import dbusmock' 2>/dev/null || { echo "python3-dbusmock not installed: skipped"; exit 0; }
  qv_private_bus || fail "no private bus"
  addr=$QV_BUS
  DBUS_SYSTEM_BUS_ADDRESS=$addr $PY -m dbusmock --system --template logind >mock.txt 2>&1 &
  qv_at_exit "kill $!"
  list() { dbus-send --bus="$addr" --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
             org.freedesktop.login1.Manager.ListInhibitors 2>/dev/null; }
  for _ in $(seq 600); do list >/dev/null && break; sleep 0.05; done
  list >/dev/null || fail "logind mock did not come up: $(cat mock.txt)"
  ours() { list | tr -d '\n' | grep -q 'string "sleep:shutdown:handle-lid-switch:handle-suspend-key" *string "Quorvel" *string "[^"]*" *string "block"'; }
  idle() { list | tr -d '\n' | grep -q 'string "idle" *string "Quorvel" *string "[^"]*" *string "block"'; }
  # The locks are D-Bus calls, whatever the display: offscreen unless a
  # platform is given (wayland under tests/support/with-weston.sh).
  DBUS_SYSTEM_BUS_ADDRESS=$addr QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$Q" --simulate >out.txt 2>err.txt & pid=$!
  held=no
  for _ in $(seq 600); do if ours; then held=yes; break; fi; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  [ $held = yes ] || fail "our lock never listed: $(list) / $(cat err.txt)"
  idle || fail "our idle lock is not listed: $(list)"
  kill -TERM $pid
  for _ in $(seq 200); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
  wait $pid; rc=$?; pid=""
  [ $rc -eq 143 ] || fail "SIGTERM gave $rc"
  gone=no
  for _ in $(seq 600); do if ! ours; then gone=yes; break; fi; sleep 0.05; done
  [ $gone = yes ] || fail "our lock is still listed after the program ended: $(list)"
  ;;
conditions)
  # A heavy run on fixture trees of the kernel's folders: the report's
  # Conditions section shows them at the start and at the stop, and the
  # governor changed during the run is marked.
  S=$T/sys
  for n in 0 1; do
    mkdir -p "$S/cpufreq/policy$n"
    echo intel_pstate >"$S/cpufreq/policy$n/scaling_driver"
    echo powersave >"$S/cpufreq/policy$n/scaling_governor"
    echo balance_power >"$S/cpufreq/policy$n/energy_performance_preference"
  done
  mkdir -p "$S/backlight/intel_backlight" "$S/rfkill/rfkill0" "$S/rfkill/rfkill1"
  echo 48000 >"$S/backlight/intel_backlight/brightness"; echo 96000 >"$S/backlight/intel_backlight/max_brightness"
  printf 'wlan\n' >"$S/rfkill/rfkill0/type"; echo 1 >"$S/rfkill/rfkill0/soft"; echo 0 >"$S/rfkill/rfkill0/hard"
  printf 'bluetooth\n' >"$S/rfkill/rfkill1/type"; echo 0 >"$S/rfkill/rfkill1/soft"; echo 0 >"$S/rfkill/rfkill1/hard"
  echo 'low-power' >"$S/platform_profile"
  QUORVEL_CPUFREQ_DIR=$S/cpufreq QUORVEL_BACKLIGHT_DIR=$S/backlight QUORVEL_RFKILL_DIR=$S/rfkill \
    QUORVEL_PLATFORM_PROFILE_FILE=$S/platform_profile \
    "$Q" --simulate --load heavy --unplug-after 1 --begin-on-unplug --exit-after-run --load-file "$T/load/delete.me" \
    >out.txt 2>err.txt & pid=$!
  for _ in $(seq 600); do [ -f "$(run_folder)/Result.json" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  F=$(run_folder); [ -f "$F/Result.json" ] || fail "no run started: $(cat err.txt)"
  echo performance >"$S/cpufreq/policy1/scaling_governor"
  kill -TERM $pid
  qv_wait_for_end 30 "still running 30 s after SIGTERM"
  [ $rc -eq 143 ] || fail "SIGTERM gave $rc: $(cat err.txt)"
  $PY - "$F" <<'PY' || fail "the report's Conditions section"
import os, re, sys
folder = sys.argv[1]
reports = [os.path.join(folder, n) for n in ("Report.html", "_Report.html") if os.path.exists(os.path.join(folder, n))]
page = open(max(reports, key=os.path.getmtime), encoding="utf-8").read().replace("\r", "")
if "<strong>Conditions</strong>" not in page:
    sys.exit("no Conditions section")
if page.index("<strong>Conditions</strong>") < page.index("<strong>Result Time</strong>"):
    sys.exit("the Conditions section comes before the design's sections")
def row(label):
    m = re.search(r'<td width="179">%s</td>\n<td width="170">(.*)</td>\n<td width="170">(.*)</td>\n<td width="68">(.*)</td>'
                  % re.escape(label), page)
    if not m:
        sys.exit("no row " + label)
    return m.groups()
want = {
    "Power profile": ("low-power", "low-power", "same"),
    "Power profile source": ("platform_profile", "platform_profile", "same"),
    "CPU frequency driver": ("intel_pstate", "intel_pstate", "same"),
    "CPU governor": ("powersave", "powersave \u00d71, performance \u00d71", "changed"),
    "CPU energy-performance preference": ("balance_power", "balance_power", "same"),
    "Backlight intel_backlight": ("50 %", "50 %", "same"),
    "Wi-Fi": ("off (blocked by software)", "off (blocked by software)", "same"),
    "Bluetooth": ("on", "on", "same"),
    "Load profile": ("heavy", "heavy", "same"),
    "Simulated battery": ("yes", "yes", "same"),
}
for label, cells in want.items():
    if row(label) != cells:
        sys.exit("%s: %s, not %s" % (label, row(label), cells))
kernel = row("Kernel release")
if kernel[0] != os.uname().release or kernel[2] != "same":
    sys.exit("kernel: %s" % (kernel,))
width = row("Screen width")
if not width[0].endswith(" px") or width[0] == "unknown":
    sys.exit("screen width: %s" % (width,))
# The headline of the stop's page, above the design's sections.
if not 0 < page.index("<strong>This run</strong>") < page.index("<strong>System Info</strong>"):
    sys.exit("no headline above the design's sections")
def headline(label):
    m = re.search(r'<td width="12%%"><strong>%s</strong></td>\n<td width="38%%">(.*)</td>' % re.escape(label), page)
    if not m:
        sys.exit("no headline " + label)
    return m.group(1)
if not headline("Battery").endswith(" (simulated battery)"):
    sys.exit("battery: " + headline("Battery"))
if not re.fullmatch(r"\d+:\d\d:\d\ds\.", headline("Runtime")):
    sys.exit("the stop's runtime: " + headline("Runtime"))
if not headline("Load profile").startswith("heavy, "):
    sys.exit("load profile: " + headline("Load profile"))
if not re.fullmatch(r"[\d.,]+ W|not yet known", headline("Average power")) or \
   not re.fullmatch(r"[\d.,]+ Wh|not yet known", headline("Energy used")):
    sys.exit("figures: %s, %s" % (headline("Average power"), headline("Energy used")))
PY
  ;;
light)
  # --load light beats the configuration's heavy: the run's log, report,
  # Result.json and summary say so.
  "$Q" --simulate --unplug-after 1 --replug-after 4 --begin-on-unplug --exit-after-run --load light \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120 "still running 120 s after start"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  tr -d '\r' <"$F/Log.txt" | head -1 | grep -Eq '^Log started: .* \(load light, [0-9]+ threads?\) checklist: charge (ok|warn)' ||
    fail "start line: $(head -1 "$F/Log.txt")"
  [ "$(json "$F/Result.json" "d['load']['profile']")" = light ] || fail "Result.json: $(cat "$F/Result.json")"
  [ "$(json "$F/Result.json" "d['load']['brightness_percent']")" = None ] || fail "light leaves the brightness alone"
  [ "$(json "$F/Result.json" "d['load']['fullscreen']")" = False ] || fail "light is not full screen"
  [ "$(json "$F/Result.json" "sorted(k for k in d['work'] if k.endswith(('_passes', '_bytes', '_synced', '_read', '_written')))")" = \
    "['disk_bytes_read', 'disk_bytes_synced', 'disk_bytes_written', 'memory_bytes', 'vector_passes']" ] || fail "work: $(cat "$F/Result.json")"
  threads=$(json "$F/Result.json" "d['load']['threads']")
  tr -d '\r' <"$F/Report.html" | grep -A1 '<td width="179">Load profile</td>' | grep -Eq "<td width=\"414\">light, $threads threads?</td>" ||
    fail "the report names no light profile"
  grep -Eq "^  Load:     light, $threads threads?\$" out.txt || fail "summary: $(cat out.txt)"
  ;;
no-gl)
  # A window system without OpenGL: the render window gets no context.
  # --render-test says so in one line on stderr and exits 1, and a run ends
  # at once for its own reason, render-failed; no box waits for a click.
  export QT_XCB_GL_INTEGRATION=none QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none
  message='quorvel: Error: Unable to find suitable pixel format'
  "$Q" --simulate --render-test 2 --load heavy --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_ended_within 120 || fail "--render-test still running 120 s after start: $(cat err.txt)"
  [ $rc -eq 1 ] || fail "--render-test: exit $rc: $(cat err.txt)"
  [ "$(grep -cxF "$message" err.txt)" -eq 1 ] || fail "--render-test: stderr: $(cat err.txt)"
  [ ! -s out.txt ] || fail "--render-test printed figures: $(cat out.txt)"

  "$Q" --simulate --unplug-after 1 --begin-on-unplug --exit-after-run --load heavy \
       --load-file "$T/load/delete.me" >out.txt 2>err.txt & pid=$!
  qv_ended_within 120 || fail "the run still going 120 s after start: $(cat err.txt)"
  [ $rc -eq 1 ] || fail "run: exit $rc: $(cat err.txt)"
  [ "$(grep -cxF "$message" err.txt)" -eq 1 ] || fail "run: stderr: $(cat err.txt)"
  F=$(run_folder); [ -d "$F" ] || fail "no run folder"
  [ "$(json "$F/Result.json" "d['state']+'/'+d['reason']")" = stopped/render-failed ] ||
    fail "Result.json: $(cat "$F/Result.json")"
  [ "$(json "$F/Result.json" "d['gpu']['renderer']")" = None ] || fail "a renderer recorded: $(cat "$F/Result.json")"
  tr -d '\r' <"$F/Log.txt" >log.txt
  grep -qx '.*\[Render\] The render window could not draw: Unable to find suitable pixel format' log.txt ||
    fail "log: $(cat log.txt)"
  tail -1 log.txt | grep -q '^Log ended: ' || fail "no end line: $(cat log.txt)"
  grep -qx 'Test run ended: the render window could not draw: no usable OpenGL context' out.txt ||
    fail "summary: $(cat out.txt)"
  "$Q" --last-result >last.txt 2>&1 || fail "--last-result exit $?: $(cat last.txt)"
  grep -qx 'Test run ended: the render window could not draw: no usable OpenGL context' last.txt ||
    fail "--last-result: $(cat last.txt)"
  ;;
*) fail "unknown case $CASE" ;;
esac
echo "ok: $CASE"
