"""The installed program, run as a user runs it: `cmake --install` into a prefix, and the
Debian package that cpack makes, unpacked under another root. Each is started through its
bin/ launcher from a folder with no ../data beside it, so the demo fields and the shaders
can only come from the installed share/flowmote/data/; a field named on the command line is
the user's own file, relative to the folder the user is in."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile

from harness import (BUILD, CATALOGUE, DEMO_FIELDS, Flowmote, Started, assert_shaded_particles,
                     run_cases)
from status_line import NAME_WORDS, status_words

PROGRAMS = ["flowmote", "flowmote-bench", "flowmote-field", "flowmote-record"]
# Started by the programs, from their own folder, to read a NetCDF file.
HELPERS = ["flowmote-reader-helper"]


def user_folder(parent):
    """A fresh working folder whose ../data does not exist."""
    folder = os.path.join(parent, "home", "work")
    os.makedirs(folder)
    return folder


def assert_usage_and_manual_true_where_installed(prefix, work):
    """Each installed program answers --help and --version through its launcher, with no
    word of a build tree, and has its manual page, written from the same options; the README
    and the copyright lie in share/doc/flowmote/."""
    for program in PROGRAMS:
        launcher = os.path.join(prefix, "bin", program)
        usage = subprocess.run([launcher, "--help"], cwd=work, capture_output=True, text=True,
                               env=dict(os.environ, DISPLAY=""))
        assert usage.returncode == 0 and usage.stdout.startswith("usage: " + program), usage
        assert "build/bin" not in usage.stdout and "beside ../data" not in usage.stdout \
            and "beside data/" not in usage.stdout, usage.stdout
        version = subprocess.run([launcher, "--version"], cwd=work, capture_output=True,
                                 text=True)
        assert re.fullmatch(re.escape(program) + r" \d+\.\d+\.\d+\n", version.stdout), version
        with gzip.open(os.path.join(prefix, "share", "man", "man1", program + ".1.gz"), "rt") as f:
            page = f.read()
        assert page.startswith(".TH " + program.upper().replace("-", "\\-") + " 1 "), page[:80]
        if program != "flowmote-field":  # its commands are text, not a table of options
            options = re.findall(r"^  (--[a-z-]+)", usage.stdout, re.M)
            listed = re.findall(r"^\\fB((?:\\-|[a-z])+)\\fR", page, re.M)
            assert [o.replace("-", "\\-") for o in options] == listed, (options, listed)
    documents = os.path.join(prefix, "share", "doc", "flowmote")
    assert sorted(os.listdir(documents)) == ["README.md", "copyright"], os.listdir(documents)


def assert_series_read_by_one_helper(bench, work):
    """The installed bench plays a NetCDF file's times through one reading process, the
    helper installed beside it."""
    path = os.path.join(work, "winds.nc")
    subprocess.run(["ncgen", "-k", "nc4", "-o", path, "-"], check=True, text=True, input="""
netcdf winds { dimensions: time = UNLIMITED ; y = 3 ; x = 4 ;
variables: float u(time, y, x) ; float v(time, y, x) ;
data: u = 1,2,3,4,5,6,7,8,9,10,11,12, 2,3,4,5,6,7,8,9,10,11,12,13, 0,0,0,0,0,0,0,0,0,0,0,1 ;
      v = 1,2,3,4,5,6,7,8,9,10,11,12, 2,3,4,5,6,7,8,9,10,11,12,13, 0,0,0,0,0,0,0,0,0,0,0,1 ; }
""")
    result = subprocess.run([bench, "--field", "winds.nc", "--time", "all", "--steps-per-time",
                             "1", "--steps", "4", "--count", "100"],
                            cwd=work, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    values = dict(line.partition(": ")[::2] for line in result.stdout.splitlines())
    assert values["slice_failures"] == "0", result.stdout
    assert values["reader_processes"] == "1", result.stdout


def install_tree_runs_from_any_folder():
    with tempfile.TemporaryDirectory(prefix="flowmote-install-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True)
        work = user_folder(tmp)
        shutil.copy(os.path.join(DEMO_FIELDS, "vortex.gslib"), os.path.join(work, "mine.gslib"))
        launcher = os.path.join(prefix, "bin", "flowmote")
        assert_usage_and_manual_true_where_installed(prefix, work)

        with Started([launcher], work) as app:
            app.wait_for_window()
            catalogue = status_words(app)[:NAME_WORDS]
            assert_shaded_particles(app)

        with Started([launcher, "mine.gslib"], work) as app:
            app.wait_for_window()
            own = status_words(app)[:NAME_WORDS]
            assert "Input file error" not in app.console(), app.console()
        # The words of "mine.gslib", from the build's program given a file of that name.
        with Flowmote(args=[os.path.join(work, "mine.gslib")]) as app:
            app.wait_for_window()
            reference = status_words(app)[:NAME_WORDS]
        assert own[:NAME_WORDS - 1] == catalogue[:NAME_WORDS - 1], "the words before the name differ"
        assert own[-1] == reference[-1], "the status line does not name mine.gslib"
        assert own[-1] != catalogue[-1]
        assert sorted(os.listdir(os.path.join(prefix, "lib", "flowmote"))) == sorted(
            PROGRAMS + HELPERS)
        assert_series_read_by_one_helper(os.path.join(prefix, "bin", "flowmote-bench"), work)


def package_installs_and_runs_relocated():
    with tempfile.TemporaryDirectory(prefix="flowmote-package-") as tmp:
        made = subprocess.run(["cpack", "-G", "DEB", "-B", os.path.join(tmp, "out"), "--config",
                               os.path.join(BUILD, "CPackConfig.cmake")],
                              cwd=tmp, capture_output=True, text=True)
        assert made.returncode == 0, made.stdout + made.stderr
        debs = [name for name in os.listdir(os.path.join(tmp, "out")) if name.endswith(".deb")]
        assert len(debs) == 1 and re.fullmatch(r"flowmote_\d+\.\d+\.\d+_[a-z0-9]+\.deb", debs[0]), debs
        deb = os.path.join(tmp, "out", debs[0])

        listing = subprocess.run(["dpkg-deb", "-c", deb], check=True, capture_output=True,
                                 text=True).stdout
        files = {line.split()[-1].lstrip("./") for line in listing.splitlines()
                 if not line.startswith("d")}
        in_folder = lambda folder: {f[len(folder):] for f in files if f.startswith(folder)}
        assert in_folder("usr/bin/") == set(PROGRAMS), in_folder("usr/bin/")
        assert in_folder("usr/lib/flowmote/") == set(PROGRAMS + HELPERS), in_folder("usr/lib/flowmote/")
        assert in_folder("usr/share/flowmote/data/shaders/") == {"particle.vert", "particle.frag"}
        assert in_folder("usr/share/flowmote/data/gslib/") == {n + ".gslib" for n in CATALOGUE}
        assert in_folder("usr/share/man/man1/") == {p + ".1.gz" for p in PROGRAMS}
        assert in_folder("usr/share/doc/flowmote/") == {"README.md", "copyright"}

        fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends", "Recommends"], check=True,
                                capture_output=True, text=True).stdout
        depends, recommends = [
            {re.sub(r"\(.*\)", "", alternative).strip()
             for alternative in re.split(r"[,|]", line.split(":", 1)[1])}
            for line in fields.splitlines()]
        for library in [r"lib(gl1|opengl0|glx0)", r"libglut[\d.]+", r"libglew[\d.]+",
                        r"libnetcdf\d+", r"libgl1-mesa-dri"]:
            assert any(re.fullmatch(library, name) for name in depends), (library, depends)
        assert {"ffmpeg", "xvfb", "gmt-gshhg-low"} <= recommends, recommends

        root = os.path.join(tmp, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        work = user_folder(tmp)
        with Started([os.path.join(root, "usr", "bin", "flowmote")], work) as app:
            app.wait_for_window()
            assert_shaded_particles(app)
        assert_series_read_by_one_helper(os.path.join(root, "usr", "bin", "flowmote-bench"), work)


run_cases([
    ("cmake --install: flowmote from any folder", install_tree_runs_from_any_folder),
    ("cpack -G DEB: contents, Depends, run relocated", package_installs_and_runs_relocated),
])
