"""flowmote-record as a user runs it from build/bin: the frames it writes (count, size,
identical bytes in two runs), the orbit, the videos ffprobe reads back, its own Xvfb when
there is no display, the progress bar on a terminal only, and every error case leaving
nothing behind."""

import glob
import os
import pty
import re
import shutil
import resource
import select
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import time

from harness import BUILD, DEMO_FIELDS, SHADERS, parse_ppm, run_cases

RECORD = os.path.join(BUILD, "bin", "flowmote-record")
BIN = os.path.join(BUILD, "bin")
USAGE = "usage: flowmote-record"


def record(*args, env=None, cwd=BIN, timeout=600, **popen):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([RECORD, *args], capture_output=True, text=True, timeout=timeout,
                          cwd=cwd, env=full_env, **popen)


def ok(result):
    assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
    return result


def png_header(path):
    """(width, height, bit depth, colour type) from the PNG's IHDR chunk."""
    with open(path, "rb") as f:
        head = f.read(33)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">IIBB", head[16:26])


def png_pixels(path):
    blob = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                          check=True).stdout
    return parse_ppm(blob)


def frames_in(folder):
    return sorted(name for name in os.listdir(folder) if not name.startswith("."))


def frames_have_the_count_and_size_and_the_same_bytes_in_two_runs():
    """Two runs give the same bytes, the step and the speed colours on one thread in the first
    and on three in the second, with trackers tinting."""
    with tempfile.TemporaryDirectory() as scratch:
        runs = []
        for name, threads in (("first", "1"), ("second", "3")):
            out = os.path.join(scratch, name)
            result = ok(record("--out", out, "--frames", "3", "--threads", threads, "--color",
                               "speed", "--highlight"))
            assert result.stdout.startswith("3 frames of 512x512 written to " + out), result.stdout
            assert len(result.stdout.splitlines()) == 1, result.stdout
            assert frames_in(out) == ["frame-00000.png", "frame-00001.png", "frame-00002.png"], \
                os.listdir(out)  # no temporary files either
            runs.append([open(os.path.join(out, n), "rb").read() for n in frames_in(out)])
            for n in frames_in(out):
                assert png_header(os.path.join(out, n)) == (512, 512, 8, 2), n  # 8-bit RGB
        assert runs[0] == runs[1], "two runs gave different bytes"
        assert runs[0][0] != runs[0][1] != runs[0][2], "the particles did not move"

        out = os.path.join(scratch, "small")
        ok(record("--out", out, "--frames", "2", "--size", "320x240", "--count", "5000",
                  "--steps-per-frame", "5"))
        assert frames_in(out) == ["frame-00000.png", "frame-00001.png"], os.listdir(out)
        assert png_header(os.path.join(out, "frame-00001.png")) == (320, 240, 8, 2)
        # A shorter recording into the same folder leaves the older frames but says so.
        again = ok(record("--out", out, "--frames", "1", "--size", "320x240", "--count", "5000"))
        assert again.stdout.splitlines()[1:] == [
            "note: %s also holds 1 frame file numbered from 1 on, from an earlier recording" % out
        ], again.stdout
        assert frames_in(out) == ["frame-00000.png", "frame-00001.png"], os.listdir(out)


def is_red(r, g, b):
    return r > 180 and g < 100 and b < 100


def is_blue(r, g, b):
    return b > 180 and r < 100 and g < 100


def horizontal_extent(image, predicate):
    xs = [x for y in range(image.height) for x in range(image.width)
          if predicate(*image.pixel(x, y))]
    return (max(xs) - min(xs)) if xs else 0


def orbit_of_90_over_two_frames_sees_the_x_axis_end_on():
    with tempfile.TemporaryDirectory() as scratch:
        ok(record("--out", scratch, "--frames", "2", "--orbit", "90", "--count", "0",
                  "--no-boxes"))
        start = png_pixels(os.path.join(scratch, "frame-00000.png"))
        turned = png_pixels(os.path.join(scratch, "frame-00001.png"))
    # At the start the X axis (red) lies across the view and Z (blue) points away.
    assert horizontal_extent(start, is_red) > 100, horizontal_extent(start, is_red)
    assert horizontal_extent(start, is_blue) <= 3, horizontal_extent(start, is_blue)
    # A quarter turn later X points along the line of sight and Z lies across.
    assert horizontal_extent(turned, is_red) <= 3, horizontal_extent(turned, is_red)
    assert horizontal_extent(turned, is_blue) > 100, horizontal_extent(turned, is_blue)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,pix_fmt,width,height,nb_read_frames",
                          "-of", "default=nw=1", path], capture_output=True, text=True, check=True)
    return dict(line.split("=", 1) for line in out.stdout.split())


def videos_hold_k_frames_of_the_size():
    # (file, arguments, codec, pixel format, frames, width, height); the first is the
    # program's own start at its default count, turned a quarter.
    cases = [("movie.mp4", ["--frames", "60", "--orbit", "90"], "h264", "yuv420p", 60, 512, 512),
             ("movie.webm", ["--frames", "12", "--count", "20000", "--size", "320x240"], "vp9",
              "yuv420p", 12, 320, 240),
             ("movie.gif", ["--frames", "12", "--count", "20000", "--size", "201x155"], "gif",
              None, 12, 201, 155)]
    with tempfile.TemporaryDirectory() as scratch:
        for name, args, codec, pix_fmt, frames, width, height in cases:
            path = os.path.join(scratch, name)
            result = ok(record("--out", path, *args))
            assert result.stdout.startswith("%d frames of %dx%d written to %s" %
                                            (frames, width, height, path)), result.stdout
            info = probe(path)
            assert info["codec_name"] == codec, (name, info)
            assert info["nb_read_frames"] == str(frames), (name, info)
            assert (info["width"], info["height"]) == (str(width), str(height)), (name, info)
            if pix_fmt:
                assert info["pix_fmt"] == pix_fmt, (name, info)
        assert sorted(os.listdir(scratch)) == sorted(c[0] for c in cases), os.listdir(scratch)


def without_a_display_it_runs_its_own_xvfb_and_ends_it():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "frames")
        process = subprocess.Popen([RECORD, "--out", out, "--frames", "2", "--count", "5000"],
                                   cwd=BIN, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, start_new_session=True)
        stdout, stderr = process.communicate(timeout=300)
        assert process.returncode == 0, (process.returncode, stdout, stderr)
        assert frames_in(out) == ["frame-00000.png", "frame-00001.png"], os.listdir(out)
        # Everything it started ran in its session; nothing of it is left.
        def in_session():
            left = subprocess.run(["ps", "-e", "-o", "sid=,comm="], capture_output=True,
                                  text=True).stdout.split("\n")
            return [line for line in left if line.split() and line.split()[0] == str(process.pid)]
        deadline = time.time() + 10
        while in_session() and time.time() < deadline:
            time.sleep(0.1)
        mine = in_session()
        assert not mine, mine


def start_xvfb(log, *options):
    """An Xvfb of `options` on a free display number (it picks one and names it once it takes
    clients), what it says written to the file `log`; returns the process and the display's
    name."""
    ready, ready_for_server = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(ready_for_server), "-nolisten", "tcp",
                               *options], pass_fds=(ready_for_server,),
                              stdout=subprocess.DEVNULL, stderr=log)
    os.close(ready_for_server)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n"):
        waited = select.select([ready], [], [], max(0.0, deadline - time.time()))[0]
        chunk = os.read(ready, 16) if waited else b""
        if not chunk:
            server.kill()
            server.wait()
            os.close(ready)
            raise AssertionError("Xvfb %s named no display" % " ".join(options))
        number += chunk
    os.close(ready)
    return server, ":" + number.decode().strip()


def clients_after_each_change(audit):
    """How many clients the X server had after each connection and disconnection that its
    audit log (-audit 4) records; a message said again is logged once and then counted."""
    counts, clients, last = [], 0, 0
    for event in re.finditer(r"client \d+ (connected|disconnected)|last message repeated (\d+) "
                             r"times", audit):
        changes = [last] * int(event.group(2)) if event.group(2) else \
            [1 if event.group(1) == "connected" else -1]
        for change in changes:
            clients += change
            counts.append(clients)
        last = changes[-1] if changes else last
    return counts


def on_servers_a_user_starts():
    """X servers started as a user starts them. One without -noreset resets when its last
    client leaves, and refuses a connection made while it does: a test of the display that
    let go of its connection before the toolkit made its own failed on it (failed to open
    display, status 1) as often as the reset won the race. Each recording there succeeds, and
    the server's audit log shows it was never left without a client until the recording was
    done. A display the toolkit cannot use (no GLX) ends the recorder with status 2 and the
    toolkit's reason, not the toolkit's status 1, and nothing written."""
    frames = ["frame-00000.png", "frame-00001.png", "frame-00002.png"]
    cases = [
        # (Xvfb's options, recordings in a row, status, first line printed with {display})
        (["-screen", "0", "1280x1024x24"], 2, 0, "3 frames of 512x512 written to "),
        (["-extension", "GLX", "-noreset"], 1, 2,
         "flowmote-record: OpenGL GLX extension not supported by display '{display}'\n"),
    ]
    for options, runs, status, first in cases:
        with tempfile.TemporaryDirectory() as scratch:
            log_path = os.path.join(scratch, "xvfb.log")
            with open(log_path, "w") as log:
                server, display = start_xvfb(log, *options, "-audit", "4")
            try:
                for run in range(runs):  # each after the server has reset, without -noreset
                    out = os.path.join(scratch, "frames-%d" % run)
                    result = record("--out", out, "--frames", "3", "--count", "2000",
                                    env={"DISPLAY": display}, timeout=300)
                    case = (options, result.returncode, result.stdout, result.stderr)
                    assert result.returncode == status, case
                    assert result.stdout.startswith(first.format(display=display)), case
                    assert (frames_in(out) if status == 0 else os.path.exists(out)) == \
                        (frames if status == 0 else False), case
                    # The server logs the last client leaving a moment after the recorder ends.
                    deadline = time.time() + 20
                    while (clients_after_each_change(open(log_path).read()) or [1])[-1] != 0:
                        assert time.time() < deadline, open(log_path).read()
                        time.sleep(0.1)
            finally:
                server.terminate()
                server.wait()
            counts = clients_after_each_change(open(log_path).read())
            assert counts.count(0) == runs and counts[-1] == 0, (options, counts,
                                                                 open(log_path).read())


def progress_bar_on_a_terminal_only():
    with tempfile.TemporaryDirectory() as scratch:
        piped = ok(record("--out", os.path.join(scratch, "piped"), "--frames", "3",
                          "--count", "5000"))
        assert "\r" not in piped.stdout and len(piped.stdout.splitlines()) == 1, piped.stdout

        controller, terminal = pty.openpty()
        process = subprocess.Popen([RECORD, "--out", os.path.join(scratch, "tty"), "--frames",
                                    "3", "--count", "5000"], cwd=BIN, stdin=subprocess.DEVNULL,
                                   stdout=terminal, stderr=terminal)
        os.close(terminal)
        seen = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed with the process
                break
            if not chunk:
                break
            seen += chunk
        os.close(controller)
        assert process.wait(timeout=120) == 0, seen
        text = seen.decode("utf-8", "replace")
        assert "\r[" in text and "3/3 frames" in text and " fps" in text, text
        # The bar is cleared before the closing line, which stands alone on its line.
        last = text.rstrip().split("\x1b[K")[-1].strip()
        assert re.fullmatch(r"3 frames of 512x512 written to %s/frame-00000\.png \.\. "
                            r"frame-00002\.png in \d+\.\d\d s"
                            % re.escape(os.path.join(scratch, "tty")), last), repr(text)


def interrupted_recording_leaves_nothing():
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "frames")
        process = subprocess.Popen([RECORD, "--out", out, "--frames", "100000", "--count",
                                    "2000"], cwd=BIN, stdout=subprocess.PIPE, text=True)
        deadline = time.time() + 120
        while not os.path.exists(os.path.join(out, "frame-00003.png")):
            assert time.time() < deadline and process.poll() is None, "no frames appeared"
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        stdout, _ = process.communicate(timeout=60)
        assert process.returncode == 130, (process.returncode, stdout)
        assert "interrupted" in stdout, stdout
        assert not os.path.exists(out), os.listdir(out)


def lost_display_leaves_nothing():
    """The display goes away mid-recording (its connection killed): status 2, the frames
    and the partial video removed."""
    with tempfile.TemporaryDirectory() as scratch:
        for out, wait_for in ((os.path.join(scratch, "frames"), "frames/frame-00002.png"),
                              (os.path.join(scratch, "movie.mp4"), None)):
            process = subprocess.Popen([RECORD, "--out", out, "--frames", "100000", "--count",
                                        "2000"], cwd=BIN, stdout=subprocess.PIPE, text=True)
            deadline = time.time() + 120
            window = None
            while window is None or (wait_for and not os.path.exists(os.path.join(scratch, wait_for))):
                assert time.time() < deadline and process.poll() is None, "no progress"
                found = subprocess.run(["xdotool", "search", "--pid", str(process.pid), "--name",
                                        "^flowmote-record$"], capture_output=True, text=True)
                window = (found.stdout.split() or [None])[0]
                time.sleep(0.1)
            if wait_for is None:
                # Some of the video written: bytes in its pending file.
                written = lambda: [n for n in os.listdir(scratch) if "movie.mp4" in n
                                   and os.path.getsize(os.path.join(scratch, n)) > 0]
                while not written():
                    assert time.time() < deadline and process.poll() is None, "no video written"
                    time.sleep(0.05)
            subprocess.run(["xdotool", "windowkill", window], check=True)
            stdout, _ = process.communicate(timeout=60)
            assert process.returncode == 2, (process.returncode, stdout)
            assert "lost the connection to the display" in stdout, stdout
            assert os.listdir(scratch) == [], os.listdir(scratch)


def make_scratch_data(broken_fragment):
    """A working folder whose ../data/shaders holds a broken or missing fragment stage."""
    root = tempfile.mkdtemp(prefix="flowmote-record-")
    shaders = os.path.join(root, "data", "shaders")
    os.makedirs(shaders)
    os.makedirs(os.path.join(root, "run"))
    shutil.copy(os.path.join(SHADERS, "particle.vert"), shaders)
    if broken_fragment is not None:
        with open(os.path.join(shaders, "particle.frag"), "w") as f:
            f.write(broken_fragment)
    return root


def errors_exit_with_their_status_and_leave_nothing():
    field = os.path.join(DEMO_FIELDS, "vortex_spiral.gslib")
    with tempfile.TemporaryDirectory() as scratch:
        a_file = os.path.join(scratch, "a-file")
        open(a_file, "w").close()
        fake_bin = os.path.join(scratch, "fake-bin")
        os.makedirs(fake_bin)
        # An ffmpeg that reads a little, then fails as a broken encoder would.
        fake = os.path.join(fake_bin, "ffmpeg")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nhead -c 1000 >/dev/null\necho 'fake ffmpeg: encoder failed' >&2\nexit 1\n")
        os.chmod(fake, 0o755)
        empty_bin = os.path.join(scratch, "empty-bin")
        os.makedirs(empty_bin)
        broken = make_scratch_data("void main() { gl_FragColor = vec4(1.0) }\n")
        missing = make_scratch_data(None)
        out = os.path.join(scratch, "out")
        dotted = os.path.join(scratch, "shots.v2")  # an existing folder may have a dot
        os.makedirs(dotted)
        cases = [
            # (arguments, environment, working folder, status, text on stdout or stderr)
            (["--out", out, "--field", os.path.join(scratch, "none.gslib")], None, BIN, 2,
             os.path.join(scratch, "none.gslib") + ": cannot open: No such file or directory"),
            (["--out", out, "--field", a_file], None, BIN, 2, "Cannot read (U,V,W) sizes."),
            (["--out", out + ".mp4", "--field", field], None, os.path.join(broken, "run"), 2,
             "Fragment Shader error - cannot compile."),
            (["--out", out, "--field", field], None, os.path.join(missing, "run"), 2,
             "Fragment Shader error - cannot compile."),
            (["--out", os.path.join(scratch, "no", "such", "frames")], None, BIN, 2,
             "No such file or directory"),
            (["--out", os.path.join(a_file, "frames")], None, BIN, 2, "Not a directory"),
            (["--out", os.path.join(a_file, "movie.mp4")], None, BIN, 2, "Not a directory"),
            (["--out", out + ".mp4"], {"PATH": empty_bin}, BIN, 2, "ffmpeg is needed"),
            (["--out", out + ".mp4", "--frames", "5", "--count", "1000"],
             {"PATH": fake_bin + ":" + os.environ.get("PATH", "")}, BIN, 2,
             "fake ffmpeg: encoder failed"),
            ([], None, BIN, 3, "--out is required"),
            (["--out"], None, BIN, 3, "needs a value"),
            (["--out", out, "--frames", "0"], None, BIN, 3, "--frames"),
            (["--out", out, "--count", "many"], None, BIN, 3, "--count"),
            (["--out", out, "--size", "512"], None, BIN, 3, "--size"),
            (["--out", out + ".mp4", "--size", "511x512"], None, BIN, 3, "even"),
            (["--out", out, "--opacity", "0"], None, BIN, 3, "--opacity"),
            (["--out", out, "--divisor", "0"], None, BIN, 3, "--divisor"),
            (["--out", out, "--tracker-seed", "-1"], None, BIN, 3, "--tracker-seed"),
            (["--out", out, "--orbit", "nan"], None, BIN, 3, "--orbit"),
            (["--out", out, "--fps", "25"], None, BIN, 3, "video"),
            (["--out", out, "--colour", "red"], None, BIN, 3, "unknown option --colour"),
            (["--out", out, "--color", "red"], None, BIN, 3, "--color takes speed or speed:MIN:MAX"),
            (["--out", out, "--color", "speed:0:0"], None, BIN, 3, "MIN below MAX"),
            (["--out", out, "--background", "#12345"], None, BIN, 3, "not '#12345'"),
            (["--out", out, "--sample", "cubic"], None, BIN, 3,
             "--sample takes nearest or linear, not 'cubic'"),
            (["--out", out, "--integrator", "rk3"], None, BIN, 3,
             "--integrator takes euler, rk2 or rk4, not 'rk3'"),
            (["--out", out, "extra"], None, BIN, 3, "unexpected argument 'extra'"),
            (["--out", out, "--plane", "--top"], None, BIN, 3,
             "--plane with --top shows only the plane z = 0 of a field, from above; "
             "vortex_spiral is not flat (W = 64)"),
            (["--out", out, "--view", "0,0", "--top"], None, BIN, 3,
             "--view and --top both place the start view"),
            (["--out", out + ".mov"], None, BIN, 3,
             "no output is written as .mov; a video is .mp4, .webm or .gif"),
            (["--out", dotted, "--frames", "1", "--count", "100"], None, BIN, 0,
             "1 frame of 512x512 written to " + dotted),
        ]
        try:
            for args, env, cwd, status, text in cases:
                before = sorted(os.listdir(scratch))
                result = record(*args, env=env, cwd=cwd, timeout=120)
                both = result.stdout + result.stderr
                assert result.returncode == status, (args, result.returncode, both)
                assert text in both, (args, both)
                if status == 3:
                    assert USAGE in result.stdout, (args, result.stdout)
                assert sorted(os.listdir(scratch)) == before, (args, os.listdir(scratch))
                for path in (broken, missing):
                    assert os.listdir(os.path.join(path, "run")) == [], args
        finally:
            shutil.rmtree(broken)
            shutil.rmtree(missing)


def outputs_of_another_kind_are_refused_and_links_written_through():
    """A video, frame or timings file that is a named pipe or a socket is refused with status
    2 before it is opened (no reader: no wait); a video that is a link to a file in another
    folder is written through it, the link kept and the file's mode with it."""
    with tempfile.TemporaryDirectory() as scratch:
        os.mkfifo(os.path.join(scratch, "pipe.mp4"))
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(os.path.join(scratch, "socket.gif"))
        frames = os.path.join(scratch, "frames")
        os.mkdir(frames)
        os.mkfifo(os.path.join(frames, "frame-00000.png"))
        os.mkfifo(os.path.join(scratch, "timings.csv"))
        small = ["--frames", "2", "--count", "1000", "--size", "64x64"]
        cases = [  # arguments, the path refused, what it is
            (["--out", os.path.join(scratch, "pipe.mp4")], "pipe.mp4", "a named pipe"),
            (["--out", os.path.join(scratch, "socket.gif")], "socket.gif", "a socket"),
            (["--out", frames], "frames/frame-00000.png", "a named pipe"),
            (["--out", os.path.join(scratch, "made"), "--timings",
              os.path.join(scratch, "timings.csv")], "timings.csv", "a named pipe"),
        ]
        for args, name, kind in cases:
            before = sorted(os.listdir(scratch))
            result = record(*args, *small, timeout=120)
            assert result.returncode == 2, (args, result.returncode, result.stdout, result.stderr)
            line = "%s: is %s, not a regular file" % (os.path.join(scratch, name), kind)
            assert line in result.stdout, (args, result.stdout)
            assert sorted(os.listdir(scratch)) == before, (args, os.listdir(scratch))
            assert not stat.S_ISREG(os.lstat(os.path.join(scratch, name)).st_mode), name
        listener.close()

        other = os.path.join(scratch, "other")
        os.mkdir(other)
        movie = os.path.join(other, "movie.mp4")
        with open(movie, "w") as f:
            f.write("old")
        os.chmod(movie, 0o600)
        link = os.path.join(scratch, "link.mp4")
        os.symlink(os.path.join("other", "movie.mp4"), link)
        ok(record("--out", link, *small))
        assert os.path.islink(link) and os.readlink(link) == os.path.join("other", "movie.mp4")
        assert probe(movie)["nb_read_frames"] == "2", probe(movie)
        assert stat.S_IMODE(os.stat(movie).st_mode) == 0o600, oct(os.stat(movie).st_mode)
        assert os.listdir(other) == ["movie.mp4"], os.listdir(other)


def wait_for_file(path, process, least=1):
    deadline = time.time() + 120
    while not any(os.path.getsize(p) >= least for p in glob.glob(path)
                  if os.path.exists(p)):
        assert time.time() < deadline and process.poll() is None, ("no progress", path)
        time.sleep(0.05)


def every_ending_signal_leaves_nothing():
    """A signal that would end the recorder stops it with everything it wrote removed:
    SIGINT, SIGTERM and SIGHUP with status 130, the others as the signal would."""
    cases = [  # signal, output, the file to wait for, exit status
        (signal.SIGTERM, "frames", "frames/frame-00002.png", 130),
        (signal.SIGHUP, "movie.mp4", ".movie.mp4.partial-*", 130),
        (signal.SIGUSR1, "frames", "frames/frame-00002.png", -signal.SIGUSR1),
        (signal.SIGALRM, "movie.mp4", ".movie.mp4.partial-*", -signal.SIGALRM),
        (signal.SIGQUIT, "frames", "frames/frame-00002.png", -signal.SIGQUIT),
        (signal.SIGUSR2, "movie.webm", ".movie.webm.partial-*", -signal.SIGUSR2),
    ]
    no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    for sent, out, wait_for, status in cases:
        with tempfile.TemporaryDirectory() as scratch:
            process = subprocess.Popen([RECORD, "--out", os.path.join(scratch, out), "--frames",
                                        "100000", "--count", "2000", "--size", "128x128"],
                                       cwd=BIN, stdout=subprocess.PIPE, text=True,
                                       preexec_fn=no_core)
            wait_for_file(os.path.join(scratch, wait_for), process)
            process.send_signal(sent)
            stdout, _ = process.communicate(timeout=60)
            assert process.returncode == status, (sent, process.returncode, stdout)
            assert "interrupted; nothing written" in stdout, (sent, stdout)
            assert os.listdir(scratch) == [], (sent, os.listdir(scratch))


def the_file_size_limit_is_a_message_and_keeps_the_output():
    """ulimit -f reached by a frame or by ffmpeg's video: "file size limit reached", status
    2, an earlier video kept as it was and nothing else left."""
    limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))
    for out in ("frames", "movie.mp4"):
        with tempfile.TemporaryDirectory() as scratch:
            target = os.path.join(scratch, out)
            if out.endswith(".mp4"):
                with open(target, "w") as f:
                    f.write("old")
            before = sorted(os.listdir(scratch))
            result = record("--out", target, "--frames", "300", "--count", "100000", timeout=300,
                            preexec_fn=limit)
            assert result.returncode == 2, (out, result.returncode, result.stdout, result.stderr)
            assert "file size limit reached" in result.stdout, (out, result.stdout)
            assert sorted(os.listdir(scratch)) == before, (out, os.listdir(scratch))
            if out.endswith(".mp4"):
                with open(target) as f:
                    assert f.read() == "old"


if __name__ == "__main__":
    run_cases([
        ("frames: count, size, same bytes in two runs", frames_have_the_count_and_size_and_the_same_bytes_in_two_runs),
        ("orbit 90 over two frames: X end-on", orbit_of_90_over_two_frames_sees_the_x_axis_end_on),
        ("videos: K frames of WxH", videos_hold_k_frames_of_the_size),
        ("no display: own Xvfb, ended after", without_a_display_it_runs_its_own_xvfb_and_ends_it),
        ("servers a user starts: without -noreset, without GLX", on_servers_a_user_starts),
        ("progress bar on a terminal only", progress_bar_on_a_terminal_only),
        ("interrupted: nothing left", interrupted_recording_leaves_nothing),
        ("display lost: nothing left", lost_display_leaves_nothing),
        ("errors: status, message, nothing left", errors_exit_with_their_status_and_leave_nothing),
        ("outputs of another kind refused, a link written through",
         outputs_of_another_kind_are_refused_and_links_written_through),
        ("every ending signal: nothing left", every_ending_signal_leaves_nothing),
        ("file size limit: a message, the output kept", the_file_size_limit_is_a_message_and_keeps_the_output),
    ])
