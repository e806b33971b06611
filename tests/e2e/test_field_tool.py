"""flowmote-field as a user runs it: generate writes the five demo fields, check judges
them whole, and check's exit status tells a file with missing values from a rejected one.
Needs no display; FLOWMOTE_BUILD and FLOWMOTE_SOURCE point at the build and the sources."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

# The NetCDF writer lives in Debian's Python; ctest may start another.
if __name__ == "__main__":
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

from harness import CATALOGUE, run_cases  # noqa: E402

BUILD = os.environ.get("FLOWMOTE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SOURCE = os.environ.get("FLOWMOTE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(BUILD, "bin", "flowmote-field")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "field")
SIZE_MESSAGE = ("Cannot read (U,V,W) sizes. First line of input file must be \"U V W\", "
                "where U, V and W are integers.")


def run(*arguments):
    result = subprocess.run([TOOL, *arguments], capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout


def generate_writes_five_whole_fields():
    folder = tempfile.mkdtemp(prefix="flowmote-field-e2e-")
    try:
        status, output = run("generate", os.path.join(folder, "gslib"))
        assert status == 0, output
        written = sorted(os.listdir(os.path.join(folder, "gslib")))
        assert written == sorted(name + ".gslib" for name in CATALOGUE), written
        for name in CATALOGUE:
            status, output = run("check", os.path.join(folder, "gslib", name + ".gslib"))
            assert status == 0, (name, output)
            assert "sizes: U 64, V 64, W 64 (262144 nodes); 3 components: vx vy vz" in output, output
            assert output.endswith("verdict: every value loads (exit 0)\n"), output
    finally:
        shutil.rmtree(folder)


def missing_values_exit_1_with_their_lines():
    status, output = run("check", os.path.join(FIXTURES, "missing_values.gslib"))
    assert status == 1, output
    for expected in ["line 7: short row, 2 of 3 values (the rest read as 0)\n",
                     "line 8: value 2 \"abc\" supplies no value (read as 0)\n",
                     "line 9: extra tokens ignored from \"extra\" on\n",
                     "line 10: value 1 \"1e39\" became an infinity\n",
                     "lines 11 to 13: missing, the file ends at line 10 (3 rows read as 0)\n",
                     "component 0 (vx): min 0, max inf\n",
                     "verdict: loads with 11 values missing, read as 0 (exit 1)\n"]:
        assert expected in output, (expected, output)


def rejected_files_exit_2_with_the_program_message():
    status, output = run("check", os.path.join(FIXTURES, "bad_size_line.gslib"))
    assert status == 2, output
    assert SIZE_MESSAGE + "\n" in output, output
    status, output = run("check", os.path.join(FIXTURES, "no_such_file.gslib"))
    assert status == 2, output
    assert "Input file error\n" in output, output


def a_file_that_cannot_be_read_is_named_with_its_cause():
    missing = os.path.join(tempfile.gettempdir(), "flowmote-no-such-field")
    folder = tempfile.gettempdir()
    for command, path in [("check", missing + ".gslib"), ("check", missing + ".npy"),
                          ("bench-read", missing + ".npy"), ("bench-read", missing + ".gslib"),
                          ("bench-read", folder + "/")]:
        status, output = run(command, path)
        assert status == 2, (command, path, output)
        cause = "not a regular file (a folder)" if path.endswith("/") else \
            "cannot open: No such file or directory"
        assert path + ": " + cause + "\n" in output, (command, path, output)


def special_files_and_control_text_are_refused_at_once():
    """A named pipe or a folder as a field, through every way a file is opened (the loader,
    the file read by times, the program's own reader), is refused at once without blocking;
    a name with control bytes is shown escaped."""
    folder = tempfile.mkdtemp(prefix="flowmote-special-")
    pipe = os.path.join(folder, "winds.nc")
    os.mkfifo(pipe)
    own_pipe = os.path.join(folder, "field.gslib")
    os.mkfifo(own_pipe)
    bench = os.path.join(BUILD, "bin", "flowmote-bench")
    runs = [
        ([TOOL, "check", pipe], 2),
        ([TOOL, "check", own_pipe], 2),
        ([TOOL, "bench-read", pipe], 2),
        ([TOOL, "convert", pipe, os.path.join(folder, "out.gslib")], 2),
        ([bench, "--field", pipe, "--time", "all", "--steps", "1", "--count", "1"], 2),
        ([bench, "--field", folder + "/x.nc", "--time", "all", "--steps", "1", "--count", "1"],
         2),
    ]
    for command, expected in runs:
        result = subprocess.run(command, capture_output=True, text=True, timeout=20)
        assert result.returncode == expected, (command, result.stdout, result.stderr)
        assert "not a regular file" in result.stdout or "No such file" in result.stdout, \
            (command, result.stdout)
    named = os.path.join(folder, "title\x1b]0;owned\x07.nc")
    status, output = run("check", named)
    assert status == 2 and "\x1b" not in output and "\x07" not in output, output
    assert "\\x1b]0;owned\\x07.nc" in output, output
    shutil.rmtree(folder)


def every_entry_point_refuses_what_is_no_regular_file():
    """Each kind of file that is not a regular file, given to each tool that reads a field,
    ends it at once with status 2 and one line that names the file and its kind."""
    folder = tempfile.mkdtemp(prefix="flowmote-kinds-")
    listening = socket.socket(socket.AF_UNIX)
    kinds = {"a named pipe": os.path.join(folder, "pipe.nc"),
             "a folder": os.path.join(folder, "folder.nc"),
             "a socket": os.path.join(folder, "socket.nc"),
             "a character device": os.path.join(folder, "zero.nc")}
    os.mkfifo(kinds["a named pipe"])
    os.mkdir(kinds["a folder"])
    listening.bind(kinds["a socket"])
    os.symlink("/dev/zero", kinds["a character device"])  # a link is followed to its file
    bin_folder = os.path.join(BUILD, "bin")
    tools = [
        ["flowmote", "{}"],
        ["flowmote", "--time", "all", "{}"],
        ["flowmote-field", "check", "{}"],
        ["flowmote-field", "bench-read", "{}"],
        ["flowmote-field", "convert", "{}", os.path.join(folder, "out.gslib")],
        ["flowmote-record", "--field", "{}", "--out", os.path.join(folder, "movie.mp4")],
        ["flowmote-bench", "--field", "{}", "--count", "10", "--steps", "1"],
        ["flowmote-bench", "--field", "{}", "--time", "all", "--count", "10", "--steps", "1"],
    ]
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)  # refused before any window
    try:
        for kind, path in kinds.items():
            for tool in tools:
                command = [os.path.join(bin_folder, tool[0])] + \
                    [path if part == "{}" else part for part in tool[1:]]
                result = subprocess.run(command, capture_output=True, text=True, timeout=30,
                                        env=environment)
                said = result.stdout + result.stderr
                assert result.returncode == 2, (command, result.returncode, said)
                assert "%s: not a regular file (%s)\n" % (path, kind) in said, (command, said)
    finally:
        listening.close()
        shutil.rmtree(folder)


def netcdf_with_chunks(path, times, size, chunked_times, records=None):
    """u and v (time, z, y, x), zlib-compressed, u in chunks of `chunked_times` times of a
    whole plane; at time t node 0 holds t + 1 in u and -(t + 1) in v, the rest 0."""
    import netCDF4
    import numpy as np
    records = times if records is None else records
    with netCDF4.Dataset(path, "w", format="NETCDF4") as nc:
        nc.createDimension("time", None)
        nc.createDimension("z", 1)
        nc.createDimension("y", size)
        nc.createDimension("x", size)
        u = nc.createVariable("u", "f4", ("time", "z", "y", "x"), zlib=True, complevel=1,
                              chunksizes=(chunked_times, 1, size, size))
        v = nc.createVariable("v", "f4", ("time", "z", "y", "x"), zlib=True,
                              chunksizes=(1, 1, size, size))
        if records > 0:
            data = np.zeros((records, 1, size, size), np.float32)
            data[:, 0, 0, 0] = np.arange(1, records + 1)
            u[:] = data
            v[:] = 0 - data  # not -0 where u is 0
    return path


def netcdf_chunks_over_all_times_and_no_records():
    """NetCDF-4 files written by netCDF4 whose one compressed chunk spans all 2000 times: one
    whose chunk the reader's memory holds reads any time; one whose chunk it cannot hold is
    refused at once with that cause (never as a stall); a file with no records says so,
    through every command that reads a field. Also a classic file without records (ncgen)."""
    folder = tempfile.mkdtemp(prefix="flowmote-chunks-")
    fits = netcdf_with_chunks(os.path.join(folder, "fits.nc"), 2000, 64, 2000)
    # One chunk of 2000 x 128 x 128 floats (125 MB, inflated twice over) in 600 KB.
    over = netcdf_with_chunks(os.path.join(folder, "over.nc"), 2000, 128, 2000, records=1)
    empty = netcdf_with_chunks(os.path.join(folder, "empty.nc"), 0, 4, 1)
    cdl = os.path.join(folder, "empty.cdl")
    with open(cdl, "w") as f:
        f.write("netcdf empty { dimensions: time = UNLIMITED ; z = 1 ; y = 2 ; x = 2 ;\n"
                "variables: float u(time, z, y, x) ; float v(time, z, y, x) ; }\n")
    classic = os.path.join(folder, "classic.nc")
    subprocess.run(["ncgen", "-k", "nc3", "-o", classic, cdl], check=True)
    # Written by netCDF4, the file ends where its record variables would begin.
    import netCDF4
    short = os.path.join(folder, "short.nc")
    with netCDF4.Dataset(short, "w", format="NETCDF3_CLASSIC") as nc:
        for name, length in [("time", None), ("z", 1), ("y", 2), ("x", 2)]:
            nc.createDimension(name, length)
        for name in "uv":
            nc.createVariable(name, "f4", ("time", "z", "y", "x"))
    bench = os.path.join(BUILD, "bin", "flowmote-bench")
    too_large = ('a chunk of "u" holds 125 MB; reading it needs 274 MB, more than the '
                 "reader's limit of 256 MB")
    # Under a lower limit of its data, the reader's allocations fail inside the library.
    out_of_memory = 'reading "u" needs more memory than the reader has (a chunk of it holds 32 MB'
    lowered = ["prlimit", "--data=40000000"]
    cases = [
        ([TOOL, "check", fits], 0, ["component 0 (u): min 0, max 1\n",
                                    "component 1 (v): min -1, max 0\n"]),
        ([TOOL, "check", fits, "--time", "1234"], 0, ["component 0 (u): min 0, max 1235\n",
                                                      "component 1 (v): min -1235, max 0\n"]),
        ([TOOL, "check", over], 2, [over + ": " + too_large]),
        ([TOOL, "bench-read", over], 2, [over + ": " + too_large, "rejected in median"]),
        ([TOOL, "convert", over, os.path.join(folder, "out.gslib")], 2, [too_large]),
        (lowered + [TOOL, "check", fits], 2, [fits + ": " + out_of_memory]),
        (lowered + [TOOL, "convert", fits, os.path.join(folder, "out.gslib")], 2,
         [fits + ": " + out_of_memory]),
    ]
    for source in [empty, classic, short]:
        cases += [
            ([TOOL, "check", source], 2, [source + ": has no times\n"]),
            ([TOOL, "bench-read", source], 2, [source + ": has no times\n", "rejected in"]),
            ([TOOL, "convert", source, os.path.join(folder, "out.gslib")], 2,
             [source + ": has no times\n"]),
            ([bench, "--field", source, "--time", "all", "--steps", "1", "--count", "1"], 0,
             [source + ": has no times\n"]),
        ]
    for command, expected, lines in cases:
        result = subprocess.run(command, capture_output=True, text=True, timeout=120)
        assert result.returncode == expected, (command, result.stdout, result.stderr)
        for line in lines:
            assert line in result.stdout, (command, line, result.stdout)
        assert "made no progress" not in result.stdout, (command, result.stdout)
    assert not os.path.exists(os.path.join(folder, "out.gslib"))
    shutil.rmtree(folder)


def check_names_the_coordinates_and_which_are_geographic():
    """A global grid as netCDF4-python writes it, latitudes north first, the longitude known
    by its standard name alone, and a depth: each range as loaded (the latitudes turned
    round, south first), the geographic ones named."""
    import netCDF4
    import numpy as np
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "winds.nc")
        with netCDF4.Dataset(path, "w") as nc:
            for name, size in (("depth", 2), ("lat", 73), ("lon", 144)):
                nc.createDimension(name, size)
            depth = nc.createVariable("depth", "f4", ("depth",))
            depth.units = "m"
            depth[:] = [5, 15]
            lat = nc.createVariable("lat", "f4", ("lat",))
            lat.units = "degrees_north"
            lat[:] = np.linspace(90, -90, 73)
            lon = nc.createVariable("lon", "f4", ("lon",))
            lon.standard_name = "longitude"
            lon[:] = 20 + 2.5 * np.arange(144)
            for name in "uv":
                nc.createVariable(name, "f4", ("depth", "lat", "lon"))[:] = 1
        status, output = run("check", path)
    assert status == 0, output
    assert "x: lon 20 to 377.5 (longitude)\ny: lat -90 to 90 degrees_north (latitude)\n" \
        "z: depth 5 to 15 m\n" in output, output


def variables_that_are_not_a_speed_are_named():
    """Temperature and salinity taken as a velocity load with a warning naming each, in its
    units; m s-1 and a variable without units say nothing."""
    import netCDF4
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "ocean.nc")
        with netCDF4.Dataset(path, "w") as nc:
            nc.createDimension("y", 4)
            nc.createDimension("x", 5)
            for name, units in (("TEMP", "degC"), ("SALT", "psu"), ("U", "m s-1"), ("V", "")):
                variable = nc.createVariable(name, "f4", ("y", "x"))
                if units:
                    variable.units = units
                variable[:] = 1
        for names, warned in (("TEMP,SALT", [("TEMP", "degC"), ("SALT", "psu")]),
                              ("U,V", [])):
            status, output = run("check", path, "--vars", names)
            assert status == 0, output
            said = [line for line in output.splitlines() if line.startswith("warning: ")]
            assert said == ["warning: %s: \"%s\" is in %s, not a speed; its values move the "
                            "particles all the same" % (path, name, units)
                            for name, units in warned], output


def missing_data_is_said_and_a_field_without_any_refused():
    """Winds whose west half is _FillValue (as netCDF4 writes a masked array): check says
    which nodes have no data and why it exits 1, ranges over the nodes with data; convert
    still writes 0 there. A field whose every node is missing is refused as unreadable by
    every entry point (the bench, as for any unreadable field, runs with zero velocity)."""
    import netCDF4
    import numpy as np
    folder = tempfile.mkdtemp(prefix="flowmote-missing-")
    try:
        winds = os.path.join(folder, "winds.nc")
        nothing = os.path.join(folder, "nothing.nc")
        for path, gone in ((winds, np.arange(6) < 3), (nothing, np.full(6, True))):
            with netCDF4.Dataset(path, "w") as nc:
                for name, size in (("time", 1), ("y", 4), ("x", 6)):
                    nc.createDimension(name, size)
                for name, sign in (("u", 1), ("v", -1)):
                    values = sign * (1.0 + np.arange(24, dtype=np.float32).reshape(1, 4, 6))
                    mask = np.broadcast_to(gone, (1, 4, 6))
                    nc.createVariable(name, "f4", ("time", "y", "x"), fill_value=-1e30)[:] = \
                        np.ma.masked_array(values, mask)
        status, output = run("check", winds)
        assert status == 1, output
        for expected in [winds + ": 12 of 24 nodes have no data (fill values, missing_value or "
                         "NaN): particles are not born there and are reborn on entering them\n",
                         "component 0 (u): min 4, max 24\n",
                         "component 1 (v): min -24, max -4\n",
                         "verdict: loads with 12 of 24 nodes without data; particles are not "
                         "born there and are reborn on entering them (exit 1)\n"]:
            assert expected in output, (expected, output)

        out = os.path.join(folder, "winds.gslib")
        status, output = run("convert", winds, out)
        assert status == 0 and "24 values set to 0" in output, output
        status, output = run("check", out)
        assert status == 0 and "component 0 (u): min 0, max 24\n" in output, output

        refusal = nothing + ': every node of "u", "v" is missing (no value to move particles by)\n'
        bin_folder = os.path.join(BUILD, "bin")
        tools = [
            (["flowmote", nothing], 2),
            (["flowmote", "--time", "all", nothing], 2),
            (["flowmote-field", "check", nothing], 2),
            (["flowmote-record", "--field", nothing, "--out", os.path.join(folder, "movie.mp4")],
             2),
            (["flowmote-record", "--field", nothing, "--time", "all", "--out",
              os.path.join(folder, "movie.mp4")], 2),
            (["flowmote-bench", "--field", nothing, "--count", "10", "--steps", "1"], 0),
            (["flowmote-bench", "--field", nothing, "--time", "all", "--count", "10", "--steps",
              "1"], 0),
        ]
        for command, expected in tools:
            command[0] = os.path.join(bin_folder, command[0])
            result = subprocess.run(command, capture_output=True, text=True, timeout=120)
            assert result.returncode == expected, (command, result.stdout, result.stderr)
            assert refusal in result.stdout, (command, result.stdout)
        assert not os.path.exists(os.path.join(folder, "movie.mp4"))
    finally:
        shutil.rmtree(folder)


def help_and_wrong_command_lines():
    status, output = run("--help")
    assert status == 0 and output.startswith("usage: flowmote-field"), (status, output)
    status, output = run("frobnicate")
    assert status == 3 and output.startswith("usage: flowmote-field"), (status, output)
    status, output = run("generate", tempfile.gettempdir(), "--size", "0")
    assert status == 3, (status, output)


run_cases([
    ("generate: five fields that check whole", generate_writes_five_whole_fields),
    ("check: missing values, exit 1", missing_values_exit_1_with_their_lines),
    ("check: rejected files, exit 2", rejected_files_exit_2_with_the_program_message),
    ("check, bench-read: an unreadable file named with its cause",
     a_file_that_cannot_be_read_is_named_with_its_cause),
    ("named pipes, folders and control text as field names",
     special_files_and_control_text_are_refused_at_once),
    ("a file that is no regular file, at every entry point",
     every_entry_point_refuses_what_is_no_regular_file),
    ("NetCDF: one chunk over all times, and no records",
     netcdf_chunks_over_all_times_and_no_records),
    ("check: the coordinates' ranges, longitude and latitude named",
     check_names_the_coordinates_and_which_are_geographic),
    ("check: variables that are not a speed named", variables_that_are_not_a_speed_are_named),
    ("missing data said; a field without any refused everywhere",
     missing_data_is_said_and_a_field_without_any_refused),
    ("--help and wrong command lines", help_and_wrong_command_lines),
])
