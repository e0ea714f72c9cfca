#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks, printing one table: each row's
# x_realtime is seconds of audio rendered per second of CPU on one core.
#   scripts/bench.sh                 everything
#   scripts/bench.sh 'Patch/'        only rows whose name matches
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_BUILD_DIR:-$root/build}"
OVN_BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
"$build/benchmarks/ovn_bench" --benchmark_filter="${1:-.}" --benchmark_min_time="${OVN_BENCH_MIN_TIME:-0.5}"
