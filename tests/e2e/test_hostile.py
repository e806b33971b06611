"""Hostile field files in the real program's catalogue: each f prints exactly the reader's
message for the file it reaches (or nothing, for a file it loads), the program keeps
drawing frames, and q still ends it with status 0."""

import os
import time

from harness import CATALOGUE, Flowmote, SparseField, run_cases

SIZE_MESSAGE = ("Cannot read (U,V,W) sizes. First line of input file must be \"U V W\", "
                "where U, V and W are integers.\n")
TOO_LARGE_MESSAGE = "Field too large: U*V*W*components must not exceed 1073741823 values.\n"

# Catalogue order from the start: vortex_spiral, then f: producer, u_speed, channel,
# vortex, and vortex_spiral again.
FIELDS = {
    # Binary garbage: an ELF header, a NUL, bytes that are no text at all.
    "vortex_spiral": b"\x7fELF\x02\x01\x01\x00\x00\x00\n\xff\xfe\x00 1 2\n\x80\x81 3\n",
    # producer: a directory, made below.
    # A header promising 8,000,000 nodes followed by three rows: loads at once.
    "u_speed": "200 200 200\n3\nvx\nvy\nvz\n1 2 3\n4 5 6\n7 8 9\n",
    # Sizes whose product passes 32 bits.
    "channel": "65536 65536 65536\n3\nvx\nvy\nvz\n1 2 3\n",
    # vortex: a FIFO that no one writes to, made below; opening it must not block.
}
# What each load prints: start-up, then five presses of f.
EXPECTED = [
    ("vortex_spiral", SIZE_MESSAGE),
    ("producer", "Input file error\n"),
    ("u_speed", ""),
    ("channel", TOO_LARGE_MESSAGE),
    ("vortex", "Input file error\n"),
    ("vortex_spiral", SIZE_MESSAGE),
]


def still_drawing(app):
    """The process is alive and a new frame reaches the screen within 10 s."""
    assert app.process.poll() is None, "flowmote ended:\n" + app.console()
    before = app.screenshot()
    for _ in range(20):
        time.sleep(0.5)
        if app.screenshot().differs_from(before):
            return
    raise AssertionError("no new frame within 10 s")


def console_after(app, start, expected):
    """Waits until the console holds exactly `expected` after offset `start`, and stays so
    while the program goes on drawing for a second (a new frame rate on the status line), so
    that nothing more is printed."""
    deadline = time.time() + 20
    while time.time() < deadline and len(app.console()) - start < len(expected):
        time.sleep(0.1)
    app.next_frame_rate(app.screenshot())
    printed = app.console()[start:]
    assert printed == expected, "printed %r, expected %r" % (printed, expected)


def f_through_hostile_fields():
    with Flowmote(fields=FIELDS) as app:
        os.mkdir(os.path.join(app.root, "data", "gslib", "producer.gslib"))
        os.mkfifo(os.path.join(app.root, "data", "gslib", "vortex.gslib"))
        app.wait_for_window()
        # Start-up's load comes after the help text.
        app.wait_console(EXPECTED[0][1])
        console = app.console()
        start = console.index(EXPECTED[0][1]) + len(EXPECTED[0][1])
        assert console[start:] == "", repr(console[start:])
        still_drawing(app)
        for name, message in EXPECTED[1:]:
            start = len(app.console())
            app.key("f")
            try:
                console_after(app, start, message)
            except AssertionError as failure:
                raise AssertionError("%s: %s" % (name, failure))
            still_drawing(app)
        app.key("q")
        assert app.wait_exit() == 0


# A damaged download: a valid 64^3 header, then a gigabyte of NUL bytes with no line feed.
# The reader passes it at scanning speed in a fixed amount of memory, so the first frame
# comes within seconds, and a key pressed right after "f" to it takes effect as quickly.
GIGABYTE_FIELD = SparseField(b"64 64 64\n3\nvx\nvy\nvz\n", 1 << 30)
RESPONSE_SECONDS = 10


def a_gigabyte_of_nul_bytes_as_first_and_next_field():
    started = time.time()
    # Only vortex_spiral exists: every other entry prints "Input file error" at once.
    with Flowmote(fields={"vortex_spiral": GIGABYTE_FIELD}) as app:
        app.wait_for_window()
        still_drawing(app)
        first_frame = time.time() - started
        assert first_frame < RESPONSE_SECONDS, "first frame after %.1f s" % first_frame
        # It loads (the values missing read as 0), so the reader prints nothing.
        console = app.console()
        assert "Input file error" not in console and "Cannot" not in console, console
        presses = len(CATALOGUE) - 1
        for _ in range(presses):
            app.key("f")
        app.wait_console("Input file error\n" * presses)
        still_drawing(app)
        # "f" back to the gigabyte file, then at once "q": the program ends as soon as the
        # read is over.
        pressed = time.time()
        app.key("f", "q")
        assert app.wait_exit(timeout=60) == 0
        response = time.time() - pressed
        assert response < RESPONSE_SECONDS, "q took effect after %.1f s" % response
        print("first frame %.1f s, q after f to the gigabyte file %.1f s" % (first_frame, response))


run_cases([
    ("f through garbage, a directory, 8e6 promised rows, 2^48 nodes, a FIFO",
     f_through_hostile_fields),
    ("a gigabyte of NUL bytes: first frame and the key after f within seconds",
     a_gigabyte_of_nul_bytes_as_first_and_next_field),
])
