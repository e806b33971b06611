"""flowmote-bench as a user runs it: the keys it prints, a digest that is the same from run
to run and from code to code, the dump that matches the digest, and a missing field."""

import os
import resource
import stat
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from harness import BUILD, DEMO_FIELDS, run_cases

BENCH = os.path.join(BUILD, "bin", "flowmote-bench")
KEYS = ["particles", "steps", "field", "code", "threads", "method", "step_ns_per_particle",
        "stream_ns_per_particle", "step_ns_min", "stream_ns_min", "ratio", "load", "respawned",
        "digest"]
CODES = ("reference", "portable", "avx2")


def bench(*args):
    result = subprocess.run([BENCH, "--field", os.path.join(DEMO_FIELDS, "vortex_spiral.gslib")]
                            + list(args), capture_output=True, text=True, timeout=300,
                            cwd=os.path.join(BUILD, "bin"))
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    values = {}
    for line in result.stdout.splitlines():
        key, _, value = line.partition(": ")
        values[key] = value
    return values, result.stdout


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def digest_is_stable_and_the_same_for_every_code():
    first, text = bench("--count", "20000", "--steps", "50")
    for key in KEYS:
        assert key in first, (key, text)
    assert first["particles"] == "20000" and first["steps"] == "50", text
    assert first["field"] == "64 64 64 3", text
    assert len(first["digest"]) == 16 and int(first["digest"], 16) >= 0, text
    assert int(first["respawned"]) > 0, text
    assert first["code"] in CODES[1:], text
    # Minima never exceed medians; the ratio is min over min; the load is the system's.
    for kind in ("step", "stream"):
        assert 0 < float(first[kind + "_ns_min"]) <= float(first[kind + "_ns_per_particle"]), text
    expected = float(first["step_ns_min"]) / float(first["stream_ns_min"])
    assert abs(float(first["ratio"]) - expected) <= 0.01 + 0.01 * expected, text
    with open("/proc/loadavg") as loadavg:
        if loadavg.read().split():
            assert float(first["load"]) >= 0, text
    second, _ = bench("--count", "20000", "--steps", "50")
    assert second["digest"] == first["digest"], (first, second)
    assert second["respawned"] == first["respawned"], (first, second)
    for code in CODES:
        other, _ = bench("--count", "20000", "--steps", "50", "--code", code)
        assert other["digest"] == first["digest"], (code, first, other)
        # A code the processor lacks gives way to the portable one, and says so.
        assert other["code"] in (code, "portable"), (code, other)


def dump_holds_the_records_of_the_digest():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "particles.bin")
        values, text = bench("--count", "1000", "--steps", "20", "--dump", path)
        with open(path, "rb") as dump:
            data = dump.read()
    assert len(data) == 1000 * 36, len(data)
    assert fnv1a64(data) == values["digest"], (fnv1a64(data), values["digest"])


def no_steps_gives_the_first_particles():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "particles.bin")
        bench("--count", "2", "--steps", "0", "--dump", path)
        with open(path, "rb") as dump:
            data = dump.read()
    import struct
    first = struct.unpack("<i8f", data[:36])
    assert first[0] == 50 and first[1] == 10.0 and first[2] == 1.0, first
    assert abs(first[6] - (1 - 2 * 18467 / 32767)) < 1e-7, first


def dump_goes_through_a_link_and_refuses_other_kinds():
    """The dump replaces the file a link leads to (the link kept, the file's mode too); a
    named pipe is refused with status 1 at once (no reader: no wait); at the file size limit
    the old dump is kept."""
    with tempfile.TemporaryDirectory() as scratch:
        kept = os.path.join(scratch, "kept.bin")
        with open(kept, "wb") as f:
            f.write(b"old")
        os.chmod(kept, 0o600)
        link = os.path.join(scratch, "link.bin")
        os.symlink("kept.bin", link)
        bench("--count", "1000", "--steps", "1", "--dump", link)
        assert os.path.islink(link) and os.path.getsize(kept) == 1000 * 36
        assert stat.S_IMODE(os.stat(kept).st_mode) == 0o600
        pipe = os.path.join(scratch, "pipe.bin")
        os.mkfifo(pipe)
        with open(kept, "wb") as f:
            f.write(b"old")
        for target, limit, words in ((pipe, None, "is a named pipe, not a regular file"),
                                     (kept, 4096, "file size limit reached")):
            result = subprocess.run(
                [BENCH, "--field", os.path.join(DEMO_FIELDS, "vortex_spiral.gslib"), "--count",
                 "1000", "--steps", "1", "--dump", target], capture_output=True, text=True,
                timeout=300, preexec_fn=limit and (
                    lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))))
            assert result.returncode == 1, (target, result.returncode, result.stdout)
            assert result.stdout.splitlines()[-1] == "Cannot write %s: %s" % (target, words), \
                result.stdout
            assert sorted(os.listdir(scratch)) == ["kept.bin", "link.bin", "pipe.bin"]
        with open(kept, "rb") as f:
            assert f.read() == b"old"


def a_missing_field_ends_the_run_and_a_bad_one_runs_with_zero_velocity():
    result = subprocess.run([BENCH, "--count", "1000", "--steps", "5", "--field",
                             "/nonexistent/field.gslib"], capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 2, result
    assert result.stdout == \
        "/nonexistent/field.gslib: cannot open: No such file or directory\n", result.stdout
    with tempfile.TemporaryDirectory() as folder:
        bad = os.path.join(folder, "bad.gslib")
        with open(bad, "w") as f:
            f.write("eight six four\n3\nu\nv\nw\n")
        result = subprocess.run([BENCH, "--count", "1000", "--steps", "5", "--field", bad],
                                capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result
    lines = result.stdout.splitlines()
    assert lines[0].startswith("Cannot read (U,V,W) sizes."), lines
    assert "digest: " in result.stdout, result.stdout


def methods_are_the_same_in_every_code_and_keep_the_rotation_on_its_circles():
    plain, _ = bench("--count", "5000", "--steps", "40")
    method = ("--sample", "linear", "--integrator", "rk4")
    first, text = bench("--count", "5000", "--steps", "40", *method)
    assert first["method"] == "linear rk4", text
    assert first["digest"] != plain["digest"], text
    for code in CODES:
        other, _ = bench("--count", "5000", "--steps", "40", "--code", code, *method)
        assert other["digest"] == first["digest"], (code, first, other)
    # One revolution of the closed-form rotation (2 pi 100 steps): the plain step moves
    # particles off their circles by percents, RK4 on trilinear samples by float rounding.
    for args, most in ((method, 1e-5), ((), 0.1)):
        result = subprocess.run([BENCH, "--field", "@rotation:32", "--count", "20000", "--steps",
                                 "629", *args], capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, result
        values = dict(line.split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
        assert values["field"] == "32 32 32 3", result.stdout
        assert int(values["on_circles"]) > 5000, result.stdout
        assert float(values["radius_change_max"]) < most, (args, result.stdout)
    assert float(values["radius_change_max"]) > 1e-3, result.stdout
    # The accuracy table: RK4 on trilinear samples at 32 steps a revolution, as in exact
    # arithmetic.
    result = subprocess.run([BENCH, "--accuracy", "--count", "0", "--steps", "0"],
                            capture_output=True, text=True, timeout=300)
    rows = {line.split(":")[0].strip(): line.split(":")[1].split()
            for line in result.stdout.splitlines() if line.startswith("  ")}
    assert abs(float(rows["rk4 linear"][0]) / float(rows["rk4 exact arithmetic"][0]) - 1) < 0.01, rows
    # A file of the closed form's name is taken as the file: here one the reader refuses.
    with tempfile.TemporaryDirectory() as scratch:
        with open(os.path.join(scratch, "rotation"), "w") as f:
            f.write("not a field\n")
        result = subprocess.run([BENCH, "--field", "rotation", "--count", "10", "--steps", "1"],
                                capture_output=True, text=True, timeout=60, cwd=scratch)
        assert "revolution_steps" not in result.stdout and "field: 0 0 0" in result.stdout, result
    # A closed form that does not exist is a misused command line.
    result = subprocess.run([BENCH, "--field", "@whirlpool"], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 3 and "@NAME" in result.stdout, result


def misused_command_line_exits_3_with_the_reason_and_the_usage():
    for bad, reason in [
            (["--count", "many"], "--count takes 0 to 10000000 particles, not 'many'"),
            (["--sample", "cubic"], "--sample takes nearest or linear, not 'cubic'"),
            (["--integrator", "rk3"], "--integrator takes euler, rk2 or rk4, not 'rk3'"),
            (["--code", "sse"], "--code takes reference|"),
            (["--steps"], "option --steps needs a value"),
            (["--plain"], "Unknown option --plain\n  did you mean --plane?\n"),
            (["extra"], "unexpected argument 'extra'")]:
        result = subprocess.run([BENCH] + bad, capture_output=True, text=True, timeout=60)
        assert result.returncode == 3, (bad, result)
        assert result.stdout.startswith(reason), (bad, result.stdout)
        assert "usage: flowmote-bench" in result.stdout, (bad, result.stdout)


def plane_keeps_a_flat_two_component_field_at_z_0():
    """As in the program, --plane births the particles in the plane z = 0, and a field of
    two components never moves them out of it; without it they fill the cube."""
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.npy")
        x, y = np.meshgrid(np.linspace(-1, 1, 16), np.linspace(-1, 1, 12), indexing="ij")
        np.save(flat, np.stack([-y, x], axis=-1)[:, :, None, :].astype(np.float32))  # xyzc
        for plane in (True, False):
            dump = os.path.join(scratch, "particles")
            result = subprocess.run(
                [BENCH, "--field", flat, "--layout", "xyzc", "--count", "2000", "--steps", "300",
                 "--dump", dump] + (["--plane"] if plane else []),
                capture_output=True, text=True, timeout=120)
            assert result.returncode == 0, result
            assert "field: 16 12 1 2\n" in result.stdout, result.stdout
            assert int(result.stdout.split("respawned: ")[1].split()[0]) > 0, result.stdout
            z = np.fromfile(dump, dtype="<f4").reshape(-1, 9)[:, 8]
            off = int(np.count_nonzero(z))
            assert off == 0 if plane else off > 1900, (plane, off)


def threads_give_the_same_digest_and_a_map_samples_between_nodes():
    """--threads N shares the step: every N gives the digest of one thread, whatever the
    method, and the floor is measured on as many; the default is every core the process may
    run on. A flat field with --plane (a map) samples between its nodes unless --sample says
    otherwise; a 3-D field and a flat one without --plane sample at their cells."""
    for method in ([], ["--sample", "linear", "--integrator", "rk4"]):
        first, text = bench("--count", "20003", "--steps", "30", "--threads", "1", *method)
        assert first["threads"] == "1", text
        for threads in ("2", "3", "7"):
            other, text = bench("--count", "20003", "--steps", "30", "--threads", threads,
                                *method)
            assert other["threads"] == threads, text
            assert other["digest"] == first["digest"], (threads, method, first, other)
            assert other["respawned"] == first["respawned"], (threads, method, first, other)
    default, text = bench("--count", "1000", "--steps", "1")
    assert default["threads"] == str(min(len(os.sched_getaffinity(0)), 256)), text
    assert default["method"] == "nearest euler", text
    with tempfile.TemporaryDirectory() as scratch:
        flat = os.path.join(scratch, "flat.npy")
        x, y = np.meshgrid(np.linspace(-1, 1, 16), np.linspace(-1, 1, 12), indexing="ij")
        np.save(flat, np.stack([-y, x], axis=-1)[:, :, None, :].astype(np.float32))  # xyzc
        for args, method in ((["--plane"], "linear euler"),
                             (["--plane", "--integrator", "rk2"], "linear rk2"),
                             (["--plane", "--sample", "nearest"], "nearest euler"),
                             ([], "nearest euler")):
            result = subprocess.run(
                [BENCH, "--field", flat, "--layout", "xyzc", "--count", "100", "--steps", "1"]
                + args, capture_output=True, text=True, timeout=120)
            assert result.returncode == 0, result
            assert "method: " + method + "\n" in result.stdout, (args, result.stdout)


def write_global_winds(path, u, v, times=2):
    """A 2.5-degree global grid stored north first, with a uniform wind of u east and v north
    (m s-1) and a temperature (degC), written by netCDF4."""
    import netCDF4
    with netCDF4.Dataset(path, "w") as nc:
        nc.createDimension("time", None)
        nc.createDimension("lat", 73)
        nc.createDimension("lon", 144)
        time = nc.createVariable("time", "f8", ("time",))
        time.units = "hours since 1982-01-01 00:00:00"
        time[:] = np.arange(times) * 24.0
        lat = nc.createVariable("lat", "f4", ("lat",))
        lat[:] = np.linspace(90, -90, 73)
        lat.units = "degrees_north"
        lon = nc.createVariable("lon", "f4", ("lon",))
        lon[:] = 20 + np.arange(144) * 2.5
        lon.units = "degrees_east"
        for name, value, units in (("u", u, "m s-1"), ("v", v, "m s-1"), ("temp", 15.0, "degC")):
            var = nc.createVariable(name, "f4", ("time", "lat", "lon"))
            var.units = units
            var[:] = np.full((times, 73, 144), value, dtype=np.float32)


def step_duration_moves_by_the_earth_and_refuses_what_cannot_take_it():
    """--dt on a global grid stored north first: a northward wind moves every particle to +y
    by v dt / R; the grid wraps and has polar rows; --dt where it cannot apply is a misuse."""
    with tempfile.TemporaryDirectory() as scratch:
        winds = os.path.join(scratch, "winds.nc")
        write_global_winds(winds, 20.0, 10.0)
        flat = os.path.join(scratch, "flat.npy")
        np.save(flat, np.zeros((8, 8, 1, 2), dtype=np.float32))
        # Units that carry control text are shown escaped, never sent to the terminal.
        hostile = os.path.join(scratch, "hostile.nc")
        write_global_winds(hostile, 1.0, 1.0)
        import netCDF4
        with netCDF4.Dataset(hostile, "a") as nc:
            for name in ("u", "v"):
                nc.variables[name].units = "deg\x1b[2J\x07"
        field = ["--field", winds, "--vars", "u,v"]
        for bad, reason in [
                (field + ["--dt", "6h", "--divisor", "100"],
                 "--dt and --divisor both say how far a step moves: give one of them"),
                (field + ["--time", "all", "--dt", "6h", "--steps-per-time", "5"],
                 "--dt and --steps-per-time both say how much time a step is: give one of them"),
                (["--dt", "6h"], "vortex_spiral.gslib states no units"),
                (["--field", winds, "--vars", "temp,temp", "--dt", "1h"],
                 "--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); " + winds +
                 " has units 'degC', 'degC'"),
                (["--field", flat, "--layout", "xyzc", "--dt", "1h"],
                 "--dt needs a velocity in units of speed (m/s, cm/s, km/h, knots); " + flat +
                 " states no units"),
                (field + ["--dt", "6 hours"], "--dt takes a positive duration"),
                (field + ["--lifetime", "5:10"], "--lifetime takes A:B"),
                (["--field", hostile, "--vars", "u,v", "--dt", "1h"],
                 "has units 'deg\\x1b[2J\\x07', 'deg\\x1b[2J\\x07'")]:
            result = subprocess.run([BENCH] + bad, capture_output=True, text=True, timeout=60,
                                    cwd=os.path.join(BUILD, "bin"))
            assert result.returncode == 3, (bad, result)
            assert reason in result.stdout, (bad, result.stdout)
        runs = []
        for steps in (1, 2):
            dump = os.path.join(scratch, "after%d" % steps)
            result = subprocess.run(
                [BENCH] + field + ["--dt", "6h", "--plane", "--count", "3000", "--steps",
                                   str(steps), "--dump", dump], capture_output=True, text=True,
                timeout=120)
            assert result.returncode == 0, result
            assert "earth: wrap poles metric\n" in result.stdout, result.stdout
            assert "step_seconds: 21600\n" in result.stdout, result.stdout
            assert "lifetimes: 100:300 steps\n" in result.stdout, result.stdout
            runs.append(np.fromfile(dump, dtype="<f4").reshape(-1, 9))
        # Particles not reborn in the second step: aged a tenth, moved north by v dt / R.
        kept = np.isclose(runs[1][:, 1], runs[0][:, 1] + np.float32(0.1))
        assert np.count_nonzero(kept) > 2900, np.count_nonzero(kept)
        dy = runs[1][kept, 7].astype(np.float64) - runs[0][kept, 7]
        expected = 2.0 * np.degrees(10.0 * 21600.0 / 6371000.0) / (73 * 2.5)
        assert np.allclose(dy, expected, rtol=2e-4), (dy.min(), dy.max(), expected)
        # Eastward by u dt / (R cos(latitude)), across the seam where it falls.
        latitude = np.radians(-91.25 + (runs[0][kept, 7].astype(np.float64) + 1.0) * 91.25)
        dx = (runs[1][kept, 6].astype(np.float64) - runs[0][kept, 6] + 1.0) % 2.0 - 1.0
        expected_x = 2.0 * np.degrees(20.0 * 21600.0 / (6371000.0 * np.cos(latitude))) / 360.0
        assert np.allclose(dx, expected_x, rtol=1e-3), np.max(np.abs(dx / expected_x - 1))


def no_particle_is_ever_seen_on_missing_data():
    """A field whose west half is _FillValue (written by netCDF4): particles are born only in
    the east half and reborn on entering the west, whatever the sampling and the rule."""
    import netCDF4
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "half.nc")
        with netCDF4.Dataset(path, "w") as nc:
            nc.createDimension("y", 24)
            nc.createDimension("x", 32)
            for name, value in (("u", -3.0), ("v", 1.0)):
                var = nc.createVariable(name, "f4", ("y", "x"), fill_value=-999.0)
                data = np.full((24, 32), value, dtype=np.float32)
                data[:, :16] = -999.0
                var[:] = data
        # A map samples linearly by default (no option), and by the cell when asked.
        for method in ([], ["--sample", "nearest"], ["--sample", "linear", "--integrator", "rk4"]):
            for steps in (0, 1, 40):
                dump = os.path.join(scratch, "dump")
                result = subprocess.run(
                    [BENCH, "--field", path, "--vars", "u,v", "--plane", "--count", "5000",
                     "--divisor", "200", "--steps", str(steps), "--dump", dump] + method,
                    capture_output=True, text=True, timeout=120)
                assert result.returncode == 0, result
                assert "384 of 768 nodes have no data" in result.stdout, result.stdout
                x = np.fromfile(dump, dtype="<f4").reshape(-1, 9)[:, 6]
                assert np.all(x >= 0.0), (method, steps, np.count_nonzero(x < 0))
                if steps == 40:
                    assert int(result.stdout.split("respawned: ")[1].split()[0]) > 1000, result.stdout


def the_blend_moves_by_the_analytic_displacement_and_winds_play_through_a_year():
    """Time 0 calm, time 1 a uniform u: with K steps a time, step s sees u s / K, so after n
    steps a particle has gone u / D (0 + 1 + ... + (n - 1)) / K. Then monthly global winds
    play a year of six-hour steps."""
    import netCDF4
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "ramp.nc")
        with netCDF4.Dataset(path, "w") as nc:
            nc.createDimension("time", None)
            nc.createDimension("y", 8)
            nc.createDimension("x", 8)
            nc.createVariable("time", "f8", ("time",))[:] = [0.0, 1.0]
            for name, late in (("u", 2.0), ("v", 0.0)):
                var = nc.createVariable(name, "f4", ("time", "y", "x"))
                var[0] = np.zeros((8, 8), dtype=np.float32)
                var[1] = np.full((8, 8), late, dtype=np.float32)
        runs = []
        for steps in (0, 10):
            dump = os.path.join(scratch, "dump")
            result = subprocess.run(
                [BENCH, "--field", path, "--vars", "u,v", "--time", "0:1", "--steps-per-time",
                 "10", "--divisor", "100", "--plane", "--lifetime", "standard", "--count", "2000",
                 "--steps", str(steps), "--dump", dump], capture_output=True, text=True,
                timeout=120)
            assert result.returncode == 0, result
            runs.append(np.fromfile(dump, dtype="<f4").reshape(-1, 9))
        kept = np.isclose(runs[1][:, 1], runs[0][:, 1] + np.float32(1.0), atol=1e-4)
        assert np.count_nonzero(kept) > 1500, np.count_nonzero(kept)
        dx = runs[1][kept, 6].astype(np.float64) - runs[0][kept, 6]
        assert np.allclose(dx, 2.0 / 100.0 * 45 / 10, atol=1e-6), (dx.min(), dx.max())
        winds = os.path.join(scratch, "winds.cdf")
        example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                               "winds_example.py")
        subprocess.run(["/usr/bin/python3", example, winds, "132"], check=True)
        result = subprocess.run(
            [BENCH, "--field", winds, "--vars", "UWND,VWND", "--dt", "6h", "--time", "all",
             "--plane", "--count", "20000", "--steps", "1460"], capture_output=True, text=True,
            timeout=600)
        assert result.returncode == 0, result
        values = dict(line.split(": ", 1) for line in result.stdout.splitlines() if ": " in line)
        assert values["earth"] == "wrap poles metric", result.stdout
        assert int(values["slice_switches"]) >= 11, result.stdout
        assert values["slice_failures"] == "0", result.stdout
        assert int(values["peak_resident_slices"]) <= 3, result.stdout


if __name__ == "__main__":
    run_cases([
        ("digest is stable and the same for every code", digest_is_stable_and_the_same_for_every_code),
        ("dump holds the records of the digest", dump_holds_the_records_of_the_digest),
        ("no steps gives the first particles", no_steps_gives_the_first_particles),
        ("dump through a link, other kinds refused, size limit",
         dump_goes_through_a_link_and_refuses_other_kinds),
        ("a missing field ends the run, a bad one runs with zero velocity",
         a_missing_field_ends_the_run_and_a_bad_one_runs_with_zero_velocity),
        ("methods are the same in every code and keep the rotation on its circles",
         methods_are_the_same_in_every_code_and_keep_the_rotation_on_its_circles),
        ("misused command line: exit 3, reason, usage",
         misused_command_line_exits_3_with_the_reason_and_the_usage),
        ("--plane keeps a flat two-component field at z = 0",
         plane_keeps_a_flat_two_component_field_at_z_0),
        ("--dt moves by the Earth and refuses what cannot take it",
         step_duration_moves_by_the_earth_and_refuses_what_cannot_take_it),
        ("no particle is ever seen on missing data", no_particle_is_ever_seen_on_missing_data),
        ("--threads gives the same digest; a map samples between nodes",
         threads_give_the_same_digest_and_a_map_samples_between_nodes),
        ("the blend moves by the analytic displacement; winds play through a year",
         the_blend_moves_by_the_analytic_displacement_and_winds_play_through_a_year),
    ])
