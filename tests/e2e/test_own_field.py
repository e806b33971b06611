"""A user's own field, from a NetCDF file to moving particles: ncgen writes the file,
flowmote-field convert turns it into a field file, and `flowmote FILE` started from a run
folder beside ../data/shaders shows it, its own name on the status line.

The status line is read from the screen as words: runs of ink columns parted by the blank
gap of a space. A field file that bears a catalogue name, vortex_spiral.gslib, kept in a
folder of its own, must show the very words that the catalogue's own first field shows,
"CPU mode - 100000 particles - vortex_spiral.gslib", pixel for pixel: not its path, not a
second extension. Only the rate after them differs from run to run."""

import os
import shutil
import subprocess
import tempfile
import time

from harness import BINARY, FIELD_TOOL, Flowmote, run_cases

STATUS_ROWS = 30
SPACE_GAP = 5  # blank columns of a space at least; the glyphs of a word stand 1 to 4 apart
NAME_WORDS = 7  # "CPU", "mode", "-", "100000", "particles", "-", the field's name


def words(image):
    """The status line's words, left to right, each the tuple of its columns' ink rows."""
    found, current, gap = [], [], 0
    for x in range(image.width):
        ink = tuple(y for y in range(STATUS_ROWS) if max(image.pixel(x, y)) < 80)
        if ink:
            if current and gap >= SPACE_GAP:
                found.append(tuple(current))
                current = []
            current.append(ink)
            gap = 0
        else:
            if current:
                current.append(())  # blank columns inside a word belong to its image
            gap += 1
    if current:
        found.append(tuple(current))
    # Trailing blank columns of each word are no part of it.
    return [tuple(word[:max(i for i, column in enumerate(word) if column) + 1]) for word in found]


def status_words(app):
    """The words of the status line once it shows: the name, the rate and "fps)"."""
    deadline = time.time() + 20
    while time.time() < deadline:
        found = words(app.screenshot())
        if len(found) == NAME_WORDS + 2:
            return found
        time.sleep(0.3)
    raise AssertionError("no status line of %d words on the screen" % (NAME_WORDS + 2))


def ncgen_field(folder):
    u, v, w = 8, 6, 4
    values = []
    for name in ("u", "v", "w"):
        numbers = []
        for k in range(w):
            for j in range(v):
                for i in range(u):
                    numbers.append({"u": -(j - 2.5), "v": i - 3.5, "w": 0.1}[name])
        values.append(", ".join(repr(x) for x in numbers))
    cdl = os.path.join(folder, "coastal.cdl")
    with open(cdl, "w") as f:
        f.write("netcdf coastal {\ndimensions: depth = %d ; lat = %d ; lon = %d ;\n"
                "variables: float u(depth, lat, lon) ; float v(depth, lat, lon) ;"
                " float w(depth, lat, lon) ;\ndata:\n u = %s ;\n v = %s ;\n w = %s ;\n}\n"
                % (w, v, u, values[0], values[1], values[2]))
    nc = os.path.join(folder, "coastal.nc")
    subprocess.run(["ncgen", "-o", nc, cdl], check=True)
    return nc


def converted_file_shows_its_name():
    with Flowmote() as app:  # the catalogue: its first field is vortex_spiral
        app.wait_for_window()
        catalogue = status_words(app)[:NAME_WORDS]
    folder = tempfile.mkdtemp(prefix="flowmote-own-field-")
    try:
        nc = ncgen_field(folder)
        field = os.path.join(folder, "vortex_spiral.gslib")
        result = subprocess.run([FIELD_TOOL, "convert", nc, field], capture_output=True,
                                text=True)
        assert result.returncode == 0, result.stdout
        assert "8 x 6 x 4 nodes, 3 components (u v w)" in result.stdout, result.stdout
        with Flowmote(args=[field]) as app:
            app.wait_for_window()
            own = status_words(app)[:NAME_WORDS]
            assert own[:NAME_WORDS - 1] == catalogue[:NAME_WORDS - 1], "the words before the name differ"
            assert own[-1] == catalogue[-1], "the name differs from vortex_spiral.gslib"
            app.key("f")  # one file: "f" reads it again, and the name stays
            time.sleep(1.0)
            assert status_words(app)[:NAME_WORDS] == catalogue
            assert "Input file error" not in app.console(), app.console()

        # Another name shows as another word of the same line.
        coastal = os.path.join(folder, "coastal.gslib")
        shutil.copy(field, coastal)
        with Flowmote(args=[coastal, field]) as app:
            app.wait_for_window()
            own = status_words(app)[:NAME_WORDS]
            assert own[:NAME_WORDS - 1] == catalogue[:NAME_WORDS - 1]
            assert own[-1] != catalogue[-1] and len(own[-1]) < len(catalogue[-1])
            app.key("f")  # the second file
            time.sleep(1.0)
            assert status_words(app)[:NAME_WORDS] == catalogue
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def options_it_does_not_take_are_refused_before_a_window():
    """--help answers even without a display; a stray option exits 3 with the usage, and
    neither opens a window (the toolkit's own options are its business)."""
    usage = subprocess.run([BINARY, "--help"], capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, DISPLAY=""))
    assert usage.returncode == 0, usage
    assert usage.stdout.startswith("usage: flowmote [FIELD ...]\n"), usage.stdout
    stray = subprocess.run([BINARY, "--frames", "3"], capture_output=True, text=True, timeout=30)
    assert stray.returncode == 3, stray
    assert stray.stdout.startswith("Unknown option --frames\nusage: flowmote [FIELD ...]\n"), \
        stray.stdout


run_cases([
    ("flowmote FILE shows the converted file's name", converted_file_shows_its_name),
    ("flowmote --help, and an option it does not take", options_it_does_not_take_are_refused_before_a_window),
])
