#!/usr/bin/env python3
"""dump and asm side by side with their peers, as bench/compare.sh measures them, alone.

dump of the large .gra into a file against cat of its listing into a file, asm of that listing
against convert of the same mesh as ASCII STL, and info against cat of the .gra: whole
processes, interleaved (A B A B ...), medians, peak resident memory (wait4), CPU time, and the
load average before and after. The inputs are those compare.sh makes (out-mesh.gra, its listing
out-mesh.lst, torus-*.ascii.stl in its data folder); the outputs go to --out.

  bench/listing_runs.py --build build/release --data build/compare/compare-data --out /tmp/listing-runs
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import time


def run(argv, stdout_path=None):
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.PIPE)
        errors = proc.stderr.read()
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
    finally:
        if stdout_path:
            out.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), errors.decode(errors="replace")))
    return seconds, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def row(name, a, b, runs):
    results = {"a": [], "b": []}
    for _ in range(runs):
        results["a"].append(run(*a))
        results["b"].append(run(*b))
    med = lambda key, k: statistics.median(r[k] for r in results[key])
    peak = lambda key: max(r[1] for r in results[key])
    print("%-5s %.3f s vs %.3f s  ratio %.2f  CPU %.2f vs %.2f s  peak %.0f vs %.0f MiB" %
          (name, med("a", 0), med("b", 0), med("a", 0) / med("b", 0), med("a", 2), med("b", 2), peak("a"), peak("b")))
    print("      runs: %s | %s" % (" ".join("%.3f" % r[0] for r in results["a"]),
                                   " ".join("%.3f" % r[0] for r in results["b"])), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rows", default="dump,asm,info")
    args = parser.parse_args()
    cli = os.path.join(args.build, "cli", "kavelo-cli")
    gra, listing = os.path.join(args.data, "out-mesh.gra"), os.path.join(args.data, "out-mesh.lst")
    ascii_stl = glob.glob(os.path.join(args.data, "torus-*.ascii.stl"))
    if not (os.path.exists(gra) and os.path.exists(listing) and len(ascii_stl) == 1):
        sys.exit("run bench/compare.sh first: it makes the inputs in " + args.data)
    os.makedirs(args.out, exist_ok=True)
    out = lambda name: os.path.join(args.out, name)
    print("load %s, %d cores" % (" ".join(open("/proc/loadavg").read().split()[:3]), os.cpu_count()))
    for name in args.rows.split(","):
        if name == "dump":
            row("dump", ([cli, "dump", gra], out("dump.lst")), (["cat", listing], out("cat.lst")), args.runs)
        elif name == "asm":
            row("asm", ([cli, "asm", listing, "-o", out("asm.gra")],),
                ([cli, "convert", ascii_stl[0], out("ascii.gra")],), args.runs)
        elif name == "info":
            row("info", ([cli, "info", gra], out("info.txt")), (["cat", gra], out("cat.gra")), args.runs)
    print("load %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
