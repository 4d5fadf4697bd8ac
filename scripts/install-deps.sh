#!/bin/sh
# Installs every Debian 12 package that building, running and testing Kavelo needs.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--package] [--lint] [--docs]
set -eu

packages="g++ cmake ninja-build pkg-config git \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcli11-dev \
  qt6-base-dev libqt6opengl6-dev qt6-qpa-plugins qt6-svg-dev libgl-dev libglu1-mesa-dev libegl-dev \
  libegl-mesa0 libgl1-mesa-dri libglx-mesa0 libpng-dev \
  xvfb xauth xfonts-base x11-utils scdoc"

for arg in "$@"; do
  case "$arg" in
    --bench) packages="$packages libassimp-dev libtinyobjloader-dev python3 f3d hyperfine" ;;
    --fuzz) packages="$packages clang libclang-rt-14-dev llvm" ;;
    # Debian packages and their checks (scripts/package.sh and the package test).
    --package) packages="$packages dpkg-dev fakeroot file lintian appstream" ;;
    # Format, static analysis and spelling (scripts/check-format.sh, scripts/tidy.sh, scripts/spelling.sh).
    --lint) packages="$packages clang-format clang-tidy codespell" ;;
    # The README's pictures of the running viewer (docs/make_screenshot.sh).
    --docs) packages="$packages openbox xdotool imagemagick" ;;
  esac
done

missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "Missing packages:$missing (run as root to install them)" >&2; exit 1
  fi
else
  SUDO=
fi
echo "Installing:$missing" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y --no-install-recommends $missing
