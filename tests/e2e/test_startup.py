"""The program as a user starts it: the window, its title and size, the console, the
capability failure, and quitting."""

import time

from harness import Flowmote, run_cases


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


run_cases([
    ("window is white and 512x512", window_is_white_512),
    ("missing GL 2.0: four lines, exit 255", missing_gl_2_prints_four_lines_and_exits_255),
    ("missing field: Input file error", missing_field_prints_input_file_error),
    ("bad size line: size message", bad_size_line_prints_the_size_message),
    ("q, Q and Escape quit with 0", quit_keys_end_with_status_0),
    ("console: help, then GLSL, then reader", console_order_help_then_glsl_then_reader),
])
