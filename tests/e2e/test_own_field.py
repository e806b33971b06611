"""A user's own field on screen in one command: `flowmote FILE` opens a .gslib field file or
any file the converters read (NetCDF, VTK legacy and XML image data, NumPy, classic GSLIB),
straight into the program, its own name on the status line; the start options set what the
keys change; a file that cannot be shown ends the program before its window, naming it.

The status line is read from the screen as words (status_line.py). A name is checked
against a run known to show it: `flowmote FILE.npy` must show the words that a .gslib file
named FILE.npy.gslib shows, but for the last ".gslib"; and a field file that bears a
catalogue name shows the very words of the catalogue's own first field.

Writers: ncgen, numpy, VTK's legacy and XML image data writers, under Debian's
/usr/bin/python3."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    from vtkmodules.vtkCommonDataModel import vtkImageData
    from vtkmodules.vtkIOLegacy import vtkStructuredPointsWriter
    from vtkmodules.vtkIOXML import vtkXMLImageDataWriter
    from vtkmodules.util.numpy_support import numpy_to_vtk
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import BINARY, FIELD_TOOL, Flowmote, run_cases, wait_for
from status_line import NAME_WORDS, status_words

FOLDER = tempfile.mkdtemp(prefix="flowmote-own-field-")
U, V, W = 8, 6, 4


def path(name):
    return os.path.join(FOLDER, name)


def swirl():
    """values[c, k, j, i]: a turn about z with a drift along z."""
    k, j, i = np.meshgrid(np.arange(W), np.arange(V), np.arange(U), indexing="ij")
    return np.stack([-(j - 2.5), i - 3.5, np.full(i.shape, 0.1)]).astype(np.float32)


def ncgen_field(name="coastal.nc"):
    values = swirl()
    cdl = path(name + ".cdl")
    with open(cdl, "w") as f:
        f.write("netcdf coastal {\ndimensions: depth = %d ; lat = %d ; lon = %d ;\n"
                "variables: float u(depth, lat, lon) ; float v(depth, lat, lon) ;"
                " float w(depth, lat, lon) ;\ndata:\n u = %s ;\n v = %s ;\n w = %s ;\n}\n"
                % (W, V, U, *(", ".join(repr(float(x)) for x in values[c].ravel())
                              for c in range(3))))
    subprocess.run(["ncgen", "-o", path(name), cdl], check=True)
    return path(name)


def image_data(values):
    image = vtkImageData()
    image.SetDimensions(U, V, W)
    array = numpy_to_vtk(np.ascontiguousarray(np.moveaxis(values, 0, -1).reshape(-1, 3)), deep=1)
    array.SetName("velocity")
    image.GetPointData().SetVectors(array)
    return image


def vtk_field(name, writer):
    writer.SetFileName(path(name))
    writer.SetInputData(image_data(swirl()))
    writer.Write()
    return path(name)


def family_files():
    """(file, extra arguments) of each format family, written by its own writer."""
    values = swirl()
    np.save(path("swirl.npy"), np.ascontiguousarray(np.transpose(values, (3, 2, 1, 0))))  # xyzc
    np.savez(path("swirl.npz"), u=values[0], v=values[1], w=values[2])  # (z, y, x) each
    rows = np.moveaxis(values, 0, -1).reshape(-1, 3)  # x fastest
    np.savetxt(path("swirl.dat"), rows, header="swirl\n3\nvx\nvy\nvz", comments="")
    return [(ncgen_field(), []),
            (vtk_field("swirl.vtk", vtkStructuredPointsWriter()), []),
            (vtk_field("swirl.vti", vtkXMLImageDataWriter()), []),
            (path("swirl.npy"), []),
            (path("swirl.npz"), ["--vars", "u,v,w", "--layout", "zyx"]),
            (path("swirl.dat"), ["--grid", str(U), str(V), str(W)])]


def name_word(app):
    return status_words(app)[NAME_WORDS - 1]


def every_format_opens_with_its_name_on_the_status_line():
    for source, arguments in family_files():
        name = os.path.basename(source)
        # The same name shown by the program's own reader, with ".gslib" after it.
        reference = path(name + ".gslib")
        result = subprocess.run([FIELD_TOOL, "convert", source, reference, *arguments],
                                capture_output=True, text=True, timeout=60)
        assert result.returncode == 0, result.stdout
        with Flowmote(args=[reference]) as app:
            app.wait_for_window()
            shown = name_word(app)
        with Flowmote(args=[*arguments, source]) as app:
            app.wait_for_window()
            own = name_word(app)
            app.wait_console(source + ": speed ")
            console = app.console()
        assert own == shown[:len(own)] and len(shown) > len(own), \
            "%s: the status line does not show %s" % (source, name)
        assert "Input file error" not in console and "error" not in console.lower(), console
        assert "--divisor 4" in console.split(source + ": speed ")[1], console


def a_catalogue_name_shows_as_the_catalogue_shows_it():
    with Flowmote() as app:  # the catalogue: its first field is vortex_spiral
        app.wait_for_window()
        catalogue = status_words(app)[:NAME_WORDS]
    field = path("own/vortex_spiral.gslib")
    os.makedirs(os.path.dirname(field), exist_ok=True)
    result = subprocess.run([FIELD_TOOL, "convert", ncgen_field(), field], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stdout
    assert "8 x 6 x 4 nodes, 3 components (u v w)" in result.stdout, result.stdout
    with Flowmote(args=[field]) as app:
        app.wait_for_window()
        assert status_words(app)[:NAME_WORDS] == catalogue
        shown = app.screenshot()
        app.key("f")  # one file: "f" reads it again, and the name stays
        app.next_frame_rate(shown)
        assert status_words(app)[:NAME_WORDS] == catalogue
        assert "Input file error" not in app.console(), app.console()
    # Two files: the key f goes to the second, of another format.
    with Flowmote(args=[ncgen_field(), field]) as app:
        app.wait_for_window()
        own = status_words(app)[:NAME_WORDS]
        assert own[:NAME_WORDS - 1] == catalogue[:NAME_WORDS - 1]
        assert own[-1] != catalogue[-1]
        app.key("f")
        wait_for(lambda: status_words(app)[:NAME_WORDS] == catalogue,
                 "the catalogue's name on the status line")


def ink(image, top=30):
    """Pixels that are not white below the status line."""
    return image.count(lambda r, g, b: min(r, g, b) < 250, (0, top, image.width, image.height))


def settled(app, pause=True):
    app.wait_for_window()
    app.wait_for_frame()
    if pause:
        app.key("p")
    return app.still_picture(below=30)


def uniform_flow():
    """A field of 4 x 4 x 4 nodes, all moving along +x at speed 1."""
    values = np.zeros((4, 4, 4, 3), dtype=np.float32)
    values[..., 0] = 1.0
    np.save(path("uniform.npy"), values)
    return path("uniform.npy")


def start_options_set_what_the_keys_change():
    field = uniform_flow()
    dark = lambda r, g, b: max(r, g, b) < 140
    measured = {}
    for name, options in [("default", []), ("count", ["--count", "500"]),
                          ("radius", ["--radius", "2"]), ("opacity", ["--opacity", "1"]),
                          ("highlight", ["--highlight"])]:
        with Flowmote(args=["--count", "5000", *options, field]) as app:
            image = settled(app)
            measured[name] = (ink(image), image.count(dark, (0, 30, image.width, image.height)))
    base_ink, base_dark = measured["default"]
    # Fewer particles, smaller discs: less ink; full opacity: dark ink; highlighting: the
    # untinted particles fade to 2%, so almost only the boxes and axes are left.
    assert measured["count"][0] < 0.5 * base_ink, measured
    assert measured["radius"][0] < 0.7 * base_ink, measured
    assert measured["opacity"][1] > 2 * base_dark, measured
    assert measured["highlight"][0] < 0.5 * base_ink, measured

    # The seed draws the same five trackers in every run, another seed others; with no
    # particles the screen is the boxes and axes alone.
    shots = {}
    for seed in ("7", "7", "8"):
        with Flowmote(args=["--count", "0", "--tracker-seed", seed, field]) as app:
            image = settled(app, pause=False)
            shots.setdefault(seed, []).append(image.data[3 * 512 * 30:])
    assert shots["7"][0] == shots["7"][1], "the same seed drew other trackers"
    assert shots["7"][0] != shots["8"][0], "another seed drew the same trackers"

    # The divisor: at 1 every particle leaves the cube at each step and is reborn somewhere
    # else; at the largest divisor they stand all but still.
    def change(divisor):
        with Flowmote(args=["--count", "5000", "--divisor", divisor, field]) as app:
            app.wait_for_window()
            app.wait_for_frame()
            first = app.screenshot()
            second = app.next_frame_rate(first)
        return sum(a != b for a, b in zip(first.data[3 * 512 * 30:], second.data[3 * 512 * 30:]))
    slow, fast = change("2147483647"), change("1")
    assert fast > 10 * max(slow, 1), (slow, fast)


def speed_colours_change_with_the_field_at_once():
    """--color speed on two still fields of speeds 0 and 1 over the range 0 to 1: the
    particles stand at viridis's dark end, and the key f turns every one of them to its
    bright end together, paused where they are."""
    at_rest, moving = path("at_rest.npy"), path("moving.npy")
    values = np.zeros((4, 4, 4, 3), dtype=np.float32)
    np.save(at_rest, values)
    values[..., 0] = 1.0
    np.save(moving, values)
    purple = lambda r, g, b: g < 80 and b > r and b > g + 30
    yellow = lambda r, g, b: g > 180 and b < 120 and r > 60
    # The particles left of the colour bar, which holds both ends of the map.
    scene = lambda image: (0, 0, image.width - 60, image.height)

    def picture_with(app, wanted, what):
        deadline = time.time() + 15
        while time.time() < deadline:
            image = app.screenshot()
            if wanted(image):
                return image
            time.sleep(0.2)
        raise AssertionError("the picture never showed " + what)

    with Flowmote(args=["--color", "speed:0:1", "--count", "5000", "--opacity", "1",
                        at_rest, moving]) as app:
        settled(app)
        for key in ("c", "a"):  # no boxes or axes, whose colours could pass for the map's
            app.key(key)
        before = picture_with(app, lambda image: image.count(purple, scene(image)) > 2000,
                              "dark particles")
        assert before.count(yellow, scene(before)) == 0
        app.key("f")
        after = picture_with(app, lambda image: image.count(yellow, scene(image)) > 2000,
                             "bright particles")
        assert after.count(purple, scene(after)) == 0, after.count(purple, scene(after))


def files_that_cannot_be_shown_end_before_a_window():
    broken = path("broken.npy")
    with open(path("swirl.npy"), "rb") as f:
        data = f.read()
    with open(broken, "wb") as f:
        f.write(data[:len(data) // 2])
    bad_size = path("bad.gslib")
    with open(bad_size, "w") as f:
        f.write("eight six four\n3\nu\nv\nw\n")
    good = path("swirl.npy")
    cases = [
        ([path("nosuch.npy")], 2, path("nosuch.npy") + ": cannot open: No such file or directory"),
        ([good, path("nosuch.gslib")], 2, path("nosuch.gslib") + ": cannot open: No such file"),
        ([FOLDER], 2, FOLDER + ": not a regular file (a folder)"),
        ([broken], 2, broken + ": "),
        ([bad_size], 2, bad_size + ": not loaded: the field reader rejected it"),
        (["--time", "1", good], 3, "--time applies to NetCDF files only\nusage: flowmote"),
        (["--divisor", "0", good], 3, "--divisor takes 1 to 2147483647, not '0'\nusage: flowmote"),
        (["--frames", "3"], 3, "Unknown option --frames\nusage: flowmote [OPTIONS] [FIELD ...]\n"),
        (["--view", "1", good], 3, "--view takes AZ,EL[,DIST]"),
        (["--plane", "--top", good], 3,
         "--plane with --top shows only the plane z = 0 of a field, from above; " + good +
         " is not flat"),
        (["--plane", "--top"], 3, "--plane with --top needs a flat field (W = 1)"),
        (["--color", "speed:1:0.5", good], 3,
         "--color speed:MIN:MAX needs MIN below MAX, not 'speed:1:0.5'\nusage: flowmote"),
        (["--background=pink", good], 3, "--background takes white, black, grey, navy or #RRGGBB"),
        (["--sample", "cubic", good], 3,
         "--sample takes nearest or linear, not 'cubic'\nusage: flowmote"),
        (["--integrator=rk3", good], 3, "--integrator takes euler, rk2 or rk4, not 'rk3'\n"),
    ]
    for arguments, status, text in cases:
        result = subprocess.run([BINARY, *arguments], capture_output=True, text=True, timeout=60)
        assert result.returncode == status, (arguments, result)
        assert text in result.stdout, (arguments, result.stdout)
        # Ended before the window: the help, printed once the window is up, never came.
        assert "Flowmote commands" not in result.stdout, (arguments, result.stdout)
    # The usage answers without a display.
    usage = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, DISPLAY=""))
    assert usage.returncode == 0, usage
    assert usage.stdout.startswith("usage: flowmote [OPTIONS] [FIELD ...]\n"), usage.stdout
    # So does a missing file: nothing is opened before the files are known to be good.
    missing = subprocess.run([BINARY, "nosuch.npy"], capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, DISPLAY=""))
    assert (missing.returncode, missing.stdout) == (
        2, "nosuch.npy: cannot open: No such file or directory\n"), missing


def winds_file():
    """Monthly winds as ncgen writes them: UWND and VWND (TIME, FNOCY, FNOCX) with long
    names and units, TIME a record dimension with its coordinate in hours."""
    cdl = path("winds.cdl")
    u = [10.0 + t + 0.1 * n for t in range(3) for n in range(12)]
    v = [-5.0 + 0.2 * n for t in range(3) for n in range(12)]
    with open(cdl, "w") as f:
        f.write("""netcdf winds {
dimensions: TIME = UNLIMITED ; FNOCY = 3 ; FNOCX = 4 ;
variables:
 double TIME(TIME) ; TIME:units = "hours since 1-1-1 00:00:00" ;
 float UWND(TIME, FNOCY, FNOCX) ; UWND:long_name = "ZONAL WIND" ; UWND:units = "M/S" ;
 float VWND(TIME, FNOCY, FNOCX) ; VWND:long_name = "MERIDIONAL WIND" ; VWND:units = "M/S" ;
data:
 TIME = 8760, 9490, 10220 ;
 UWND = %s ;
 VWND = %s ;
}
""" % (", ".join(map(repr, u)), ", ".join(map(repr, v))))
    subprocess.run(["ncgen", "-o", path("winds.cdf"), cdl], check=True)
    return path("winds.cdf")


def loading_lists_variables_and_says_which_time():
    winds = winds_file()
    listed = subprocess.run([BINARY, winds], capture_output=True, text=True, timeout=60)
    assert listed.returncode == 2, listed
    assert listed.stdout.splitlines() == [
        winds + ": no velocity variables found (u/v/w, U/V/W, vx/vy/vz or the CF standard "
        "names of eastward, northward and upward velocity); name them with --vars",
        "  TIME (TIME) hours since 1-1-1 00:00:00",
        '  UWND (TIME, FNOCY, FNOCX) "ZONAL WIND" M/S',
        '  VWND (TIME, FNOCY, FNOCX) "MERIDIONAL WIND" M/S'], listed.stdout
    hinted = subprocess.run([BINARY, "--vars", "uwnd,vwnd", winds], capture_output=True,
                            text=True, timeout=60)
    assert (hinted.returncode, hinted.stdout) == (2, winds + ': no variable "uwnd" (the file has '
                                                  '"UWND": names are case-sensitive)\n'), hinted
    with Flowmote(args=["--vars", "UWND,VWND", "--time", "2", "--divisor", "600", winds]) as app:
        app.wait_for_window()
        app.wait_console(winds + ": speed ")
        console = app.console()
        # After the help, in the order of start-up: the time taken, then the speeds.
        assert console.index("Flowmote commands") < console.index(
            winds + ": time 2 of 3 (TIME = 10220 hours since 1-1-1 00:00:00)\n" + winds +
            ": speed "), console


def the_tools_take_every_format():
    """The recorder, the bench and flowmote-field check and bench-read read a file of
    another format as the program does, with the field options."""
    folder = os.path.dirname(BINARY)
    npz = path("swirl.npz")
    options = ["--vars", "u,v,w", "--layout", "zyx"]
    frames = path("frames")
    record = subprocess.run([os.path.join(folder, "flowmote-record"), "--out", frames,
                             "--field", npz, *options, "--frames", "2", "--count", "1000"],
                            capture_output=True, text=True, timeout=120, cwd=folder)
    assert record.returncode == 0, record
    assert sorted(os.listdir(frames)) == ["frame-00000.png", "frame-00001.png"], record.stdout
    bench = subprocess.run([os.path.join(folder, "flowmote-bench"), "--field", npz, *options,
                            "--count", "1000", "--steps", "2"], capture_output=True, text=True,
                           timeout=120, cwd=folder)
    assert bench.returncode == 0 and "field: %d %d %d 3\n" % (U, V, W) in bench.stdout, bench
    check = subprocess.run([FIELD_TOOL, "check", npz, *options], capture_output=True, text=True,
                           timeout=60)
    assert check.returncode == 0, check
    assert "sizes: U %d, V %d, W %d (%d nodes); 3 components: u v w" % (U, V, W, U * V * W) \
        in check.stdout, check.stdout
    timed = subprocess.run([FIELD_TOOL, "bench-read", npz, *options, "--repeat", "1"],
                           capture_output=True, text=True, timeout=60)
    assert timed.returncode == 0 and " MB/s " in timed.stdout, timed
    # An option no file takes is a misused command line.
    refused = subprocess.run([FIELD_TOOL, "check", npz, "--time", "1"], capture_output=True,
                             text=True, timeout=60)
    assert refused.returncode == 3 and "--time applies to NetCDF files only" in refused.stdout, \
        refused


try:
    run_cases([
        ("every format opens, its name on the status line",
         every_format_opens_with_its_name_on_the_status_line),
        ("a catalogue name shows as the catalogue shows it",
         a_catalogue_name_shows_as_the_catalogue_shows_it),
        ("start options set what the keys change", start_options_set_what_the_keys_change),
        ("speed colours change with the field at once",
         speed_colours_change_with_the_field_at_once),
        ("files that cannot be shown end before a window",
         files_that_cannot_be_shown_end_before_a_window),
        ("loading lists the variables and says which time",
         loading_lists_variables_and_says_which_time),
        ("the tools take every format", the_tools_take_every_format),
    ])
finally:
    shutil.rmtree(FOLDER, ignore_errors=True)
