#!/bin/bash
# The test suite once more under UndefinedBehaviorSanitizer: any undefined
# behaviour ends the test that met it (a failure, with the report on stderr).
set -euo pipefail
cd "$(dirname "$0")/.."
# The default video clip of the plain build when there is one, rather
# than a minute of CPU to make the same file again.
clip=$PWD/build/share/quorvel/Data/video/quorvel-loop-1080p30.mkv
clip_arg=()
if [ -f "$clip" ]; then clip_arg=(-DQV_VIDEO_CLIP="$clip"); fi
cmake -S . -B build-ubsan -DQV_UBSAN=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-} "${clip_arg[@]}"
cmake --build build-ubsan -j"$(nproc)"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Left out: the fuzzers (a build of their own, already sanitized) and the
# install check (no sanitizer runtime in its plain C program).
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-ubsan --output-on-failure -j"$(nproc)" --timeout 900 \
  -LE '^fuzz$' -E '^battery\.Install$'
