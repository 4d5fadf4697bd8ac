#!/bin/sh
# Configures and builds Kavelo into a reusable build folder.
# Usage: scripts/build.sh BUILD_DIR [--target T]... [extra cmake arguments...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
targets=""
while [ $# -gt 0 ] && [ "$1" = "--target" ]; do
  targets="$targets --target $2"
  shift 2
done
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" $targets
