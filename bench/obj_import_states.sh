#!/bin/sh
# The OBJ import against tinyobjloader's LoadObj in the states this machine's memory is found in,
# which move the import's time more than its own work: each Kavelo run right after a
# tinyobjloader run (as bench/compare.sh interleaves them), right after another Kavelo run
# (whose freed pages are at hand), and after a pause longer than the 2 s after which free memory
# goes back to the host (its pages then cost a host fault each when they are touched again).
#
# Usage: bench/obj_import_states.sh BUILD FILE.obj
#   BUILD  a Release build with import_peak_probe
# RUNS sets the runs of each state (default 7), PAUSE the pause in seconds (default 3).
# Prints the medians of the import's in-process time (the probe's) and their ratio to
# tinyobjloader's.
set -eu
probe=$1/bench/import_peak_probe
file=$2
runs=${RUNS:-7}
pause=${PAUSE:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ms() { "$probe" "$1" "$file" | cut -d' ' -f3; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores: $(nproc)"
for _ in $(seq "$runs"); do
  ms tinyobj >>"$out/tinyobj"
  ms kavelo >>"$out/after-tinyobj"
  ms kavelo >>"$out/after-kavelo"
  sleep "$pause"
  ms kavelo >>"$out/after-pause"
done
peer=$(median <"$out/tinyobj")
printf '%-14s %10s %7s\n' state "median ms" ratio
for state in tinyobj after-tinyobj after-kavelo after-pause; do
  median <"$out/$state" | awk -v s="$state" -v p="$peer" '{printf "%-14s %10.1f %7.3f\n", s, $1, $1 / p}'
done
