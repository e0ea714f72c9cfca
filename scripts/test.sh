#!/usr/bin/env bash
# Runs every test of an existing Release build: first the sanitizer runs (the
# rack's threading tests under ThreadSanitizer, the patch fuzz test under
# Address and UndefinedBehaviorSanitizer), each in its own small build, then
# the unit and host-level tests through ctest.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?build folder}"

"$root/scripts/tsan.sh"
"$root/scripts/fuzz.sh"

cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
