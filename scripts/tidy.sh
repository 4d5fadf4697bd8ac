#!/bin/sh
# Runs clang-tidy (.clang-tidy; every warning an error) on the sources of Kavelo's libraries, in
# parallel, from the build's compile_commands.json. The viewer (Qt), the command line, the tests and
# generated files are not analysed.
# Usage: scripts/tidy.sh [BUILD_DIR]   (default build/release; configured and built when missing)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
"$root/scripts/install-deps.sh" --lint
if [ ! -f "$build/compile_commands.json" ]; then
  "$root/scripts/build.sh" "$build" -DKAVELO_BUILD_TESTS=ON
fi
jobs=$(nproc 2>/dev/null || echo 2)
libraries='core|streams|png|import|btpc|player|headless|export|io|inspect|host'
files=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
  grep -E "^$root/($libraries)/[^/]*\.cpp$" | sort -u)
[ -n "$files" ] || { echo "no library sources in $build/compile_commands.json" >&2; exit 1; }
echo "clang-tidy on $(echo "$files" | wc -l) files, $jobs at a time"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
echo "$files" | xargs -n 1 -P "$jobs" clang-tidy -p "$build" --quiet >"$log" 2>&1 || status=$?
# The findings, without clang-tidy's counts of what it generated and suppressed.
grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?(generated|treated as errors)\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" || true
if [ $status -ne 0 ]; then
  echo "clang-tidy found the problems above" >&2
  exit 1
fi
echo "clang-tidy OK"
