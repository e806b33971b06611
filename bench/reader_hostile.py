#!/usr/bin/env python3
"""Field reader on damaged files: throughput and peak resident size of each hostile shape
beside the demo field's.

Writes into a scratch folder, one at a time and removed after its figures, the demo field
vortex_spiral at 64^3 and 128^3 nodes and, each of about --size MB (default 1024):
  nul-sparse   a valid 64^3 header, then NUL bytes and no line feed (sparse, ftruncate)
  nul-runs     rows holding runs of hundreds of megabytes of NUL bytes
  one-line     a valid header, then every data row on one line (single spaces, no line feed)
  giant-row    a valid header, then one row of millions of tokens, then the other rows
  giant-token  a valid header, then one token of digits as long as the file
  no-newline   no line feed at all: "64 64 64 1 2 3 ..."
  cr-only      carriage returns for line ends
  blanks       a valid header, then spaces and tabs without a line feed
  random       a valid 256^3 header of one component, then random bytes
and for each runs
  flowmote-field bench-read FILE --repeat N   the reader itself: median MB/s, peak resident
  flowmote-field check FILE                   the checker: seconds, peak resident, exit status
(seconds and peak resident sizes from /usr/bin/time). Not a test: it prints a
table and the load average, and exits 0.

    python3 bench/reader_hostile.py --build build [--size 1024] [--repeat 3]
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import tempfile
import time

HEADER = b"64 64 64\n3\nvx\nvy\nvz\n"
MB = 1 << 20


def repeat_to(out, unit, size):
    block = unit * (MB // len(unit))
    left = size
    while left > 0:
        piece = block[:min(left, len(block))]
        out.write(piece)
        left -= len(piece)


def shapes(size):
    """(name, writer) of each hostile shape of about `size` bytes."""

    def nul_sparse(out):
        out.write(HEADER)
        out.truncate(size)

    def nul_runs(out):
        out.write(b"64 64 64\n3\nvx\nvy\nvz\n1 2 ")
        repeat_to(out, b"\0", size // 2)
        out.write(b" 3\n4 \0\0 6\n7 8 9")
        repeat_to(out, b"\0", size // 2)
        out.write(b"\n")

    def one_line(out):
        out.write(HEADER)
        repeat_to(out, b"0.125 -0.25 0.5 ", size)

    def giant_row(out):
        out.write(HEADER + b"1 2 3 ")
        repeat_to(out, b"4.5 ", size)
        out.write(b"\n" + b"0.1 0.2 0.3\n" * 1000)

    def giant_token(out):
        out.write(HEADER)
        repeat_to(out, b"1234567890", size)
        out.write(b"\n")

    def no_newline(out):
        out.write(b"64 64 64 ")
        repeat_to(out, b"1 2 3 ", size)

    def cr_only(out):
        out.write(b"64 64 64\r3\rvx\rvy\rvz\r")
        repeat_to(out, b"0.125 -0.25 0.5\r", size)

    def blanks(out):
        out.write(HEADER)
        repeat_to(out, b" \t ", size)

    def random_bytes(out):
        # Rows enough for every line of the file (one line feed in 256 bytes), so that the
        # reader goes through all of it.
        out.write(b"256 256 256\n1\nv\n")
        generator = random.Random(20261215)
        left = size
        while left > 0:
            piece = generator.randbytes(min(left, 16 * MB))
            out.write(piece)
            left -= len(piece)

    return [("nul-sparse", nul_sparse), ("nul-runs", nul_runs), ("one-line", one_line),
            ("giant-row", giant_row), ("giant-token", giant_token), ("no-newline", no_newline),
            ("cr-only", cr_only), ("blanks", blanks), ("random", random_bytes)]


def run_measured(command):
    """Runs `command` under /usr/bin/time; returns (seconds, peak resident MB, exit status,
    stdout)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        result = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %M"] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seconds, kilobytes = report.read().split()[-2:]
    return (float(seconds), int(kilobytes) / 1024.0, result.returncode,
            result.stdout.decode("utf-8", "replace"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--size", type=int, default=1024, help="MB per hostile file")
    parser.add_argument("--repeat", type=int, default=3, help="timed reads per file")
    parser.add_argument("--folder", help="where the scratch folder goes (default: /tmp)")
    parser.add_argument("--tool", help="the flowmote-field to measure (default: the build's)")
    arguments = parser.parse_args()
    tool = arguments.tool or os.path.join(arguments.build, "bin", "flowmote-field")
    folder = tempfile.mkdtemp(prefix="flowmote-hostile-", dir=arguments.folder)
    try:
        print("load average: %.2f %.2f %.2f" % os.getloadavg())
        print("%-12s %9s %10s %10s %9s %10s %5s" % ("file", "MB", "read MB/s", "read RSS",
                                                     "check s", "check RSS", "exit"))

        def measure(name, path):
            size = os.path.getsize(path) / 1e6
            _, read_rss, _, output = run_measured(
                [tool, "bench-read", path, "--repeat", str(arguments.repeat)])
            speed = re.search(r"([0-9.]+) MB/s", output)
            check_seconds, check_rss, status, _ = run_measured([tool, "check", path])
            print("%-12s %9.1f %10s %8.1fMB %9.2f %8.1fMB %5d" % (
                name, size, speed.group(1) if speed else "-", read_rss, check_seconds,
                check_rss, status), flush=True)

        for nodes in (64, 128):
            demo = os.path.join(folder, "demo%d" % nodes)
            subprocess.run([tool, "generate", demo, "--size", str(nodes), "--field",
                            "vortex_spiral"], check=True, capture_output=True)
            measure("demo %d^3" % nodes, os.path.join(demo, "vortex_spiral.gslib"))
        # One file at a time, removed after its figures: at most one of them on disk.
        for name, writer in shapes(arguments.size * MB):
            path = os.path.join(folder, name + ".gslib")
            with open(path, "wb") as out:
                writer(out)
            measure(name, path)
            os.remove(path)
        print("load average: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
