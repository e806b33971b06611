"""Hostile text at every door: file names and option values that carry a title-setting
sequence, a screen clear, a C1 control raw and as UTF-8, bytes of no UTF-8, a right-to-left
override or 10 kB, given to flowmote, flowmote-field, the recorder and the bench, and the
attributes of a NetCDF file that carry the same. No byte of them reaches the terminal raw:
each shows escaped, a long value cut with its length, every message names the file and the
cause; an accented name passes as it is. Needs no display: all of it is settled before any
window."""

import os
import shutil
import stat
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

from harness import BUILD, run_cases

BIN = os.path.join(BUILD, "bin")
FLOWMOTE = os.path.join(BIN, "flowmote")
FIELD = os.path.join(BIN, "flowmote-field")
RECORD = os.path.join(BIN, "flowmote-record")
BENCH = os.path.join(BIN, "flowmote-bench")

# Each hostile text, as bytes, and as every message shows it.
HOSTILE = [
    (b"\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"),
    (b"\x1b[2J", "\\x1b[2J"),
    (b"\x9b31m", "\\x9b31m"),
    ("\u009b31m".encode(), "\\u{009b}31m"),
    (b"\xff\xfe", "\\xff\\xfe"),
    ("gnp\u202e.exe".encode(), "gnp\\u{202e}.exe"),
]
LONG = b"9" * 10000
# Code points no output may hold: controls but line feed and tab, DEL, C1, and the marks
# that reorder text.
FORBIDDEN = (set(range(0x20)) - {0x0a, 0x09}) | set(range(0x7f, 0xa0)) | {
    0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068,
    0x2069, 0x2028, 0x2029}
MISSING = "cannot open: No such file or directory"
SCRATCH = tempfile.mkdtemp(prefix="flowmote-hostile-text-")


def run(program, *args):
    """The exit status and what the program printed on both streams, checked clean: valid
    UTF-8 with no forbidden code point and no line longer than a shortened value allows."""
    result = subprocess.run([program, *args], capture_output=True, timeout=120, cwd=BIN,
                            env=dict(os.environ, DISPLAY=""))
    printed = result.stdout + result.stderr
    text = printed.decode("utf-8")  # raises on a byte of no UTF-8
    bad = sorted({hex(ord(c)) for c in text if ord(c) in FORBIDDEN})
    assert not bad, (bad, printed[:2000])
    longest = max((len(line) for line in text.splitlines()), default=0)
    assert longest < 3000, longest
    return result.returncode, text


def scratch(name):
    """A path in the scratch folder, as bytes."""
    return os.path.join(SCRATCH.encode(), name)


def expect(program, args, status, shown):
    """Runs `program` with `args`; its status is `status` and it shows each of `shown`."""
    code, text = run(program, *args)
    assert code == status, (program, args[:4], code, text[:2000])
    for piece in shown:
        assert piece in text, (piece, text[:2000])
    return text


def options_echo_escaped():
    """An option's value, and an unknown option's name, in each message that echoes it."""
    out = scratch(b"frames")
    for value, shown in HOSTILE + [(LONG, "9" * 200 + "...(10000 bytes)")]:
        for option in (b"--view", b"--color", b"--background", b"--sample", b"--size",
                       b"--aspect", b"--count", b"--radius", b"--integrator"):
            expect(FLOWMOTE, [option, value], 3, [shown])
            expect(RECORD, [b"--out", out, option, value], 3, [shown])
        expect(FLOWMOTE, [b"--time", b"2:" + value, b"winds.nc"], 3, [])
        expect(FLOWMOTE, [b"--" + value], 3, [])
        expect(FLOWMOTE, [b"stray", b"--view=" + value], 3, [shown])
        expect(RECORD, [b"--out", out, b"--orbit", value], 3, [shown])
        expect(RECORD, [b"--out", out + value + b".mkv"], 3, [])
        for option in (b"--count", b"--sample", b"--code"):
            expect(BENCH, [option, value], 3, [shown])
        expect(BENCH, [b"--field", b"@" + value], 3, ["'@" + shown if value != LONG else
                                                      "...(10001 bytes)'"])
        expect(FIELD, [b"check", b"--time", value, b"x.nc"], 3, [])
        expect(FIELD, [b"generate", scratch(b"g"), b"--field", value], 3, [shown])
        expect(FIELD, [b"chek" + value], 3, [])
        expect(FIELD, [b"convert", b"in.npy", b"out.gslib", b"--" + value], 3, [])
    # The unknown option's name escaped, and with it the near miss.
    expect(FLOWMOTE, [b"--vie\x1b[2J"], 3, ["Unknown option --vie\\x1b[2J"])


def missing_files_named_with_their_cause():
    """A missing file of each entry point, its name escaped, with the cause beside it."""
    out = scratch(b"frames")
    for value, shown in HOSTILE + [("caf\u00e9".encode(), "caf\u00e9")]:
        for extension in (b".gslib", b".npy"):
            path = scratch(b"no-" + value + extension)
            named = SCRATCH + "/no-" + shown + extension.decode()
            expect(FLOWMOTE, [path], 2, [named + ": " + MISSING])
            expect(FIELD, [b"check", path], 2, [named + ": " + MISSING])
            expect(FIELD, [b"bench-read", path], 2, [named + ": " + MISSING])
            if extension == b".npy":
                expect(FIELD, [b"convert", path, scratch(b"out.gslib")], 2, [named + ": "])
            expect(RECORD, [b"--out", out, b"--field", path], 2, [named + ": " + MISSING])
            expect(BENCH, [b"--field", path, b"--steps", b"1", b"--count", b"10"], 2,
                   [named + ": " + MISSING])
    # A name too long for the system: cut, with its length, and the cause.
    path = scratch(LONG + b".gslib")
    length = "...(%d bytes)" % len(path)
    for program, args in ((FLOWMOTE, [path]), (FIELD, [b"check", path]),
                          (FIELD, [b"bench-read", path]), (RECORD, [b"--out", out, b"--field", path])):
        expect(program, args, 2, [length + ": cannot open: File name too long"])


def unreadable_files_named_with_their_cause():
    """A file that cannot be read (not as root, who reads every file)."""
    if os.geteuid() == 0:
        print("skipped: as root every file can be read")
        return
    path = scratch(b"locked.gslib")
    with open(path, "wb") as f:
        f.write(b"1 1 1\n3\nvx\nvy\nvz\n1 2 3\n")
    os.chmod(path, 0)
    named = SCRATCH + "/locked.gslib: cannot open: Permission denied"
    for program, args, status in ((FLOWMOTE, [path], 2), (FIELD, [b"check", path], 2),
                                  (FIELD, [b"bench-read", path], 2),
                                  (RECORD, [b"--out", scratch(b"frames"), b"--field", path], 2),
                                  (BENCH, [b"--field", path, b"--steps", b"1", b"--count", b"10"], 2)):
        expect(program, args, status, [named])
    os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)


def hostile_names_of_files_that_load():
    """Files that load, named with every hostile text: check names each escaped; an
    accented name is shown as it is."""
    value = b"".join(piece for piece, _ in HOSTILE)
    shown = "".join(text for _, text in HOSTILE)
    gslib = scratch(b"f" + value + b".gslib")
    with open(gslib, "wb") as f:
        f.write(b"1 1 1\n3\nvx\nvy\nvz\n1 2 3\n")
    npy = scratch(b"f" + value + b".npy")
    with open(npy, "wb") as f:
        np.save(f, np.ones((2, 2, 2, 3), dtype=np.float32))
    expect(FIELD, [b"check", gslib], 0, ["checking " + SCRATCH + "/f" + shown + ".gslib\n"])
    expect(FIELD, [b"check", npy], 0, ["checking " + SCRATCH + "/f" + shown + ".npy (",
                                       SCRATCH + "/f" + shown + ".npy: speed "])
    expect(FIELD, [b"bench-read", npy, b"--repeat", b"1"], 0,
           [SCRATCH + "/f" + shown + ".npy: "])
    accented = os.path.join(SCRATCH, "caf\u00e9.npy")
    shutil.copy(npy, accented)
    expect(FIELD, [b"check", accented.encode()], 0,
           ["checking " + accented + " (", accented + ": speed "])


def netcdf_attributes_escaped():
    """Units and long names of a NetCDF file's variables, and its time's units, holding
    every hostile text: the note of the time taken, and the listing of the variables of a
    file without velocity, show them escaped."""
    value = b"".join(piece for piece, _ in HOSTILE)
    shown = "".join(text for _, text in HOSTILE)
    for names, status in ((("u", "v", "w"), 0), (("p", "q", "r"), 2)):
        path = os.path.join(SCRATCH, "attributes-%d.nc" % status)
        with netCDF4.Dataset(path, "w") as data:
            for name, size in (("time", 2), ("z", 2), ("y", 2), ("x", 2)):
                data.createDimension(name, size)
            time = data.createVariable("time", "f8", ("time",))
            time[:] = [0.0, 1.0]
            time.setncattr("units", value)  # NC_CHAR: its bytes as they are
            for name in names:
                variable = data.createVariable(name, "f4", ("time", "z", "y", "x"))
                variable[:] = np.ones((2, 2, 2, 2), dtype=np.float32)
                variable.setncattr("units", value + LONG)
                # Valid UTF-8: the controls as code points
                variable.setncattr("long_name", "\u202e\u0085\u009b".encode())
        shown_here = [shown] if status == 0 else [
            "p (time, z, y, x) \"\\u{202e}\\u{0085}\\u{009b}\" " + shown, "...(%d bytes)" % len(value + LONG)]
        expect(FIELD, [b"check", path.encode()], status, shown_here)


def cleanup():
    shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    try:
        run_cases([
            ("option values echoed escaped", options_echo_escaped),
            ("missing files named with their cause", missing_files_named_with_their_cause),
            ("unreadable files named with their cause", unreadable_files_named_with_their_cause),
            ("hostile names of files that load", hostile_names_of_files_that_load),
            ("NetCDF attributes escaped", netcdf_attributes_escaped),
        ])
    finally:
        cleanup()
