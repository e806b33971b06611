"""Frames that read like a weather map: captions and the colour bar sized for the frame and
kept off the map, the bar's legend naming the file's unit, the colour map's low end lifted
on a dark background, and the window showing the bar and the played time. Recorder frames
and the program's window, on global winds written by netCDF4."""

import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import netCDF4
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import BUILD, Flowmote, parse_ppm, run_cases

BIN = os.path.join(BUILD, "bin")
RECORD = os.path.join(BIN, "flowmote-record")


def write_winds(path, units="M/S", times=1):
    """A 2.5-degree global grid (144 x 73) of a wind that grows to the north, `times` months."""
    with netCDF4.Dataset(path, "w") as nc:
        nc.createDimension("time", None)
        nc.createDimension("lat", 73)
        nc.createDimension("lon", 144)
        time = nc.createVariable("time", "f8", ("time",))
        time.units = "days since 1990-01-15"
        lat = nc.createVariable("lat", "f4", ("lat",))
        lat[:] = np.linspace(-90, 90, 73)
        lat.units = "degrees_north"
        lon = nc.createVariable("lon", "f4", ("lon",))
        lon[:] = np.arange(144) * 2.5
        lon.units = "degrees_east"
        speed = np.repeat(np.linspace(1.0, 20.0, 73)[:, None], 144, axis=1).astype(np.float32)
        for name, share in (("u", 0.8), ("v", 0.6)):
            var = nc.createVariable(name, "f4", ("time", "lat", "lon"))
            var.units = units
            for t in range(times):
                time[t] = 30.0 * t
                var[t] = share * speed


def record(path, *args):
    with tempfile.TemporaryDirectory() as out:
        result = subprocess.run([RECORD, "--out", out, "--field", path, "--vars", "u,v",
                                 "--frames", "1", "--count", "0", *args],
                                capture_output=True, text=True, timeout=300, cwd=BIN)
        assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
        blob = subprocess.run(["convert", os.path.join(out, "frame-00000.png"), "-depth", "8",
                               "ppm:-"], capture_output=True, check=True).stdout
        return parse_ppm(blob)


def dark(r, g, b):
    return r + g + b < 200


def coloured(r, g, b):
    return max(r, g, b) - min(r, g, b) > 40


def map_box(image):
    """The domain box's sides: its top and bottom are the rows dark over most of the frame's
    width (which no text fills); its left and right the ends of the dark line along the top,
    which the colour bar's outline, beyond a gap, does not continue."""
    rows = [y for y in range(image.height)
            if image.count(dark, (0, y, image.width, y + 1)) > 0.6 * image.width]
    y0, y1 = min(rows), max(rows) + 1
    line = [x for x in range(image.width) if dark(*image.pixel(x, y0))]
    x1 = line[0]
    for x in line[1:]:
        if x - x1 > 8:
            break
        x1 = x
    return line[0], y0, x1 + 1, y1


def rows_with(image, predicate, box):
    x0, y0, x1, y1 = box
    return [y for y in range(y0, y1) if image.count(predicate, (x0, y, x1, y + 1)) > 0]


def text_and_bar_scale_with_the_frame_and_keep_off_the_map():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "winds.nc")
        write_winds(path)
        heights = {}
        for size, width, height in (("512x512", 512, 512), ("1920x1080", 1920, 1080)):
            # A title without a time range; the map view by default, with its box asked for.
            image = record(path, "--size", size, "--boxes", "--color", "speed", "--title",
                           "Winds")
            x0, y0, x1, y1 = map_box(image)
            assert 0 < x0 < x1 < width and 0 < y0 < y1 <= height, (size, x0, y0, x1, y1)
            # The caption above the map, the bar and its figures right of it: nothing of
            # either over the map.
            caption = rows_with(image, dark, (0, 0, width // 4, y0))
            assert caption, size
            heights[size] = caption[-1] - caption[0] + 1
            bar = image.count(coloured, (x1 + 1, 0, width, height))
            assert bar > 0.6 * height * 10, (size, bar)
            # Inside the box: the tracker boxes' colours only, none of viridis' yellow.
            yellow = lambda r, g, b: r > 200 and g > 200 and b < 80
            assert image.count(yellow, (x0 + 2, y0 + 2, x1 - 2, y1 - 2)) == 0, size
            assert image.count(dark, (0, 0, width // 4, y0)) > 40, size
        # The window font's size at 512, about a 36th of the height at 1080.
        assert heights["512x512"] <= 12, heights
        assert heights["1920x1080"] >= 20, heights


def the_legend_names_the_files_unit():
    with tempfile.TemporaryDirectory() as scratch:
        legends = {}
        for units in ("M/S", "m s-1", "cm/s"):
            path = os.path.join(scratch, "winds.nc")
            write_winds(path, units)
            image = record(path, "--color", "speed")
            x1 = map_box(record(path, "--color", "speed", "--boxes"))[2]
            # The legend and the greatest speed above the bar (at 80% of the height).
            legends[units] = [image.pixel(x, y) for y in range(0, int(0.2 * image.height) - 2)
                              for x in range(x1 + 1, image.width)]
            assert any(dark(*p) for p in legends[units]), units
        assert legends["M/S"] == legends["m s-1"]
        assert legends["M/S"] != legends["cm/s"]


def a_dark_background_lifts_the_low_end():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "winds.nc")
        write_winds(path)
        ends = {}
        for background in ("white", "black"):
            image = record(path, "--color", "speed", "--background", background)
            # The bar's bottom and top bands, just inside its outline.
            column = [x for x in range(image.width - 1, image.width // 2, -1)
                      if coloured(*image.pixel(x, image.height // 2))][0] - 3
            bottom = image.pixel(column, int(0.8 * image.height) - 2)
            top = image.pixel(column, int(0.2 * image.height) + 2)
            ends[background] = (bottom, top)
        (white_bottom, white_top), (black_bottom, black_top) = ends["white"], ends["black"]
        assert white_top == black_top, ends
        assert sum(black_bottom) > sum(white_bottom) + 60, ends


def the_window_shows_the_bar_and_the_played_time():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "winds.nc")
        write_winds(path, times=3)
        caption = {}
        for timed in (False, True):
            args = [path, "--vars", "u,v", "--count", "0", "--color", "speed"]
            if timed:
                args += ["--time", "all"]
            with Flowmote(args=args) as app:
                app.wait_for_window()
                app.wait_for_frame()
                app.key("p")
                image = app.still_picture(below=26)
                # The bar at the right edge: viridis' yellow at its top.
                assert image.count(lambda r, g, b: r > 200 and g > 200 and b < 80,
                                   (image.width - 40, 0, image.width, image.height)) > 50
                # The time in the line below the status line's.
                caption[timed] = image.count(dark, (0, 28, image.width // 2, 50))
        assert caption[False] == 0 and caption[True] > 20, caption


if __name__ == "__main__":
    run_cases([
        ("text and the colour bar scale with the frame and keep off the map",
         text_and_bar_scale_with_the_frame_and_keep_off_the_map),
        ("the legend names the file's unit", the_legend_names_the_files_unit),
        ("a dark background lifts the colour map's low end", a_dark_background_lifts_the_low_end),
        ("the window shows the bar and the played time",
         the_window_shows_the_bar_and_the_played_time),
    ])
