"""Fields that change in time, played with --time all or A:B: the particles carry on from
one time to the next exactly as on a file of that time alone, a long series passes with
its memory bounded, misused ranges end the program and the tools with their reason, and
the recorder captions each frame with its time. The files are written by netCDF4 (and
numpy), in /usr/bin/python3."""

import os
import subprocess
import sys
import tempfile
import time

# The writers live in Debian's Python; ctest may start another.
if __name__ == "__main__":
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

import netCDF4  # noqa: E402
import numpy as np  # noqa: E402

from harness import BUILD, BINARY, Flowmote, parse_ppm, run_cases
from status_line import NAME_WORDS, status_words, words

BENCH = os.path.join(BUILD, "bin", "flowmote-bench")
RECORD = os.path.join(BUILD, "bin", "flowmote-record")
BIN = os.path.join(BUILD, "bin")


def write_series(path, frames, units="days since 1990-01-01", shape=None):
    """A (time, z, y, x) file of u, v, w, one numpy array (3, z, y, x) per time (`frames`
    may be a generator, then of arrays of `shape`)."""
    _, nz, ny, nx = shape or frames[0].shape
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("time", None)
        for name, size in [("z", nz), ("y", ny), ("x", nx)]:
            nc.createDimension(name, size)
        time = nc.createVariable("time", "f8", ("time",))
        time.units = units
        variables = [nc.createVariable(name, "f4", ("time", "z", "y", "x"))
                     for name in ("u", "v", "w")]
        for t, frame in enumerate(frames):
            time[t] = 30.0 * t
            for c, var in enumerate(variables):
                var[t] = frame[c]


def run(command, timeout=600):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, cwd=BIN)


def bench(*args):
    result = run([BENCH, "--vars", "u,v,w", "--count", "2000", *args])
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    return dict(line.partition(": ")[::2] for line in result.stdout.splitlines()), result.stdout


def positions(path):
    """The positions of the dumped records (words 6 to 8 of each 9), as bytes."""
    records = np.fromfile(path, dtype="<u4").reshape(-1, 9)
    return records[:, 6:9].tobytes(), records[:, 1].tobytes()


MEASURE = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
sys.stderr.write("%d\\n" % usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status))
"""


def particles_carry_on_exactly_into_the_next_time():
    still = np.zeros((3, 4, 5, 6), np.float32)
    along_x = still.copy()
    along_x[0] = 1.0
    with tempfile.TemporaryDirectory() as scratch:
        two = os.path.join(scratch, "two.nc")
        second = os.path.join(scratch, "second.nc")
        write_series(two, [still, along_x])
        write_series(second, [along_x])
        played, text = bench("--field", two, "--time", "all", "--steps-per-time", "10",
                             "--time-blend", "none", "--steps", "20",
                             "--dump", os.path.join(scratch, "played.bin"))
        alone, _ = bench("--field", second, "--steps", "10",
                         "--dump", os.path.join(scratch, "alone.bin"))
        played_at, played_ages = positions(os.path.join(scratch, "played.bin"))
        alone_at, alone_ages = positions(os.path.join(scratch, "alone.bin"))
    assert played_at == alone_at, text
    assert played_ages != alone_ages  # ten steps older
    assert played["times"] == "0 to 1 of 2", text
    assert played["steps_per_time"] == "10", text
    # Step 10 moves to time 1; the read-ahead had it ready or the step waited for it.
    assert played["slice_switches"] == "1", text
    assert int(played["slice_waits"]) <= 1 and played["slice_failures"] == "0", text
    assert 1 <= int(played["peak_resident_slices"]) <= 3, text
    assert "step_ns_per_particle" in played and played["particles"] == "2000", text
    assert played["digest"] != alone["digest"]  # the ages differ


def time_blend_none_keeps_the_switch_and_linear_blends():
    """--time-blend none plays a swirl and a shear, five steps each and back, to the digest of
    the switching between times; linear (the default) blends them, to another digest, the
    same from run to run."""
    z, y, x = np.meshgrid(*(np.linspace(-1, 1, n) for n in (4, 5, 6)), indexing="ij")
    swirl = np.stack([-y, x, 0.2 * z]).astype(np.float32)
    shear = np.stack([0.5 + y, 0.3 * z, -0.4 * x]).astype(np.float32)
    with tempfile.TemporaryDirectory() as scratch:
        two = os.path.join(scratch, "two.nc")
        write_series(two, [swirl, shear])
        runs = {}
        for name, blend in (("none", ["--time-blend", "none"]), ("linear", []),
                            ("again", ["--time-blend", "linear"])):
            runs[name], text = bench("--field", two, "--time", "all", "--steps-per-time", "5",
                                     "--steps", "12", *blend)
            assert runs[name]["slice_failures"] == "0", text
            assert 1 <= int(runs[name]["peak_resident_slices"]) <= 3, text
    assert runs["none"]["digest"] == "a572f1db3b0bb9e7", runs["none"]
    assert runs["linear"]["digest"] != runs["none"]["digest"], runs
    assert runs["again"]["digest"] == runs["linear"]["digest"], runs


def a_long_series_plays_through_in_bounded_memory():
    times, nz, ny, nx = 200, 16, 64, 64
    slice_bytes = 3 * nz * ny * nx * 4
    rng = np.random.default_rng(5)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "long.nc")
        write_series(path, (rng.standard_normal((3, nz, ny, nx)).astype(np.float32)
                            for _ in range(times)), shape=(3, nz, ny, nx))
        peaks = {}
        for name, time in (("one", "0"), ("all", "all")):
            args = [BENCH, "--vars", "u,v,w", "--count", "2000", "--field", path,
                    "--time", time, "--steps", str(times + 1)]
            if time == "all":
                args += ["--steps-per-time", "1"]
            # A child keeps the peak of the process it was forked from, so the bench is
            # started by a small interpreter of its own, which reports its child's peak.
            result = run(["/usr/bin/python3", "-S", "-c", MEASURE, *args])
            assert result.returncode == 0, (result.stdout, result.stderr)
            text = result.stdout
            peaks[name] = int(result.stderr.split()[-1]) * 1024
            values = dict(line.partition(": ")[::2] for line in text.splitlines())
    assert values["times"] == "0 to 199 of 200", text
    assert values["slice_switches"] == str(times), text  # the last step is back at time 0
    assert values["slice_failures"] == "0", text
    assert 2 <= int(values["peak_resident_slices"]) <= 3, text
    # Against one time read alone: at most a few slices more, however many times there are.
    assert peaks["all"] - peaks["one"] < 6 * slice_bytes, (peaks, slice_bytes)
    assert peaks["all"] < 60 * slice_bytes, (peaks, slice_bytes)


def misused_ranges_exit_3_with_their_reason():
    frames = [np.zeros((3, 2, 3, 4), np.float32)] * 2
    with tempfile.TemporaryDirectory() as scratch:
        two = os.path.join(scratch, "two.nc")
        write_series(two, frames)
        flat = os.path.join(scratch, "flat.nc")
        with netCDF4.Dataset(flat, "w", format="NETCDF4") as nc:
            for name, size in [("z", 2), ("y", 3), ("x", 4)]:
                nc.createDimension(name, size)
            for name in ("u", "v", "w"):
                nc.createVariable(name, "f4", ("z", "y", "x"))[:] = 0.0
        array = os.path.join(scratch, "field.npy")
        np.save(array, np.zeros((4, 3, 2, 3), np.float32))
        cases = [
            (["--field", two, "--time", "0:2"],
             two + ": --time 0:2 is beyond the 2 times of the file (0 to 1)"),
            (["--field", two, "--time", "2:5"],
             two + ": --time 2:5 is beyond the 2 times of the file (0 to 1)"),
            (["--field", flat, "--time", "all"],
             flat + ": --time all needs a time dimension; the file has none"),
            (["--field", flat, "--time", "1:1"],
             flat + ": --time 1:1 needs a time dimension; the file has none"),
            (["--field", two, "--time", "1:0"], "--time A:B needs A <= B, not 1:0"),
            (["--field", array, "--time", "all"], "--time applies to NetCDF files only"),
            (["--field", two, "--steps-per-time", "4"],
             "--steps-per-time goes with --time all or --time A:B"),
            (["--field", two, "--time", "all", "--time-blend", "step"],
             "--time-blend takes linear or none, not 'step'"),
        ]
        for args, reason in cases:
            vars = [] if args[1] == array else ["--vars", "u,v,w"]
            result = run([BENCH, *vars, "--steps", "1", *args])
            assert result.returncode == 3, (args, result.stdout, result.stderr)
            assert reason in result.stdout.splitlines(), (args, result.stdout)
        # The program says so before its window opens, the recorder before it draws.
        for args, reason in cases[:3] + cases[4:6]:
            path = args[1]
            vars = [] if path == array else ["--vars", "u,v,w"]
            program = run([BINARY, *vars, path, *args[2:]], timeout=120)
            assert program.returncode == 3, (args, program.stdout, program.stderr)
            assert reason in program.stdout.splitlines(), (args, program.stdout)
            out = os.path.join(scratch, "frames")
            record = run([RECORD, "--out", out, *vars, *args], timeout=120)
            assert record.returncode == 3, (args, record.stdout, record.stderr)
            assert reason in record.stdout, (args, record.stdout)
            assert not os.path.exists(out), args


def the_program_shows_the_time_beside_the_name():
    still = np.zeros((3, 2, 3, 4), np.float32)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "months.nc")
        write_series(path, [still] * 3)
        with Flowmote(args=["--vars", "u,v,w", path]) as app:
            app.wait_for_window()
            name = status_words(app)[NAME_WORDS - 1]
        # The same name, then "t" and the time's number of 3 (one word or two, as the glyphs
        # fall).
        with Flowmote(args=["--vars", "u,v,w", "--time", "all", "--steps-per-time", "1",
                            path]) as app:
            app.wait_for_window()
            shown = []
            deadline = time.time() + 20
            while len(shown) not in (NAME_WORDS + 3, NAME_WORDS + 4) and time.time() < deadline:
                shown = words(app.screenshot())
            assert len(shown) in (NAME_WORDS + 3, NAME_WORDS + 4), len(shown)
            assert shown[NAME_WORDS - 1] == name
            assert "months.nc: time 0 of 3 (time = 0 days since 1990-01-01)" in app.console()
            app.key("q")
            assert app.wait_exit() == 0


def reading_processes(pid):
    """The reader helpers that the process `pid` started and that still run."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            for child in f.read().split():
                try:
                    with open("/proc/%s/comm" % child) as comm:
                        if comm.read().strip() == "flowmote-reader":
                            found.append(int(child))
                except FileNotFoundError:
                    pass
    return found


def wait_until(condition, seconds=20):
    deadline = time.time() + seconds
    while not condition() and time.time() < deadline:
        time.sleep(0.05)
    return condition()


def the_reading_process_is_started_again_and_closed_on_f():
    # More times than the series holds at once (three), so that it reads all along: with
    # three, every time may be held by the time the reader is killed, and nothing is read.
    frames = [np.full((3, 2, 3, 4), t, np.float32) for t in range(6)]
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "months.nc")
        write_series(path, frames)
        with Flowmote(args=["--vars", "u,v,w", "--time", "all", "--steps-per-time", "1",
                            path]) as app:
            app.wait_for_window()
            assert wait_until(lambda: len(reading_processes(app.process.pid)) == 1)
            first = reading_processes(app.process.pid)[0]
            # Killed while the times play: a new one reads on, the program goes on playing.
            os.kill(first, 9)
            assert wait_until(lambda: reading_processes(app.process.pid) not in ([], [first]))
            assert "crashed" not in app.console(), app.console()
            before = app.screenshot()
            assert wait_until(lambda: app.screenshot().differs_from(before))
            # The key f ends the playing, and with it the reading process.
            app.key("f")
            assert wait_until(lambda: reading_processes(app.process.pid) == [])
            app.key("q")
            assert app.wait_exit() == 0


def png_pixels(path):
    blob = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                          check=True).stdout
    return parse_ppm(blob)


def recorded_frames_carry_the_title_and_their_time():
    still = np.zeros((3, 2, 3, 4), np.float32)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "months.nc")
        write_series(path, [still] * 3)
        images = {}
        for name, extra in (("plain", ["--time", "0"]),
                            ("played", ["--time", "all", "--steps-per-time", "1",
                                        "--title", "Winds"])):
            out = os.path.join(scratch, name)
            result = run([RECORD, "--out", out, "--vars", "u,v,w", "--field", path,
                          "--frames", "3", "--size", "160x120", "--no-boxes", "--no-axes",
                          "--count", "0", *extra])
            assert result.returncode == 0, (result.stdout, result.stderr)
            images[name] = [png_pixels(os.path.join(out, "frame-%05d.png" % f))
                            for f in range(3)]
    dark = lambda r, g, b: r + g + b < 200
    corner = (0, 0, 120, 45)
    for frame in range(3):
        plain, played = images["plain"][frame], images["played"][frame]
        # Black text in the top-left corner, the rest of the frame as without it.
        assert plain.count(dark) == 0
        assert played.count(dark, corner) > 20, frame
        assert played.count(dark) == played.count(dark, corner), frame
    # Each frame's time: 1990-01-01, -01-31, -03-02: the second line changes, the title not.
    title = (0, 0, 120, 24)
    first = images["played"][0]
    assert all(first.count(dark, title) == image.count(dark, title)
               for image in images["played"][1:])
    assert images["played"][1].differs_from(first)
    assert images["played"][2].differs_from(images["played"][1])


def a_played_map_is_drawn_as_its_time_alone():
    """The map options look at the played time's field: its grid's proportions, its speeds'
    colours. Frame 0 of a played flat series, caption aside, is frame 0 of its first time
    (with a one-line caption too, a title, so that both leave the map the same room)."""
    y = np.arange(4, dtype=np.float32)[:, None] * np.ones((1, 8), np.float32)
    flow = np.stack([1.0 + y, 0.5 * y, np.zeros_like(y)])[:, None]  # (3, z=1, y=4, x=8)
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "flat.nc")
        write_series(path, [flow, 2.0 * flow])
        images = {}
        for name, extra in (("one", ["--time", "0", "--title", "T"]),
                            ("played", ["--time", "all", "--steps-per-time", "1"])):
            out = os.path.join(scratch, name)
            result = run([RECORD, "--out", out, "--vars", "u,v", "--field", path, "--frames",
                          "1", "--size", "200x120", "--top", "--plane", "--aspect", "grid",
                          "--color", "speed", "--count", "3000", *extra])
            assert result.returncode == 0, (result.stdout, result.stderr)
            images[name] = png_pixels(os.path.join(out, "frame-00000.png"))
    one, played = images["one"], images["played"]
    coloured = lambda r, g, b: max(r, g, b) - min(r, g, b) > 60
    assert one.count(coloured) > 300  # viridis, not grey
    width = one.width
    differing = [i // 3 for i in range(0, len(one.data), 3)
                 if one.data[i:i + 3] != played.data[i:i + 3]]
    # Only the caption in the top-left corner differs.
    assert all(p % width < 120 and p // width < 45 for p in differing), differing[:10]


if __name__ == "__main__":
    run_cases([
        ("a played map is drawn as its time alone", a_played_map_is_drawn_as_its_time_alone),
        ("particles carry on exactly into the next time",
         particles_carry_on_exactly_into_the_next_time),
        ("--time-blend none keeps the switch, linear blends",
         time_blend_none_keeps_the_switch_and_linear_blends),
        ("a long series plays through in bounded memory",
         a_long_series_plays_through_in_bounded_memory),
        ("misused ranges exit 3 with their reason", misused_ranges_exit_3_with_their_reason),
        ("the program shows the time beside the name",
         the_program_shows_the_time_beside_the_name),
        ("the reading process: started again when killed, closed on f",
         the_reading_process_is_started_again_and_closed_on_f),
        ("recorded frames carry the title and their time",
         recorded_frames_carry_the_title_and_their_time),
    ])
