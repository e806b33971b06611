#!/usr/bin/env python3
"""What the Earth costs the step: the plain step (nearest, euler) on the monthly global winds
of docs/winds_example.py (144 x 73, written with netCDF4) as a field that lies nowhere (its
coordinates' units taken away), with the wrap and the polar rows (the file as written), with
a step of six hours on the sphere (--dt 6h), and with times 0:1 played switched and blended.
flowmote-bench at 1,000,000 particles, the runs interleaved round after round so that each
sees the same machine. Prints for each the smallest and the median over the rounds of
step_ns_per_particle (the median of a run's steps), its ratio to the plain one, and the
memory-streaming floor of the same array; with the processor and the load.

    /usr/bin/python3 bench/earth_step.py [--build build] [--rounds 5] [--count 1000000]
                                         [--steps 21] [--code CODE]"""

import argparse
import os
import statistics
import sys
import tempfile

import netCDF4

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "docs"))
from step_methods import bench_values, load, processor  # noqa: E402
import winds_example  # noqa: E402


def run(bench, args, extra):
    # The plain step on one thread, as measured before a map sampled linearly by default and
    # the step took every core.
    values = bench_values(bench, ["--vars", "UWND,VWND", "--plane", "--sample", "nearest",
                                  "--threads", "1", "--count", str(args.count), "--steps",
                                  str(args.steps)] + extra, args.code)
    return float(values["step_ns_per_particle"]), float(values["stream_ns_per_particle"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=1000000)
    parser.add_argument("--steps", type=int, default=21)
    parser.add_argument("--code", default="")
    args = parser.parse_args()
    bench = os.path.join(os.path.abspath(args.build), "bin", "flowmote-bench")
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.cdf")
        winds_example.main(winds, 2)
        nowhere = os.path.join(scratch, "nowhere.cdf")
        winds_example.main(nowhere, 2)
        with netCDF4.Dataset(nowhere, "a") as nc:
            for name in ("LAT", "LON"):
                nc.variables[name].delncattr("units")
        runs = [
            ("plain, a field that lies nowhere", ["--field", nowhere, "--divisor", "540"]),
            ("wrap and polar rows", ["--field", winds, "--divisor", "540"]),
            ("wrap, poles, --dt 6h", ["--field", winds, "--dt", "6h"]),
            ("times 0:1, --time-blend none",
             ["--field", winds, "--divisor", "540", "--time", "0:1", "--time-blend", "none",
              "--steps-per-time", str(args.steps + 1)]),
            ("times 0:1, blended",
             ["--field", winds, "--divisor", "540", "--time", "0:1", "--time-blend", "linear",
              "--steps-per-time", str(args.steps + 1)]),
        ]
        times = {name: [] for name, _ in runs}
        floors = []
        loads = [load()]
        for _ in range(args.rounds):
            for name, extra in runs:
                step, floor = run(bench, args, extra)
                times[name].append(step)
                floors.append(floor)
            loads.append(load())
    print("processor: %s; load %s" % (processor(), " ".join(loads)))
    print("particles: %d, steps a run: %d, rounds: %d" % (args.count, args.steps, args.rounds))
    base = min(times[runs[0][0]])
    for name, _ in runs:
        t = times[name]
        print("%-34s min %7.3f  median %7.3f ns/particle  min/plain min %.2f" %
              (name, min(t), statistics.median(t), min(t) / base))
    print("%-34s min %7.3f  median %7.3f ns/particle" %
          ("memory-streaming floor", min(floors), statistics.median(floors)))


if __name__ == "__main__":
    main()
