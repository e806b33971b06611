"""The status line read from the screen as words: runs of ink columns parted by the blank
gap of a space. Two runs that show the same text give the same words, pixel for pixel, so a
name on the line is checked against a run known to show it."""

import time

STATUS_ROWS = 30
SPACE_GAP = 5  # blank columns of a space at least; the glyphs of a word stand 1 to 4 apart
NAME_WORDS = 7  # "CPU", "mode", "-", "100000", "particles", "-", the field's name


def words(image):
    """The status line's words, left to right, each the tuple of its columns' ink rows."""
    found, current, gap = [], [], 0
    for x in range(image.width):
        ink = tuple(y for y in range(STATUS_ROWS) if max(image.pixel(x, y)) < 80)
        if ink:
            if current and gap >= SPACE_GAP:
                found.append(tuple(current))
                current = []
            current.append(ink)
            gap = 0
        else:
            if current:
                current.append(())  # blank columns inside a word belong to its image
            gap += 1
    if current:
        found.append(tuple(current))
    # Trailing blank columns of each word are no part of it.
    return [tuple(word[:max(i for i, column in enumerate(word) if column) + 1]) for word in found]


def status_words(app):
    """The words of the status line once it shows: the name, the rate and "fps)"."""
    deadline = time.time() + 20
    while time.time() < deadline:
        found = words(app.screenshot())
        if len(found) == NAME_WORDS + 2:
            return found
        time.sleep(0.3)
    raise AssertionError("no status line of %d words on the screen" % (NAME_WORDS + 2))
