#!/usr/bin/python3
"""A NetCDF-4 field of N^3 nodes and three float32 components loaded by the program's path
against netCDF4-python plus numpy bringing the same variables into the program's node order
(x fastest, the components of a node side by side), both from a fresh process's first load:

  ours     `flowmote-field bench-read FILE --repeat 1`, its "first load of this process"
           (the reading process started, the description and the field handed back)
  python   a fresh /usr/bin/python3 that imports netCDF4 and numpy (not timed), then opens
           the file, reads u, v and w and stacks them into one (z, y, x, 3) array

Repetitions are interleaved; the file is read once before, so both find it in the page
cache. Prints the load average, the processor, and the minimum and median of each.

    /usr/bin/python3 bench/load_netcdf.py [--size 128] [--repeat 9] BUILD/bin/flowmote-field
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile

import netCDF4
import numpy as np

PYTHON_LOAD = """
import sys, time
import netCDF4, numpy
start = time.perf_counter()
with netCDF4.Dataset(sys.argv[1]) as d:
    field = numpy.stack([d.variables[n][:].filled(0) for n in ("u", "v", "w")], axis=-1)
seconds = time.perf_counter() - start
assert field.flags.c_contiguous and field.dtype == numpy.float32
print(seconds)
"""


def processor():
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--repeat", type=int, default=9)
    arguments = parser.parse_args()
    n = arguments.size
    print("load before: " + open("/proc/loadavg").read().strip())
    print("processor: " + processor())
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "f.nc")
        values = np.random.default_rng(7).standard_normal((3, n, n, n)).astype(np.float32)
        with netCDF4.Dataset(path, "w") as d:
            for name in ("z", "y", "x"):
                d.createDimension(name, n)
            for c, name in enumerate(("u", "v", "w")):
                d.createVariable(name, "f4", ("z", "y", "x"))[:] = values[c]
        open(path, "rb").read()
        runs = {"ours": [], "python": []}
        for _ in range(arguments.repeat):
            out = subprocess.run([arguments.tool, "bench-read", path, "--repeat", "1"],
                                 check=True, capture_output=True, text=True).stdout
            runs["ours"].append(float(re.search(r"first load of this process ([0-9.]+) ms",
                                                out).group(1)))
            out = subprocess.run(["/usr/bin/python3", "-c", PYTHON_LOAD, path], check=True,
                                 capture_output=True, text=True).stdout
            runs["python"].append(float(out) * 1e3)
    for name, ms in runs.items():
        print("%-7s first load: min %.1f ms, median %.1f ms" % (name, min(ms),
                                                                statistics.median(ms)))
    print("load after: " + open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
