#!/bin/sh
# Configures and builds Kavelo into a reusable build folder.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
