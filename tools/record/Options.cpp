// The recorder's command line, parsed from its table.
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Output.h"
#include "app/StartOptions.h"
#include "common/PrintableText.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"

// Turns the recorder's command line into a RecordOptions: a table of options is built first, and
// parsing then runs the handler of each option given. A handler checks its own text and either
// stores the value in the shared options object or returns a problem. The handlers hold references
// to that object, so it must outlive the table. Rules that involve more than one option are
// checked after parsing, since options may come in any order. The first problem found is returned,
// and options may by then be partly filled, so they are to be used only when no problem comes
// back.
CommandLineTable recordCommandLine(RecordOptions& options) {
    CommandLineTable table;
    table.program = "flowmote-record";
    table.synopsis = "--out OUT [--field PATH [FIELD OPTIONS]] [OPTIONS]";
    table.summary = "the program's frames to PNG files or a video";
    table.description =
        "Draws the program's frames (its first particle system, start view and decorations, "
        "without the status line) and writes them out. The shaders and the first demo field "
        "are read from the folder FLOWMOTE_DATA_DIR names (the installed launcher names the "
        "installed data), else from ../data/ when it holds the shaders, else from the data that "
        "lies with the program (../data/ or ../../share/flowmote/data/ from its own folder). "
        "Without a display it starts its own Xvfb.";
    table.options = {
        valueOption(
            "--out", "OUT",
            "a folder for frame-00000.png, frame-00001.png, ... (made if missing; a new "
            "folder's name has no extension), or a video: OUT ending in .mp4 (H.264), .webm "
            "(VP9) or .gif, made by ffmpeg",
            [&options](const std::string& text) -> std::optional<Problem> {
                // An empty name is refused because an empty options.out later stands for "--out
                // was not given".
                if (text.empty()) {
                    return misuse("--out needs a folder or a video file name");
                }
                options.out = text;
                return std::nullopt;
            }),
        valueOption("--field", "PATH",
                    "field file, of any format the program opens (default: the program's first, "
                    "vortex_spiral), read as the FIELD OPTIONS below say",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        // Likewise, an empty options.field means that no file was named and the
                        // default field is used.
                        if (text.empty()) {
                            return misuse("--field needs a file name");
                        }
                        options.field = text;
                        return std::nullopt;
                    }),
    };
    // These entries have to follow --field directly, since its help text speaks of the FIELD
    // OPTIONS below. The function passed in returns a reference, so the entries write into
    // options.fieldOptions itself and not into a copy.
    for (OptionEntry& option :
         fieldOptionEntries([&options]() -> ConvertOptions& { return options.fieldOptions; })) {
        table.options.push_back(std::move(option));
    }
    const OptionEntry recorderOwn[] = {
        valueOption("--title", "TEXT",
                    "the caption's first line, in the top-left corner (with --time all or A:B the "
                    "frame's time below it)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        // Any text is accepted, an empty one included.
                        options.title = text;
                        return std::nullopt;
                    }),
        valueOption(
            "--frames", "K", "frames to write (default 60); frame 0 shows the particles as born",
            [&options](const std::string& text) -> std::optional<Problem> {
                // takeWhole delivers 64 bits; the range of 1 to 1000000 is what lets the cast
                // below keep the value unchanged.
                int64_t frames = 0;
                if (std::optional<Problem> problem =
                        takeWhole(text, 1, 1000000, "--frames takes 1 to 1000000 frames", frames)) {
                    return problem;
                }
                options.frames = static_cast<int32_t>(frames);
                return std::nullopt;
            }),
        valueOption("--steps-per-frame", "S", "simulation steps between frames (default 1)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        // 0 is allowed here, unlike for --frames: the particles then stand still
                        // from frame to frame, while --orbit can still turn the view.
                        int64_t steps = 0;
                        if (std::optional<Problem> problem =
                                takeWhole(text, 0, 100000,
                                          "--steps-per-frame takes 0 to 100000 steps", steps)) {
                            return problem;
                        }
                        options.stepsPerFrame = static_cast<int32_t>(steps);
                        return std::nullopt;
                    }),
        valueOption("--orbit", "DEG",
                    "turn the view about the vertical axis by DEG degrees over the whole recording "
                    "(default 0; in the map view, about z)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        double real = 0.0;
                        // The limits themselves are accepted: 36000 degrees is 100 full turns, and
                        // the sign gives the direction.
                        if (!parseReal(text, real) || std::fabs(real) > 36000.0) {
                            return misuse("--orbit takes degrees, -36000 to 36000, not '" +
                                          printableText(text) + "'");
                        }
                        options.orbitDegrees = real;
                        return std::nullopt;
                    }),
        valueOption("--fps", "F", "frames per second of a video, 1 to 240 (default 30)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        int64_t fps = 0;
                        if (std::optional<Problem> problem = takeWhole(
                                text, 1, 240, "--fps takes 1 to 240 frames per second", fps)) {
                            return problem;
                        }
                        options.framesPerSecond = static_cast<int>(fps);
                        // Recorded apart from the value, because "--fps 30" leaves the same number
                        // as the default and could not be told from an absent option.
                        options.fpsGiven = true;
                        return std::nullopt;
                    }),
        valueOption("--timings", "FILE", "per-frame times of each phase as CSV (for benchmarks)",
                    [&options](const std::string& text) -> std::optional<Problem> {
                        options.timings = text;
                        return std::nullopt;
                    }),
    };
    // The array is const, so its entries are copied. The copied handlers still refer to the same
    // options object.
    table.options.insert(table.options.end(), std::begin(recorderOwn), std::end(recorderOwn));
    // The scene options write through the references and pointers given here; width, height and
    // viewGiven are read again by the checks at the end of parseRecordOptions.
    for (OptionEntry& option : sceneOptionEntries(options.scene, &options.width, &options.height,
                                                  options.viewGiven, SceneReader::recorder)) {
        table.options.push_back(std::move(option));
    }
    table.exitStatus =
        "0 done, 2 a file, shader, display or output error, 3 a misused command line, 130 "
        "interrupted";
    return table;
}

std::optional<Problem> parseRecordOptions(int argc, char** argv, RecordOptions& options) {
    // The table is needed only during parsing; the results live on in the caller's options.
    const CommandLineTable table = recordCommandLine(options);
    if (std::optional<Problem> problem =
            parseCommandLine(table, commandLineArguments(argc, argv))) {
        return problem;
    }
    if (options.out.empty()) {
        return misuse("--out is required");
    }
    // The list holds the one field file or nothing, so field options given without --field are
    // judged against an empty list. The returned text is the message itself, and empty means that
    // every option given has a use.
    const std::string unused =
        unusedFieldOption(options.field.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{options.field},
                          options.fieldOptions);
    if (!unused.empty()) {
        return misuse(unused);
    }
    // Needs both the finished scene and the knowledge of whether a view was given, so it can only
    // run after parsing.
    if (std::optional<Problem> problem = startViewProblem(options.scene, options.viewGiven)) {
        return problem;
    }
    const OutputKind kind = outputKindOf(options.out);
    // Checked before the rules that depend on kind, so that a name with an unsupported extension
    // is answered with the list of valid outputs and not with a complaint about --fps or --size.
    const std::string extension = unknownOutputExtension(options.out);
    if (!extension.empty()) {
        return misuse("--out " + printableText(options.out) + ": no output is written as " +
                      printableText(extension) +
                      "; a video is .mp4, .webm or .gif, and frames go to a folder (a name "
                      "without an extension, an existing folder, or a name ending in '/')");
    }
    // Tests whether the option was given, not its value, so even "--fps 30" is refused for a
    // folder.
    if (kind == OutputKind::Folder && options.fpsGiven) {
        return misuse("--fps applies to a video (.mp4, .webm, .gif) only");
    }
    // yuv420p halves the colour resolution on both axes, so H.264 and VP9 need even sizes.
    if ((kind == OutputKind::Mp4 || kind == OutputKind::WebM) &&
        (options.width % 2 != 0 || options.height % 2 != 0)) {
        // For example, 641 x 480 is refused for .mp4 and .webm but passes for .gif and for a
        // folder of frames.
        return misuse("--size must be even on both sides for .mp4 and .webm");
    }
    return std::nullopt;
}
