#!/bin/sh
# Checks every C++ file of the repository against .clang-format; prints what differs and fails.
# Usage: scripts/check-format.sh [FILE...]   (no files: every tracked .cpp/.h/.cc/.hpp file)
# To format a file: clang-format -i FILE
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh" --lint
jobs=$(nproc 2>/dev/null || echo 2)
if [ $# -gt 0 ]; then
  printf '%s\0' "$@"
else
  git ls-files -z '*.cpp' '*.h' '*.cc' '*.hpp'
fi | xargs -0 -r -n 16 -P "$jobs" clang-format --dry-run -Werror
echo "format OK"
