#!/usr/bin/env python3
"""What the map's layers cost the recorder: the trails, the speed beneath and the shorelines.

Writes the monthly global winds of docs/winds_example.py (144 x 73, NetCDF, by netCDF4) and
runs flowmote-record from build/bin on it as a user makes a movie: 100,000 particles,
512x512, the map view, PNG frames, --dt 6h through the months, once plain and once with
--trails 20 --underlay speed --coastlines, round after round, interleaved so that both see
the same machine. Prints per run the frames per second with writing (frames over the
recorder's own time) and without (from --timings: draw, read back and step, frames after
the first few), the minimum and median over the rounds, the ratio of the layered rate to
the plain one (best: the fastest run of each), the processor and the load. The goal: the layered rate at least 0.8 of the
plain one.

    /usr/bin/python3 bench/map_layers.py [--build build] [--rounds 5] [--frames 40]
                                         [--count 100000] [--size 512x512]"""

import argparse
import csv
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "docs"))
from step_methods import load, processor  # noqa: E402
import winds_example  # noqa: E402

LAYERS = ["--trails", "20", "--underlay", "speed", "--coastlines"]
SKIP = 3  # first frames left out of the timings (warm-up, the first upload)


def run(recorder, field, scratch, args, layers):
    out = tempfile.mkdtemp(dir=scratch)
    timings = os.path.join(out, "timings.csv")
    result = subprocess.run(
        [recorder, "--field", field, "--vars", "UWND,VWND", "--dt", "6h", "--time", "all",
         "--count", str(args.count), "--size", args.size, "--frames", str(args.frames),
         "--out", out, "--timings", timings, *layers],
        cwd=os.path.dirname(recorder), capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("flowmote-record failed:\n" + result.stdout + result.stderr)
    seconds = float(re.search(r" in ([0-9.]+) s", result.stdout).group(1))
    with open(timings) as f:
        rows = list(csv.DictReader(f))[SKIP:]
    unwritten = statistics.median(
        float(r["draw_ms"]) + float(r["read_ms"]) + float(r["step_ms"]) for r in rows)
    subprocess.run(["rm", "-rf", out], check=True)
    return args.frames / seconds, 1000.0 / unwritten


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--size", default="512x512")
    args = parser.parse_args()
    recorder = os.path.join(os.path.abspath(args.build), "bin", "flowmote-record")
    print("processor:", processor())
    print("load before:", load())
    with tempfile.TemporaryDirectory() as scratch:
        field = os.path.join(scratch, "winds.cdf")
        winds_example.main(field, 132)
        rates = {"plain": [], "layers": []}
        for _ in range(args.rounds):
            for name, layers in (("plain", []), ("layers", LAYERS)):
                rates[name].append(run(recorder, field, scratch, args, layers))
    print("load after:", load())
    print("%-8s %28s %28s" % ("run", "fps written (best/median)", "fps unwritten (best/median)"))
    summary = {}
    for name, runs in rates.items():
        written = [r[0] for r in runs]
        unwritten = [r[1] for r in runs]
        summary[name] = (max(written), statistics.median(written), max(unwritten),
                         statistics.median(unwritten))
        print("%-8s %13.2f / %-12.2f %13.2f / %-12.2f" % ((name,) + summary[name]))
    plain, layered = summary["plain"], summary["layers"]
    print("layers / plain, written: best %.2f, median %.2f" % (layered[0] / plain[0],
                                                               layered[1] / plain[1]))
    print("layers / plain, unwritten: best %.2f, median %.2f" % (layered[2] / plain[2],
                                                                 layered[3] / plain[3]))


if __name__ == "__main__":
    main()
