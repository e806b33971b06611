"""One misuse, one refusal: the program, the recorder and the bench refuse the same misused
command line with the same line and status, whatever the order of its options, each where
it takes the options. Where the refusals could come in another order (a step duration the
field cannot take and an underlay on a field that is not flat), the program's order holds
everywhere. All before any window: no display is needed."""

import os
import subprocess
import sys
import tempfile

try:
    import netCDF4
    import numpy as np
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import BINARY, BUILD, run_cases

BIN = os.path.join(BUILD, "bin")
RECORD = os.path.join(BIN, "flowmote-record")
BENCH = os.path.join(BIN, "flowmote-bench")


def write_winds(path, units):
    """A flat global grid (lon, lat) of winds in `units`."""
    with netCDF4.Dataset(path, "w") as nc:
        nc.createDimension("lat", 19)
        nc.createDimension("lon", 36)
        lat = nc.createVariable("lat", "f4", ("lat",))
        lat[:] = np.linspace(90, -90, 19)
        lat.units = "degrees_north"
        lon = nc.createVariable("lon", "f4", ("lon",))
        lon[:] = np.arange(36) * 10.0
        lon.units = "degrees_east"
        for name, value in (("u", 5.0), ("v", 1.0)):
            var = nc.createVariable(name, "f4", ("lat", "lon"))
            var.units = units
            var[:] = np.full((19, 36), value, dtype=np.float32)


def write_block(path, units):
    """A 3-D field on plain x, y, z nodes (no longitude or latitude), velocity in `units`."""
    with netCDF4.Dataset(path, "w") as nc:
        for name, size in (("z", 3), ("y", 4), ("x", 5)):
            nc.createDimension(name, size)
        for name in ("u", "v", "w"):
            var = nc.createVariable(name, "f4", ("z", "y", "x"))
            var.units = units
            var[:] = np.full((3, 4, 5), 0.5, dtype=np.float32)


def refusal(command, field, options, field_first, out):
    """Status and refusing line of `command` on `field` with the scene `options`, the field
    named first or last. The refusing line is the one before the usage's, without the
    recorder's name before it."""
    field_args = [field] if command == BINARY else ["--field", field]
    args = field_args + options if field_first else options + field_args
    if command == RECORD:
        args = ["--out", out] + args
    elif command == BENCH:
        args = ["--steps", "0", "--count", "10"] + args
    result = subprocess.run([command, *args], capture_output=True, text=True, timeout=120,
                            cwd=BIN, env=dict(os.environ, DISPLAY=""))
    lines = result.stdout.splitlines()
    usage = [n for n, line in enumerate(lines) if line.startswith("usage: ")]
    assert usage and usage[0] > 0, (command, args, result.stdout)
    line = lines[usage[0] - 1]
    if line.startswith("flowmote-record: "):
        line = line[len("flowmote-record: "):]
    return result.returncode, line


def same_misuse_same_refusal_in_every_tool():
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.nc")
        write_winds(winds, "m s-1")
        warm = os.path.join(scratch, "warm.nc")
        write_winds(warm, "degC")
        block = os.path.join(scratch, "block.nc")
        write_block(block, "m s-1")
        cold = os.path.join(scratch, "cold.nc")
        write_block(cold, "K")
        out = os.path.join(scratch, "frames")
        every = [BINARY, RECORD, BENCH]
        drawing = [BINARY, RECORD]
        rows = [  # field, options, tools that take them, the refusal
            (winds, [["--dt", "6h"], ["--divisor", "9"]], every,
             "--dt and --divisor both say how far a step moves: give one of them"),
            (warm, [["--dt", "1h"]], every,
             "--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); " + warm +
             " has units 'degC', 'degC'"),
            (block, [["--underlay", "speed"]], drawing,
             "--underlay paints a flat field's speed in the plane z = 0; " + block +
             " is not flat (W = 3)"),
            (block, [["--coastlines"]], drawing,
             "--coastlines needs a field whose x and y are longitude and latitude; " + block +
             "'s are not"),
            # Both refused: the step duration is the first the program checks.
            (cold, [["--underlay", "speed"], ["--dt", "1h"]], drawing,
             "--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); " + cold +
             " has units 'K', 'K'"),
        ]
        for field, groups, tools, reason in rows:
            # The options in their order and reversed, after the field and before it.
            orders = [sum(groups, []), sum(groups[::-1], [])]
            for command in tools:
                for options in orders:
                    for field_first in (True, False):
                        status, line = refusal(command, field, options, field_first, out)
                        assert (status, line) == (3, reason), (command, options, field_first,
                                                               line)
                        assert not os.path.exists(out), (command, options)


run_cases([
    ("same misuse, same refusal in every tool", same_misuse_same_refusal_in_every_tool),
])
