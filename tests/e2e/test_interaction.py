"""The program as a user explores a field: the help on the console, a drag that turns the
view, and the keys that hide the boxes and the axes."""

import math
import time

from harness import Flowmote, run_cases

HELP = ("\n Flowmote commands\n\n"
        "  ---------------------------------------------\n"
        "     q/[ESC]    - Quit the application\n"
        "  ---------------------------------------------\n"
        "        p       - Play/pause \n"
        "       R/r      - Increase/decrease particle radius \n"
        "       V/v      - Increase/decrease particle velocity \n"
        "       O/o      - Increase/decrease particle opacity \n"
        "        n       - Change particle count \n"
        "        b       - Enable/disable the Z-buffer \n"
        "        f       - Change vector field (.gslib file) \n"
        "        s       - Sort particles \n"
        "        t       - Toggle colored particles highlighting \n"
        "        i       - Reset colored trackers \n"
        "  ---------------------------------------------\n"
        " [MOUSE LEFT]   - Rotate the view point \n"
        " [MOUSE RIGHT]  - Zoom \n"
        " [MOUSE MIDDLE] - Move the view point \n"
        "  ---------------------------------------------\n"
        "        X axis  - Red axis \n"
        "        Y axis  - Green axis \n"
        "        Z axis  - Blue axis \n"
        "  ---------------------------------------------\n\n")

STATUS_ROWS = 30  # the status line's rate changes from frame to frame; the scene lies below


def scene(image):
    return image.data[3 * image.width * STATUS_ROWS:]


def paused_still_picture(app):
    """Pauses the particles and returns a screenshot once two in a row show the same scene."""
    app.wait_for_frame()
    app.key("p")
    previous = app.screenshot()
    for _ in range(50):
        time.sleep(0.2)
        current = app.screenshot()
        if scene(current) == scene(previous):
            return current
        previous = current
    raise AssertionError("the scene never stood still after p")


def wait_for_picture(app, predicate, what, timeout=10.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        image = app.screenshot()
        if predicate(image):
            return image
        time.sleep(0.2)
    raise AssertionError("the picture never showed " + what)


# Where the start view puts things: the eye 3 units from the origin, 60 degrees of vertical
# field of view, +X to the left and +Y up. The front face of the domain box (z = -1 in the
# scene, 2 units away) has its left edge at this many pixels from the centre.
def pixels_from_centre(offset, distance, image):
    return offset / (distance * math.tan(math.radians(30))) * image.height / 2


def domain_box_left_edge(image):
    x = round(image.width / 2 - pixels_from_centre(1.0, 2.0, image))
    black = lambda r, g, b: r < 40 and g < 40 and b < 40
    return image.count(black, (x - 3, image.height // 5, x + 4, 4 * image.height // 5))


def x_axis(image):
    # The red axis runs from the centre to the left, 3 units away.
    cx, cy = image.width // 2, image.height // 2
    reach = int(pixels_from_centre(1.0, 3.0, image))
    red = lambda r, g, b: r > 200 and g < 60 and b < 60
    return image.count(red, (cx - reach + 10, cy - 3, cx - 10, cy + 4))


def y_axis(image):
    cx, cy = image.width // 2, image.height // 2
    reach = int(pixels_from_centre(1.0, 3.0, image))
    green = lambda r, g, b: g > 200 and r < 60 and b < 60
    return image.count(green, (cx - 3, cy - reach + 10, cx + 4, cy - 10))


def help_is_first_on_the_console():
    with Flowmote() as app:
        app.wait_for_window()
        app.wait_console("Z axis  - Blue axis")
        console = app.console()
        # Not a terminal: no clear-screen sequence, the summary comes first, byte for byte.
        assert console.startswith(HELP), repr(console[:len(HELP) + 40])


def left_drag_turns_the_view():
    with Flowmote() as app:
        app.wait_for_window()
        before = paused_still_picture(app)
        assert domain_box_left_edge(before) > 100, domain_box_left_edge(before)
        w, h = before.width, before.height
        app.drag(1, (w // 2 - 60, h // 2 + 40), (w // 2 + 70, h // 2 - 30))
        after = wait_for_picture(app, lambda image: scene(image) != scene(before), "a turned view")
        # Turned, the front face's left edge is no longer a vertical line at its place.
        assert domain_box_left_edge(after) < domain_box_left_edge(before) / 2, \
            (domain_box_left_edge(before), domain_box_left_edge(after))


def c_and_a_hide_boxes_and_axes():
    with Flowmote() as app:
        app.wait_for_window()
        start = paused_still_picture(app)
        assert domain_box_left_edge(start) > 100, domain_box_left_edge(start)
        assert x_axis(start) > 60 and y_axis(start) > 60, (x_axis(start), y_axis(start))
        app.key("c")
        no_boxes = wait_for_picture(app, lambda image: domain_box_left_edge(image) < 10,
                                    "the domain box gone")
        assert x_axis(no_boxes) > 60 and y_axis(no_boxes) > 60, "the axes went with the boxes"
        app.key("a")
        wait_for_picture(app, lambda image: x_axis(image) < 5 and y_axis(image) < 5,
                         "the axes gone")
        app.key("C")
        wait_for_picture(app, lambda image: domain_box_left_edge(image) > 100,
                         "the domain box back after C")


run_cases([
    ("the help is first on the console", help_is_first_on_the_console),
    ("a left drag turns the view", left_drag_turns_the_view),
    ("c and a hide the boxes and the axes", c_and_a_hide_boxes_and_axes),
])
