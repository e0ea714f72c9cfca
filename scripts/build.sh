#!/usr/bin/env bash
# Configures and builds Orvane (Release by default) into build/ or $OVN_BUILD_DIR.
# Extra arguments go to CMake's configure step, e.g. -DCMAKE_BUILD_TYPE=Debug
# or -DOVN_SANITIZE=address.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_BUILD_DIR:-$root/build}"
jobs="${OVN_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja "$@"
cmake --build "$build" --parallel "$jobs"
