#!/bin/bash
# The test suite once more under AddressSanitizer with the leak check: a
# start-up/exit cycle of the program, ten render-window cycles, every unit.
set -euo pipefail
cd "$(dirname "$0")/.."
# The default video clip of the plain build when there is one, rather
# than a minute of CPU to make the same file again.
clip=$PWD/build/share/quorvel/Data/video/quorvel-loop-1080p30.mkv
clip_arg=()
if [ -f "$clip" ]; then clip_arg=(-DQV_VIDEO_CLIP="$clip"); fi
cmake -S . -B build-asan -DQV_ASAN=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-} "${clip_arg[@]}"
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
# Every start-up asks OpenGL for its renderer through a short-lived context,
# after which Mesa unloads its software driver: the driver's own blocks
# would then show as leaks of an unknown module, past the suppressions.
# Loaded up front, the driver stays until exit and its blocks are named.
driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)
if [ -n "$driver" ]; then
  export LD_PRELOAD=$driver
  export ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0
fi
# Left out: the fuzzers (a build of their own, already sanitized) and the
# install check (no sanitizer runtime in its plain C program).
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 900 \
  -LE '^fuzz$' -E '^battery\.Install$'
