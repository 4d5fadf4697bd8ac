#!/usr/bin/env python3
"""Write large, deterministic meshes for the import benchmarks (standard library only).

The surface is a closed torus with a ripple, sampled on a grid that wraps in both
directions, two triangles per grid cell. Every grid point is rounded to single
precision once and written from that one value, so each copy of a shared corner has
the same bits (binary STL) or the same text (ASCII STL): a reader that welds on exact
bit patterns keeps one vertex per grid point, half as many as there are facets.

    make_large_meshes.py OUTDIR                          all three files, full size
    make_large_meshes.py OUTDIR --stl-facets 20000 --obj-faces 10000
    make_large_meshes.py OUTDIR --only obj

Files (N and M are the counts actually written, the nearest even grid):
    torus-N.binary.stl   binary STL, header "kavelo benchmark torus"
    torus-N.ascii.stl    ASCII STL, LF line ends, one solid, numbers as "%.8e"
    torus-M.obj          OBJ with "v" and "vn" lines and "f a//a b//b c//c" faces

The same arguments always give the same bytes. The files are large; keep them in the
build folder.
"""

import argparse
import math
import os
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def grid(facets):
    """Grid sides (nu, nv), nu about three times nv, with 2 * nu * nv close to facets."""
    cells = max(18, facets // 2)
    nv = max(3, int(round(math.sqrt(cells / 3.0))))
    nu = max(3, int(round(cells / nv)))
    return nu, nv


def points(nu, nv):
    """Single-precision grid points, index i * nv + j."""
    out = []
    for i in range(nu):
        u = 2.0 * math.pi * i / nu
        cu, su = math.cos(u), math.sin(u)
        for j in range(nv):
            v = 2.0 * math.pi * j / nv
            r = 0.3 + 0.02 * math.sin(11 * u) * math.cos(3 * v)
            ring = 1.0 + r * math.cos(v)
            out.append((f32(ring * cu), f32(ring * su), f32(r * math.sin(v))))
    return out


def cells(nu, nv):
    """Index triples of every triangle, wound counter-clockwise seen from outside."""
    for i in range(nu):
        a_row, b_row = i * nv, ((i + 1) % nu) * nv
        for j in range(nv):
            j1 = (j + 1) % nv
            a, b, c, d = a_row + j, b_row + j, b_row + j1, a_row + j1
            yield a, b, c
            yield a, c, d


def normal(p, q, r):
    ux, uy, uz = q[0] - p[0], q[1] - p[1], q[2] - p[2]
    vx, vy, vz = r[0] - p[0], r[1] - p[1], r[2] - p[2]
    n = (uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx)
    length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2) or 1.0
    return tuple(f32(c / length) for c in n)


def write_binary(path, pts, nu, nv):
    packed = [struct.pack("<3f", *p) for p in pts]
    count = 2 * nu * nv
    with open(path, "wb") as f:
        f.write(b"kavelo benchmark torus".ljust(80, b" "))
        f.write(struct.pack("<I", count))
        chunk = []
        for a, b, c in cells(nu, nv):
            chunk.append(struct.pack("<3f", *normal(pts[a], pts[b], pts[c])) + packed[a] + packed[b] + packed[c] + b"\0\0")
            if len(chunk) == 65536:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
    return count


def write_ascii(path, pts, nu, nv):
    text = ["      vertex %.8e %.8e %.8e\n" % p for p in pts]
    with open(path, "w", newline="\n") as f:
        f.write("solid torus\n")
        chunk = []
        for a, b, c in cells(nu, nv):
            chunk.append("  facet normal %.8e %.8e %.8e\n    outer loop\n" % normal(pts[a], pts[b], pts[c]))
            chunk.append(text[a] + text[b] + text[c] + "    endloop\n  endfacet\n")
            if len(chunk) == 65536:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
        f.write("endsolid torus\n")
    return 2 * nu * nv


def write_obj(path, pts, nu, nv):
    # Vertex normals: the sum of the corner triangles' unit normals, normalized.
    sums = [[0.0, 0.0, 0.0] for _ in pts]
    for a, b, c in cells(nu, nv):
        n = normal(pts[a], pts[b], pts[c])
        for k in (a, b, c):
            s = sums[k]
            s[0] += n[0]
            s[1] += n[1]
            s[2] += n[2]
    with open(path, "w", newline="\n") as f:
        f.write("# kavelo benchmark torus\n")
        f.write("".join("v %.7g %.7g %.7g\n" % p for p in pts))
        lines = []
        for s in sums:
            length = math.sqrt(s[0] ** 2 + s[1] ** 2 + s[2] ** 2) or 1.0
            lines.append("vn %.6f %.6f %.6f\n" % (s[0] / length, s[1] / length, s[2] / length))
        f.write("".join(lines))
        chunk = []
        for a, b, c in cells(nu, nv):
            chunk.append("f %d//%d %d//%d %d//%d\n" % (a + 1, a + 1, b + 1, b + 1, c + 1, c + 1))
            if len(chunk) == 65536:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
    return 2 * nu * nv


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir", help="folder for the files (made when missing)")
    parser.add_argument("--stl-facets", type=int, default=2_000_000, help="facets of both STL files (default 2000000)")
    parser.add_argument("--obj-faces", type=int, default=1_000_000, help="faces of the OBJ file (default 1000000)")
    parser.add_argument("--only", default="binary,ascii,obj", help="comma-separated subset of binary,ascii,obj")
    args = parser.parse_args(argv)
    kinds = set(args.only.split(","))
    unknown = kinds - {"binary", "ascii", "obj"}
    if unknown:
        parser.error("unknown kind: " + ", ".join(sorted(unknown)))
    os.makedirs(args.outdir, exist_ok=True)
    if kinds & {"binary", "ascii"}:
        nu, nv = grid(args.stl_facets)
        pts = points(nu, nv)
        n = 2 * nu * nv
        if "binary" in kinds:
            write_binary(os.path.join(args.outdir, "torus-%d.binary.stl" % n), pts, nu, nv)
        if "ascii" in kinds:
            write_ascii(os.path.join(args.outdir, "torus-%d.ascii.stl" % n), pts, nu, nv)
    if "obj" in kinds:
        nu, nv = grid(args.obj_faces)
        pts = points(nu, nv)
        write_obj(os.path.join(args.outdir, "torus-%d.obj" % (2 * nu * nv)), pts, nu, nv)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
