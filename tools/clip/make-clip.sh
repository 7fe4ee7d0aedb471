#!/bin/bash
# Encodes the video profile's default clip: qvclipgen's frames through the
# x264 command-line encoder into Matroska.  H.264 High profile, 1920 x 1080
# at 30/1, constant 8 Mbit/s (the VBV at the bitrate, filler NAL units
# where the picture needs fewer bits), a key frame every 2 s, BT.709.
# The file appears only whole: x264 writes beside it and it is renamed.
# Usage: make-clip.sh QVCLIPGEN DATA_DIR X264 OUTPUT
set -euo pipefail
gen=$1 data=$2 x264=$3 out=$4
mkdir -p "$(dirname "$out")"
part=$out.part.mkv
rm -f "$part"
trap 'rm -f "$part"' EXIT
"$gen" "$data" | "$x264" --demuxer y4m --profile high --level 4.1 --preset veryfast \
  --bitrate 8000 --vbv-maxrate 8000 --vbv-bufsize 8000 --nal-hrd cbr --keyint 60 \
  --colorprim bt709 --transfer bt709 --colormatrix bt709 --range tv \
  --no-progress --quiet -o "$part" -
mv -f "$part" "$out"
