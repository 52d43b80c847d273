#!/usr/bin/env python3
"""Runs a command and prints its CPU time (user + system, in seconds, to the
microsecond, from the resource usage that wait4 reports) and its peak memory
(KiB, from /usr/bin/time, so that none of this script's memory is counted).
Usage: cputime.py COMMAND [ARGS...]   (the command's output is discarded)"""
import os
import subprocess
import sys
import tempfile

with tempfile.NamedTemporaryFile("r") as mem:
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", mem.name] + sys.argv[1:],
                            stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(sys.argv[1:]))
    print("%.6f %s" % (usage.ru_utime + usage.ru_stime, mem.read().split()[-1]))
