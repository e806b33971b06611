// The exit statuses of every program and tool, in one place.
#pragma once

enum class ExitStatus : int {
    ok = 0,
    failed = 1,          // the work itself failed: an output could not be written, a check failed
    unreadableFile = 2,  // a file given could not be read or shown
    misuse = 3,          // the command line was misused
    interrupted = 130,   // a tool stopped by a signal or by its window's closing
    noCapability = -1,   // OpenGL 2.0 or GL_ARB_fragment_program is missing, or the float
                         // colour buffer of --trails
};

// The status as `main` returns it or `std::exit` takes it.
constexpr int exitCode(ExitStatus status) {
    return static_cast<int>(status);
}
