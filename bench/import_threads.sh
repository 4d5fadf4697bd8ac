#!/bin/sh
# The import's threads against its one-thread path, and convert's CPU cost per facet across sizes.
#
# Usage: bench/import_threads.sh BUILD DATA [CORES]
#   BUILD  a Release build with kavelo-cli and import_peak_probe
#   DATA   a folder of bench/make_large_meshes.py files (every *.stl and *.obj in it is run)
#   CORES  taskset's CPU list for every run (default: no binding), e.g. 0,1 for two cores
# RUNS sets the runs of each side (default 7).
# Every round runs each file with the default threads and with --threads 1, so that both sides and
# every size meet the machine in the same state: the costs per facet of different sizes are
# compared with each other, and the host's speed moves from minute to minute.
# One uncounted round first (it pays for memory the system has not handed out lately). Prints, for
# each file, the medians of the wall time and of the CPU time per million faces (user, system and
# their sum, each a median of its own), and at the end the largest over the smallest sum of each
# side. The CPU times are the kernel's account of the process to the microsecond
# (bench/cpu_time.py); only their sum is exact, as the kernel splits it into user and system time
# by sampling.
set -eu
build=$1
data=$2
cores=${3:-}
runs=${RUNS:-7}
cli=$build/cli/kavelo-cli
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
runner=""
[ -n "$cores" ] && runner="taskset -c $cores"
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); cores: ${cores:-all}"
printf '%-28s %8s %8s %6s  %-23s %-23s\n' file default "1 thread" ratio "CPU s/M default" "CPU s/M 1 thread"
printf '%-28s %8s %8s %6s  %-23s %-23s\n' "" "" "" "" "user + system = sum" "user + system = sum"
: >"$out/sums"
: >"$out/files"
n=0
for f in "$data"/*.stl "$data"/*.obj; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  faces=$("$build/bench/import_peak_probe" kavelo "$f" | cut -d' ' -f1)
  echo "$n $faces $f" >>"$out/files"
  for side in a b; do
    for column in wall user sys cpu; do : >"$out/$n.$side.$column"; done
  done
done
i=0
while [ $i -le "$runs" ]; do
  # Every run of a round in an order of its own (the same for the same round number): a run costs
  # more or less by what ran just before it (the memory it freed is still at hand or not), and no
  # file or side keeps one place.
  awk -v seed="$i" 'BEGIN { srand(seed) } { printf "%.9f a %s\n%.9f b %s\n", rand(), $0, rand(), $0 }' \
    "$out/files" | sort -k1,1 | cut -d' ' -f2- >"$out/round"
  while read -r side k faces f; do
    # Each file's own output, replaced run after run: no file pays for removing another's.
    target=$out/$k.gra
    threads=0
    [ "$side" = b ] && threads=1
    # shellcheck disable=SC2086
    $runner python3 "$here/cpu_time.py" "$cli" convert --threads $threads "$f" "$target" >"$out/t"
    [ $i -eq 0 ] && continue  # the uncounted round
    read -r wall user sys <"$out/t"
    echo "$wall" >>"$out/$k.$side.wall"
    awk -v n="$faces" -v u="$user" -v s="$sys" -v to="$out/$k.$side" 'BEGIN {
      printf "%.6f\n", u * 1e6 / n >> (to ".user")
      printf "%.6f\n", s * 1e6 / n >> (to ".sys")
      printf "%.6f\n", (u + s) * 1e6 / n >> (to ".cpu")
    }'
  done <"$out/round"
  i=$((i + 1))
done
while read -r k faces f; do
  a=$(median <"$out/$k.a.wall")
  b=$(median <"$out/$k.b.wall")
  ca=$(median <"$out/$k.a.cpu")
  cb=$(median <"$out/$k.b.cpu")
  echo "$ca $cb" >>"$out/sums"
  printf '%-28s %7.3fs %7.3fs %6.2f  %.3f + %.3f = %.3f   %.3f + %.3f = %.3f\n' "$(basename "$f")" "$a" "$b" \
    "$(echo "$a / $b" | bc -l)" "$(median <"$out/$k.a.user")" "$(median <"$out/$k.a.sys")" "$ca" \
    "$(median <"$out/$k.b.user")" "$(median <"$out/$k.b.sys")" "$cb"
done <"$out/files"
awk '{
  if (NR == 1 || $1 > hiA) hiA = $1; if (NR == 1 || $1 < loA) loA = $1
  if (NR == 1 || $2 > hiB) hiB = $2; if (NR == 1 || $2 < loB) loB = $2
} END { if (NR > 0) printf "largest / smallest CPU per M faces: default %.2f, 1 thread %.2f\n", hiA / loA, hiB / loB }' \
  "$out/sums"
