"""Time and peak memory of `flowmote-field check` and `convert` on the inputs that once took
minutes or gigabytes, each written by the real writer: a sparse .npy of 100 GB behind a
header of 64^3 x 3 values (numpy, then truncate), an .npz whose member inflates to 8 GiB
behind a header of 120 values (zipfile), and NetCDF-4 files whose one chunk spans all 2000
times (netCDF4-python): one whose chunk fits the reading process's memory and one whose chunk
does not. The peak counts every process of the run, the NetCDF reading process included: it
is the high-water mark of a memory control group made for each run (cgroup v1 or v2, as
root), else the largest of the processes' own peaks. Prints exit status, seconds, peak and
the last line said, with the load average and the processor.

    /usr/bin/python3 bench/hostile_inputs.py TOOL [--keep FOLDER]

With --keep the inputs stay in FOLDER and are used again by the next run.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

import numpy as np


def sparse_npy(folder):
    path = os.path.join(folder, "sparse-100G.npy")
    if os.path.exists(path):
        return path  # kept from an earlier run (--keep)
    np.save(path, np.ones((64, 64, 64, 3), dtype=np.float32))
    os.truncate(path, 100 << 30)
    return path


def npz_bomb(folder, inflated=8 << 30):
    """A member u.npy whose header declares 120 float32 values, followed by `inflated`
    bytes of zeros, deflated as zipfile streams them (about 8 MB per GiB)."""
    path = os.path.join(folder, "bomb-8G.npz")
    if os.path.exists(path):
        return path
    header = np.lib.format.header_data_from_array_1_0(np.zeros((2, 4, 5, 3), np.float32))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        with z.open("u.npy", "w", force_zip64=True) as member:
            np.lib.format.write_array_header_1_0(member, header)
            block = bytes(64 << 20)
            for _ in range(inflated // len(block)):
                member.write(block)
    return path


def netcdf_one_chunk(folder, size):
    import netCDF4
    path = os.path.join(folder, "one-chunk-2000x%d.nc" % size)
    if os.path.exists(path):
        return path
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        for name, n in (("time", 2000), ("z", 1), ("y", size), ("x", size)):
            nc.createDimension(name, n)
        for name in ("u", "v"):
            variable = nc.createVariable(name, "f4", ("time", "z", "y", "x"), zlib=True,
                                         chunksizes=(2000, 1, size, size))
            values = np.zeros((2000, 1, size, size), dtype=np.float32)
            values[:, 0, 0, 0] = np.arange(1, 2001, dtype=np.float32)
            variable[:] = values
    return path


def cgroup():
    """A fresh memory control group's folder and the file of its high-water mark, or None."""
    for root, peak in (("/sys/fs/cgroup", "memory.peak"),
                       ("/sys/fs/cgroup/memory", "memory.max_usage_in_bytes")):
        folder = os.path.join(root, "flowmote-hostile-%d" % os.getpid())
        try:
            os.mkdir(folder)
        except OSError:
            continue
        if os.path.exists(os.path.join(folder, peak)):
            return folder, os.path.join(folder, peak)
        os.rmdir(folder)
    return None


# Started afresh (no numpy), so that a process's peak is its own and not this script's.
RUNNER = """
import os, subprocess, sys, time
group = sys.argv[1]
if group:
    with open(os.path.join(group, "cgroup.procs"), "w") as f:
        f.write(str(os.getpid()))
start = time.perf_counter()
process = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
output = process.stdout.read()
_, status, usage = os.wait4(process.pid, 0)
seconds = time.perf_counter() - start
sys.stdout.write("%d %.6f %d\\n" % (os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss))
sys.stdout.write(output.decode(errors="replace"))
"""


def run(command):
    group = cgroup()
    try:
        result = subprocess.run(["/usr/bin/python3", "-S", "-c", RUNNER,
                                 group[0] if group else ""] + command,
                                capture_output=True, text=True, check=True).stdout
        figures, _, text = result.partition("\n")
        status, seconds, largest = figures.split()
        peak = int(largest) * 1024
        how = "largest process"
        if group:
            with open(group[1]) as f:
                peak = int(f.read())
            how = "all processes"
        return int(status), float(seconds), peak, how, text.strip().split("\n")[-1]
    finally:
        if group:
            os.rmdir(group[0])


def main():
    tool = sys.argv[1]
    keep = sys.argv[sys.argv.index("--keep") + 1] if "--keep" in sys.argv else None
    folder = keep or tempfile.mkdtemp(prefix="flowmote-hostile-inputs-")
    os.makedirs(folder, exist_ok=True)
    made = time.perf_counter()
    cases = [("sparse .npy of 100 GB", sparse_npy(folder)),
             (".npz member inflating to 8 GiB", npz_bomb(folder)),
             ("NetCDF-4, one 2000x64x64 chunk", netcdf_one_chunk(folder, 64)),
             ("NetCDF-4, one 2000x256x256 chunk", netcdf_one_chunk(folder, 256))]
    print("inputs written in %.1f s" % (time.perf_counter() - made))
    cpu = "unknown"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name"):
            cpu = line.split(":", 1)[1].strip()
    print("processor %s, load average %s" % (cpu, " ".join("%.2f" % x for x in os.getloadavg())))
    for name, source in cases:
        # Its pages are read once beforehand, so that the page cache of the input is no part
        # of a run's peak (the sparse file's holes cost nothing to read).
        if os.path.getsize(source) < 1 << 30:
            with open(source, "rb") as f:
                while f.read(1 << 24):
                    pass
        output = os.path.join(folder, "out.gslib")
        for command in (["check", source], ["convert", source, output]):
            status, seconds, peak, how, said = run([tool] + command + ["--time", "1234"]
                                                   if source.endswith(".nc") else
                                                   [tool] + command)
            print("%-34s %-7s exit %d  %7.3f s  peak %7.1f MB (%s)\n    %s" % (
                name, command[0], status, seconds, peak / 1e6, how, said[:160]))
            if os.path.exists(output):
                os.remove(output)
    print("load average after: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    if not keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
