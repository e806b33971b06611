#!/usr/bin/env python3
"""What blending the field between two times costs against playing each time alone.

Writes two NetCDF files of two or more times with netCDF4 (Debian's python3): the 64^3 demo
fields vortex_spiral and vortex as times 0 and 1, and the made-up monthly winds of
docs/winds_example.py (144 x 73, 132 months). Then runs flowmote-bench (1,000,000 particles)
on times 0:1 of each with --time-blend none and linear, round after round, interleaved so
that both see the same machine, with so many steps a time that every step but the first
lies between the two times. Prints, for each, the smallest and the median over the rounds
of step_ns_per_particle (the median over a run's steps; the bench counts a step's blend in
its time), and linear's over none's; then the same with one particle, where a step's time is
its field's: the blend alone, in microseconds. The processor and the load are printed with
it. The goal: linear at most 1.5 times none.

    /usr/bin/python3 bench/time_blend.py [--build build] [--rounds 5] [--count 1000000]
                                         [--steps 21] [--code CODE]"""

import argparse
import os
import statistics
import sys
import tempfile

import netCDF4
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "docs"))
from step_methods import bench_values, load, processor  # noqa: E402
import winds_example  # noqa: E402


def gslib_field(path):
    """A .gslib file's nodes as an array (C, W, V, U): NetCDF's (z, y, x) order."""
    with open(path) as f:
        sizes = [int(t) for t in f.readline().split()[:3]]
        components = int(f.readline().split()[0])
        for _ in range(components):
            f.readline()
        rows = np.loadtxt(f, dtype=np.float32, ndmin=2)
    u, v, w = sizes
    return rows.reshape(u, v, w, components).transpose(3, 2, 1, 0)


def write_demo_times(path, data):
    frames = [gslib_field(os.path.join(data, "gslib", name + ".gslib"))
              for name in ("vortex_spiral", "vortex")]
    _, nz, ny, nx = frames[0].shape
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("time", None)
        for name, size in [("z", nz), ("y", ny), ("x", nx)]:
            nc.createDimension(name, size)
        time = nc.createVariable("time", "f8", ("time",))
        time.units = "days since 2000-01-01"
        variables = [nc.createVariable(name, "f4", ("time", "z", "y", "x")) for name in "uvw"]
        for t, frame in enumerate(frames):
            time[t] = 30.0 * t
            for c, variable in enumerate(variables):
                variable[t] = frame[c]


def step_ns(bench, args, field, blend, count):
    values = bench_values(bench, ["--count", str(count), "--steps", str(args.steps), "--time",
                                  "0:1", "--steps-per-time", "1000000", "--time-blend", blend,
                                  "--threads", "1", "--field", *field], args.code)
    return float(values["step_ns_per_particle"]), values["code"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--count", type=int, default=1000000)
    parser.add_argument("--steps", type=int, default=21)
    parser.add_argument("--code", default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bin", "flowmote-bench")
    with tempfile.TemporaryDirectory() as scratch:
        demo = os.path.join(scratch, "demo.nc")
        winds = os.path.join(scratch, "winds.cdf")
        write_demo_times(demo, os.path.join(build, "data"))
        winds_example.main(winds, 132)
        fields = {"64^3 (vortex_spiral, vortex)": [demo, "--vars", "u,v,w"],
                  "144 x 73 winds, 132 months": [winds, "--vars", "UWND,VWND"]}
        print(f"processor: {processor()}; load at start: {load()}")
        runs = [(f, b, c) for f in fields for b in ("none", "linear") for c in (args.count, 1)]
        times = {run: [] for run in runs}
        code = ""
        for _ in range(args.rounds):
            for name, blend, count in runs:
                value, code = step_ns(bench, args, fields[name], blend, count)
                times[(name, blend, count)].append(value)
    print(f"load at end: {load()}; code {code}; {args.steps} steps, {args.rounds} rounds; "
          f"min / median over the rounds")
    for name in fields:
        none, linear = times[(name, "none", args.count)], times[(name, "linear", args.count)]
        print(f"{name}, {args.count} particles, step_ns_per_particle: none {min(none):.2f} / "
              f"{statistics.median(none):.2f}, linear {min(linear):.2f} / "
              f"{statistics.median(linear):.2f}: x{min(linear) / min(none):.2f} / "
              f"x{statistics.median(linear) / statistics.median(none):.2f}")
        blend = [(b - a) / 1000 for a, b in zip(times[(name, "none", 1)],
                                                 times[(name, "linear", 1)])]
        print(f"{name}, one particle: the blend alone {min(blend):.1f} / "
              f"{statistics.median(blend):.1f} us a step")


if __name__ == "__main__":
    main()
