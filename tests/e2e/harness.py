"""Drives the real flowmote binary as a user does: a scratch working folder whose ../data
holds the fields and shaders a case needs, the window found with xdotool, keys and drags
sent to it, screenshots read back as pixels, the console and the exit status collected.

Needs DISPLAY (the CTest wrapper starts a private Xvfb) and FLOWMOTE_BUILD."""

import os
import shutil
import statistics
import subprocess
import tempfile
import time

BUILD = os.environ.get("FLOWMOTE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
BINARY = os.path.join(BUILD, "bin", "flowmote")
DEMO_FIELDS = os.path.join(BUILD, "data", "gslib")
SHADERS = os.path.join(BUILD, "data", "shaders")
FIELD_TOOL = os.path.join(BUILD, "bin", "flowmote-field")
# The catalogue's names in order, as the field tool (built from the same library) lists them.
CATALOGUE = subprocess.run([FIELD_TOOL, "--list"], check=True, capture_output=True,
                           text=True).stdout.split()


class Image:
    """An RGB screenshot; pixel(x, y) with y downward from the top."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def count(self, predicate, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        n = 0
        for y in range(y0, y1):
            row = 3 * y * self.width
            for x in range(x0, x1):
                i = row + 3 * x
                if predicate(self.data[i], self.data[i + 1], self.data[i + 2]):
                    n += 1
        return n

    def differs_from(self, other):
        return self.data != other.data


def parse_ppm(blob):
    # P6 header: magic, width, height, maxval, each separated by white space.
    fields = []
    pos = 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    pos += 1
    assert fields[0] == b"P6", fields
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    data = blob[pos:]
    if maxval > 255:  # two bytes per sample, most significant first
        data = data[0:6 * width * height:2]
    return Image(width, height, bytes(data[:3 * width * height]))


class SparseField:
    """A field file given as `header` followed by NUL bytes up to `size` bytes in all, written
    sparse (the NUL bytes take no disk space), for files of gigabytes."""

    def __init__(self, header, size):
        self.header, self.size = header, size


class Flowmote:
    """One run of the program in a scratch folder.

    fields: None copies the five demo fields; otherwise a dict name -> file content
    (str, bytes or a SparseField) or -> None for a demo field copied as it is. shaders: None copies the
    built shaders; otherwise a dict file name -> content."""

    def __init__(self, fields=None, shaders=None, env=None, args=()):
        self.root = tempfile.mkdtemp(prefix="flowmote-e2e-")
        gslib = os.path.join(self.root, "data", "gslib")
        shader_dir = os.path.join(self.root, "data", "shaders")
        os.makedirs(gslib)
        os.makedirs(shader_dir)
        os.makedirs(os.path.join(self.root, "run"))
        if fields is None:
            fields = {name: None for name in CATALOGUE}
        for name, content in fields.items():
            target = os.path.join(gslib, name + ".gslib")
            if content is None:
                shutil.copy(os.path.join(DEMO_FIELDS, name + ".gslib"), target)
            elif isinstance(content, SparseField):
                with open(target, "wb") as f:
                    f.write(content.header)
                    f.truncate(content.size)
            else:
                with open(target, "wb") as f:
                    f.write(content.encode() if isinstance(content, str) else content)
        if shaders is None:
            for name in os.listdir(SHADERS):
                shutil.copy(os.path.join(SHADERS, name), shader_dir)
        else:
            for name, content in shaders.items():
                with open(os.path.join(shader_dir, name), "w") as f:
                    f.write(content)
        self.console_path = os.path.join(self.root, "console.txt")
        self.console_file = open(self.console_path, "wb")
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.process = subprocess.Popen([BINARY, *args], cwd=os.path.join(self.root, "run"),
                                        stdout=self.console_file, stderr=subprocess.STDOUT,
                                        env=full_env)
        self.window = None

    # --- lifecycle
    def wait_for_window(self, timeout=30.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("flowmote ended before its window appeared:\n" + self.console())
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.process.pid), "--name", "^Flowmote$"],
                                 capture_output=True, text=True)
            ids = out.stdout.split()
            if ids:
                self.window = ids[0]
                subprocess.run(["xdotool", "windowfocus", "--sync", self.window],
                               capture_output=True)
                return self.window
            time.sleep(0.2)
        raise AssertionError("no Flowmote window within %.0f s" % timeout)

    def wait_for_frame(self, timeout=30.0):
        """Waits until the window shows a drawn frame (not one colour throughout); returns
        that screenshot."""
        return wait_for(lambda: (lambda image: image if image.data != image.data[:3] *
                                 (image.width * image.height) else None)(self.screenshot()),
                        "a drawn frame in the window", timeout)

    def still_picture(self, below=0, timeout=20.0):
        """Waits until two screenshots in a row show the same rows from `below` down; returns
        the second."""
        previous = [self.screenshot()]

        def same():
            current = self.screenshot()
            start = 3 * current.width * below
            if current.data[start:] == previous[0].data[start:]:
                return current
            previous[0] = current
            return None
        return wait_for(same, "a picture that stands still", timeout, interval=0.2)

    def next_frame_rate(self, since, rows=30, timeout=20.0):
        """Waits until the status line (the top `rows` rows) differs from the screenshot
        `since`: the frame rate, measured anew over each second of frames, has changed.
        Returns that screenshot."""
        end = 3 * since.width * rows

        def changed():
            image = self.screenshot()
            return image if image.data[:end] != since.data[:end] else None
        return wait_for(changed, "a new frame rate on the status line", timeout, 0.2)

    def wait_exit(self, timeout=30.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("flowmote did not end within %.0f s" % timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.console_file.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- what the user sees
    def console(self):
        self.console_file.flush()
        with open(self.console_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_console(self, text, timeout=20.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.console():
                return
            time.sleep(0.1)
        raise AssertionError("console never showed %r; it shows:\n%s" % (text, self.console()))

    def geometry(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                             capture_output=True, text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, save_as=None):
        blob = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"],
                              capture_output=True, check=True).stdout
        if save_as:
            subprocess.run(["convert", "ppm:-", save_as], input=blob, check=True)
        return parse_ppm(blob)

    # --- what the user does
    def key(self, *names, delay_ms=30):
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *names], check=True)

    def type(self, text, delay_ms=30):
        subprocess.run(["xdotool", "type", "--delay", str(delay_ms), text], check=True)

    def drag(self, button, start, end, steps=10, modifiers=()):
        """Presses `button` (1 left, 2 middle, 3 right) at start, moves to end, releases."""
        (x0, y0), (x1, y1) = start, end
        for m in modifiers:
            subprocess.run(["xdotool", "keydown", m], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x0), str(y0)], check=True)
        subprocess.run(["xdotool", "mousedown", str(button)], check=True)
        for s in range(1, steps + 1):
            x = x0 + (x1 - x0) * s // steps
            y = y0 + (y1 - y0) * s // steps
            subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y)], check=True)
            time.sleep(0.02)
        subprocess.run(["xdotool", "mouseup", str(button)], check=True)
        for m in modifiers:
            subprocess.run(["xdotool", "keyup", m], check=True)


class Started(Flowmote):
    """A run of `command` in the folder `cwd` as it is (no scratch data is made), with the
    harness's window, screen and console."""

    def __init__(self, command, cwd, env=None):
        self.root = tempfile.mkdtemp(prefix="flowmote-started-console-")
        self.console_path = os.path.join(self.root, "console.txt")
        self.console_file = open(self.console_path, "wb")
        self.process = subprocess.Popen(command, cwd=cwd, stdout=self.console_file,
                                        stderr=subprocess.STDOUT,
                                        env=dict(os.environ, **(env or {})))
        self.window = None


SCENE_ROWS, SCENE_COLUMNS = range(40, 472, 4), range(40, 472)  # the scene below the status line
SCENE_SAMPLED = len(SCENE_ROWS) * len(SCENE_COLUMNS)


def scene_runs(image):
    """The sampled rows of the scene: the lengths of their runs of non-white pixels, and
    how many of those pixels are near black."""
    runs, black = [], 0
    for y in SCENE_ROWS:
        run = 0
        for x in [*SCENE_COLUMNS, None]:  # None: the end of the row ends a run
            pixel = image.pixel(x, y) if x is not None else (255, 255, 255)
            if min(pixel) < 250:
                run += 1
                black += max(pixel) < 40
            elif run:
                runs.append(run)
                run = 0
    return runs, black


def assert_shaded_particles(app):
    """The particle shaders draw soft grey discs, many pixels wide, that cover most of the
    scene; without them the points are single black pixels (median run 1, half of them
    black). Boxes and axes are hidden first, so that their black lines do not count."""
    app.key("c", "a")
    for _ in range(30):
        runs, black = scene_runs(app.screenshot())
        width, ink = statistics.median(runs or [0]), sum(runs)
        if width >= 4 and ink > 0.25 * SCENE_SAMPLED and black < 0.01 * ink:
            break
    assert width >= 4, "ink runs of median %s px" % width
    assert ink > 0.25 * SCENE_SAMPLED, "ink on %d of the %d pixels" % (ink, SCENE_SAMPLED)
    assert black < 0.01 * ink, "%d of the %d ink pixels are black" % (black, ink)
    console = app.console()
    assert "Shader error" not in console and "Input file error" not in console, console


def wait_for(check, what, timeout=20.0, interval=0.1):
    """Polls check() until it returns a true value, and returns that; fails after `timeout`
    seconds naming `what` was awaited."""
    deadline = time.time() + timeout
    while True:
        found = check()
        if found:
            return found
        if time.time() >= deadline:
            raise AssertionError("waited %.0f s for %s" % (timeout, what))
        time.sleep(interval)


def run_cases(cases):
    """Runs each (name, function) case; prints a line per case and fails at the end."""
    import sys
    import traceback
    failed = []
    for name, function in cases:
        started = time.time()
        try:
            function()
            print("ok    %-50s %.1f s" % (name, time.time() - started), flush=True)
        except Exception:  # report every case, then fail
            failed.append(name)
            print("FAIL  %s" % name, flush=True)
            traceback.print_exc()
    if failed:
        print("failed: " + ", ".join(failed))
        sys.exit(1)
