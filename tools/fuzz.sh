#!/bin/bash
# Explores one fuzz target for a while with a new random seed, beyond the
# test suite's fixed seed and run count, and adds what it finds to the
# target's committed corpus folder: an input that breaks a rule (crash-*,
# the run stops there), and the new inputs that widen the coverage.
#
#   tools/fuzz.sh TARGET SECONDS
#
# TARGET is a fuzzer's name (fuzz_ini, fuzz_bmp, fuzz_tga, fuzz_sysfs_attr)
# or its test's (lang.fuzz_ini); the build folder is build/ of the checkout,
# or QV_BUILD_DIR.  Exit status: the fuzzer's (0 when nothing broke), 2 for
# a wrong call.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QV_BUILD_DIR:-build}

usage() {
    echo "usage: tools/fuzz.sh TARGET SECONDS (targets: $(cd "$build/fuzzers" 2>/dev/null && ls -- *.env 2>/dev/null | sed 's/\.env$//' | tr '\n' ' '))" >&2
    exit 2
}
[ $# -eq 2 ] || usage
name=${1##*.}
seconds=$2
case $seconds in '' | *[!0-9]*) usage ;; esac
[ "$seconds" -gt 0 ] || usage
env_file=$build/fuzzers/$name.env
[ -f "$env_file" ] || { echo "tools/fuzz.sh: no fuzz target $1 in $build (configure it first, with clang++ and libFuzzer)" >&2; usage; }
# shellcheck source=/dev/null
. "$env_file"

cmake --build "$build" --target "$QV_FUZZ_TARGET"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-fuzz.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
before=$(ls -- "$QV_FUZZ_SEEDS" | wc -l)

status=0
"$QV_FUZZ_PROGRAM" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len="$QV_FUZZ_MAX_LEN" \
    -artifact_prefix="$QV_FUZZ_SEEDS/" "$work" "$QV_FUZZ_SEEDS" || status=$?
# Of the inputs found, those that add coverage to the corpus join it.
"$QV_FUZZ_PROGRAM" -merge=1 -rss_limit_mb=2048 -max_len="$QV_FUZZ_MAX_LEN" "$QV_FUZZ_SEEDS" "$work"

after=$(ls -- "$QV_FUZZ_SEEDS" | wc -l)
echo "tools/fuzz.sh: $((after - before)) new input(s) in $QV_FUZZ_SEEDS; fuzzer exit status $status"
exit "$status"
