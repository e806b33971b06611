"""The program as a user starts it: the window, its title and size, the console, the
capability failure, and quitting; and the command line it shares with the recorder and the
bench."""

import os
import re
import subprocess
import tempfile
import time

from harness import BINARY, BUILD, Flowmote, run_cases

RECORD = os.path.join(BUILD, "bin", "flowmote-record")
BENCH = os.path.join(BUILD, "bin", "flowmote-bench")
FIELD = os.path.join(BUILD, "bin", "flowmote-field")
SOURCE = os.environ.get("FLOWMOTE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))

# Each option the programs share, with a value it takes and a value it refuses (None for an
# option without a value), and whether the bench, which draws nothing, takes it.
SHARED = [
    ("--count", "500", "many", True),
    ("--divisor", "50", "0", True),
    ("--tracker-seed", "7", "-1", True),
    ("--plane", None, None, True),
    ("--sample", "linear", "cubic", True),
    ("--integrator", "rk4", "rk3", True),
    ("--vars", "u,v", "a,b,c,d", True),
    ("--time", "0", "al", True),
    ("--time-blend", "none", "step", True),
    ("--layout", "zyxc", "yxz", True),
    ("--radius", "3", "0", False),
    ("--opacity", "0.5", "2", False),
    ("--highlight", None, None, False),
    ("--boxes", None, None, False),
    ("--no-boxes", None, None, False),
    ("--axes", None, None, False),
    ("--no-axes", None, None, False),
    ("--view", "10,20", "10", False),
    ("--top", None, None, False),
    ("--aspect", "grid", "square", False),
    ("--color", "speed", "red", False),
    ("--background", "navy", "pink", False),
    ("--size", "320x240", "320", False),
]


def run(command, *args):
    """The command's exit status and output, without a display: a command line is settled
    before any window."""
    result = subprocess.run([command, *args], capture_output=True, text=True, timeout=60,
                            env=dict(os.environ, DISPLAY=""))
    return result.returncode, result.stdout


def first_line(output):
    """The reason, without the recorder's name before it."""
    line = output.splitlines()[0]
    return line[len("flowmote-record: "):] if line.startswith("flowmote-record: ") else line


def window_is_white_512():
    with Flowmote() as app:
        app.wait_for_window()
        assert app.geometry() == (512, 512), app.geometry()
        # The top right corner holds no particle, box or text: background only, once the
        # first frame is on the screen.
        corner = None
        for _ in range(50):
            corner = app.screenshot().pixel(505, 5)
            if corner == (255, 255, 255):
                break
            time.sleep(0.2)
        assert corner == (255, 255, 255), corner


def missing_gl_2_prints_four_lines_and_exits_255():
    with Flowmote(env={"MESA_GL_VERSION_OVERRIDE": "1.5"}) as app:
        status = app.wait_exit()
        assert status == 255, status
        assert app.console() == ("Error: failed to get minimal extensions for demo\n"
                                 "This sample requires:\n"
                                 "  OpenGL version 2.0\n"
                                 "  GL_ARB_fragment_program\n"), repr(app.console())


def missing_field_prints_input_file_error():
    with Flowmote(fields={}) as app:
        app.wait_for_window()
        app.wait_console("Input file error\n")


def bad_size_line_prints_the_size_message():
    with Flowmote(fields={"vortex_spiral": "a GSLIB title line\n3\nvx\nvy\nvz\n"}) as app:
        app.wait_for_window()
        app.wait_console("Cannot read (U,V,W) sizes. First line of input file must be "
                         "\"U V W\", where U, V and W are integers.\n")


def quit_keys_end_with_status_0():
    for key in ["q", "Q", "Escape"]:
        with Flowmote() as app:
            app.wait_for_window()
            app.key(key)
            assert app.wait_exit() == 0, key


def console_order_help_then_glsl_then_reader():
    broken = {"particle.vert": "void main() { this is not glsl }\n",
              "particle.frag": "void main() { gl_FragColor = vec4(0.0); }\n"}
    with Flowmote(fields={}, shaders=broken) as app:
        app.wait_for_window()
        app.wait_console("Input file error\n")
        console = app.console()
        help_at = console.find(" Flowmote commands")
        shader_at = console.find("Vertex Shader error - cannot compile.\n\n")
        reader_at = console.find("Input file error")
        assert 0 <= help_at < shader_at < reader_at, console
        # Without its program the pass still draws the points, in fixed-function GL.
        app.key("c", "a")
        image = app.screenshot()
        dark = image.count(lambda r, g, b: r + g + b < 600, box=(100, 100, 412, 412))
        assert dark > 100, dark


def shared_options_have_one_spelling_and_meaning_in_every_program():
    """Each option of the program is taken by the recorder, and those of the step by the
    bench: listed in each usage, taken before a later unknown option is reached, and its
    refused value refused with the same reason."""
    programs = [BINARY, RECORD, BENCH]
    usages = {program: run(program, "--help")[1] for program in programs}
    for name, good, bad, bench in SHARED:
        takers = programs if bench else programs[:2]
        for program in takers:
            assert re.search(r"^  %s\b" % re.escape(name), usages[program], re.M), (program, name)
            status, output = run(program, "--out", "o", name, *([good] if good else []),
                                 "--no-such") if program == RECORD else run(
                                     program, name, *([good] if good else []), "--no-such")
            assert status == 3, (program, name, output)
            assert first_line(output).lower() == "unknown option --no-such", (program, name, output)
        if bad is not None:
            reasons = {first_line(run(program, *(["--out", "o"] if program == RECORD else []),
                                      name, bad)[1]) for program in takers}
            assert len(reasons) == 1 and name in reasons.pop(), (name, reasons)
    # What the bench does not take, it does not list.
    assert "--radius" not in usages[BENCH] and "--size" not in usages[BENCH]


def misused_command_lines_exit_3_in_every_tool():
    """A misused command line ends every tool with 3, the reason first; a near miss names
    the option or value meant, in a few lines instead of the whole usage."""
    cases = [
        (BINARY, ["--colour", "red"], "Unknown option --colour", "did you mean --color?"),
        (RECORD, ["--out", "o", "--colour", "red"], "unknown option --colour",
         "did you mean --color?"),
        (BENCH, ["--plain"], "Unknown option --plain", "did you mean --plane?"),
        (BINARY, ["--time", "al", "a.nc"], "--time takes an index from 0",
         "did you mean --time all?"),
        (BENCH, ["--time", "al"], "--time takes an index from 0", "did you mean --time all?"),
        (BINARY, ["--frames", "3"], "Unknown option --frames", None),
        (RECORD, ["--out", "o", "extra"], "unexpected argument 'extra'", None),
        (BENCH, ["--count"], "option --count needs a value", None),
        (FIELD, ["frobnicate"], "usage: flowmote-field COMMAND ...", None),
        (FIELD, ["chek", "a.gslib"], "Unknown command chek", "did you mean check?"),
        (BINARY, ["--dt", "6h", "--divisor", "9", "a.nc"],
         "--dt and --divisor both say how far a step moves: give one of them", None),
        (RECORD, ["--out", "o", "--dt", "6h", "--time", "all", "--steps-per-time", "4",
                  "--field", "a.nc"],
         "--dt and --steps-per-time both say how much time a step is: give one of them", None),
        (BINARY, ["--dt", "6h"], "--dt needs a field file whose coordinates and units say "
         "where its nodes lie and what its velocity is in; the demo fields have none", None),
        (BINARY, ["--lifetime", "1:2", "a.nc"], "--lifetime takes A:B, steps from 10 to "
         "100000000 in tens with A at most B, or standard, not '1:2'", None),
    ]
    for program, args, reason, hint in cases:
        status, output = run(program, *args)
        assert status == 3, (program, args, status, output)
        assert first_line(output) == reason, (program, args, output)
        if hint is not None:
            lines = output.splitlines()
            assert lines[1] == "  " + hint and len(lines) <= 4, (program, args, output)


def double_dash_ends_the_options():
    """After "--" every argument is a file, even one that looks like an option."""
    with tempfile.TemporaryDirectory() as scratch:
        status, output = run(BINARY, "--", os.path.join(scratch, "--count"))
        assert (status, output) == (2, os.path.join(scratch, "--count") +
                                    ": cannot open: No such file or directory\n"), output
        status, output = run(BENCH, "--steps", "0", "--", "--count")
        assert (status, first_line(output)) == (3, "unexpected argument '--count'"), output


def version_everywhere():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        version = re.search(r"project\(Flowmote VERSION ([0-9.]+)", f.read()).group(1)
    for program in [BINARY, RECORD, BENCH, FIELD]:
        assert run(program, "--version") == (0, "%s %s\n" % (os.path.basename(program), version))


def field_options_after_a_file_are_that_files_alone():
    """--vars before the first file is every file's; after a file, that file's: two files
    whose variables have other names open together, each as its own options say."""
    with tempfile.TemporaryDirectory() as scratch:
        paths = []
        for name, (u, v) in [("a", ("U", "V")), ("b", ("UWND", "VWND"))]:
            cdl = os.path.join(scratch, name + ".cdl")
            with open(cdl, "w") as f:
                f.write("netcdf %s {\ndimensions: y = 3 ; x = 4 ;\nvariables:\n"
                        " float %s(y, x) ; float %s(y, x) ;\ndata:\n %s = %s ;\n %s = %s ;\n}\n"
                        % (name, u, v, u, ", ".join(["1"] * 12), v, ", ".join(["2"] * 12)))
            paths.append(os.path.join(scratch, name + ".nc"))
            subprocess.run(["ncgen", "-o", paths[-1], cdl], check=True)
        # An option after a file must apply to that file.
        status, output = run(BINARY, paths[0], "--layout", "xyzc", paths[1])
        assert status == 3 and output.startswith(paths[0] + ": --layout applies to "), output
        with Flowmote(args=["--vars", "U,V", paths[0], paths[1], "--vars", "UWND,VWND"]) as app:
            app.wait_for_window()
            app.wait_console(paths[0] + ": speed ")
            app.key("f")
            app.wait_console(paths[1] + ": speed ")
            assert "no variable" not in app.console(), app.console()


def size_sets_the_start_window():
    """--size sets the window the program starts with, as the recorder's frames; the
    toolkit's -geometry stays overridden by the start-up's own size."""
    for args, size in [(["--size", "320x240"], (320, 240)),
                       (["-geometry", "400x300", "--size", "640x200"], (640, 200)),
                       (["-geometry", "400x300"], (512, 512))]:
        with Flowmote(args=args) as app:
            app.wait_for_window()
            assert app.geometry() == size, (args, app.geometry())
            image = app.screenshot()
            # The capture leaves out the last row and column, as of the 512x512 window.
            assert (image.width + 1, image.height + 1) == size, (args, image.width, image.height)
            # The scene fills the window: its top right corner shows the background.
            corner = None
            for _ in range(50):
                corner = image.pixel(size[0] - 7, 5)
                if corner == (255, 255, 255):
                    break
                time.sleep(0.2)
                image = app.screenshot()
            assert corner == (255, 255, 255), (args, corner)


run_cases([
    ("window is white and 512x512", window_is_white_512),
    ("missing GL 2.0: four lines, exit 255", missing_gl_2_prints_four_lines_and_exits_255),
    ("missing field: Input file error", missing_field_prints_input_file_error),
    ("bad size line: size message", bad_size_line_prints_the_size_message),
    ("q, Q and Escape quit with 0", quit_keys_end_with_status_0),
    ("console: help, then GLSL, then reader", console_order_help_then_glsl_then_reader),
    ("shared options: one spelling and meaning in every program",
     shared_options_have_one_spelling_and_meaning_in_every_program),
    ("misused command lines: exit 3 in every tool", misused_command_lines_exit_3_in_every_tool),
    ("-- ends the options", double_dash_ends_the_options),
    ("--version everywhere", version_everywhere),
    ("field options after a file: that file's alone",
     field_options_after_a_file_are_that_files_alone),
    ("--size sets the start window", size_sets_the_start_window),
])
