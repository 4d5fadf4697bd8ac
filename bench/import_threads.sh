#!/bin/sh
# The import's threads against its one-thread path, and convert's CPU cost per facet across sizes.
#
# Usage: bench/import_threads.sh BUILD DATA [CORES]
#   BUILD  a Release build with kavelo-cli and import_peak_probe
#   DATA   a folder of bench/make_large_meshes.py files (every *.stl and *.obj in it is run)
#   CORES  taskset's CPU list for every run (default: no binding), e.g. 0,1 for two cores
# Each file: convert with the default threads and with --threads 1, interleaved, five runs each;
# prints the medians of wall time, and of CPU time (user + system) per million faces.
set -eu
build=$1
data=$2
cores=${3:-}
runs=${RUNS:-5}
cli=$build/cli/kavelo-cli
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runner=""
[ -n "$cores" ] && runner="taskset -c $cores"
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores: ${cores:-all}"
printf '%-34s %9s %9s %7s %14s %14s\n' file default "1 thread" ratio "CPU s/M (dflt)" "CPU s/M (1)"
for f in "$data"/*.stl "$data"/*.obj; do
  [ -f "$f" ] || continue
  faces=$("$build/bench/import_peak_probe" kavelo "$f" | cut -d' ' -f1)
  : >"$out/a"; : >"$out/b"; : >"$out/ca"; : >"$out/cb"
  i=0
  while [ $i -lt "$runs" ]; do
    for side in a b; do
      threads=0; [ $side = b ] && threads=1
      # shellcheck disable=SC2086
      /usr/bin/time -f "%e %U %S" -o "$out/t" $runner "$cli" convert --threads $threads "$f" "$out/o.gra"
      awk '{print $1}' "$out/t" >>"$out/$side"
      awk -v n="$faces" '{print ($2 + $3) * 1e6 / n}' "$out/t" >>"$out/c$side"
    done
    i=$((i + 1))
  done
  a=$(median <"$out/a"); b=$(median <"$out/b")
  printf '%-34s %8ss %8ss %7.2f %14.3f %14.3f\n' "$(basename "$f")" "$a" "$b" "$(echo "$a / $b" | bc -l)" \
    "$(median <"$out/ca")" "$(median <"$out/cb")"
done
