#!/usr/bin/env python3
"""The runs of bench/compare.sh: every row of Kavelo against its peer, interleaved.

Each row runs Kavelo and its peer alternately (A B A B ...) so that a change of load on the
machine falls on both sides alike, then reports the medians and the ratio Kavelo / peer.
Wall time is measured around the whole process unless the row says otherwise; peak memory is
the process's maximum resident set (wait4). Run through compare.sh, which builds the programs,
makes the inputs and provides the X display that f3d needs.
"""

import argparse
import glob
import json
import os
import platform
import statistics
import subprocess
import sys
import time


# Set by --cores: every process of the run is bound to the first N cores.
PIN = []


class Child:
    """One process, with its wall time and peak resident memory."""

    def __init__(self, argv, stdout_path=None):
        self.argv, self.stdout_path = PIN + argv, stdout_path

    def run(self):
        out = open(self.stdout_path, "wb") if self.stdout_path else subprocess.PIPE
        try:
            start = time.perf_counter()
            proc = subprocess.Popen(self.argv, stdout=out, stderr=subprocess.PIPE)
            # wait4 reaps the child and reports its own peak memory.
            captured = proc.stdout.read() if proc.stdout else b""
            errors = proc.stderr.read()
            _, status, usage = os.wait4(proc.pid, 0)
            seconds = time.perf_counter() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if self.stdout_path:
                out.close()
        if proc.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(self.argv), errors.decode(errors="replace")))
        return {"s": seconds, "kib": usage.ru_maxrss, "out": captured.decode(errors="replace")}


def interleaved(a, b, runs, measure_a=None, measure_b=None):
    """Medians of runs of a and b, alternating; measure_x turns one run's result into seconds."""
    results = {"a": [], "b": []}
    for _ in range(runs):
        for key, child, measure in (("a", a, measure_a), ("b", b, measure_b)):
            r = child.run()
            results[key].append({"s": measure(r) if measure else r["s"], "kib": r["kib"]})
    med = lambda key, field: statistics.median(x[field] for x in results[key])
    return med("a", "s"), med("b", "s"), max(x["kib"] for x in results["a"]), max(x["kib"] for x in results["b"])


def probe_ms(result):
    """The in-process import time that import_peak_probe prints (faces, peak KiB, ms)."""
    return float(result["out"].split()[2]) / 1000.0


def benchmark(program, pattern, counter=None):
    """Runs a Google Benchmark filter once; returns {name: value in ns (or the counter)}.

    The repetitions of the benchmarks it matches run in a random order, interleaved, so that a
    benchmark and the peer it is compared with meet the host at the same speeds (the host's speed
    for one thread moves from minute to minute)."""
    out = subprocess.run(PIN + [program, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    values = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        if counter:
            values[name] = b[counter] * (1e9 if counter.startswith("ns_") else 1)
        else:
            values[name] = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return values


def one(pattern):
    found = sorted(glob.glob(pattern))
    if len(found) != 1:
        sys.exit("expected one input %s, found %d" % (pattern, len(found)))
    return found[0]


def mib(kib):
    return kib / 1024.0


LOAD_BEFORE = " ".join(open("/proc/loadavg").read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", type=int, default=0, help="bind every process to the first N cores")
    args = parser.parse_args()
    if args.cores:
        PIN.extend(["taskset", "-c", "0-%d" % (args.cores - 1)])
    cli = os.path.join(args.build, "cli", "kavelo-cli")
    probe = os.path.join(args.build, "bench", "import_peak_probe")
    data, runs = args.data, args.runs
    binary = one(os.path.join(data, "torus-*.binary.stl"))
    ascii_stl = one(os.path.join(data, "torus-*.ascii.stl"))
    obj = one(os.path.join(data, "torus-*.obj"))
    facets = int(os.path.basename(binary).split("-")[1].split(".")[0])
    faces = int(os.path.basename(obj).split("-")[1].split(".")[0])
    out = lambda name: os.path.join(data, "out-" + name)

    # The .gra and listing of the binary STL, which dump, info and asm work on.
    gra, listing = out("mesh.gra"), out("mesh.lst")
    Child([cli, "convert", binary, gra]).run()
    Child([cli, "dump", gra], listing).run()
    gra_mb, listing_mb = os.path.getsize(gra) / 1e6, os.path.getsize(listing) / 1e6

    rows = []

    def row(work, basis, a, b, peak=False, **measures):
        sys.stderr.write("  %s ...\n" % work)
        ka, kb, pa, pb = interleaved(a, b, runs, **measures)
        rows.append((work, basis, ka, kb, ka / kb, (mib(pa), mib(pb)) if peak else None))

    m = "%.2g M" % (facets / 1e6)
    row("First picture, %s-facet binary STL, 800 x 600" % m, "`render` vs `f3d --output --resolution 800,600`, whole process",
        Child([cli, "render", binary, "-o", out("kavelo.png"), "--size", "800x600"]),
        Child(["f3d", "--output", out("f3d.png"), "--resolution", "800,600", binary]))
    row("`convert` %s binary STL to .gra" % m, "vs assimp ReadFile(DropNormals \\| JoinIdenticalVertices), whole process",
        Child([cli, "convert", binary, out("convert.gra")]), Child([probe, "assimp", binary]), peak=True)
    row("Import only, binary STL %s" % m, "in-process import time, vs the same assimp weld",
        Child([probe, "kavelo", binary]), Child([probe, "assimp", binary]), peak=True,
        measure_a=probe_ms, measure_b=probe_ms)
    row("Import only, ASCII STL %s" % m, "in-process import time, vs the same assimp weld",
        Child([probe, "kavelo", ascii_stl]), Child([probe, "assimp", ascii_stl]), peak=True,
        measure_a=probe_ms, measure_b=probe_ms)
    row("Import only, OBJ %.2g M faces" % (faces / 1e6), "in-process import time, vs tinyobj::LoadObj",
        Child([probe, "kavelo", obj]), Child([probe, "tinyobj", obj]), peak=True,
        measure_a=probe_ms, measure_b=probe_ms)
    row("`dump` of the %.0f MB .gra (%.0f MB of text)" % (gra_mb, listing_mb), "vs `cat` of that text, both into a file",
        Child([cli, "dump", gra], out("dump.lst")), Child(["cat", listing], out("cat.lst")))
    row("`asm` of that listing", "vs `convert` of the same mesh as ASCII STL (peak memory: asm vs its output)",
        Child([cli, "asm", listing, "-o", out("asm.gra")]), Child([cli, "convert", ascii_stl, out("ascii.gra")]),
        peak=True)
    row("`info` of the %.0f MB .gra" % gra_mb, "vs `cat` of the .gra into a file",
        Child([cli, "info", gra], out("info.txt")), Child(["cat", gra], out("cat.gra")))

    btpc = benchmark(os.path.join(args.build, "bench", "btpc_bench"), "BM_")
    for name, label in (("BM_BtpcLossless", "lossless"), ("BM_BtpcLossy", "lossy")):
        rows.append(("btpc decode 1024 x 1024 %s" % label, "`btpc_bench`, vs libpng decoding the same pixels",
                     btpc[name] / 1e9, btpc["BM_LibpngSamePixels"] / 1e9, btpc[name] / btpc["BM_LibpngSamePixels"], None))
    play = benchmark(os.path.join(args.build, "bench", "core_bench"), "BM_PlayIntoNullTarget|BM_NullTargetCallsAlone",
                     "ns_per_instruction")

    asm_peak = next(r for r in rows if r[0] == "`asm` of that listing")[5][0]
    print("Date: %s" % time.strftime("%Y-%m-%d %H:%M %Z"))
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.processor())
    cores = "%d of its %d cores (taskset)" % (args.cores, os.cpu_count()) if args.cores else "%d cores (nproc)" % os.cpu_count()
    print("Machine: %s, %s, %s; load average before the run %s; %d runs of each side, interleaved, medians\n" %
          (cpu, cores, platform.release(), LOAD_BEFORE, runs))
    print("| Work | Basis | Kavelo | Peer | Ratio | Peak MiB (Kavelo / peer) |")
    print("|---|---|---|---|---|---|")
    for work, basis, ka, kb, ratio, peak in rows:
        ptext = "%.0f / %.0f" % peak if peak else ""
        print("| %s | %s | %.3f s | %.3f s | %.2f | %s |" % (work, basis, ka, kb, ratio, ptext))
    for name, label in (("BM_PlayIntoNullTarget/scene_order:1", "scene order"),
                        ("BM_PlayIntoNullTarget/scene_order:0", "random order")):
        print("| `play`, no-op target, %s | `core_bench` | %.2f ns/instruction | | | |" % (label, play[name]))
    # The yardsticks of the host's speed in the same run: the regular order, which the processor
    # predicts whole, and its calls made by compiled code without an interpreter.
    print("| `play`, no-op target, regular order | `core_bench`, the same calls by compiled code: %.2f ns | "
          "%.2f ns/instruction | | | |" % (play["BM_NullTargetCallsAlone"], play["BM_PlayIntoNullTarget/scene_order:2"]))
    print("\n`asm` peak memory: %.0f MiB for a %.0f MiB output (%.2f x)" %
          (asm_peak, os.path.getsize(out("asm.gra")) / 2**20, asm_peak / (os.path.getsize(out("asm.gra")) / 2**20)))


if __name__ == "__main__":
    main()
