"""A seeded storm of keys, drags and resizes on the real program, for a bounded time.

It must stay responsive (an unpaused second changes the picture), its resident memory
after coming back to the same particle count stays within a few percent, and "q" ends it
with status 0 and, in the sanitizer build, without a report.

FLOWMOTE_SOAK_SECONDS sets the length (by default FLOWMOTE_SOAK_DEFAULT_SECONDS, which the
plain tree sets shorter, or else 90), FLOWMOTE_SOAK_SEED (default 1) the seed."""

import os
import random
import subprocess
import tempfile
import time

from harness import FIELD_TOOL, Flowmote, run_cases, wait_for

SECONDS = float(os.environ.get("FLOWMOTE_SOAK_SECONDS",
                               os.environ.get("FLOWMOTE_SOAK_DEFAULT_SECONDS", "90")))
SEED = int(os.environ.get("FLOWMOTE_SOAK_SEED", "1"))
# The resident size after the same storm run twice differed by up to 17% either way with
# glibc's default of one malloc arena per thread: the GL driver's rasteriser threads each
# keep freed memory in their own arena. With one arena for the whole process it moved by
# under 1% in the runs here, so the program runs with MALLOC_ARENA_MAX=1 (the sanitizer
# build's allocator ignores it; there the quarantine moves the resident size freely, and its
# leak checker is the exact check). A steady leak shows as growth beyond the limit.
GROWTH_LIMIT = 0.15
SOAK_ENV = {"MALLOC_ARENA_MAX": "1"}
COUNTS = [500, 5000, 50000, 100000, 500000, 1000000]

# One field missing, one hostile: a valid header promising far more rows than follow (a
# 96 MB array for three rows), then garbage. It loads with values missing, each time "f"
# reaches it, so the large allocation and its release are part of the storm.
PROMISING = "200 200 200\n3\nvx\nvy\nvz\n1 2 3\n\x00\x01garbage\xff\n4 5\n"
FIELDS = {
    "u_speed": None,
    "vortex": None,
    "vortex_spiral": None,
    "producer": PROMISING,
}
SIMPLE_KEYS = ["p", "P", "R", "r", "V", "v", "O", "o", "b", "B", "f", "F", "t", "T",
               "i", "I", "c", "C", "a", "A", "x", "space", "1"]


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class Storm:
    def __init__(self, app, rng):
        self.app, self.rng = app, rng
        self.count_index = 3  # the first system holds 100000
        self.paused = False
        self.keys = 0
        self.field = 3  # vortex_spiral is loaded at start
        self.radius = 6
        self.opacity_steps = 0  # opacity = 0.15 + 0.025 * steps, within its bounds
        self.toggles = {"b": False, "t": False, "c": False, "a": False}

    def key(self, name):
        self.app.key(name, delay_ms=10)
        self.keys += 1
        if name in ("p", "P"):
            self.paused = not self.paused
        if name in ("n", "N"):
            self.count_index = (self.count_index + 1) % len(COUNTS)
        if name in ("f", "F"):
            self.field = (self.field + 1) % 5
        if name == "R":
            self.radius += 1
        if name == "r" and self.radius > 2:
            self.radius -= 1
        if name == "O":
            self.opacity_steps = min(self.opacity_steps + 1, 34)
        if name == "o":
            self.opacity_steps = max(self.opacity_steps - 1, -5)
        if name.lower() in self.toggles:
            self.toggles[name.lower()] = not self.toggles[name.lower()]
        if name in ("n", "N"):
            self.toggles["t"] = False  # a new system starts without highlighting

    def restore_settings(self):
        """Radius, opacity and the toggles back to their values at start."""
        while self.radius != 6:
            self.key("R" if self.radius < 6 else "r")
        while self.opacity_steps != 0:
            self.key("O" if self.opacity_steps < 0 else "o")
        for name, on in list(self.toggles.items()):
            if on:
                self.key(name)

    def go_to_field(self, field):
        while self.field != field:
            self.key("f")

    def count(self):
        return COUNTS[self.count_index]

    def go_to_count(self, count):
        while self.count() != count:
            self.key("n")

    def drag(self):
        button = self.rng.choice([1, 2, 3])
        modifiers = self.rng.choice([(), (), ("shift",), ("ctrl",), ("alt",)])
        start = (self.rng.randrange(20, 490), self.rng.randrange(20, 490))
        end = (self.rng.randrange(20, 490), self.rng.randrange(20, 490))
        self.app.drag(button, start, end, steps=5, modifiers=modifiers)

    def resize(self):
        width, height = self.rng.choice([(1, 1), (64, 300), (800, 600), (300, 64), (512, 512)])
        subprocess.run(["xdotool", "windowsize", self.app.window, str(width), str(height)], check=True)
        wait_for(lambda: self.app.geometry() == (width, height),
                 "the window at %dx%d" % (width, height), 10)

    def responsive(self):
        if self.paused:
            self.key("p")
        subprocess.run(["xdotool", "windowsize", self.app.window, "512", "512"], check=True)
        wait_for(lambda: self.app.geometry() == (512, 512), "the window at 512x512", 10)
        before = self.app.screenshot()
        # A frame at a million particles can take a second or more here; allow several.
        try:
            wait_for(lambda: self.app.screenshot().differs_from(before), "a new frame", 10, 0.2)
        except AssertionError:
            raise AssertionError("the picture did not change in 10 s at %d particles"
                                 % self.count()) from None


def storm_for(s, rng, seconds=None, rounds_wanted=None):
    """Runs random actions for `seconds`, or for exactly `rounds_wanted` of them; returns
    how many ran."""
    started = time.time()
    rounds = 0
    while (time.time() - started < seconds) if rounds_wanted is None else (rounds < rounds_wanted):
        rounds += 1
        action = rng.random()
        if action < 0.6:
            s.key(rng.choice(SIMPLE_KEYS))
        elif action < 0.8:
            s.drag()
        elif action < 0.9:
            s.resize()
        elif action < 0.97:
            s.key("n")
        else:
            # Sort at a million particles.
            s.go_to_count(1000000)
            s.key("s")
            s.responsive()
        if rounds % 25 == 0:
            s.responsive()
        assert s.app.process.poll() is None, "flowmote ended:\n" + s.app.console()[-2000:]
    return rounds


def settle(s):
    """Back to the state of the start: 100000 particles (through the whole count table),
    the first field, the settings of the start, a 512x512 window; returns the resident
    memory then."""
    s.restore_settings()
    s.go_to_count(1000000)
    s.responsive()  # whole frames at a million points: the driver's high-water mark
    s.go_to_count(100000)
    s.go_to_field(3)
    s.responsive()
    return steady_resident_kib(s.app.process.pid)


def steady_resident_kib(pid):
    """The resident memory once it has stopped moving: two readings half a second apart
    within 0.5% of each other."""
    previous = [None]

    def steady():
        current = resident_kib(pid)
        calm = previous[0] is not None and abs(current - previous[0]) <= 0.005 * previous[0]
        previous[0] = current
        return current if calm else None
    return wait_for(steady, "a steady resident size", 30, 0.5)


def promising_field_loads_with_values_missing():
    """The hostile field must exercise the large allocation, not be rejected at its header."""
    with tempfile.TemporaryDirectory(prefix="flowmote-soak-") as folder:
        path = os.path.join(folder, "producer.gslib")
        with open(path, "w", encoding="latin-1") as f:
            f.write(PROMISING)
        result = subprocess.run([FIELD_TOOL, "check", path], capture_output=True, text=True,
                                errors="replace", timeout=120)
    assert result.returncode == 1, result.stdout
    assert "sizes: U 200, V 200, W 200 (8000000 nodes); 3 components: vx vy vz" in result.stdout, \
        result.stdout


def storm():
    promising_field_loads_with_values_missing()
    with Flowmote(fields=FIELDS, env=SOAK_ENV) as app:
        app.wait_for_window()
        s = Storm(app, None)
        app.wait_for_frame()
        s.responsive()
        started_kib = resident_kib(app.process.pid)
        # The GL driver's buffers grow to a high-water mark that depends on what was drawn
        # (whole frames of a million large points take the resident size from about 130 MB
        # to 360 MB, and it stays there at any count afterwards), which is not a leak. So the
        # same seeded storm runs twice, each time followed by a return to the start's state,
        # and the second run must not grow the memory the first one left.
        started = time.time()
        s.rng = random.Random(SEED)
        rounds = storm_for(s, s.rng, seconds=SECONDS / 2)
        baseline = settle(s)
        s.rng = random.Random(SEED)
        storm_for(s, s.rng, rounds_wanted=rounds)
        after = settle(s)
        growth = (after - baseline) / baseline
        print("soak: %.0f s, %d keys, 2 x %d actions; resident %d KiB at start, %d KiB after "
              "the first storm, %d KiB after the same storm again (%+.1f%%)"
              % (time.time() - started, s.keys, rounds, started_kib, baseline, after,
                 100 * growth), flush=True)
        app.key("q")
        assert app.wait_exit(120) == 0, app.console()[-4000:]
        console = app.console()
        # Only the missing field may have printed: the promising one loads every time.
        assert "Cannot read" not in console and "Missing variable" not in console, console[-4000:]
        for report in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            assert report not in console, console[-4000:]
        assert growth < GROWTH_LIMIT, (baseline, after)


run_cases([("seeded storm of keys, drags and resizes", storm)])
