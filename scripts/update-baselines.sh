#!/bin/sh
# Renews the picture baselines in tests/baselines from the current build, on purpose: after a
# change that is meant to alter what is drawn. Look at every changed picture before committing.
# Usage: scripts/update-baselines.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
"$root/scripts/build.sh" "$build" --target picture_baselines_tests -DKAVELO_BUILD_TESTS=ON
KAVELO_UPDATE_BASELINES=1 ctest --test-dir "$build" -R 'Baselines' --output-on-failure
cd "$root"
git status --short -- tests/baselines
