"""--underlay speed: the field's speed painted beneath the particles of a flat field. Frames
of the recorder on small NetCDF fields written by netCDF4: each cell's centre shows the
viridis colour of its speed (over the first field's range, or MIN:MAX), grey where values
are missing, the particles white; a played series blends the colours between its times
while keeping the first time's range; a field that is not flat ends the program and the
recorder before any window."""

import os
import subprocess
import sys
import tempfile

# The writers live in Debian's Python; ctest may start another.
if __name__ == "__main__":
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

import netCDF4  # noqa: E402
import numpy as np  # noqa: E402

from harness import BINARY, BUILD, parse_ppm, run_cases  # noqa: E402

RECORD = os.path.join(BUILD, "bin", "flowmote-record")
BIN = os.path.join(BUILD, "bin")

# viridis at 0, 1/8, ..., 1 (its published values): the speeds below sit on these.
VIRIDIS_EIGHTHS = [(0x44, 0x01, 0x54), (0x47, 0x2d, 0x7b), (0x3b, 0x52, 0x8b),
                   (0x2c, 0x72, 0x8e), (0x21, 0x91, 0x8c), (0x27, 0xad, 0x81),
                   (0x5e, 0xc9, 0x62), (0xaa, 0xdc, 0x32), (0xfd, 0xe7, 0x25)]
GREY = (128, 128, 128)
U, V = 8, 4


def write_flat(path, speeds, fill=None):
    """A flat (y, x) file of u, v, one array of speeds (V, U) per time, each node's velocity
    along (0.6, 0.8); NaN speeds are written as _FillValue. More than one array: a time axis."""
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        timed = len(speeds) > 1
        if timed:
            nc.createDimension("time", None)
            time = nc.createVariable("time", "f8", ("time",))
            time.units = "days since 1990-01-01"
        nc.createDimension("y", speeds[0].shape[0])
        nc.createDimension("x", speeds[0].shape[1])
        dims = (("time",) if timed else ()) + ("y", "x")
        for name, share in (("u", 0.6), ("v", 0.8)):
            var = nc.createVariable(name, "f4", dims, fill_value=-999.0)
            for t, speed in enumerate(speeds):
                values = np.ma.masked_invalid((share * speed).astype(np.float32))
                if timed:
                    time[t] = 30.0 * t
                    var[t] = values
                else:
                    var[:] = values


def record(path, *args, frames=1):
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run(
            [RECORD, "--out", out, "--field", path, "--vars", "u,v", "--top", "--plane",
             "--aspect", "grid", "--no-axes", "--background", "black", "--size", "800x400",
             "--frames", str(frames), *args],
            capture_output=True, text=True, timeout=300, cwd=BIN)
        assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
        images = []
        for frame in range(frames):
            blob = subprocess.run(["convert", os.path.join(out, "frame-%05d.png" % frame),
                                   "-depth", "8", "ppm:-"], capture_output=True,
                                  check=True).stdout
            images.append(parse_ppm(blob))
        return images


def map_box(path, *args):
    """The map's extent, x0, y0, x1, y1: that of the domain box, drawn white on black, with
    the options of the frames measured (the caption and the colour bar move the map): the
    rows and columns more than 75% white are its edges, which neither text nor the colour
    bar (60% of the height) fills."""
    image, = record(path, "--count", "0", "--boxes", *args)
    white = lambda p: min(p) > 200 and max(p) - min(p) < 8
    rows = [y for y in range(image.height)
            if sum(white(image.pixel(x, y)) for x in range(image.width)) > 0.75 * image.width]
    cols = [x for x in range(image.width)
            if sum(white(image.pixel(x, y)) for y in range(image.height)) > 0.75 * image.height]
    return min(cols), min(rows), max(cols) + 1, max(rows) + 1


def cell_centre(box, i, j):
    """The pixel at node (i, j)'s centre; j counts up from the bottom."""
    x0, y0, x1, y1 = box
    return (int(x0 + (i + 0.5) * (x1 - x0) / U), int(y1 - (j + 0.5) * (y1 - y0) / V))


def near(colour, expected, levels=3):
    return all(abs(a - b) <= levels for a, b in zip(colour, expected))


def eighth(fraction):
    return VIRIDIS_EIGHTHS[round(min(max(fraction, 0.0), 1.0) * 8)]


# Speeds 0 to 8 over the 8 x 4 cells, and a 2 x 2 block without data at the top right.
SPEEDS = np.array([[(i + 3 * j) % 9 for i in range(U)] for j in range(V)], np.float64)
SPEEDS[2:4, 6:8] = np.nan


def cells_show_the_viridis_colour_of_their_speed():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "flat.nc")
        write_flat(path, [SPEEDS])
        # The first field's range (0 to 8), then one given: 2 to 6, clamped beyond.
        for args, fraction in ((["--underlay", "speed"], lambda s: s / 8.0),
                               (["--underlay", "speed:2:6"], lambda s: (s - 2.0) / 4.0)):
            box = map_box(path, *args)
            image, = record(path, "--count", "0", "--no-boxes", *args)
            for j in range(V):
                for i in range(U):
                    speed = SPEEDS[j, i]
                    expected = GREY if np.isnan(speed) else eighth(fraction(speed))
                    colour = image.pixel(*cell_centre(box, i, j))
                    assert near(colour, expected), (args, i, j, speed, colour, expected)


def particles_are_white_unless_coloured():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "flat.nc")
        write_flat(path, [SPEEDS])
        x0, y0, x1, y1 = map_box(path, "--underlay", "speed")
        white = lambda r, g, b: min(r, g, b) >= 240
        for args, whites in ((["--underlay", "speed"], True),
                             (["--underlay", "speed", "--color", "speed"], False)):
            image, = record(path, "--count", "2000", "--no-boxes", "--opacity", "1",
                            "--radius", "4", *args)
            # The left half of the map, away from the colour map's bar and its figures.
            count = image.count(white, (x0, y0, (x0 + x1) // 2, y1))
            assert (count > 500) == whites, (args, count)


def a_played_series_blends_in_the_first_times_range():
    """Two times, the second twice the first: with two steps a time the frames show times
    0, 0.5 and 1, coloured over the first time's range (0 to 4) all along."""
    first = np.array([[(i + j) % 5 for i in range(U)] for j in range(V)], np.float64)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "months.nc")
        write_flat(path, [first, 2.0 * first])
        box = map_box(path, "--underlay", "speed", "--time", "all")
        images = record(path, "--count", "0", "--no-boxes", "--underlay", "speed", "--time",
                        "all", "--steps-per-time", "2", frames=3)
    # Cells of speeds 2, 0, 3 and 1 at first, away from the caption at the top left.
    for i, j in ((2, 0), (4, 1), (3, 0), (1, 0)):
        for frame, image in enumerate(images):
            speed = first[j, i] * (1.0 + frame / 2.0)
            colour = image.pixel(*cell_centre(box, i, j))
            assert near(colour, eighth(speed / 4.0)), (i, j, frame, colour)


def a_global_map_blends_across_its_seam():
    """Longitudes all the way round: the map's two edges show the same blend of the last
    column and the first, as the step samples across the seam; a map that does not go round
    holds each edge's own colour."""
    speeds = np.full((V, U), 4.0)
    speeds[:, 0] = 0.0
    speeds[:, U - 1] = 8.0
    with tempfile.TemporaryDirectory() as scratch:
        edges = {}
        for name, step in (("global", 45.0), ("regional", 5.0)):
            path = os.path.join(scratch, name + ".nc")
            write_flat(path, [speeds])
            with netCDF4.Dataset(path, "a") as nc:
                lon = nc.createVariable("x", "f4", ("x",))
                lon[:] = np.arange(U) * step
                lon.units = "degrees_east"
                lat = nc.createVariable("y", "f4", ("y",))
                lat[:] = -67.5 + 45.0 * np.arange(V)
                lat.units = "degrees_north"
            box = map_box(path, "--underlay", "speed")
            image, = record(path, "--count", "0", "--no-boxes", "--underlay", "speed")
            x0, y0, x1, y1 = box
            row = (y0 + y1) // 2
            edges[name] = (image.pixel(x0 + 1, row), image.pixel(x1 - 2, row))
    (west, east) = edges["global"]
    assert sum(abs(a - b) for a, b in zip(west, east)) < 40, edges
    assert not near(west, eighth(0.0), 20) and not near(east, eighth(1.0), 20), edges
    (west, east) = edges["regional"]
    assert near(west, eighth(0.0), 6) and near(east, eighth(1.0), 6), edges


def a_field_that_is_not_flat_is_refused_before_any_window():
    with tempfile.TemporaryDirectory() as scratch:
        thick = os.path.join(scratch, "thick.nc")
        with netCDF4.Dataset(thick, "w", format="NETCDF4") as nc:
            for name, size in (("z", 2), ("y", 3), ("x", 4)):
                nc.createDimension(name, size)
            for name in ("u", "v", "w"):
                nc.createVariable(name, "f4", ("z", "y", "x"))[:] = 1.0
        out = os.path.join(scratch, "frames")
        not_flat = ("--underlay paints a flat field's speed in the plane z = 0; " + thick +
                    " is not flat (W = 2)")
        demo = ("--underlay paints a flat field's speed in the plane z = 0; the demo fields "
                "are not flat")
        cases = [
            ([BINARY, "--vars", "u,v,w", thick, "--underlay", "speed"], not_flat),
            ([BINARY, "--underlay", "speed:0:1"], demo),
            ([RECORD, "--out", out, "--vars", "u,v,w", "--field", thick, "--underlay",
              "speed"], "flowmote-record: " + not_flat),
            ([RECORD, "--out", out, "--underlay", "speed"], "flowmote-record: " + demo),
        ]
        for command, reason in cases:
            result = subprocess.run(command, capture_output=True, text=True, timeout=60,
                                    cwd=BIN, env=dict(os.environ, DISPLAY=""))
            assert result.returncode == 3, (command, result.stdout, result.stderr)
            assert reason in result.stdout.splitlines(), (command, result.stdout)
            assert not os.path.exists(out), command


if __name__ == "__main__":
    run_cases([
        ("cells show the viridis colour of their speed",
         cells_show_the_viridis_colour_of_their_speed),
        ("particles are white unless coloured", particles_are_white_unless_coloured),
        ("a played series blends in the first time's range",
         a_played_series_blends_in_the_first_times_range),
        ("a global map blends across its seam", a_global_map_blends_across_its_seam),
        ("a field that is not flat is refused before any window",
         a_field_that_is_not_flat_is_refused_before_any_window),
    ])
