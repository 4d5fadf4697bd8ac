#!/bin/sh
# Makes the README's pictures of the running viewer, as a user sees it: the real program under a
# virtual X server with a window manager (openbox), its window found with xdotool and taken with
# ImageMagick's import, frame and title bar included.
#   docs/screenshot.png       the spinning-cube example, animated, with 4x multisampled edges
#   docs/screenshot-mesh.png  an OBJ mesh opened from the command line as an import (Smooth)
#   docs/toolbar.png          the toolbar, twice as large: the rotation buttons told apart by their arrows
# Usage: docs/make_screenshot.sh [BUILD_DIR]   (scripts/install-deps.sh --docs installs the tools)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "make_screenshot.sh: $tool is needed" >&2; exit 1; }
done
cmake --build "$build" --target kavelo examples >/dev/null

display=:$(( 90 + $$ % 100 ))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
config=$(mktemp -d)
cleanup() {
  [ -n "${viewer:-}" ] && kill "$viewer" 2>/dev/null || true
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$config"
}
trap cleanup EXIT INT TERM
export DISPLAY="$display" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$config"
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# Starts the viewer on FILE, turns the scene by a left drag of DX, DY pixels when given, waits
# WAIT seconds and takes its window into OUT.
shoot() {
  file=$1 out=$2 wait=$3 dx=${4:-0} dy=${5:-0}
  "$build/app/kavelo" "$file" &
  viewer=$!
  window=""
  for _ in $(seq 50); do
    window=$(xdotool search --sync --onlyvisible --pid "$viewer" --name Kavelo 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "make_screenshot.sh: no window for $file" >&2; exit 1; }
  xdotool windowsize "$window" 720 540 windowmove "$window" 40 40
  sleep 1
  if [ "$dx" != 0 ] || [ "$dy" != 0 ]; then
    xdotool mousemove --window "$window" 360 300 mousedown 1 \
      mousemove --window "$window" $((360 + dx / 2)) $((300 + dy / 2)) \
      mousemove --window "$window" $((360 + dx)) $((300 + dy)) mouseup 1
  fi
  sleep "$wait"
  import -window "$window" -frame "$out"
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
  viewer=""
}

shoot "$build/examples/spinning-cube.gra" "$root/docs/screenshot.png" 2
shoot "$root/tests/data/meshes/obj-polygons-rabbit.obj" "$root/docs/screenshot-mesh.png" 1 40 25
# The toolbar from the first picture: below the title bar and the menu.
convert "$root/docs/screenshot.png" -crop 620x34+0+38 +repage -scale 200% "$root/docs/toolbar.png"
echo "wrote docs/screenshot.png, docs/screenshot-mesh.png and docs/toolbar.png"
