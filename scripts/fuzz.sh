#!/usr/bin/env bash
# Runs the patch fuzz test, the XML gate's tests (with its fuzz test), the
# number check of files and states, the table of hostile wavetable files and
# the update answer fuzz test under AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build folder (build-asan, or
# $OVN_ASAN_BUILD_DIR), so the Release build is left alone.
# Any report of either sanitizer fails the run.
#   scripts/fuzz.sh              # the tests' own iteration counts
#   scripts/fuzz.sh 20000        # more iterations
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_ASAN_BUILD_DIR:-$root/build-asan}"
iterations="${1:-}"

started=$(date +%s)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVN_SANITIZE=address,undefined -DOVN_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --parallel "${OVN_JOBS:-$(nproc)}" --target ovn_sanitize_tests
echo "sanitizer build took $(( $(date +%s) - started )) s"

export ASAN_OPTIONS="abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
[ -n "$iterations" ] && export OVN_FUZZ_ITERATIONS="$iterations"
export OVN_FUZZ_LAST="$build/fuzz-last-document.xml"

started=$(date +%s)
(cd "$build" && ctest -R '^(PatchFuzz|XmlGate|NumberText\.|Rows/WavetableHostileFiles\.|UpdateAnswerFuzz\.)' --output-on-failure --no-tests=error)
echo "fuzz run took $(( $(date +%s) - started )) s (last document: $OVN_FUZZ_LAST)"
