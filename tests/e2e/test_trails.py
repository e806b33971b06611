"""--trails N as a user makes a map movie of winds: the recorder's frame 0 is the frame
without trails, the streaks then grow where the plain frames stay alike, two runs give the
same bytes, an orbit starts the layer again every frame; in the window a pause keeps the
layer and the keys n and f and a drag start it again; a driver without float colour buffers
refuses the option."""

import os
import subprocess
import tempfile

from harness import Flowmote, parse_ppm, run_cases, wait_for
from status_line import STATUS_ROWS
from test_record import frames_in, ok, record

SOURCE = os.environ.get("FLOWMOTE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
MAP = ["--vars", "UWND,VWND", "--dt", "6h", "--time", "all", "--top", "--plane", "--aspect",
       "grid", "--no-boxes", "--no-axes", "--radius", "3", "--opacity", "0.5"]
WHITE = (255, 255, 255)
# Mesa's own switches for a driver of OpenGL 2.1 without float textures.
NO_FLOAT_BUFFERS = {"MESA_GL_VERSION_OVERRIDE": "2.1",
                    "MESA_EXTENSION_OVERRIDE": "-GL_ARB_texture_float"}


def write_winds(folder, months=12):
    path = os.path.join(folder, "winds.cdf")
    subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "docs", "winds_example.py"), path,
                    str(months)], check=True)
    return path


def png_rgb(path):
    blob = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "image2pipe", "-vcodec",
                           "ppm", "-"], capture_output=True, check=True).stdout
    return parse_ppm(blob)


def drawn(image, skip_rows=0):
    """The pixels that are not the white background, as a set of offsets."""
    data = image.data
    return {i for i in range(3 * image.width * skip_rows, len(data), 3)
            if tuple(data[i:i + 3]) != WHITE}


def recorded(scratch, name, *args):
    out = os.path.join(scratch, name)
    ok(record("--out", out, *args))
    return [os.path.join(out, n) for n in frames_in(out)]


def bytes_of(paths):
    return [open(p, "rb").read() for p in paths]


def recorder_trails_start_as_the_plain_frame_grow_and_repeat():
    with tempfile.TemporaryDirectory() as scratch:
        winds = write_winds(scratch)
        scene = ["--field", winds, *MAP, "--count", "2000", "--size", "320x180", "--frames", "6"]
        plain = recorded(scratch, "plain", *scene)
        trails = recorded(scratch, "trails", *scene, "--trails", "20")
        again = recorded(scratch, "again", *scene, "--trails", "20")
        assert bytes_of(trails) == bytes_of(again), "two runs with trails differ"
        assert bytes_of(plain)[0] == bytes_of(trails)[0], "frame 0 differs from the plain one"
        assert bytes_of(plain)[1] != bytes_of(trails)[1], "frame 1 shows no trail"
        plain_area = [len(drawn(png_rgb(p))) for p in plain]
        trail_area = [len(drawn(png_rgb(p))) for p in trails]
        assert max(plain_area) < 1.15 * min(plain_area), plain_area
        assert all(a < b for a, b in zip(trail_area, trail_area[1:])), trail_area
        assert trail_area[-1] > 1.8 * trail_area[0], trail_area


def recorder_orbit_draws_every_frame_as_the_particles_alone():
    with tempfile.TemporaryDirectory() as scratch:
        winds = write_winds(scratch, 2)
        scene = ["--field", winds, *MAP, "--count", "2000", "--size", "240x240", "--frames", "4",
                 "--orbit", "30"]
        plain = recorded(scratch, "plain", *scene)
        trails = recorded(scratch, "trails", *scene, "--trails", "5")
        assert bytes_of(plain) == bytes_of(trails)


def paused_still(app):
    """A screenshot once two in a row show the same scene under the status line."""
    return app.still_picture(below=STATUS_ROWS)


def window_keeps_trails_while_paused_and_starts_them_again_on_f_a_drag_and_n():
    with tempfile.TemporaryDirectory() as scratch:
        winds = write_winds(scratch, 2)
        with Flowmote(args=[*MAP, "--count", "500", "--trails", "30", winds]) as app:
            app.wait_for_window()
            app.wait_for_frame()
            w, h = app.geometry()
            for action, act in [("f", lambda: app.key("f")),
                                ("drag", lambda: app.drag(1, (w // 2 - 40, h // 2),
                                                          (w // 2 + 40, h // 2 + 20))),
                                ("n", lambda: app.key("n"))]:
                # Streaks of many frames: the drawn area half as large again as the
                # particles' own when the layer (re)started.
                start_area = len(drawn(app.screenshot(), STATUS_ROWS))
                wait_for(lambda: len(drawn(app.screenshot(), STATUS_ROWS)) > 1.5 * start_area,
                         "streaks of many frames", 60, 0.2)
                app.key("p")
                before = paused_still(app)
                # A second still picture, taken after the first: the pause keeps every streak.
                kept = paused_still(app)
                assert drawn(kept, STATUS_ROWS) == drawn(before, STATUS_ROWS), action
                act()
                # The key or drag taken (the scene below the status line changes), then still.
                start = 3 * before.width * STATUS_ROWS
                wait_for(lambda: app.screenshot().data[start:] != before.data[start:] or None,
                         "a new picture after " + action)
                after = paused_still(app)
                # Paused, nothing moves: without a new start every streak would stay.
                streaks = drawn(before, STATUS_ROWS)
                cleared = len(streaks - drawn(after, STATUS_ROWS))
                assert cleared > 0.5 * len(streaks), (action, cleared, len(streaks))
                app.key("p")


def a_driver_without_float_buffers_refuses_the_option():
    message = "--trails needs an off-screen colour buffer of 16-bit floats"
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "frames")
        result = record("--out", out, "--count", "10", "--frames", "2", "--trails", "10",
                        env=NO_FLOAT_BUFFERS)
        assert result.returncode == 255, (result.returncode, result.stdout, result.stderr)
        assert "flowmote-record: " + message in result.stdout, result.stdout
        assert not os.path.exists(out) or frames_in(out) == [], frames_in(out)
        # Without the option the same driver records as ever.
        ok(record("--out", out, "--count", "10", "--frames", "1", env=NO_FLOAT_BUFFERS))
    with Flowmote(args=["--trails", "10"], env=NO_FLOAT_BUFFERS) as app:
        assert app.wait_exit() == 255, app.console()
        assert "Error: " + message in app.console(), app.console()


if __name__ == "__main__":
    run_cases([
        ("recorder: frame 0 plain, streaks grow, two runs alike",
         recorder_trails_start_as_the_plain_frame_grow_and_repeat),
        ("recorder: an orbit starts the layer every frame",
         recorder_orbit_draws_every_frame_as_the_particles_alone),
        ("window: paused keeps the layer; f, a drag and n start it again",
         window_keeps_trails_while_paused_and_starts_them_again_on_f_a_drag_and_n),
        ("no float colour buffers: refused with 255", a_driver_without_float_buffers_refuses_the_option),
    ])
