// Child processes of the recorder: ffmpeg for videos and a private Xvfb when there is no
// display. Each is started from an argument vector (never through a shell), in a process
// group of its own so that a terminal's Ctrl-C reaches only the recorder, which then ends
// them itself, and with a death signal so that they end with the recorder however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Problem.h"

// The full path of `name` found on PATH as an executable file; empty when there is none.
std::string findExecutable(const std::string& name);

struct ChildFds {
    int in = -1;     // becomes the child's standard input; -1: /dev/null
    int out = -1;    // standard output; -1: /dev/null
    int err = 2;     // standard error; -1: /dev/null
    int extra = -1;  // passed on as file descriptor 3 when not -1
};

// Starts `path` with `args` (args[0] is the program's name), the child's id into `child`; the
// problem when it cannot be started, `child` then -1.
std::optional<Problem> startChild(const std::string& path, const std::vector<std::string>& args,
                                  const ChildFds& fds, pid_t& child);

// Asks a child to end (SIGTERM), waits for it, and returns its wait status.
int stopChild(pid_t pid);
// Waits for a child that ends by itself; returns its wait status.
int waitChild(pid_t pid);
// "exit status 1", "signal 9": a wait status for a message.
std::string describeWaitStatus(int status);

// A display of the recorder's own: Xvfb on the first free display number (Xvfb picks it
// and reports it through -displayfd), DISPLAY set to it while it runs.
class PrivateDisplay {
public:
    PrivateDisplay() = default;
    ~PrivateDisplay() { stop(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts the display; the problem when there is none to start or it does not start.
    std::optional<Problem> start();
    void stop();

private:
    pid_t pid_ = -1;
};

// A connection to the display that DISPLAY names, held from the test that the display takes
// one until the window toolkit has made its own. An X server started without -noreset resets
// when its last client leaves and refuses a connection while it does: a test that let go of
// its connection first would cost the toolkit the display it had just found.
class DisplayProbe {
public:
    DisplayProbe() = default;
    ~DisplayProbe() { close(); }
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    // True when DISPLAY names a display that took the connection; it is held until close.
    bool open();
    void close();

private:
    void* display_ = nullptr;  // Xlib's Display, whose header stays in Process.cpp
};

// When the connection to the display breaks, Xlib ends the process; from now on it calls
// `handler` first and ends with `status` (at once: no exit handlers, no X or GL calls).
void whenDisplayLost(void (*handler)(), int status);
