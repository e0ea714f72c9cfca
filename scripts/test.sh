#!/usr/bin/env bash
# Runs every test of an existing Release build: first the sanitizer runs (the
# threading tests of the rack and of the rack view's render workers under
# ThreadSanitizer, the patch fuzz test under Address and
# UndefinedBehaviorSanitizer), each in its own small build, then the unit and
# host-level tests through ctest, on a virtual display.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build folder}"

"$root/scripts/tsan.sh"
"$root/scripts/fuzz.sh"

# Interface tests open windows and drive the mouse: they get a virtual display
# of their own, so the run needs no desktop session. The server must not reset
# when its last client leaves: test processes come and go side by side, and one
# connecting during a reset dies of SIGPIPE.
cd "$build"
xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" \
    ctest --output-on-failure --parallel "$(nproc)" --timeout 900
