"""Loading a field file directly against the detour through text, and against reading the
file's bytes alone, for one 128^3 three-component float32 field written by numpy (.npy) and
by netCDF4 (NetCDF-4), and a NetCDF-4 series of many times of which one is loaded.

For each repetition, interleaved:
  direct   `flowmote-field bench-read FILE` (the program's loading path: the converter
           straight into the field, with its speed line), median of its --repeat loads;
           it also times the bytes alone: one read() into new memory (large pages) and
           into warm memory
  text     `flowmote-field convert FILE OUT.gslib` (wall time of the command) plus
           `flowmote-field bench-read OUT.gslib` (the program's text reader)
Prints the minimum and median over repetitions of each, the ratios the goals name, the
load average before and after, and the processor.

    /usr/bin/python3 bench/load_direct.py [--size N] [--repeat R] [--times T] BUILD/bin/flowmote-field
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time

import numpy as np
import netCDF4


def processor():
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def write_inputs(folder, n, times):
    field = np.random.default_rng(7).standard_normal((n, n, n, 3)).astype(np.float32)  # [x, y, z, c]
    files = {"npy": os.path.join(folder, "f.npy"), "nc4": os.path.join(folder, "f.nc"),
             "series": os.path.join(folder, "series.nc")}
    np.save(files["npy"], field)
    with netCDF4.Dataset(files["nc4"], "w") as d:
        for name in ("z", "y", "x"):
            d.createDimension(name, n)
        for c, name in enumerate("uvw"):
            d.createVariable(name, "f4", ("z", "y", "x"))[:] = np.transpose(field[..., c])
    # Many times of the same grid; the load takes one of them (the middle one).
    with netCDF4.Dataset(files["series"], "w") as d:
        d.createDimension("time", None)
        for name in ("z", "y", "x"):
            d.createDimension(name, n)
        t = d.createVariable("time", "f8", ("time",))
        t.units = "hours since 2000-01-01 00:00:00"
        variables = [d.createVariable(name, "f4", ("time", "z", "y", "x")) for name in "uvw"]
        for step in range(times):
            t[step] = 6.0 * step
            for c, variable in enumerate(variables):
                variable[step] = np.transpose(field[..., c]) * (1.0 + 0.01 * step)
    return files


def bench_read(tool, path, repeat, *options):
    out = subprocess.run([tool, "bench-read", path, "--repeat", str(repeat), *options],
                         check=True, capture_output=True, text=True).stdout
    numbers = re.search(r"median ([0-9.]+) ms of .*?new memory: median ([0-9.]+) ms"
                        r".*?warm memory: median ([0-9.]+) ms", out)
    if not numbers:
        raise SystemExit("unexpected bench-read output: " + out)
    return tuple(float(x) / 1e3 for x in numbers.groups())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--times", type=int, default=40)
    arguments = parser.parse_args()
    tool = os.path.abspath(arguments.tool)
    with tempfile.TemporaryDirectory(prefix="flowmote-load-direct-") as folder:
        files = write_inputs(folder, arguments.size, arguments.times)
        text = os.path.join(folder, "f.gslib")
        results = {}
        load_before = os.getloadavg()
        for _ in range(arguments.repeat):
            for name in ("npy", "nc4"):
                load, fresh, warm = bench_read(tool, files[name], 5)
                started = time.perf_counter()
                subprocess.run([tool, "convert", files[name], text], check=True,
                               capture_output=True)
                converted = time.perf_counter() - started
                text_read, _, _ = bench_read(tool, text, 3)
                for key, value in [("direct", load), ("bytes, new memory", fresh),
                                   ("bytes, warm memory", warm), ("convert", converted),
                                   ("read text", text_read), ("text path", converted + text_read)]:
                    results.setdefault((name, key), []).append(value)
            load, _, _ = bench_read(tool, files["series"], 5, "--time", str(arguments.times // 2))
            results.setdefault(("series", "direct"), []).append(load)
        load_after = os.getloadavg()

        print("processor: %s; load average before %.2f %.2f %.2f, after %.2f %.2f %.2f"
              % (processor(), *load_before, *load_after))
        print("field: %d^3 x 3 float32 (%.1f MB); series: %d times of it (%.0f MB), time %d loaded"
              % (arguments.size, os.path.getsize(files["npy"]) / 1e6, arguments.times,
                 os.path.getsize(files["series"]) / 1e6, arguments.times // 2))
        print("%-8s %-20s %10s %10s" % ("file", "what", "min ms", "median ms"))
        for (name, key), values in results.items():
            print("%-8s %-20s %10.1f %10.1f" % (name, key, min(values) * 1e3,
                                                statistics.median(values) * 1e3))
        for name in ("npy", "nc4"):
            direct = results[(name, "direct")]
            print("%s: direct / text path %.3f (min) %.3f (median); direct / bytes into new "
                  "memory %.2f (min) %.2f (median); direct / bytes into warm memory %.1f (min)"
                  % (name, min(direct) / min(results[(name, "text path")]),
                     statistics.median(direct) / statistics.median(results[(name, "text path")]),
                     min(direct) / min(results[(name, "bytes, new memory")]),
                     statistics.median(direct) / statistics.median(results[(name, "bytes, new memory")]),
                     min(direct) / min(results[(name, "bytes, warm memory")])))
        print("series: one time of %d loads in %.1f ms (min) against %.1f ms for the single "
              "field" % (arguments.times, min(results[("series", "direct")]) * 1e3,
                         min(results[("nc4", "direct")]) * 1e3))


if __name__ == "__main__":
    main()
