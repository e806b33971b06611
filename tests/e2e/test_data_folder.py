"""Where the program and the recorder find their shaders and demo fields when the working
folder has no ../data/: the data that lies with the executable (a build tree's, an
installed prefix's), and, where there is none, a refusal before any window that names every
folder looked in and what to do."""

import os
import shutil
import subprocess
import tempfile

from harness import BINARY, BUILD, Started, assert_shaded_particles, run_cases

RECORD = os.path.join(BUILD, "bin", "flowmote-record")
DATA = os.path.join(BUILD, "data")
ADVICE = ("  set FLOWMOTE_DATA_DIR to the folder that holds shaders/ and gslib/ (data/ of a "
          "build, share/flowmote/data/ of an installed prefix), ")


def layout(root, program, data):
    """Copies the built `program` to root/program (a path below root) and, when `data` is
    given, the build's data folder to root/data; returns the copy's path."""
    copy = os.path.join(root, program)
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy2(os.path.join(BUILD, "bin", os.path.basename(program)), copy)
    if data:
        shutil.copytree(DATA, os.path.join(root, data))
    return copy


def working_folder(root):
    """A fresh folder with no ../data beside it."""
    folder = os.path.join(root, "home", "work")
    os.makedirs(folder)
    return folder


def program_finds_the_data_beside_it():
    """Started from a folder without ../data, the program shows shaded particles (not the
    black squares of an empty shader) from the data of its own build or install."""
    cases = [
        # (what, program below the scratch root or None for the build's own, data below it)
        ("the build's own bin/flowmote", None, None),
        ("an installed lib/flowmote/flowmote, without its launcher", "prefix/lib/flowmote/flowmote",
         "prefix/share/flowmote/data"),
    ]
    for what, program, data in cases:
        with tempfile.TemporaryDirectory(prefix="flowmote-data-") as root:
            command = layout(root, program, data) if program else BINARY
            with Started([command], working_folder(root)) as app:
                try:
                    app.wait_for_window()
                    assert_shaded_particles(app)
                except AssertionError as failure:
                    raise AssertionError("%s: %s" % (what, failure))


def without_data_anywhere_each_program_ends_before_a_window():
    """A copy of each program in a folder with no data near it, or FLOWMOTE_DATA_DIR naming a
    folder without the shaders: exit 2 and the folders looked in, before the window toolkit
    starts (so without a display too), and nothing recorded."""
    with tempfile.TemporaryDirectory(prefix="flowmote-nodata-") as root:
        flowmote = layout(root, "copy/bin/flowmote", None)
        recorder = layout(root, "copy/bin/flowmote-record", None)
        work = working_folder(root)
        empty = os.path.join(root, "empty") + "/"
        os.makedirs(os.path.join(empty, "gslib"))
        nowhere = ("no particle shaders to draw with: shaders/particle.vert is not in ../data/ "
                   "(from the working folder), nor in {0}/copy/data/ or {0}/share/flowmote/data/ "
                   "(from the program's own folder)\n").format(root)
        start_elsewhere = ADVICE + "or start the program where it was built or installed\n"
        named = ("no particle shaders to draw with: shaders/particle.vert is not in %s, the "
                 "folder FLOWMOTE_DATA_DIR names\n" % empty)
        out = os.path.join(root, "frames")
        cases = [
            # (command, environment, the lines printed)
            ([flowmote], {}, nowhere + start_elsewhere),
            ([flowmote], {"DISPLAY": ""}, nowhere + start_elsewhere),
            ([flowmote, "--count", "500"], {"FLOWMOTE_DATA_DIR": empty},
             named + ADVICE + "or unset it\n"),
            ([BINARY], {"FLOWMOTE_DATA_DIR": empty}, named + ADVICE + "or unset it\n"),
            ([recorder, "--out", out], {}, "flowmote-record: " + nowhere + start_elsewhere),
            ([recorder, "--out", out], {"DISPLAY": ""},
             "flowmote-record: " + nowhere + start_elsewhere),
        ]
        for command, env, printed in cases:
            result = subprocess.run(command, cwd=work, capture_output=True, text=True,
                                    timeout=60, env=dict(os.environ, **env))
            case = (command, env, result.stdout, result.stderr)
            assert result.returncode == 2, (result.returncode,) + case
            assert result.stdout == printed and result.stderr == "", case
            assert not os.path.exists(out), case


def recorder_finds_the_data_beside_it():
    with tempfile.TemporaryDirectory(prefix="flowmote-data-") as root:
        out = os.path.join(root, "frames")
        result = subprocess.run([RECORD, "--out", out, "--frames", "1", "--count", "1000"],
                                cwd=working_folder(root), capture_output=True, text=True,
                                timeout=300)
        assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
        assert os.listdir(out) == ["frame-00000.png"], os.listdir(out)


if __name__ == "__main__":
    run_cases([
        ("the program finds the data beside it", program_finds_the_data_beside_it),
        ("no data anywhere: status 2 before a window", without_data_anywhere_each_program_ends_before_a_window),
        ("the recorder finds the data beside it", recorder_finds_the_data_beside_it),
    ])
