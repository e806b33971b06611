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
#include <string>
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
#include "app/MapLayers.h"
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

}  // namespace

int main(int argc, char** argv) {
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
    if (const std::optional<Problem> refused = parseRecordOptions(argc, argv, options)) {
        return reportMisuse(*refused);
    }
    std::string problem;

    // Everything that can fail without drawing is settled before anything is drawn.
    if (const std::optional<Problem> noData = dataDirectoryProblem()) {
        const std::vector<std::string> text = noData->lines();
        fail(text.front());
        for (size_t line = 1; line < text.size(); ++line) {
            printLine(text[line]);
        }
        return exitError;
    }
    const OutputKind kind = outputKindOf(options.out);
    std::string ffmpeg;
    if (kind != OutputKind::Folder) {
        ffmpeg = findExecutable("ffmpeg");
        if (ffmpeg.empty()) {
            fail("ffmpeg is needed to write " + printableText(options.out) +
                 " but is not on PATH (Debian package ffmpeg); a folder for PNG files needs none");
            return exitError;
        }
    }

    std::atexit(cleanUpAtExit);
    // Every signal that would end the recorder stops it after the frame it is on, with
    // everything it wrote removed; SIGINT, SIGTERM and SIGHUP then end it with status 130,
    // the others as the signal would have.
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    for (const int signal : PendingOutput::endingSignals()) {
        sigaction(signal, &stop, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);  // a vanished ffmpeg shows as a failed write instead
    signal(SIGXFSZ, SIG_IGN);  // a frame beyond the file size limit fails with EFBIG instead

    std::unique_ptr<FrameSink> output =
        kind == OutputKind::Folder ? makePngFolderSink(options.out, options.width, options.height)
                                   : makeVideoSink(options.out, kind, ffmpeg, options.width,
                                                   options.height, options.framesPerSecond);
    if (!output->open(problem)) {
        fail(problem);
        return exitError;
    }
    pendingOutput = output.get();
    auto abandon = [&](int status) {
        output->discard();
        pendingOutput = nullptr;
        releaseResources();
        // The private display is a local of main: stop it before main returns, so that the
        // exit handler finds nothing left to stop.
        cleanUpAtExit();
        closeToolkit();
        return status;
    };
    std::ofstream timings;
    if (!options.timings.empty()) {
        // Looked at before it is opened: an open of a named pipe would wait for a reader.
        const std::string refusal = PendingOutput::refusalOf(options.timings);
        if (!refusal.empty()) {
            fail("cannot write the timings to " + printableText(options.timings) + ": " + refusal);
            return abandon(exitError);
        }
        timings.open(options.timings);
        if (!timings) {
            fail("cannot write the timings to " + printableText(options.timings) + ": " +
                 std::strerror(errno));
            return abandon(exitError);
        }
        timings << "frame,draw_ms,read_ms,write_ms,step_ms\n";
    }

    const std::string durationMisuse = stepDurationMisuse(options.scene, options.fieldOptions);
    if (!durationMisuse.empty()) {
        return abandon(reportMisuse(misuse(durationMisuse)));
    }
    // The field, before any window: a recording of still particles is not what was asked.
    bool misused = false;
    if (!loadRecordingField(options.field, options.fieldOptions, options.scene.settings.stepSeconds,
                            misused)) {
        if (misused) {
            return abandon(exitUsage);
        }
        const std::string path = options.field.empty() ? dataDirectory() + "gslib/" +
                                                             appState.currentFieldName + ".gslib"
                                                       : options.field;
        fail("no field to move the particles: " + printableText(path) +
             " could not be read (the cause above)");
        return abandon(exitError);
    }
    settleSceneForField(options.scene, options.viewGiven, shownField().W,
                        appState.fieldPlace.geometry.longitudeLatitude);
    const std::string flat =
        flatPlaneProblem(options.scene,
                         options.field.empty() ? appState.currentFieldName : options.field,
                         shownField().W);
    if (!flat.empty()) {
        return abandon(reportMisuse(misuse(flat)));
    }
    const std::string underlay = underlayProblem(options.scene, options.field, shownField().W);
    if (!underlay.empty()) {
        return abandon(reportMisuse(misuse(underlay)));
    }
    if (options.scene.settings.stepSeconds) {
        const std::string cannot = stepDurationProblem(
            appState.fieldPlace, options.field.empty() ? appState.currentFieldName : options.field);
        if (!cannot.empty()) {
            return abandon(reportMisuse(misuse(cannot)));
        }
        const std::string note = stepDurationNote(
            appState.fieldPlace, options.field.empty() ? appState.currentFieldName : options.field);
        if (!note.empty()) {
            printLine(note);
        }
    }

    if (const std::optional<Problem> lines = readMapLines(options.scene.layers, appState.fieldPlace,
                                                          options.field, appState.mapLines)) {
        if (lines->status == ExitStatus::misuse) {
            return abandon(reportMisuse(*lines));
        }
        const std::vector<std::string> text = lines->lines();
        fail(text.front());
        for (size_t line = 1; line < text.size(); ++line) {
            printLine(text[line]);
        }
        return abandon(exitError);
    }

    PrivateDisplay privateDisplay;
    DisplayProbe userDisplay;
    const bool onUserDisplay = userDisplay.open();
    if (!onUserDisplay) {
        if (!privateDisplay.start(problem)) {
            fail(problem);
            return abandon(exitError);
        }
        ownDisplay = &privateDisplay;
    }

    // The program's own start-up steps, with a window that carries the GL context and, on
    // the user's display, shows the frames as they go; they are drawn off screen at the
    // recording's size whatever becomes of the window.
    char name[] = "flowmote-record";
    char* toolkitArgv[] = {name, nullptr};
    int toolkitArgc = 1;
    glutInitErrorFunc(onToolkitError);
    glutInit(&toolkitArgc, toolkitArgv);
    toolkitStarted = true;
    userDisplay.close();  // the toolkit's own connection holds the display from here on
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    // The window shows the frames scaled to fit 800 pixels on its longer side.
    const double fit = std::min(1.0, 800.0 / std::max(options.width, options.height));
    openWindow("flowmote-record", std::max(16, static_cast<int>(options.width * fit)),
               std::max(16, static_cast<int>(options.height * fit)));
    whenDisplayLost(onDisplayLost, exitError);
    glutDisplayFunc(onWindowDisplay);
    glutCloseFunc(onWindowClose);

    appState.title = options.title;
    if (!setUpScene(options.scene, options.width, options.height)) {
        fail("the particle shaders " + dataDirectory() +
             "shaders/particle.vert and particle.frag did not build (messages above)");
        return abandon(exitError);
    }
    OffscreenTarget target;
    if (!target.create(options.width, options.height, problem)) {
        fail(problem);
        return abandon(exitError);
    }
    auto abandonDrawing = [&](int status) {
        if (windowClosed) {
            // The toolkit destroyed the window and its GL context with it: nothing of GL
            // is released by hand any more, the process ends right after.
            target.forget();
            forgetUnderlay();
            forgetTrailLayer();
            static_cast<void>(appState.particleSystem.release());
        }
        target.release();
        return abandon(status);
    };
    // A driver without the trail layer is refused as the program refuses it.
    problem = trailLayerProblem();
    if (!problem.empty()) {
        fail(problem);
        return abandonDrawing(exitCode(ExitStatus::noCapability));
    }

    FrameProgress progress(options.frames);
    const Clock::time_point started = Clock::now();
    std::vector<uint8_t> rgb;
    progress.update(0);
    for (int frame = 0; frame < options.frames; ++frame) {
        if (stopRequested) {
            break;
        }
        // The last frame is turned by the whole orbit.
        const double turn =
            options.frames > 1 ? options.orbitDegrees * frame / (options.frames - 1) : 0.0;
        turnView(turn);
        Clock::time_point mark = Clock::now();
        // The caption shows the time of the step about to run: the frame's field.
        if (appState.playing) {
            const VectorField* fields[3];
            appState.series->fieldsForStep(appState.playedSteps, 1, fields);
        }
        target.drawFrame();
        double drawMs = 0.0;
        if (timings.is_open()) {
            glFinish();  // only when timing: the read-back would otherwise wait for the draw
            drawMs = secondsSince(mark) * 1000.0;
            mark = Clock::now();
        }
        target.read(rgb);
        const double readMs = secondsSince(mark) * 1000.0;
        mark = Clock::now();
        if (!output->write(rgb, problem)) {
            progress.clear();
            fail(problem);
            return abandonDrawing(exitError);
        }
        const double writeMs = secondsSince(mark) * 1000.0;
        if (onUserDisplay) {
            target.showInWindow(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
            glutSwapBuffers();
            glutMainLoopEvent();
        }
        mark = Clock::now();
        if (frame + 1 < options.frames) {
            for (int s = 0; s < options.stepsPerFrame; ++s) {
                stepSimulation();
            }
        }
        const double stepMs = secondsSince(mark) * 1000.0;
        if (timings.is_open()) {
            timings << frame << ',' << drawMs << ',' << readMs << ',' << writeMs << ',' << stepMs
                    << '\n';
        }
        progress.update(frame + 1);
    }
    progress.clear();
    if (stopRequested) {
        fail(windowClosed ? "the window was closed; nothing written"
                          : "interrupted; nothing written");
        const int status = abandonDrawing(exitInterrupted);
        endAsStopSignal();
        return status;
    }
    if (!output->finish(problem)) {
        fail(problem);
        return abandonDrawing(exitError);
    }
    pendingOutput = nullptr;
    const double seconds = secondsSince(started);
    char summary[64];
    std::snprintf(summary, sizeof summary, " in %.2f s", seconds);
    printLine(std::to_string(options.frames) + (options.frames == 1 ? " frame" : " frames") +
              " of " + std::to_string(options.width) + "x" + std::to_string(options.height) +
              " written to " + printableText(output->describe()) + summary);
    if (!output->note().empty()) {
        printLine("note: " + output->note());
    }
    target.release();
    releaseResources();
    closeToolkit();
    privateDisplay.stop();
    ownDisplay = nullptr;
    return exitCode(ExitStatus::ok);
}
