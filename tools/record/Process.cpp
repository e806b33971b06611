// Child processes: PATH look-up, fork and exec with an argument vector, and Xvfb.
#include "Process.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string findExecutable(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos) {
        return std::string();
    }
    const std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) {
            continue;  // an empty entry would mean the working folder; never search it
        }
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

std::optional<Problem> startChild(const std::string& path, const std::vector<std::string>& args,
                                  const ChildFds& fds, pid_t& child) {
    child = -1;
    // Everything the child needs is prepared before fork: after it, only calls that are
    // safe in a forked child of a threaded process (dup2, setpgid, prctl, execv, _exit).
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) {
        return causeProblem(std::string("cannot open /dev/null: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        Problem problem =
            causeProblem(std::string("cannot start ") + path + ": " + std::strerror(errno));
        close(devNull);
        return problem;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            _exit(127);  // the recorder ended before the death signal was armed
        }
        // The extra descriptor goes to 3 first, so that the dup2s below cannot clobber it.
        if (fds.extra >= 0 && fds.extra != 3 && dup2(fds.extra, 3) < 0) {
            _exit(127);
        }
        if (fds.extra == 3) {
            fcntl(3, F_SETFD, 0);
        }
        const int in = fds.in >= 0 ? fds.in : devNull;
        const int out = fds.out >= 0 ? fds.out : devNull;
        const int err = fds.err >= 0 ? fds.err : devNull;
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(127);
        }
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // The recorder ignores SIGXFSZ; a child at the file size limit ends by it, as it
        // would on its own, and the recorder reads that from its status.
        signal(SIGXFSZ, SIG_DFL);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(devNull);
    child = pid;
    return std::nullopt;
}

int waitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

int stopChild(pid_t pid) {
    kill(pid, SIGTERM);
    return waitChild(pid);
}

std::string describeWaitStatus(int status) {
    if (status < 0) {
        return "an unknown status";
    }
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    }
    return "status " + std::to_string(status);
}

bool DisplayProbe::open() {
    close();
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    display_ = XOpenDisplay(name);
    return display_ != nullptr;
}

void DisplayProbe::close() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
        display_ = nullptr;
    }
}

std::optional<Problem> PrivateDisplay::start() {
    const std::string server = findExecutable("Xvfb");
    if (server.empty()) {
        return causeProblem(
            "there is no display and no Xvfb on PATH to make one (Debian package xvfb)");
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        return causeProblem(std::string("cannot make a pipe for Xvfb: ") + std::strerror(errno));
    }
    ChildFds fds;
    fds.err = -1;  // Xvfb's notes about fonts and keymaps are not the user's concern
    fds.extra = ready[1];
    std::optional<Problem> unstarted = startChild(server,
                                                  {"Xvfb", "-displayfd", "3", "-screen", "0",
                                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                                  fds, pid_);
    close(ready[1]);
    if (unstarted) {
        close(ready[0]);
        return unstarted;
    }
    // Xvfb writes its display number and a line feed once it accepts connections.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    for (;;) {
        const int polled = poll(&wait, 1, 20000);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        char c = 0;
        if (polled <= 0 || read(ready[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            break;
        }
        number += c;
    }
    close(ready[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        stop();
        return causeProblem("Xvfb did not start");
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return std::nullopt;
}

void PrivateDisplay::stop() {
    if (pid_ > 0) {
        stopChild(pid_);
        pid_ = -1;
    }
}

namespace {
void (*displayLostHandler)() = nullptr;
int displayLostStatus = 1;

int onIoError(Display*) {
    if (displayLostHandler != nullptr) {
        displayLostHandler();
    }
    _exit(displayLostStatus);
}
}  // namespace

void whenDisplayLost(void (*handler)(), int status) {
    displayLostHandler = handler;
    displayLostStatus = status;
    XSetIOErrorHandler(onIoError);
}
