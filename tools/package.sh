#!/bin/bash
# Builds the Debian package quorvel_<version>_<arch>.deb with CPack and
# prints its path on the last line.
# Usage: tools/package.sh [BUILD_DIR]   (default build-package)
# A new build folder is configured for a release build without tests and
# benchmarks; an existing one is built with the options it has.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-package}
command -v dpkg-shlibdeps >/dev/null || { echo "package.sh: dpkg-shlibdeps is missing (apt-get install dpkg-dev)" >&2; exit 1; }
if [ -f "$BUILD/CMakeCache.txt" ]; then
  if grep -Eq '^QV_(ASAN|UBSAN):BOOL=ON' "$BUILD/CMakeCache.txt"; then
    echo "package.sh: $BUILD is a sanitizer build; give another folder" >&2
    exit 1
  fi
  cmake -S . -B "$BUILD" > /dev/null
else
  # shellcheck disable=SC2086  # QV_CMAKE_ARGS holds several arguments
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF \
    ${QV_CMAKE_ARGS:-} > /dev/null
fi
cmake --build "$BUILD" -j"$(nproc)"
# Only the package made now matches quorvel_*.deb in the folder.
rm -f "$BUILD"/quorvel_*.deb
(cd "$BUILD" && cpack -G DEB)
ls "$PWD/$BUILD"/quorvel_*.deb
