// flowmote-record: the program's frames, drawn by its own scene code off screen, written
// to numbered PNG files or, through ffmpeg, to a video. See Options.cpp for the usage.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Options.h"
#include "Output.h"
#include "PendingOutput.h"
#include "Process.h"
#include "ProgressLine.h"
#include "Recording.h"
#include "app/AppState.h"
#include "app/BuildModeHooks.h"
#include "app/Frame.h"
#include "app/PreparedScene.h"
#include "app/StartOptions.h"
#include "app/Startup.h"
#include "app/TrailLayer.h"
#include "common/CommandLine.h"
#include "common/Console.h"
#include "common/ExitStatus.h"
#include "common/PrintableText.h"
#include "common/Problem.h"
#include "field/DataDirectory.h"

namespace {

constexpr int exitError = exitCode(ExitStatus::unreadableFile);
constexpr int exitUsage = exitCode(ExitStatus::misuse);
constexpr int exitInterrupted = exitCode(ExitStatus::interrupted);

using Clock = std::chrono::steady_clock;

// What must not outlive the recorder however it ends: the output it has not completed and
// its private display. The exit handler covers ends from inside libraries (a missing GL
// capability, a lost X connection); the normal paths clear these themselves.
FrameSink* pendingOutput = nullptr;
PrivateDisplay* ownDisplay = nullptr;
volatile sig_atomic_t stopRequested = 0;
volatile sig_atomic_t stopSignal = 0;  // the signal that asked for the stop, if one did
bool windowClosed = false;
bool toolkitStarted = false;

// The toolkit lets go of the display first: a server that ends under an open connection
// would make Xlib end the process.
void closeToolkit() {
    if (toolkitStarted) {
        toolkitStarted = false;
        glutExit();
    }
}

void cleanUpAtExit() {
    if (pendingOutput != nullptr) {
        pendingOutput->discard();
        pendingOutput = nullptr;
    }
    if (ownDisplay != nullptr) {
        closeToolkit();
        ownDisplay->stop();
        ownDisplay = nullptr;
    }
}

void onStopSignal(int signal) {
    stopSignal = signal;
    stopRequested = 1;
}

// After a stop asked for by a signal other than SIGINT, SIGTERM and SIGHUP (which end the
// recorder with its status 130), and once everything is cleaned up: ends the process as that
// signal would have.
void endAsStopSignal() {
    const int signal = stopSignal;
    if (signal == 0 || signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        return;
    }
    std::fflush(stdout);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

void fail(const std::string& text) {
    std::cout << "flowmote-record: " << printableLine(text) << '\n' << std::flush;
}

// A misused command line: the problem after the recorder's name (its first word in lower
// case, as a message there starts), then where the usage is.
int reportMisuse(const Problem& problem) {
    std::vector<std::string> lines = problem.lines();
    std::string& first = lines.front();
    if (first.size() > 1 && first[0] >= 'A' && first[0] <= 'Z' && first[1] >= 'a' &&
        first[1] <= 'z') {
        first[0] = static_cast<char>(first[0] - 'A' + 'a');
    }
    fail(first);
    for (size_t line = 1; line < lines.size(); ++line) {
        printLine(lines[line]);
    }
    RecordOptions unbound;
    printLine(shortUsage(recordCommandLine(unbound)));
    return exitUsage;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The progress line's bar: frames done of K, rate, time left; the last frame always shows.
class FrameProgress {
public:
    explicit FrameProgress(int total) : total_(total), start_(Clock::now()) {}

    void update(int done) {
        if (!line_.due(done >= total_)) {
            return;
        }
        const double elapsed = secondsSince(start_);
        const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
        constexpr int width = 30;
        const int filled =
            total_ > 0 ? static_cast<int>(static_cast<long long>(done) * width / total_) : 0;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(width - filled), '.');
        char left[32] = "";
        if (done > 0 && rate > 0.0) {
            const long long seconds = std::llround((total_ - done) / rate);
            std::snprintf(left, sizeof left, "%lld:%02lld left", seconds / 60, seconds % 60);
        }
        char text[192];
        std::snprintf(text, sizeof text, "[%s] %d/%d frames  %.1f fps  %s", bar.c_str(), done,
                      total_, rate, left);
        line_.show(text);
    }

    // Clears the bar so that the next line starts clean.
    void clear() { line_.clear(); }

private:
    int total_;
    Clock::time_point start_;
    ProgressLine line_;
};

// Xlib ends the process when the display goes away; this ends it the recorder's way, with
// nothing partial left. No X or GL call may follow, so the toolkit is not closed.
void onDisplayLost() {
    toolkitStarted = false;  // its connection is gone: no glutExit
    cleanUpAtExit();
    std::printf("\nflowmote-record: lost the connection to the display; nothing written\n");
    std::fflush(stdout);
}

// The window toolkit ends the process with status 1 on an error of its own (a display it
// cannot open, no visual for the window); this ends it the recorder's way, with its message,
// status 2 and nothing partial left. The toolkit would go on past a handler that returns, with
// a display it does not have, so this one never returns.
void onToolkitError(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    toolkitStarted = false;  // half started: glutExit could not undo it safely
    cleanUpAtExit();
    fail(text);
    std::_Exit(exitError);
}

void onWindowDisplay() {}

void onWindowClose() {
    windowClosed = true;
    stopRequested = 1;
}

// A problem the recorder's way: its first line after the recorder's name, the rest below.
void failWith(const Problem& problem) {
    const std::vector<std::string> text = problem.lines();
    fail(text.front());
    for (size_t line = 1; line < text.size(); ++line) {
        printLine(text[line]);
    }
}

void printLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        printLine(line);
    }
}

// The usage, version or manual page when the command line asks for one: its status.
std::optional<int> answeredAsk(int argc, char** argv) {
    RecordOptions options;
    switch (commandLineAsk(commandLineArguments(argc, argv))) {
    case CommandLineAsk::help:
        printLine(usageText(recordCommandLine(options)));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::version:
        printLine(versionText("flowmote-record"));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::man:
        printLine(manualPage(recordCommandLine(options)));
        return exitCode(ExitStatus::ok);
    case CommandLineAsk::run:
        break;
    }
    return std::nullopt;
}

// The data folder, and ffmpeg for a video: why the recording cannot start, when it cannot.
std::optional<int> missingTools(const RecordOptions& options, std::string& ffmpeg) {
    if (const std::optional<Problem> noData = dataDirectoryProblem()) {
        failWith(*noData);
        return exitError;
    }
    if (outputKindOf(options.out) != OutputKind::Folder) {
        ffmpeg = findExecutable("ffmpeg");
        if (ffmpeg.empty()) {
            fail("ffmpeg is needed to write " + printableText(options.out) +
                 " but is not on PATH (Debian package ffmpeg); a folder for PNG files needs none");
            return exitError;
        }
    }
    return std::nullopt;
}

// Every signal that would end the recorder stops it after the frame it is on, with
// everything it wrote removed; SIGINT, SIGTERM and SIGHUP then end it with status 130, the
// others as the signal would have.
void catchStopSignals() {
    std::atexit(cleanUpAtExit);
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signal : PendingOutput::endingSignals()) {
        sigaction(signal, &stop, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);  // a vanished ffmpeg shows as a failed write instead
    signal(SIGXFSZ, SIG_IGN);  // a frame beyond the file size limit fails with EFBIG instead
}

// What a recording holds while it runs, let go of however it ends.
struct Recording {
    std::unique_ptr<FrameSink> output;
    std::ofstream timings;
    PrivateDisplay privateDisplay;
    OffscreenTarget target;
    bool onUserDisplay = false;
    bool drawing = false;  // the target holds GL buffers

    // Ends the recording with nothing written: returns `status`.
    int abandon(int status) {
        if (drawing && windowClosed) {
            // The toolkit destroyed the window and its GL context with it: nothing of GL is
            // released by hand any more, the process ends right after.
            target.forget();
            abandonGlResources();
        }
        if (drawing) {
            target.release();
        }
        output->discard();
        pendingOutput = nullptr;
        releaseResources();
        // The private display is a member here: stop it before main returns, so that the
        // exit handler finds nothing left to stop.
        cleanUpAtExit();
        closeToolkit();
        return status;
    }
};

// The output and the timings file, opened: the status when either cannot be.
std::optional<int> openOutputs(const RecordOptions& options, const std::string& ffmpeg,
                               Recording& recording) {
    const OutputKind kind = outputKindOf(options.out);
    recording.output = kind == OutputKind::Folder
                           ? makePngFolderSink(options.out, options.width, options.height)
                           : makeVideoSink(options.out, kind, ffmpeg, options.width, options.height,
                                           options.framesPerSecond);
    if (const std::optional<Problem> problem = recording.output->open()) {
        failWith(*problem);
        return exitCode(problem->status);
    }
    pendingOutput = recording.output.get();
    if (options.timings.empty()) {
        return std::nullopt;
    }
    // Looked at before it is opened: an open of a named pipe would wait for a reader.
    const std::string refusal = PendingOutput::refusalOf(options.timings);
    if (!refusal.empty()) {
        fail("cannot write the timings to " + printableText(options.timings) + ": " + refusal);
        return recording.abandon(exitError);
    }
    recording.timings.open(options.timings);
    if (!recording.timings) {
        fail("cannot write the timings to " + printableText(options.timings) + ": " +
             std::strerror(errno));
        return recording.abandon(exitError);
    }
    recording.timings << "frame,draw_ms,read_ms,write_ms,step_ms\n";
    return std::nullopt;
}

// The field and the scene, before any window (a recording of still particles is not what
// was asked): the scene settled in `options`, or the status of its refusal.
std::optional<int> takeScene(RecordOptions& options, Recording& recording) {
    std::variant<PreparedScene, SceneRefusal> prepared = prepareScene(
        recordingRequest(options.field, options.fieldOptions, options.scene, options.viewGiven));
    if (const SceneRefusal* refusal = std::get_if<SceneRefusal>(&prepared)) {
        printLines(refusal->loadLines);
        printLines(refusal->notes);
        switch (refusal->kind) {
        case RefusalKind::misuse:
            return recording.abandon(reportMisuse(refusal->problem));
        case RefusalKind::field:
            if (refusal->problem.status == ExitStatus::misuse) {
                return recording.abandon(exitUsage);
            }
            fail("no field to move the particles: " +
                 printableText(options.field.empty() ? refusal->problem.subject : options.field) +
                 " could not be read (the cause above)");
            return recording.abandon(exitError);
        case RefusalKind::other:
            break;
        }
        failWith(refusal->problem);
        return recording.abandon(exitError);
    }
    PreparedScene& scene = std::get<PreparedScene>(prepared);
    // The load's lines now, as the recorder has always said them, before the notes.
    if (scene.first) {
        printLines(scene.first->lines);
        scene.first->lines.clear();
    }
    printLines(scene.notes);
    options.scene = scene.scene;
    showScene(std::move(scene));
    return std::nullopt;
}

// The display (the user's, else a private one), the toolkit and a window that carries the
// GL context and, on the user's display, shows the frames as they go; the scene set up in
// it and its off-screen target. The status when any of it fails.
std::optional<int> openDrawing(const RecordOptions& options, Recording& recording) {
    DisplayProbe userDisplay;
    recording.onUserDisplay = userDisplay.open();
    if (!recording.onUserDisplay) {
        if (const std::optional<Problem> problem = recording.privateDisplay.start()) {
            failWith(*problem);
            return recording.abandon(exitCode(problem->status));
        }
        ownDisplay = &recording.privateDisplay;
    }
    char name[] = "flowmote-record";
    char* toolkitArgv[] = {name, nullptr};
    int toolkitArgc = 1;
    glutInitErrorFunc(onToolkitError);
    glutInit(&toolkitArgc, toolkitArgv);
    toolkitStarted = true;
    userDisplay.close();  // the toolkit's own connection holds the display from here on
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    // The window shows the frames scaled to fit 800 pixels on its longer side; they are
    // drawn off screen at the recording's size whatever becomes of the window.
    const double fit = std::min(1.0, 800.0 / std::max(options.width, options.height));
    if (const std::optional<StartEnd> noGl =
            openWindow("flowmote-record", std::max(16, static_cast<int>(options.width * fit)),
                       std::max(16, static_cast<int>(options.height * fit)))) {
        printLines(noGl->lines);
        return recording.abandon(exitCode(noGl->status));
    }
    whenDisplayLost(onDisplayLost, exitError);
    glutDisplayFunc(onWindowDisplay);
    glutCloseFunc(onWindowClose);

    appState.title = options.title;
    if (!setUpScene(options.scene, options.width, options.height)) {
        fail("the particle shaders " + dataDirectory() +
             "shaders/particle.vert and particle.frag did not build (messages above)");
        return recording.abandon(exitError);
    }
    if (const std::optional<Problem> problem =
            recording.target.create(options.width, options.height)) {
        failWith(*problem);
        return recording.abandon(exitCode(problem->status));
    }
    recording.drawing = true;
    // A driver without the trail layer is refused as the program refuses it.
    if (const std::optional<Problem> noTrails = trailLayerProblem()) {
        fail(noTrails->cause);
        return recording.abandon(exitCode(noTrails->status));
    }
    return std::nullopt;
}

// One frame drawn, read and written, and the steps after it: why the write failed, when it
// did.
std::optional<std::string> recordFrame(const RecordOptions& options, int frame,
                                       Recording& recording, std::vector<uint8_t>& rgb) {
    // The last frame is turned by the whole orbit.
    const double turn =
        options.frames > 1 ? options.orbitDegrees * frame / (options.frames - 1) : 0.0;
    turnView(turn);
    Clock::time_point mark = Clock::now();
    // The caption shows the time of the step about to run: the frame's field.
    const FrameInputs inputs = takeFrameInputs(ShownTime::nextStep);
    recording.target.drawFrame(inputs);
    double drawMs = 0.0;
    if (recording.timings.is_open()) {
        glFinish();  // only when timing: the read-back would otherwise wait for the draw
        drawMs = secondsSince(mark) * 1000.0;
        mark = Clock::now();
    }
    recording.target.read(rgb);
    const double readMs = secondsSince(mark) * 1000.0;
    mark = Clock::now();
    if (const std::optional<Problem> problem = recording.output->write(rgb)) {
        return problem->cause;
    }
    const double writeMs = secondsSince(mark) * 1000.0;
    if (recording.onUserDisplay) {
        recording.target.showInWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
        glutSwapBuffers();
        glutMainLoopEvent();
    }
    mark = Clock::now();
    if (frame + 1 < options.frames) {
        // The first step from the frame's inputs, each later one from its own.
        for (int s = 0; s < options.stepsPerFrame; ++s) {
            if (s == 0) {
                stepSimulation(inputs.step);
            } else {
                stepSimulation();
            }
        }
    }
    const double stepMs = secondsSince(mark) * 1000.0;
    if (recording.timings.is_open()) {
        recording.timings << frame << ',' << drawMs << ',' << readMs << ',' << writeMs << ','
                          << stepMs << '\n';
    }
    return std::nullopt;
}

// The frames, then the output completed: the recorder's status.
int recordFrames(const RecordOptions& options, Recording& recording) {
    FrameProgress progress(options.frames);
    const Clock::time_point started = Clock::now();
    std::vector<uint8_t> rgb;
    progress.update(0);
    for (int frame = 0; frame < options.frames && !stopRequested; ++frame) {
        if (const std::optional<std::string> unwritten =
                recordFrame(options, frame, recording, rgb)) {
            progress.clear();
            fail(*unwritten);
            return recording.abandon(exitError);
        }
        progress.update(frame + 1);
    }
    progress.clear();
    if (stopRequested) {
        fail(windowClosed ? "the window was closed; nothing written"
                          : "interrupted; nothing written");
        const int status = recording.abandon(exitInterrupted);
        endAsStopSignal();
        return status;
    }
    if (const std::optional<Problem> problem = recording.output->finish()) {
        failWith(*problem);
        return recording.abandon(exitCode(problem->status));
    }
    pendingOutput = nullptr;
    char summary[64];
    std::snprintf(summary, sizeof summary, " in %.2f s", secondsSince(started));
    printLine(std::to_string(options.frames) + (options.frames == 1 ? " frame" : " frames") +
              " of " + std::to_string(options.width) + "x" + std::to_string(options.height) +
              " written to " + printableText(recording.output->describe()) + summary);
    if (!recording.output->note().empty()) {
        printLine("note: " + recording.output->note());
    }
    recording.target.release();
    releaseResources();
    closeToolkit();
    recording.privateDisplay.stop();
    ownDisplay = nullptr;
    return exitCode(ExitStatus::ok);
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> answered = answeredAsk(argc, argv)) {
        return *answered;
    }
    RecordOptions options;
    if (const std::optional<Problem> refused = parseRecordOptions(argc, argv, options)) {
        return reportMisuse(*refused);
    }
    // Everything that can fail without drawing is settled before anything is drawn.
    std::string ffmpeg;
    if (const std::optional<int> status = missingTools(options, ffmpeg)) {
        return *status;
    }
    catchStopSignals();
    Recording recording;
    if (const std::optional<int> status = openOutputs(options, ffmpeg, recording)) {
        return *status;
    }
    if (const std::optional<int> status = takeScene(options, recording)) {
        return *status;
    }
    if (const std::optional<int> status = openDrawing(options, recording)) {
        return *status;
    }
    return recordFrames(options, recording);
}
