#!/usr/bin/env python3
"""cpu_time.py COMMAND...: runs COMMAND and prints its wall time and the CPU time it and its
children used (user, system), in seconds to the microsecond: "WALL USER SYSTEM".

The CPU times come from the kernel's own account of the process (wait4), not from a sampling
tool: /usr/bin/time rounds them to 10 ms, more than a small import takes."""
import os
import subprocess
import sys
import time

if len(sys.argv) < 2:
    sys.exit("usage: cpu_time.py COMMAND...")
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=sys.stderr)
_, status, usage = os.wait4(child.pid, 0)
wall = time.monotonic() - start
print("%.6f %.6f %.6f" % (wall, usage.ru_utime, usage.ru_stime))
sys.exit(os.waitstatus_to_exitcode(status) if os.waitstatus_to_exitcode(status) >= 0 else 1)
