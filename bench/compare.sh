#!/bin/sh
# Kavelo side by side with other tools doing the same work, in one run: builds what it needs,
# makes the large inputs, runs every comparison interleaved (five runs each, medians) and prints
# the table with ratios. Only the ratios count on a loaded machine.
#
# Usage: bench/compare.sh [--quick] [--runs N] [--cores N] [--build DIR]
#   --quick   small inputs (a few seconds in all), for checking that the script works
#   --runs N  runs of each side (default 5)
#   --cores N bind both sides of every row to the first N cores (taskset), e.g. 2
#   --build   the build folder (default build/compare; an existing Release build may be named)
# JOBS limits the build's parallel jobs (default: every core).
# Needs scripts/install-deps.sh --bench (assimp, tinyobjloader, f3d, hyperfine, python3).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/compare
quick=0
runs=5
cores=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --runs) runs=$2; shift ;;
    --cores) cores=$2; shift ;;
    --build) build=$2; shift ;;
    *) echo "usage: bench/compare.sh [--quick] [--runs N] [--cores N] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done

for tool in python3 f3d xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || { echo "compare.sh: $tool is missing (scripts/install-deps.sh --bench)" >&2; exit 2; }
done

echo "Building into $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVELO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target kavelo-cli import_peak_probe btpc_bench core_bench >&2

if [ "$quick" = 1 ]; then
  data=$build/compare-data-quick
  sizes="--stl-facets 100000 --obj-faces 50000"
else
  data=$build/compare-data
  sizes="--stl-facets 2000000 --obj-faces 1000000"
fi
# The generator writes the same bytes for the same arguments, so existing files are kept; a
# folder whose inputs were deleted since is made again.
have_inputs() {
  for pattern in "torus-*.binary.stl" "torus-*.ascii.stl" "torus-*.obj"; do
    # shellcheck disable=SC2086
    set -- "$data"/$pattern
    [ -f "$1" ] || return 1
  done
  [ -f "$data/.complete" ]
}
if ! have_inputs; then
  echo "Making the inputs in $data" >&2
  # shellcheck disable=SC2086
  python3 "$root/bench/make_large_meshes.py" "$data" $sizes
  touch "$data/.complete"
fi

# f3d draws through X: one virtual screen for the whole run. Kavelo's render needs none.
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$root/bench/compare_runs.py" \
  --build "$build" --data "$data" --runs "$runs" --cores "$cores"
