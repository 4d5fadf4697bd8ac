#!/bin/sh
# Makes docs/screenshot.png: the viewer running an example scene in a virtual X server.
# Usage: docs/make_screenshot.sh [BUILD_DIR] [SCENE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
"$root/scripts/build.sh" "$build" -DKAVELO_BUILD_APP=ON >/dev/null
cmake --build "$build" --target kavelo_screenshot examples >/dev/null
scene=${2:-"$build/examples/spinning-cube.gra"}
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/app/kavelo_screenshot" "$scene" "$root/docs/screenshot.png" 1500 720 540
echo "wrote $root/docs/screenshot.png"
