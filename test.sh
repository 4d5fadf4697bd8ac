#!/bin/sh
# Installs what is missing, builds, and runs every test (GUI tests in a virtual X server).
# Usage: ./test.sh [--sanitize]
#   --sanitize  build every test with AddressSanitizer and UndefinedBehaviorSanitizer and run them
set -eu
root=$(cd "$(dirname "$0")" && pwd)

sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done

# --package: the tests make the Debian packages and check them with lintian.
"$root/scripts/install-deps.sh" --package

if [ $sanitize -eq 1 ]; then
  build="$root/build/sanitize"
  "$root/scripts/build.sh" "$build" -DKAVELO_SANITIZE=ON -DKAVELO_BUILD_TESTS=ON
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
else
  build="$root/build/release"
  "$root/scripts/build.sh" "$build" -DKAVELO_SANITIZE=OFF -DKAVELO_BUILD_TESTS=ON
fi

# Tests that need OpenGL without a window render through EGL; the viewer's tests need an X server.
export QT_QPA_PLATFORM=xcb
jobs=$(nproc 2>/dev/null || echo 2)
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
