#!/bin/sh
# Installs what is missing, builds, and opens the viewer on FILE (or on an example scene).
# Without a display, renders the scene to a PNG instead and says where it is.
set -eu
root=$(cd "$(dirname "$0")" && pwd)
build="$root/build/release"

"$root/scripts/install-deps.sh"
# Only what running needs; ./test.sh builds the rest in the same folder.
"$root/scripts/build.sh" "$build" --target kavelo --target kavelo-cli --target examples

file=${1:-"$build/examples/spinning-cube.gra"}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/app/kavelo" ]; then
  exec "$build/app/kavelo" "$file"
fi

mkdir -p "$root/out"
png="$root/out/$(basename "$file" | sed 's/\.[^.]*$//').png"
if "$build/cli/kavelo-cli" render "$file" -o "$png" --passes 2 --time 1000; then
  echo "No display: rendered $file to $png"
else
  status=$?
  [ -f "$png" ] && echo "No display: rendered $file to $png (the pass reported a problem)"
  exit $status
fi
