#!/bin/sh
# The viewer's first picture of a mesh against f3d opening the same file: from the command line
# start to the first frame that shows the mesh, both under one Xvfb screen with openbox, in one
# interleaved run (kavelo, f3d, kavelo, f3d, ...; five runs each, medians).
#
# Both sides are timed the same way: the script takes screenshots of the screen (ImageMagick's
# import) as fast as it can from the moment it starts the program, and the first screenshot in
# which enough of the screen is the light, neutral grey of a lit mesh (a set of sampled pixels,
# see MESH_SAMPLES) counts as the first picture. Kavelo also reports the moment it showed its
# first frame (KAVELO_REPORT_FIRST_FRAME=1), which is given beside it: the screenshots see a frame
# up to one screenshot (about 70 ms) later.
#
# Usage: bench/viewer_first_picture.sh [--runs N] [--build DIR] [FILE]
#   FILE     a mesh (default: the 2 M-facet binary STL that bench/compare.sh makes in
#            build/compare/compare-data)
#   --build  the build folder holding app/kavelo (default build/release)
# kavelo opens FILE as an import with smooth normals, as Import STL / Smooth does; f3d opens it in
# its window (--resolution 800,600, its defaults otherwise).
# Needs Xvfb (xvfb-run), openbox, ImageMagick (import), f3d and python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
runs=5
file=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    -*) echo "usage: bench/viewer_first_picture.sh [--runs N] [--build DIR] [FILE]" >&2; exit 2 ;;
    *) file=$1 ;;
  esac
  shift
done
if [ -z "$file" ]; then
  file=$(ls "$root"/build/compare/compare-data/torus-*.binary.stl 2>/dev/null | head -n 1 || true)
  [ -n "$file" ] || { echo "viewer_first_picture.sh: no mesh given and none made (run bench/compare.sh --runs 1)" >&2; exit 2; }
fi
for tool in xvfb-run openbox import f3d python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "viewer_first_picture.sh: $tool is missing" >&2; exit 2; }
done
[ -x "$build/app/kavelo" ] || { echo "viewer_first_picture.sh: no $build/app/kavelo (build the viewer first)" >&2; exit 2; }

if [ "${VIEWER_FIRST_PICTURE_SCREEN:-}" = "" ]; then
  export VIEWER_FIRST_PICTURE_SCREEN=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --runs "$runs" --build "$build" "$file"
fi

openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
sleep 1

echo "uptime: $(uptime)"
echo "file: $file"
python3 - "$build/app/kavelo" "$file" "$runs" <<'EOF'
import os, statistics, subprocess, sys, time

kavelo, mesh, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
WIDTH, HEIGHT = 1024, 768
STEP = 4            # every 4th pixel of every 4th row
MESH_SAMPLES = 3000 # about 48000 pixels: a quarter of an 800 x 600 view, far more than any window frame
TIMEOUT = 30.0

def mesh_samples(rgb):
    count = 0
    row = WIDTH * 3
    for y in range(0, HEIGHT, STEP):
        line = rgb[y * row:(y + 1) * row]
        for x in range(0, row, 3 * STEP):
            r, g, b = line[x], line[x + 1], line[x + 2]
            if 100 <= g <= 235 and max(r, g, b) - min(r, g, b) <= 10:
                count += 1
    return count

def first_picture(command, env):
    start = time.time()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seen = None
    try:
        while time.time() - start < TIMEOUT:
            shot = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True).stdout
            taken = time.time()
            if len(shot) == WIDTH * HEIGHT * 3 and mesh_samples(shot) >= MESH_SAMPLES:
                seen = taken - start
                break
            if child.poll() is not None:
                break
    finally:
        child.terminate()
        try:
            _, err = child.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            child.kill()
            _, err = child.communicate()
    reported = None
    for line in err.splitlines():
        if line.startswith("kavelo: first frame at "):
            reported = float(line.split()[4]) - start
            break
    time.sleep(0.5)  # the window goes before the next run
    return seen, reported

env = dict(os.environ, QT_QPA_PLATFORM="xcb", KAVELO_REPORT_FIRST_FRAME="1")
k_seen, k_reported, f_seen = [], [], []
for run in range(runs):
    seen, reported = first_picture([kavelo, mesh], env)
    k_seen.append(seen)
    k_reported.append(reported)
    f_seen.append(first_picture(["f3d", "--resolution", "800,600", mesh], dict(os.environ))[0])
    text = lambda v: "none" if v is None else "%.3f s" % v
    print("run %d: kavelo %s (reported %s), f3d %s" % (run + 1, text(k_seen[-1]), text(k_reported[-1]),
          text(f_seen[-1])), flush=True)

def median(values):
    got = [v for v in values if v is not None]
    return statistics.median(got) if len(got) == len(values) else None

k, kr, f = median(k_seen), median(k_reported), median(f_seen)
if k is None or f is None:
    print("some run showed no mesh within %d s" % TIMEOUT)
    sys.exit(1)
print("median: kavelo %.3f s (its own report %s), f3d %.3f s, ratio %.2f" %
      (k, "%.3f s" % kr if kr is not None else "missing", f, k / f))
EOF
