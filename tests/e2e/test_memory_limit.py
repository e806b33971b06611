"""An allocation that fails at each door a field file comes in by is a refusal naming the file
(exit 2), never an abort: the programs run under a limit of their address space (the plain
build; the sanitizers reserve address space of their own) on files whose fields need more than
it leaves. The files are sparse: 805 MB of declared floats on a few KB of disk, written by
numpy and netCDF4-python."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

# The NetCDF writer lives in Debian's Python; ctest may start another.
if __name__ == "__main__":
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

import netCDF4  # noqa: E402
import numpy  # noqa: E402

from harness import run_cases  # noqa: E402

BUILD = os.environ.get("FLOWMOTE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BIN = os.path.join(BUILD, "bin")
SHAPE = (256, 512, 512)  # z, y, x: three components of 4 bytes, 805 MB


def write_files(folder):
    npy = os.path.join(folder, "big.npy")
    with open(npy, "wb") as f:
        numpy.lib.format.write_array_header_1_0(
            f, {"descr": "<f4", "fortran_order": False, "shape": SHAPE + (3,)})
        header = f.tell()
    os.truncate(npy, header + 4 * 3 * SHAPE[0] * SHAPE[1] * SHAPE[2])
    nc = os.path.join(folder, "big.nc")
    with netCDF4.Dataset(nc, "w", format="NETCDF3_64BIT_OFFSET") as d:
        d.set_fill_off()
        for name, size in zip("zyx", SHAPE):
            d.createDimension(name, size)
        for name in "uvw":
            d.createVariable(name, "f4", ("z", "y", "x"))
        d.variables["w"][-1, -1, -1] = 1.0  # the file then reaches its declared length
    return npy, nc


def limited(megabytes):
    def apply():
        limit = megabytes << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run_door(arguments, megabytes, cwd):
    return subprocess.run(arguments, capture_output=True, text=True, timeout=300, cwd=cwd,
                          preexec_fn=limited(megabytes))


def each_door_refuses_the_file():
    folder = tempfile.mkdtemp(prefix="flowmote-memory-")
    try:
        npy, nc = write_files(folder)
        out = os.path.join(folder, "out.gslib")
        program = os.path.join(BIN, "flowmote")
        tool = os.path.join(BIN, "flowmote-field")
        # (arguments, address space in MB): room for the program and the file's mapping, not
        # for the field as well.
        doors = [
            ([tool, "check", npy], 1000),
            ([tool, "check", nc], 1000),
            ([tool, "convert", npy, out], 1000),
            ([tool, "convert", nc, out], 1000),
            ([program, npy], 1500),
            ([program, nc], 1500),
        ]
        for arguments, megabytes in doors:
            name = " ".join(os.path.basename(a) for a in arguments)
            result = run_door(arguments, megabytes, BIN)
            output = result.stdout + result.stderr
            assert result.returncode != -signal.SIGABRT, (name, "aborted", output)
            assert result.returncode == 2, (name, result.returncode, output)
            assert arguments[-1] in output or arguments[2] in output, (name, output)
            assert "memory" in output or "Cannot allocate" in output, (name, output)
            assert not os.path.exists(out), (name, "an output was left")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    run_cases([("each door refuses the file", each_door_refuses_the_file)])
