#!/bin/sh
# What a file manager waits for: kavelo-cli thumbnail of a 100,000-facet binary STL at 256
# pixels, the whole process (import, EGL context, one pass, PNG), five runs and their median.
# Usage: bench/thumbnail.sh [BUILD_DIR]   (default build/release; builds kavelo-cli there)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
"$root/scripts/build.sh" "$build" --target kavelo-cli >/dev/null
cli="$build/cli/kavelo-cli"
work="$build/bench-thumbnail"
mkdir -p "$work"
python3 "$root/bench/make_large_meshes.py" "$work" --only binary --stl-facets 100000 >/dev/null
mesh=$(ls "$work"/torus-*.binary.stl | head -1)
times=""
for run in 1 2 3 4 5; do
  start=$(date +%s%N)
  "$cli" thumbnail -s 256 "$mesh" "$work/thumb.png"
  end=$(date +%s%N)
  times="$times $(( (end - start) / 1000000 ))"
done
median=$(printf '%s\n' $times | sort -n | sed -n 3p)
echo "thumbnail -s 256 of $(basename "$mesh"): median ${median} ms of five runs (${times# } ms)"
