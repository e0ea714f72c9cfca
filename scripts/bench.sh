#!/usr/bin/env bash
# Builds (Release) and runs the benchmarks, printing one table: each row's
# x_realtime is seconds of audio rendered per second of CPU on one core.
#   scripts/bench.sh                 everything
#   scripts/bench.sh 'Patch/'        only rows whose name matches
#
# Old build against this one, in one run:
#   OVN_BENCH_AGAINST=<an older build's benchmarks/ovn_bench> scripts/bench.sh 'Patch/'
# runs each matching row of both binaries back to back, alternating which
# goes first, OVN_BENCH_ROUNDS times (default 5), pinned to core
# OVN_BENCH_CORE (default the last one), and prints each row's best CPU time
# of the rounds for both, their real-time factors and the ratio (old time /
# new time: above 1 is faster now). For the worst-block row it also prints
# the worst and the one-in-a-thousand block. Row by row, so that both
# binaries of a row meet the same load on a shared machine.
#
# OVN_BENCH_TIME=real takes each row's wall-clock time instead of the
# calling thread's CPU time: the rows whose work is shared with the render
# workers, run with OVN_BENCH_CORE set to a few cores (say 4-7), so that the
# workers have cores of their own and what is timed is what a user waits.
#
# OVN_BENCH_LANES=4 makes the benchmark run the four-lane kernels, as a
# processor without AVX2 would (in both binaries, when the old one knows it).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${OVN_BUILD_DIR:-$root/build}"
OVN_BUILD_DIR="$build" "$root/scripts/build.sh" >/dev/null
filter="${1:-.}"
new="$build/benchmarks/ovn_bench"

if [[ -z "${OVN_BENCH_AGAINST:-}" ]]; then
    "$new" --benchmark_filter="$filter" --benchmark_min_time="${OVN_BENCH_MIN_TIME:-0.5}"
    exit 0
fi

old="$OVN_BENCH_AGAINST"
rounds="${OVN_BENCH_ROUNDS:-5}"
core="${OVN_BENCH_CORE:-$(( $(nproc) - 1 ))}"
results="$(mktemp)"
trap 'rm -f "$results"' EXIT

timeField="cpu_time"
[[ "${OVN_BENCH_TIME:-cpu}" == real ]] && timeField="real_time"

# One run of one binary: "<which> <row> <cpu us> <x real time> <worst us> <p999 us>"
# per row (blanks in names become underscores), read off the JSON report,
# which unlike the CSV one takes rows with counters of their own.
run() {
    taskset -c "$core" "$2" --benchmark_filter="$filter" --benchmark_min_time="${OVN_BENCH_MIN_TIME:-0.5}" \
        --benchmark_format=json 2>/dev/null | awk -v which="$1" -v timeField="$timeField" '
        function value (line) { sub (/^[^:]*: */, "", line); sub (/,$/, "", line); gsub (/"/, "", line); return line }
        /^ *"benchmarks": *\[/ { inside = 1; next }
        ! inside { next }
        /^ *"name":/ { name = value ($0); gsub (/ /, "_", name); time = unit = realtime = worst = rare = "" }
        $0 ~ "^ *\"" timeField "\":" { time = value ($0) }
        /^ *"time_unit":/ { unit = value ($0) }
        /^ *"x_realtime":/ { realtime = value ($0) }
        /^ *"worst_us":/ { worst = value ($0) }
        /^ *"p999_us":/ { rare = value ($0) }
        /^ *}/ && name != "" {
            scale = unit == "ns" ? 0.001 : unit == "ms" ? 1000 : unit == "s" ? 1e6 : 1
            print which, name, time * scale, (realtime == "" ? "-" : realtime), (worst == "" ? "-" : worst), (rare == "" ? "-" : rare)
            name = ""
        }'
}

# The rows, each as a filter that matches it alone.
mapfile -t rows < <("$new" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null)
for row in "${rows[@]}"; do
    filter="^$(printf '%s' "$row" | sed 's/[][\.*^$()+?{}|]/\\&/g')\$"
    for ((r = 1; r <= rounds; ++r)); do
        if (( r % 2 )); then run old "$old"; run new "$new"; else run new "$new"; run old "$old"; fi >> "$results"
    done
    echo "$row: $rounds rounds done" >&2
done

awk '
    function better (a, b) { return a == "" || b + 0 < a + 0 }
    {
        key = $2
        if (! (key in seen)) { seen[key] = 1; order[++rows] = key }
        if (better (best[$1, key], $3)) best[$1, key] = $3
        if ($4 != "-" && (realtime[$1, key] == "" || $4 + 0 > realtime[$1, key] + 0)) realtime[$1, key] = $4
        if ($5 != "-" && better (worst[$1, key], $5)) worst[$1, key] = $5
        if ($6 != "-" && better (rare[$1, key], $6)) rare[$1, key] = $6
    }
    END {
        printf "%-46s %12s %12s %10s %10s %7s\n", "row (best of the rounds)", "old us", "new us", "old x rt", "new x rt", "ratio"
        for (i = 1; i <= rows; ++i)
        {
            key = order[i]; o = best["old", key]; n = best["new", key]
            if (o == "" || n == "") { printf "%-46s %s\n", key, "(in one binary only)"; continue }
            printf "%-46s %12.1f %12.1f %10.1f %10.1f %7.2f\n", key, o, n, realtime["old", key], realtime["new", key], o / n
            if ((("old", key) in worst) && (("new", key) in worst))
                printf "%-46s %12.1f %12.1f %10s %10s %7.2f\n", "  worst block (us, least of the rounds)", worst["old", key], worst["new", key], "", "", worst["old", key] / worst["new", key]
            if ((("old", key) in rare) && (("new", key) in rare))
                printf "%-46s %12.1f %12.1f %10s %10s %7.2f\n", "  one block in 1000 (us)", rare["old", key], rare["new", key], "", "", rare["old", key] / rare["new", key]
        }
    }' "$results"
