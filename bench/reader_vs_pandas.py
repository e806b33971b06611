#!/usr/bin/python3
"""Field reader throughput against pandas' C parser, side by side in one run.

Generates the vortex_spiral demo field at 64^3 and 128^3 nodes (or takes the files given),
times `flowmote-field bench-read` (readGslibField itself, median of --repeat reads after a
warm-up) and pandas.read_csv(sep=r"\\s+", skiprows=<header lines>, header=None) on the same
data rows (median of --repeat reads after a warm-up), and prints both in MB/s and their
ratio. Exit status 1 when a ratio is below --goal.

Run with Debian's python3 and python3-pandas (bench/reader_vs_pandas.sh installs it):
    /usr/bin/python3 bench/reader_vs_pandas.py --build build
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

try:
    import pandas
except ImportError:
    sys.exit("pandas is missing: apt-get install python3-pandas, then run with /usr/bin/python3")


def header_lines(path):
    """Lines before the first data row: the size line, the count line, one per name."""
    with open(path, "rb") as f:
        f.readline()
        count = int(f.readline().split()[0])
    return 2 + count


def reader_mbps(tool, path, repeat):
    output = subprocess.run([tool, "bench-read", path, "--repeat", str(repeat)],
                            check=True, capture_output=True, text=True).stdout
    match = re.search(r"([0-9.]+) MB/s", output)
    if not match:
        sys.exit("unexpected bench-read output: " + output)
    return float(match.group(1))


def pandas_mbps(path, repeat):
    skip = header_lines(path)
    with open(path, "rb") as f:
        for _ in range(skip):
            f.readline()
        data_bytes = os.path.getsize(path) - f.tell()
    times = []
    for run in range(repeat + 1):  # run 0 warms the page cache
        start = time.perf_counter()
        frame = pandas.read_csv(path, sep=r"\s+", skiprows=skip, header=None)
        elapsed = time.perf_counter() - start
        if run > 0:
            times.append(elapsed)
    assert frame.shape[0] > 0
    return data_bytes / 1e6 / statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--repeat", type=int, default=7, help="timed reads per side (default 7)")
    parser.add_argument("--goal", type=float, default=3.0, help="least ratio (default 3)")
    parser.add_argument("files", nargs="*", help="field files (default: generated 64^3, 128^3)")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bin", "flowmote-field")

    scratch = None
    files = args.files
    if not files:
        scratch = tempfile.mkdtemp(prefix="flowmote-reader-bench-")
        for size in (64, 128):
            folder = os.path.join(scratch, str(size))
            subprocess.run([tool, "generate", folder, "--size", str(size),
                            "--field", "vortex_spiral"], check=True, capture_output=True)
            files.append(os.path.join(folder, "vortex_spiral.gslib"))
    try:
        print("pandas %s; median of %d reads each" % (pandas.__version__, args.repeat))
        print("%-40s %10s %14s %14s %7s" % ("file", "MB", "reader MB/s", "pandas MB/s", "ratio"))
        worst = None
        for path in files:
            ours = reader_mbps(tool, path, args.repeat)
            theirs = pandas_mbps(path, args.repeat)
            ratio = ours / theirs
            worst = ratio if worst is None else min(worst, ratio)
            label = os.path.join(os.path.basename(os.path.dirname(path)), os.path.basename(path))
            print("%-40s %10.2f %14.1f %14.1f %7.2f" % (label, os.path.getsize(path) / 1e6,
                                                       ours, theirs, ratio), flush=True)
        print("lowest ratio %.2f (goal >= %.1f): %s" %
              (worst, args.goal, "met" if worst >= args.goal else "NOT met"))
        return 0 if worst >= args.goal else 1
    finally:
        if scratch:
            shutil.rmtree(scratch)


if __name__ == "__main__":
    sys.exit(main())
