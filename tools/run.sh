#!/bin/bash
# Builds Quorvel and runs the main job.  On a machine without a battery the
# simulated battery stands in; without a display a virtual X display does.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV_CMAKE_ARGS:-}
cmake --build build -j"$(nproc)"
exec tools/main-job.sh "$@"
