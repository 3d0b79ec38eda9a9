#!/usr/bin/env bash
# Solve time and peak memory of long chains and rings, each size in its own
# process (peak memory only grows within one), with the growth exponent k
# of time ~ N^k between the smallest and the largest size.
#
#   tools/scaling_table.sh [BUILD_DIR] [SIZES...]     (default: build 1000 2000 5000 10000)
set -eu
build=${1:-build}
shift || true
sizes=${*:-1000 2000 5000 10000}
bench="$build/bench/corvale_bench_core"
[ -x "$bench" ] || { echo "$0: build $bench first (cmake --build $build --target corvale_bench_core)" >&2; exit 2; }

printf '%-10s %-9s %8s %10s %12s\n' network order N seconds "peak MB"
for network in PipeChain/pipes PipeRing/components; do
    for reversed in 0 1; do
        first=""
        last=""
        for n in $sizes; do
            line=$("$bench" --benchmark_filter="^$network:$n/reversed:$reversed/" --benchmark_format=csv 2>/dev/null |
                   grep -E "^\"?$network" | tail -1)
            ms=$(echo "$line" | cut -d, -f3)
            mb=$(echo "$line" | cut -d, -f11)
            seconds=$(awk -v ms="$ms" 'BEGIN { printf "%.2f", ms / 1000 }')
            order=$([ "$reversed" = 1 ] && echo against || echo with)
            printf '%-10s %-9s %8s %10s %12s\n' "${network%%/*}" "$order" "$n" "$seconds" "$mb"
            [ -n "$first" ] || first="$n $ms"
            last="$n $ms"
        done
        awk -v a="$first" -v b="$last" 'BEGIN { split(a, x, " "); split(b, y, " ");
            if (x[1] != y[1] && x[2] > 0) printf "  growth exponent %.2f\n", log(y[2] / x[2]) / log(y[1] / x[1]) }'
    done
done
