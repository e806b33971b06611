"""Shorelines and a shapefile's lines over a map, as a user draws them: GSHHG's coasts where
well-known places are and none over open ocean, a pyshp square where its corners fall on
grids whose longitudes run 0..360, -180..180 and from 20 degrees east, in the recorder's
frames and in the program's window; and every misuse ending the start before a window."""

import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import netCDF4
    import shapefile
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import BUILD, Flowmote, parse_ppm, run_cases

BIN = os.path.join(BUILD, "bin")
RECORD = os.path.join(BIN, "flowmote-record")
PROGRAM = os.path.join(BIN, "flowmote")
SOURCE = os.environ.get("FLOWMOTE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
EMPTY_MAP = ["--top", "--plane", "--aspect", "grid", "--no-axes", "--count", "0"]
WIDTH, HEIGHT = 960, 540


def write_winds(path, first_lon):
    """A 2.5-degree global grid (144 x 73, north first) from `first_lon` east, one time."""
    with netCDF4.Dataset(path, "w") as nc:
        nc.createDimension("lat", 73)
        nc.createDimension("lon", 144)
        lat = nc.createVariable("lat", "f4", ("lat",))
        lat[:] = np.linspace(90, -90, 73)
        lat.units = "degrees_north"
        lon = nc.createVariable("lon", "f4", ("lon",))
        lon[:] = first_lon + np.arange(144) * 2.5
        lon.units = "degrees_east"
        for name in ("u", "v"):
            var = nc.createVariable(name, "f4", ("lat", "lon"))
            var[:] = np.ones((73, 144), dtype=np.float32)
            var.units = "m/s"


def write_square(base):
    """A polygon from 30 W to 60 E and 20 S to 40 N: across 0 and 20 E, not across 180."""
    with shapefile.Writer(base, shapeType=shapefile.POLYGON) as w:
        w.field("name", "C")
        w.poly([[[-30, -20], [-30, 40], [60, 40], [60, -20], [-30, -20]]])
        w.record("square")
    return base + ".shp"


def record_frame(scratch, field, variables, *options, boxes=False, env=None,
                 size=(WIDTH, HEIGHT)):
    out = os.path.join(scratch, "frames")
    full_env = dict(os.environ)
    full_env.update(env or {})
    result = subprocess.run(
        [RECORD, "--field", field, "--vars", variables, *EMPTY_MAP,
         "--boxes" if boxes else "--no-boxes", "--frames", "1", "--size", "%dx%d" % size,
         "--out", out, *options], capture_output=True, text=True, env=full_env, cwd=BIN, timeout=600)
    assert result.returncode == 0, (result.returncode, result.stdout)
    blob = subprocess.run(["ffmpeg", "-loglevel", "error", "-i",
                           os.path.join(out, "frame-00000.png"), "-f", "image2pipe", "-vcodec",
                           "ppm", "-"], capture_output=True, check=True).stdout
    return parse_ppm(blob)


def dark(r, g, b):
    return r + g + b < 200


class MapPlace:
    """Longitudes and latitudes to pixels, from the domain box of a frame drawn with it: the
    columns and rows of its sides are the ones dark over most of the box (a status line's
    text, the trackers' boxes and the shorelines are dark over far less)."""

    def __init__(self, image, west, south=-91.25, lon_span=360.0, lat_span=182.5):
        columns = [0] * image.width
        rows = [0] * image.height
        for y in range(image.height):
            for x in range(image.width):
                if dark(*image.pixel(x, y)):
                    columns[x] += 1
                    rows[y] += 1
        sides = [x for x, n in enumerate(columns) if n > max(columns) // 2]
        self.left, self.right = min(sides), max(sides)
        sides = [y for y, n in enumerate(rows) if n > max(rows) // 2]
        self.top, self.bottom = min(sides), max(sides)
        self.west, self.south, self.lon_span, self.lat_span = west, south, lon_span, lat_span

    def pixel(self, lon, lat):
        lon = self.west + (lon - self.west) % 360.0
        x = self.left + (lon - self.west) / self.lon_span * (self.right - self.left)
        y = self.bottom - (lat - self.south) / self.lat_span * (self.bottom - self.top)
        return round(x), round(y)


def line_near(image, place, lon, lat, reach=2):
    x, y = place.pixel(lon, lat)
    return image.count(lambda r, g, b: dark(r, g, b),
                       (x - reach, y - reach, x + reach + 1, y + reach + 1)) > 0


COASTS = [("Strait of Gibraltar", -5.6, 35.95), ("Cape of Good Hope", 18.47, -34.36),
          ("Cape Horn", -67.27, -55.98), ("Sri Lanka's south tip", 80.6, 5.92),
          ("Ross Ice Shelf front", 180.0, -78.0)]
LOW_ONLY = [("Easter Island", -109.46, -27.18), ("Tristan da Cunha", -12.36, -37.14)]
OCEANS = [("mid Atlantic", -30.0, 15.0), ("south Pacific", -130.0, -30.0),
          ("Indian Ocean", 75.0, -25.0), ("under the Ross Ice Shelf", 180.0, -84.0)]


def shorelines_at_well_known_places_and_none_over_open_ocean():
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.cdf")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "docs", "winds_example.py"),
                        winds, "2"], check=True)
        place = MapPlace(record_frame(scratch, winds, "UWND,VWND", boxes=True), west=18.75)
        assert place.right - place.left > 900, vars(place)
        image = record_frame(scratch, winds, "UWND,VWND", "--coastlines")
        for name, lon, lat in COASTS:
            assert line_near(image, place, lon, lat), name
        for name, lon, lat in OCEANS:
            assert not line_near(image, place, lon, lat, reach=4), name
        # Small islands only the low resolution holds appear once the map is wider than
        # about 1,000 pixels, where the lines are two pixels wide.
        for name, lon, lat in LOW_ONLY:
            assert not line_near(image, place, lon, lat, reach=4), name
        wide_place = MapPlace(record_frame(scratch, winds, "UWND,VWND", boxes=True,
                                           size=(1920, 1080)), west=18.75)
        wide = record_frame(scratch, winds, "UWND,VWND", "--coastlines", size=(1920, 1080))
        for name, lon, lat in LOW_ONLY:
            assert line_near(wide, wide_place, lon, lat), name
        x, y = wide_place.pixel(-80.1, 0.0)  # the coast of Ecuador, running north-south
        row = [dark(*wide.pixel(x + dx, y)) for dx in range(-6, 7)]
        assert sum(row) == 2, row
        # Without the option, the map is empty; on black, the lines turn white.
        plain = record_frame(scratch, winds, "UWND,VWND")
        assert plain.count(dark) == 0
        black = record_frame(scratch, winds, "UWND,VWND", "--coastlines", "--background", "black")
        x, y = place.pixel(18.47, -34.36)
        assert black.count(lambda r, g, b: r + g + b > 600, (x - 2, y - 2, x + 3, y + 3)) > 0


def a_shapefile_square_where_its_corners_fall_on_every_range_of_longitudes():
    with tempfile.TemporaryDirectory() as scratch:
        square = write_square(os.path.join(scratch, "square"))
        for first_lon in (0.0, -180.0, 20.0):
            winds = os.path.join(scratch, "winds%g.nc" % first_lon)
            write_winds(winds, first_lon)
            west = first_lon - 1.25
            place = MapPlace(record_frame(scratch, winds, "u,v", boxes=True), west=west)
            image = record_frame(scratch, winds, "u,v", "--coastlines-file", square)
            where = "grid from %g" % first_lon
            for lon, lat in ((-30, -20), (-30, 40), (60, 40), (60, -20), (-30, 10), (15, 40),
                             (15, -20), (60, 10), (-10, 40), (40, -20)):
                assert line_near(image, place, lon, lat), (where, lon, lat)
            # Inside and far outside the square, nothing: no line across the whole map.
            for lon, lat in ((15, 10), (180, -20), (180, 40), (120, 10), (-100, 10)):
                assert not line_near(image, place, lon, lat, reach=4), (where, lon, lat)


def misuse_and_unreadable_files_end_the_start():
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.nc")
        write_winds(winds, 0.0)
        flat = os.path.join(scratch, "flat.npy")
        np.save(flat, np.ones((4, 4, 1, 2), dtype=np.float32))
        shapes = os.path.join(SOURCE, "tests", "fixtures", "shapefile")
        os.mkfifo(os.path.join(scratch, "pipe.shp"))
        os.mkdir(os.path.join(scratch, "folder.shp"))
        cases = [
            ([], ["--coastlines"], {}, 3,
             "--coastlines needs a field file whose x and y are longitude and latitude"),
            ([flat], ["--coastlines-file", os.path.join(shapes, "lines.shp")], {}, 3,
             "--coastlines-file needs a field whose x and y are longitude and latitude"),
            ([winds, "--vars", "u,v"], ["--coastlines-file", os.path.join(scratch, "no.shp")],
             {}, 2, "no.shp: cannot open: No such file or directory"),
            ([winds, "--vars", "u,v"], ["--coastlines-file", os.path.join(scratch, "pipe.shp")],
             {}, 2, "pipe.shp: not a regular file (a named pipe)"),
            ([winds, "--vars", "u,v"], ["--coastlines-file", os.path.join(scratch, "folder.shp")],
             {}, 2, "folder.shp: not a regular file (a folder)"),
            ([winds, "--vars", "u,v"], ["--coastlines-file", os.path.join(shapes, "points.shp")],
             {}, 2, "points.shp: it holds points (shape type 1), not polylines or polygons"),
            ([winds, "--vars", "u,v"], ["--coastlines-file", os.path.join(shapes, "metres.shp")],
             {}, 2, "are not in degrees of longitude and latitude"),
            ([winds, "--vars", "u,v"], ["--coastlines"], {"FLOWMOTE_GSHHG_DIR": scratch}, 2,
             "binned_GSHHS_c.nc: cannot open: No such file or directory; the shorelines come "
             "with Debian's package gmt-gshhg-low"),
        ]
        for field, options, env, status, words in cases:
            full_env = dict(os.environ)
            full_env.update(env)
            view = EMPTY_MAP if field else []  # the demo fields are not flat
            program = subprocess.run([PROGRAM, *field, *view, *options], capture_output=True,
                                     text=True, env=full_env, cwd=BIN, timeout=60)
            recorder_field = ["--field", *field] if field else []
            out = os.path.join(scratch, "out")
            recorder = subprocess.run([RECORD, *recorder_field, *view, *options, "--out", out,
                                       "--frames", "1"], capture_output=True, text=True,
                                      env=full_env, cwd=BIN, timeout=60)
            for name, result in (("flowmote", program), ("flowmote-record", recorder)):
                assert result.returncode == status, (name, options, result.returncode,
                                                     result.stdout, result.stderr)
                assert words in result.stdout + result.stderr, (name, options, result.stdout)
            assert not os.path.exists(out) or not os.listdir(out), os.listdir(out)


def the_window_shows_the_shorelines():
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.nc")
        write_winds(winds, -180.0)
        with Flowmote(args=[winds, "--vars", "u,v", *EMPTY_MAP, "--boxes", "--coastlines",
                            "--size", "%dx%d" % (WIDTH, HEIGHT)]) as app:
            app.wait_for_window()
            app.wait_for_frame()
            boxed = app.still_picture()
            place = MapPlace(boxed, west=-181.25)
            app.key("c")  # the box off: the shorelines alone
            image = app.still_picture()
            for name, lon, lat in COASTS[:3]:
                assert line_near(image, place, lon, lat), name
            for name, lon, lat in OCEANS[:2]:
                assert not line_near(image, place, lon, lat, reach=4), name


if __name__ == "__main__":
    run_cases([
        ("shorelines at well-known places, none over open ocean",
         shorelines_at_well_known_places_and_none_over_open_ocean),
        ("a shapefile square on grids from 0, -180 and 20 east",
         a_shapefile_square_where_its_corners_fall_on_every_range_of_longitudes),
        ("misuse and unreadable files end the start", misuse_and_unreadable_files_end_the_start),
        ("the window shows the shorelines", the_window_shows_the_shorelines),
    ])
