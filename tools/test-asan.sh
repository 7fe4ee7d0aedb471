#!/bin/bash
# The test suite once more under AddressSanitizer with the leak check: a
# start-up/exit cycle of the program, ten render-window cycles, every unit.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DQV_ASAN=ON -DQV_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
cmake --build build-asan -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
# Left out: the fuzzers (a build of their own, already sanitized), the install
# check (no sanitizer runtime in its plain C program), and the program's
# render tests, whose GL driver is unloaded before the leak check and so
# cannot be told apart (load.gl.* covers the render window under ASan).
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 900 \
  -E '(^|_)fuzz_|^BatteryInstall$|^quorvel\.render-test'
