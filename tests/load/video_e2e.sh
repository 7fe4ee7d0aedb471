#!/bin/bash
# The video profile as the program runs it, on short clips made here from
# GStreamer's test source (640 x 360, 30 frames a second, H.264 by x264).
# Usage: video_e2e.sh QUORVEL CASE
#   render-test  --render-test 4 --load video --video-decoder software on a
#                1 s clip: the line names the software decoder, frames shown
#                and loops counted
#   refused      a file that is no clip, a missing file: refused before any
#                window, one line naming it, exit 1, no run folder
#   run          a run of the simulated battery in the video profile, chosen
#                by the configuration file's LOAD: the log's start line, the
#                report's "Load profile" row, Result.json's load.video and
#                work.video_* and Samples.csv's dropped column say what played
#   spoiled      the clip is cut to nothing while a run plays it: the run ends
#                with render-failed and the pipeline's message, exit 1
# Skipped (0 with a line) without a display, GStreamer's tools or x264.
set -uo pipefail
Q=$(readlink -f "$1")
CASE=$2
. "$(dirname "$0")/../support/isolated-env.sh"
qv_isolate
qv_kill_at_exit pid
cd "$T"
qv_display_or_skip
for tool in gst-launch-1.0 x264; do
  command -v $tool >/dev/null || { echo "$tool missing: skipped"; exit 0; }
done

# make_clip PATH FRAMES PATTERN
make_clip() {
  gst-launch-1.0 -q videotestsrc num-buffers="$2" pattern="$3" ! \
    video/x-raw,format=I420,width=640,height=360,framerate=30/1 ! y4menc ! filesink location="$1.y4m" &&
    x264 --quiet --demuxer y4m --keyint 30 --bitrate 1000 -o "$1" "$1.y4m" 2>/dev/null
  local r=$?
  rm -f "$1.y4m"
  [ $r -eq 0 ] || fail "the test clip $1 could not be made"
}

run_folder() { dirname "$(ls -d "$T"/*/Log.txt 2>/dev/null | head -1)"; }

case "$CASE" in
render-test)
  make_clip "$T/ball.mkv" 30 ball
  "$Q" --render-test 4 --load video --video "$T/ball.mkv" --video-decoder software --windowed >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 120 "--render-test 4 still running after 120 s"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  line=$(cat out.txt)
  [[ $line =~ ^profile=video\ decoder=([a-z0-9_]+)\ hardware=0\ frames=([0-9]+)\ dropped=([0-9]+)\ loops=([0-9]+)\ cpu=[0-9.]+$ ]] ||
    fail "not the video line: $line"
  [ "${BASH_REMATCH[1]}" = avdec_h264 ] || fail "software decode by ${BASH_REMATCH[1]}, not avdec_h264"
  [ "${BASH_REMATCH[2]}" -gt 30 ] || fail "only ${BASH_REMATCH[2]} frames shown in 4 s: $line"
  # A 1 s clip over 4 s: back at its start twice at least, whatever a busy
  # machine takes to start the pipeline.
  [ "${BASH_REMATCH[4]}" -ge 2 ] || fail "only ${BASH_REMATCH[4]} loops of a 1 s clip in 4 s: $line"
  ;;
refused)
  printf 'not a clip\n' >"$T/notes.mkv"
  for f in "$T/notes.mkv" "$T/missing.mkv"; do
    "$Q" --simulate --unplug-after 1 --begin-on-unplug --exit-after-run --load video --video "$f" >out.txt 2>err.txt & pid=$!
    qv_wait_for_end 60 "a clip that cannot play kept the program up"
    [ $rc -eq 1 ] || fail "$f: exit $rc, not 1"
    grep -c "cannot play" err.txt | grep -qx 1 || fail "$f: not one line: $(cat err.txt)"
    grep -q -- "--load video: cannot play $f: " err.txt || fail "$f: the line does not name it: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$f: stdout: $(cat out.txt)"
    [ -z "$(ls -d "$T"/*/Log.txt 2>/dev/null)" ] || fail "$f: a run folder was made"
  done
  ;;
run)
  make_clip "$T/ball.mkv" 30 ball
  # The configuration file's profile; the clip from the command line.
  printf '[QV2003]\nLOAD=video\n' >"$XDG_CONFIG_HOME/quorvel/qv2003.ini"
  "$Q" --simulate --time-scale 5 --drain-minutes 1 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --video "$T/ball.mkv" --windowed >out.txt 2>err.txt & pid=$!
  qv_wait_for_end 240 "the run was still going after 240 s"
  [ $rc -eq 0 ] || fail "exit $rc: $(cat err.txt)"
  F=$(run_folder)
  [ -f "$F/Result.json" ] || fail "no run folder: $(ls "$T")"
  head -1 "$F/Log.txt" | grep -q "(load video: ball.mkv (H.264 (High Profile), 640 x 360, 30 fps, .* Mbit/s), decoder [a-z0-9_]* (software), sink appsink, audio muted)" ||
    fail "log start line: $(head -1 "$F/Log.txt")"
  grep -A3 "Load profile" "$F/Report.html" | grep -q "video: ball.mkv (H.264" || fail "no video in the report's Load profile row"
  grep -q "frames shown [0-9]*, dropped [0-9]*, loops [0-9]*" "$F/Report.html" || fail "no video work row in the report"
  grep -q "^  Video:    frames shown [1-9][0-9]*, dropped [0-9]*, loops [1-9]" out.txt || fail "summary: $(cat out.txt)"
  $PY - "$F" <<'PY' || fail "Result.json or Samples.csv"
import csv, json, sys
folder = sys.argv[1]
r = json.load(open(folder + "/Result.json"))
load, work = r["load"], r["work"]
assert load["profile"] == "video" and load["threads"] == 0 and load["fullscreen"] is False, load
v = load["video"]
assert v["clip"] == "ball.mkv" and v["width"] == 640 and v["height"] == 360 and v["frame_rate"] == 30, v
assert v["codec"].startswith("H.264") and v["hardware"] is False and v["sink"] == "appsink", v
assert v["audio"] is False and v["decoder_choice"] == "auto" and v["file"].endswith("/ball.mkv"), v
assert work["video_frames_shown"] == work["render"] > 0, work
assert work["video_loops"] >= 1 and "video_frames_dropped" in work, work
assert r["reason"] == "empty" and "failure" not in r, r
rows = list(csv.DictReader(open(folder + "/Samples.csv")))
assert rows and all(row["dropped"] != "" for row in rows), rows[:2]
assert all(row["vector_passes"] == "" and row["pages"] == "" for row in rows), rows[:2]
assert sum(int(row["frames"]) for row in rows) > 0, rows
PY
  ;;
spoiled)
  # Noise: a clip of many clusters, read again on each loop.
  make_clip "$T/snow.mkv" 90 snow
  "$Q" --simulate --time-scale 5 --drain-minutes 60 --unplug-after 2 --begin-on-unplug --exit-after-run \
       --load video --video "$T/snow.mkv" --windowed >out.txt 2>err.txt & pid=$!
  # Once the run has shown frames, the clip goes.
  for _ in $(seq 600); do
    F=$(run_folder)
    [ -n "$F" ] && [ "$F" != . ] && grep -q '"video_frames_shown": [1-9]' "$F/Result.json" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '"video_frames_shown": [1-9]' "$F/Result.json" 2>/dev/null || fail "no frame shown in 60 s: $(cat err.txt)"
  : >"$T/snow.mkv"
  qv_wait_for_end 120 "the run went on without its clip"
  [ $rc -eq 1 ] || fail "exit $rc, not 1: $(cat err.txt)"
  grep -q '"reason": "render-failed"' "$F/Result.json" || fail "reason: $(grep reason "$F/Result.json")"
  grep -q '"failure": "video playback stopped: ' "$F/Result.json" || fail "no failure message in Result.json"
  grep -q "\[Video\] video playback stopped: " "$F/Log.txt" || fail "log: $(cat "$F/Log.txt")"
  grep -q "^Test run ended: the video could not be played (video playback stopped: " out.txt || fail "summary: $(cat out.txt)"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo ok
