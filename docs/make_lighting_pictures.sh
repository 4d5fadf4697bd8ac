#!/bin/sh
# Renders the pictures of imported-mesh lighting in the README: a generated terrain (smooth
# shading, seen from above) and the ASCII spider fixture (flat shading, file normals that
# disagree with the winding), with the kavelo-cli given.
# Usage: docs/make_lighting_pictures.sh KAVELO_CLI SUFFIX   (writes docs/lighting-*-SUFFIX.png)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$1
suffix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/terrain.stl" <<'PY'
import math, struct, sys
# A height field of rolling hills on a 48 x 48 grid, as a binary STL.
n = 48
def h(i, j):
    x, y = i / n, j / n
    return 0.08 * math.sin(7 * x) * math.cos(5 * y) + 0.05 * math.sin(13 * x + 4 * y) + 0.03 * math.cos(17 * y)
p = [[(i / n - 0.5, j / n - 0.5, h(i, j)) for j in range(n + 1)] for i in range(n + 1)]
tris = []
for i in range(n):
    for j in range(n):
        a, b, c, d = p[i][j], p[i + 1][j], p[i + 1][j + 1], p[i][j + 1]
        tris += [(a, b, c), (a, c, d)]
with open(sys.argv[1], "wb") as f:
    f.write(b"terrain".ljust(80, b" ") + struct.pack("<I", len(tris)))
    for t in tris:
        f.write(struct.pack("<3f", 0, 0, 0) + b"".join(struct.pack("<3f", *v) for v in t) + b"\0\0")
PY
"$cli" render "$work/terrain.stl" -o "$root/docs/lighting-terrain-$suffix.png" --size 320x240
"$cli" render "$root/tests/data/meshes/stl-ascii-spider.stl" --flat -o "$root/docs/lighting-spider-$suffix.png" --size 320x240
echo "wrote $root/docs/lighting-terrain-$suffix.png and lighting-spider-$suffix.png"
