"""A seeded storm of keys, drags and resizes on the real program, for a bounded time.

It must stay responsive (an unpaused second changes the picture), its resident memory
after coming back to the same particle count stays within a few percent, and "q" ends it
with status 0 and, in the sanitizer build, without a report.

FLOWMOTE_SOAK_SECONDS (default 90) sets the length, FLOWMOTE_SOAK_SEED (default 1) the
seed."""

import os
import random
import subprocess
import time

from harness import Flowmote, run_cases

SECONDS = float(os.environ.get("FLOWMOTE_SOAK_SECONDS", "90"))
SEED = int(os.environ.get("FLOWMOTE_SOAK_SEED", "1"))
COUNTS = [500, 5000, 50000, 100000, 500000, 1000000]

# One field missing, one hostile (a header promising far more rows than follow, then
# garbage), the rest as generated.
FIELDS = {
    "u_speed": None,
    "vortex": None,
    "vortex_spiral": None,
    "producer": "200 200 200 3\nvx\nvy\nvz\n1 2 3\n\x00\x01garbage\xff\n4 5\n",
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

    def key(self, name):
        self.app.key(name, delay_ms=10)
        self.keys += 1
        if name in ("p", "P"):
            self.paused = not self.paused
        if name in ("n", "N"):
            self.count_index = (self.count_index + 1) % len(COUNTS)

    def count(self):
        return COUNTS[self.count_index]

    def go_to_count(self, count):
        while self.count() != count:
            self.key("n")
            time.sleep(0.3)

    def drag(self):
        button = self.rng.choice([1, 2, 3])
        modifiers = self.rng.choice([(), (), ("shift",), ("ctrl",), ("alt",)])
        start = (self.rng.randrange(20, 490), self.rng.randrange(20, 490))
        end = (self.rng.randrange(20, 490), self.rng.randrange(20, 490))
        self.app.drag(button, start, end, steps=5, modifiers=modifiers)

    def resize(self):
        width, height = self.rng.choice([(1, 1), (64, 300), (800, 600), (300, 64), (512, 512)])
        subprocess.run(["xdotool", "windowsize", self.app.window, str(width), str(height)], check=True)
        time.sleep(0.3)

    def responsive(self):
        if self.paused:
            self.key("p")
        subprocess.run(["xdotool", "windowsize", self.app.window, "512", "512"], check=True)
        time.sleep(0.5)
        before = self.app.screenshot()
        # A frame at a million particles can take a second or more here; allow several.
        for _ in range(10):
            time.sleep(1.0)
            if self.app.screenshot().differs_from(before):
                return
        raise AssertionError("the picture did not change in 10 s at %d particles" % self.count())


def storm():
    rng = random.Random(SEED)
    with Flowmote(fields=FIELDS) as app:
        app.wait_for_window()
        s = Storm(app, rng)
        time.sleep(2.0)
        s.responsive()
        baseline = resident_kib(app.process.pid)

        started = time.time()
        rounds = 0
        while time.time() - started < SECONDS:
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
                time.sleep(0.3)
            else:
                # Sort at a million particles, then come back down.
                s.go_to_count(1000000)
                s.key("s")
                s.responsive()
            if rounds % 25 == 0:
                s.responsive()
            assert app.process.poll() is None, "flowmote ended:\n" + app.console()[-2000:]

        # Through the whole count table and back to where the baseline was taken.
        s.go_to_count(1000000)
        s.go_to_count(100000)
        s.responsive()
        time.sleep(2.0)
        after = resident_kib(app.process.pid)
        growth = (after - baseline) / baseline
        print("soak: %.0f s, %d keys, %d rounds; resident %d KiB before, %d KiB after (%+.1f%%)"
              % (time.time() - started, s.keys, rounds, baseline, after, 100 * growth), flush=True)
        assert growth < 0.10, (baseline, after)

        app.key("q")
        assert app.wait_exit(60) == 0
        console = app.console()
        for report in ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"):
            assert report not in console, console[-4000:]


run_cases([("seeded storm of keys, drags and resizes", storm)])
