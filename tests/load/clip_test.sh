#!/bin/bash
# The video profile's default clip (tools/clip).
# Usage: clip_test.sh CASE ...
#   seam QVCLIPGEN DATA_DIR   the frame after the last (1800) is frame 0
#                             again, byte for byte, and the last one differs
#                             from it: the clip loops, and moves
#   play CLIP                 the clip plays to a fake sink as fast as it
#                             decodes (matroskademux, h264parse, avdec_h264):
#                             H.264 High, 1920 x 1080 at 30/1, 1800 frames
#                             of I420 from 0 s to 59.967 s, about 8 Mbit/s
# 77 is a skip: no GStreamer tools or plugins, or no clip (x264 was missing
# when the build was configured).
set -uo pipefail
CASE=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

case $CASE in
seam)
  GEN=$2 DATA=$3
  export QT_QPA_PLATFORM=offscreen
  "$GEN" "$DATA" --frames 1 > "$T/0.y4m" || fail "qvclipgen --frames 1"
  "$GEN" "$DATA" --first 1800 --frames 1 > "$T/1800.y4m" || fail "qvclipgen --first 1800"
  "$GEN" "$DATA" --first 1799 --frames 1 > "$T/1799.y4m" || fail "qvclipgen --first 1799"
  # The stream's header and one frame: 1920 x 1080 at 4:2:0.
  size=$(stat -c %s "$T/0.y4m")
  header=$(head -c 44 "$T/0.y4m")
  [ "$header" = "YUV4MPEG2 W1920 H1080 F30:1 Ip A1:1 C420jpeg" ] || fail "header: $header"
  [ "$size" -eq $((45 + 6 + 1920 * 1080 * 3 / 2)) ] || fail "one frame is $size bytes"
  cmp -s "$T/0.y4m" "$T/1800.y4m" || fail "frame 1800 is not frame 0: the loop has a seam"
  if cmp -s "$T/0.y4m" "$T/1799.y4m"; then fail "frame 1799 is frame 0: nothing moves"; fi
  echo "frame 1800 = frame 0, frame 1799 differs"
  ;;
play)
  CLIP=$2
  command -v gst-launch-1.0 >/dev/null && command -v gst-inspect-1.0 >/dev/null ||
    skip "no gst-launch-1.0 (gstreamer1.0-tools)"
  for element in filesrc matroskademux h264parse avdec_h264 fakesink; do
    gst-inspect-1.0 --exists "$element" || skip "no GStreamer element $element"
  done
  [ -f "$CLIP" ] || skip "no clip at $CLIP (x264 was missing when the build was configured)"
  # The caps filter fails the negotiation unless the stream is what it says.
  gst-launch-1.0 -v filesrc location="$CLIP" ! matroskademux ! h264parse \
    ! 'video/x-h264,profile=high,width=1920,height=1080,framerate=30/1' ! avdec_h264 \
    ! 'video/x-raw,format=I420' ! fakesink sync=false silent=false > "$T/out" 2>&1 ||
    { tail -n 20 "$T/out" >&2; fail "the clip does not play as H.264 High 1920 x 1080 at 30/1"; }
  grep -F 'last-message = chain' "$T/out" > "$T/frames"
  frames=$(wc -l < "$T/frames")
  [ "$frames" -eq 1800 ] || fail "$frames frames decoded, not 1800"
  [ "$(grep -c '(3110400 bytes, ' "$T/frames")" -eq 1800 ] || fail "not every frame is 1920 x 1080 I420"
  grep -q 'pts: 0:00:00\.000000000,' "$T/frames" || fail "no frame at 0 s"
  # Matroska keeps times to a tenth of a microsecond here (59.96665 s).
  grep -q 'pts: 0:00:59\.9666' "$T/frames" || fail "no frame at 59.967 s"
  if grep -q 'pts: 0:01:' "$T/frames"; then fail "frames past 60 s"; fi
  # About 8 Mbit/s: the file's bits over its 60 s, within 7.5 to 8.5.
  kbits=$(( $(stat -c %s "$CLIP") * 8 / 60 / 1000 ))
  [ "$kbits" -ge 7500 ] && [ "$kbits" -le 8500 ] || fail "$kbits kbit/s"
  echo "1800 frames of 1920 x 1080 at 30/1, H.264 High, $kbits kbit/s"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
