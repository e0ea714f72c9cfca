#!/usr/bin/env bash
# Builds the threading tests of the rack and of the update checker with
# ThreadSanitizer into build-tsan (or $OVN_TSAN_BUILD_DIR) and runs them. Only
# the small test executable of tests/sanitize is built: the engine, the
# modules, the update checker's core and the JUCE modules they use.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${OVN_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOVN_SANITIZE=thread -DOVN_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build" --target ovn_sanitize_tests --parallel "$jobs"

cd "$build"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
    ctest -R '^(RackThreads|UpdateCheckerThreads)\.' --output-on-failure --no-tests=error
