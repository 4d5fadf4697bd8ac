#!/bin/sh
# The README's "Other figures": runs the benchmark programs behind each of them (Release build,
# medians of 5 repetitions) and prints one line per benchmark with its time and counters.
# Usage: bench/other_figures.sh [--build DIR]   (default build/compare, the folder compare.sh uses)
# Needs scripts/install-deps.sh --bench. Player frames render on Mesa (EGL, no display needed).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/compare
if [ "${1:-}" = "--build" ]; then build=$2; fi
echo "Building into $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVELO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target core_bench player_bench export_bench >&2

echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# program, filter: one line each in the README's table.
run() {
  "$build/bench/$1" --benchmark_filter="$2" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    extra = []
    for key, value in b.items():
        if key == "bytes_per_second":
            extra.append("%.0f MB/s" % (value / 1e6))
        elif key == "items_per_second":
            extra.append("%.3g items/s" % value)
        elif key.startswith("ns_per") and value < 1e-3:
            # an inverted rate counter reports seconds per item
            extra.append("%s %.3g" % (key, value * 1e9))
        elif isinstance(value, float) and key not in ("real_time", "cpu_time", "iterations", "repetitions",
                                                       "repetition_index", "threads"):
            extra.append("%s %.4g" % (key, value))
    print("%-55s %10.3f ms  %s" % (b["run_name"], b["real_time"] * unit, ", ".join(extra)))
'
}
run core_bench 'BM_LoadGraFile|BM_ReadFileOnce|BM_RecordInstructions|BM_PlayRecorded'
run player_bench 'BM_VmArithmeticLoop|BM_Frame'
run export_bench 'BM_Export'
