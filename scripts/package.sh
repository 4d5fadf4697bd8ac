#!/bin/sh
# Makes the Debian packages: kavelo_VERSION_amd64.deb (the viewer, kavelo-cli and what the desktop
# needs) and kavelo-host-dev_VERSION_amd64.deb (the host kit for compiled exports).
# Usage: scripts/package.sh [BUILD_DIR]   (default build/package; packages land in BUILD_DIR/packages)
# Install with: apt install ./build/package/packages/kavelo_VERSION_amd64.deb
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/package"}
"$root/scripts/install-deps.sh" --package
# The prefix is /usr from the start, so that libraries go to the multiarch folder Debian uses.
"$root/scripts/build.sh" "$build" -DKAVELO_BUILD_TESTS=OFF -DKAVELO_SANITIZE=OFF -DCMAKE_INSTALL_PREFIX=/usr
cd "$build"
cpack -G DEB -B "$build/packages" >/dev/null
for deb in "$build"/packages/*.deb; do
  echo "$deb"
done
