#!/usr/bin/env python3
"""What writing frames out costs flowmote-record, beside what drawing them costs.

Runs flowmote-record from build/bin with --timings (a glFinish closes the draw, so that the
read-back is timed alone) at 100,000 particles and 512x512 by default, once into a PNG
folder and once into an .mp4, and prints per phase the minimum and median in ms, the share
of reading back and writing against drawing, and the frames per second with and without
writing. It starts its own Xvfb when there is no display, as the recorder does.

    python3 bench/record_speed.py [--build build] [--frames 40] [--count 100000] [--size 512x512]

The goal: reading back and writing a frame costs at most a fifth of drawing it."""

import argparse
import csv
import os
import statistics
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PHASES = ["draw_ms", "read_ms", "write_ms", "step_ms"]


def run(recorder, out, timings, args):
    result = subprocess.run([recorder, "--out", out, "--timings", timings, "--frames",
                             str(args.frames), "--count", str(args.count), "--size", args.size],
                            cwd=os.path.dirname(recorder), capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("flowmote-record failed:\n" + result.stdout + result.stderr)
    with open(timings) as f:
        rows = [{k: float(v) for k, v in row.items()} for row in csv.DictReader(f)]
    return rows[args.skip:], result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--skip", type=int, default=3, help="first frames left out (warm-up)")
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--size", default="512x512")
    args = parser.parse_args()
    recorder = os.path.join(args.build, "bin", "flowmote-record")
    print("load: " + open("/proc/loadavg").read().strip())
    print("%d particles, %s, %d frames (first %d left out)" % (args.count, args.size, args.frames,
                                                              args.skip))
    with tempfile.TemporaryDirectory() as scratch:
        for label, out in (("png", os.path.join(scratch, "frames")),
                           ("mp4", os.path.join(scratch, "movie.mp4"))):
            rows, closing = run(recorder, out, os.path.join(scratch, label + ".csv"), args)
            median = {p: statistics.median(r[p] for r in rows) for p in PHASES}
            least = {p: min(r[p] for r in rows) for p in PHASES}
            print("\n" + label + ": " + closing)
            for p in PHASES:
                print("  %-9s min %8.2f  median %8.2f" % (p, least[p], median[p]))
            out_ms = [r["read_ms"] + r["write_ms"] for r in rows]
            share = statistics.median((r["read_ms"] + r["write_ms"]) / r["draw_ms"] for r in rows)
            without = [1000.0 / (r["draw_ms"] + r["step_ms"]) for r in rows]
            with_writing = [1000.0 / (r["draw_ms"] + r["read_ms"] + r["write_ms"] + r["step_ms"])
                            for r in rows]
            print("  read+write median %.2f ms = %.3f of the draw (goal: at most 0.2)"
                  % (statistics.median(out_ms), share))
            print("  fps without writing: median %.2f, max %.2f" %
                  (statistics.median(without), max(without)))
            print("  fps with writing:    median %.2f, max %.2f" %
                  (statistics.median(with_writing), max(with_writing)))
            # The whole run as the user sees it, set-up and an encoder sharing the cores
            # included.
            seconds = float(closing.rsplit(" in ", 1)[1].split()[0])
            print("  whole run: %.2f fps" % (args.frames / seconds))


if __name__ == "__main__":
    main()
