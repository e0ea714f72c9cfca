#!/usr/bin/env bash
# Builds the threading tests of the rack, of the rack view's render workers
# and of the update checker with ThreadSanitizer into build-tsan (or
# $OVN_TSAN_BUILD_DIR) and runs them. Only the small test executable of
# tests/sanitize is built: the engine, the modules, the rack view, the update
# checker's core and the JUCE modules they use. The rack view's tests get a
# virtual display of their own, as in scripts/test.sh.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${OVN_JOBS:-$(nproc)}"

# Line tables are all a report needs (its stacks keep their inlined frames):
# -g1 compiles a quarter faster than the build type's full -g.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DOVN_SANITIZE=thread -DOVN_BUILD_BENCHMARKS=OFF "$@"
cmake --build "$build" --target ovn_sanitize_tests --parallel "$jobs"

cd "$build"
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}" \
    xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    ctest -R '^(RackThreads|RenderWorkerThreads|UpdateCheckerThreads)\.' --output-on-failure --no-tests=error
