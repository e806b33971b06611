// The recorder's command line, parsed with getopt_long.
#include "Options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "Output.h"
#include "app/StartOptions.h"
#include "convert/FieldLoading.h"
#include "convert/FieldOptions.h"

const char* const recordUsage =
    "usage: flowmote-record --out OUT [--field PATH [FIELD OPTIONS]] [--count N] [--frames K]\n"
    "                       [--steps-per-frame S] [--size WxH] [--orbit DEG]\n"
    "                       [--tracker-seed S] [--highlight] [--radius R] [--opacity O]\n"
    "                       [--divisor D] [--no-boxes] [--no-axes] [--view AZ,EL[,DIST]]\n"
    "                       [--top] [--aspect cube|grid] [--plane] [--color speed[:MIN:MAX]]\n"
    "                       [--background COLOR] [--sample nearest|linear]\n"
    "                       [--integrator euler|rk2|rk4] [--fps F] [--title TEXT]\n"
    "\n"
    "Draws the program's frames (its first particle system, start view and decorations,\n"
    "without the status line) and writes them out. Run it where the program runs, beside\n"
    "../data/ (for example from build/bin), or through the installed launcher.\n"
    "\n"
    "  --out OUT             a folder for frame-00000.png, frame-00001.png, ... (made if\n"
    "                        missing; a new folder's name has no extension), or a video:\n"
    "                        OUT ending in .mp4 (H.264), .webm (VP9) or .gif, made by ffmpeg\n"
    "  --field PATH          field file, of any format the program opens (default: the\n"
    "                        program's first, vortex_spiral); FIELD OPTIONS, as for flowmote:\n"
    "  --vars A,B[,C]  --time T  --layout L  --grid NX NY NZ\n"
    "  --time all|A:B        play the NetCDF file's times A to B (all: every one) in turn,\n"
    "  --steps-per-time K    each for K simulation steps (default 10); each frame then\n"
    "                        shows its time (and the title) in the top-left corner\n"
    "  --title TEXT          the caption's first line, with --time all or A:B\n"
    "  --count N             particles, 0 to 10000000 (default 100000)\n"
    "  --frames K            frames to write (default 60); frame 0 shows the particles as born\n"
    "  --steps-per-frame S   simulation steps between frames (default 1)\n"
    "  --size WxH            frame size in pixels (default 512x512)\n"
    "  --orbit DEG           turn the view about the vertical axis by DEG degrees over the\n"
    "                        whole recording (default 0; in the map view, about z)\n"
    "  --view AZ,EL[,DIST]   the start view turned AZ degrees about the vertical axis and EL\n"
    "                        up or down, DIST from the centre (default 0,0,3)\n"
    "  --top                 the map view: orthographic, down the z axis, +x right, +y up\n"
    "  --aspect grid         the cube drawn with its sides in proportion to the field's\n"
    "                        node counts (a flat field is a flat rectangle); default cube\n"
    "  --plane               particles born in the plane z = 0 only (for flat fields)\n"
    "  --tracker-seed S      seed of the five trackers (default 1)\n"
    "  --highlight           only the particles tinted by a tracker stand out (key t)\n"
    "  --radius R            particle radius (default 6)\n"
    "  --opacity O           particle opacity, above 0 up to 1 (default 0.15)\n"
    "  --divisor D           velocity divisor, 1 or more (default 100)\n"
    "  --no-boxes            leave out the domain cube and the tracker boxes\n"
    "  --no-axes             leave out the axes\n"
    "  --color speed[:MIN:MAX]\n"
    "                        each particle in the viridis colour of the field's speed at its\n"
    "                        cell, MIN to MAX (default: the field's speed range), with a\n"
    "                        colour bar of the range at the right edge\n"
    "  --background COLOR    white, black, grey, navy or #RRGGBB (default white); the domain\n"
    "                        box is drawn dark on a light one, light on a dark one\n"
    "  --sample nearest|linear\n"
    "                        the step's velocity: the node of the particle's cell (nearest,\n"
    "                        default) or the trilinear blend of the eight nodes around it,\n"
    "                        each at its cell's centre (linear)\n"
    "  --integrator euler|rk2|rk4\n"
    "                        the step's rule: one sample (euler, default), the midpoint\n"
    "                        rule (rk2) or the classical fourth-order Runge-Kutta rule (rk4)\n"
    "  --fps F               frames per second of a video, 1 to 240 (default 30)\n"
    "  --timings FILE        per-frame times of each phase as CSV (for benchmarks)\n"
    "\n"
    "Without a display it starts its own Xvfb. Exit status: 0 done, 2 a file, shader,\n"
    "display or output error, 3 a misused command line.\n";

namespace {

bool parseSize(const char* text, int& width, int& height) {
    const std::string s = text;
    const size_t x = s.find_first_of("xX");
    int64_t w = 0;
    int64_t h = 0;
    if (x == std::string::npos || !parseInteger(s.substr(0, x).c_str(), 16, 16384, w) ||
        !parseInteger(s.substr(x + 1).c_str(), 16, 16384, h)) {
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

enum OptionId {
    OptOut = 1000,
    OptField,
    OptCount,
    OptFrames,
    OptSteps,
    OptSize,
    OptOrbit,
    OptSeed,
    OptHighlight,
    OptRadius,
    OptOpacity,
    OptDivisor,
    OptNoBoxes,
    OptNoAxes,
    OptFps,
    OptView,
    OptTop,
    OptAspect,
    OptPlane,
    OptColor,
    OptBackground,
    OptSample,
    OptIntegrator,
    OptTimings,
    OptTitle,
    OptHelp,
};

}  // namespace

bool parseRecordOptions(int argc, char** argv, RecordOptions& options, std::string& error) {
    static const option longOptions[] = {
        {"out", required_argument, nullptr, OptOut},
        {"field", required_argument, nullptr, OptField},
        {"count", required_argument, nullptr, OptCount},
        {"frames", required_argument, nullptr, OptFrames},
        {"steps-per-frame", required_argument, nullptr, OptSteps},
        {"size", required_argument, nullptr, OptSize},
        {"orbit", required_argument, nullptr, OptOrbit},
        {"tracker-seed", required_argument, nullptr, OptSeed},
        {"highlight", no_argument, nullptr, OptHighlight},
        {"radius", required_argument, nullptr, OptRadius},
        {"opacity", required_argument, nullptr, OptOpacity},
        {"divisor", required_argument, nullptr, OptDivisor},
        {"no-boxes", no_argument, nullptr, OptNoBoxes},
        {"no-axes", no_argument, nullptr, OptNoAxes},
        {"fps", required_argument, nullptr, OptFps},
        {"view", required_argument, nullptr, OptView},
        {"top", no_argument, nullptr, OptTop},
        {"aspect", required_argument, nullptr, OptAspect},
        {"plane", no_argument, nullptr, OptPlane},
        {"color", required_argument, nullptr, OptColor},
        {"background", required_argument, nullptr, OptBackground},
        {"sample", required_argument, nullptr, OptSample},
        {"integrator", required_argument, nullptr, OptIntegrator},
        {"timings", required_argument, nullptr, OptTimings},
        {"title", required_argument, nullptr, OptTitle},
        {"help", no_argument, nullptr, OptHelp},
        {nullptr, 0, nullptr, 0},
    };
    // The field options first, by the parser every command line shares; getopt sees the rest.
    std::vector<std::string> others;
    if (!takeFieldOptions(std::vector<std::string>(argv + 1, argv + argc), options.fieldOptions,
                          others, error)) {
        return false;
    }
    std::vector<char*> rest{argv[0]};
    for (std::string& argument : others) {
        rest.push_back(argument.data());
    }
    rest.push_back(nullptr);
    argc = static_cast<int>(rest.size()) - 1;
    argv = rest.data();
    bool fpsGiven = false;
    bool viewGiven = false;
    opterr = 0;  // the problem is reported once, below, with the usage
    optind = 1;
    for (;;) {
        const int id = getopt_long(argc, argv, ":", longOptions, nullptr);
        if (id == -1) {
            break;
        }
        const char* value = optarg;
        const std::string given = value != nullptr ? value : "";
        int64_t number = 0;
        double real = 0.0;
        switch (id) {
        case OptOut:
            if (given.empty()) {
                error = "--out needs a folder or a video file name";
                return false;
            }
            options.out = given;
            break;
        case OptField:
            if (given.empty()) {
                error = "--field needs a file name";
                return false;
            }
            options.field = given;
            break;
        case OptCount: {
            int32_t count = 0;
            if (!parseCountOption(given, count, error)) {
                return false;
            }
            options.scene.count = count;
            break;
        }
        case OptFrames:
            if (!parseInteger(value, 1, 1000000, number)) {
                error = "--frames takes 1 to 1000000 frames, not '" + given + "'";
                return false;
            }
            options.frames = static_cast<int32_t>(number);
            break;
        case OptSteps:
            if (!parseInteger(value, 0, 100000, number)) {
                error = "--steps-per-frame takes 0 to 100000 steps, not '" + given + "'";
                return false;
            }
            options.stepsPerFrame = static_cast<int32_t>(number);
            break;
        case OptSize:
            if (!parseSize(value, options.width, options.height)) {
                error = "--size takes WxH, each 16 to 16384 pixels, not '" + given + "'";
                return false;
            }
            break;
        case OptOrbit:
            if (!parseReal(value, real) || std::fabs(real) > 36000.0) {
                error = "--orbit takes degrees, -36000 to 36000, not '" + given + "'";
                return false;
            }
            options.orbitDegrees = real;
            break;
        case OptSeed: {
            uint32_t seed = 0;
            if (!parseTrackerSeedOption(given, seed, error)) {
                return false;
            }
            options.scene.trackerSeed = seed;
            break;
        }
        case OptHighlight:
            options.scene.look.highlighting = true;
            break;
        case OptRadius:
            if (!parseRadiusOption(given, options.scene.look.radius, error)) {
                return false;
            }
            break;
        case OptOpacity:
            if (!parseOpacityOption(given, options.scene.look.opacity, error)) {
                return false;
            }
            break;
        case OptDivisor:
            if (!parseDivisorOption(given, options.scene.settings.velocityDivisor, error)) {
                return false;
            }
            break;
        case OptNoBoxes:
            options.scene.settings.showBoxes = false;
            break;
        case OptNoAxes:
            options.scene.settings.showAxes = false;
            break;
        case OptView:
            if (!parseViewOption(given, options.scene.view, error)) {
                return false;
            }
            viewGiven = true;
            break;
        case OptTop:
            options.scene.view.top = true;
            break;
        case OptAspect:
            if (!parseAspectOption(given, options.scene.view, error)) {
                return false;
            }
            break;
        case OptPlane:
            options.scene.plane = true;
            break;
        case OptColor:
            if (!parseColorOption(given, options.scene.coloring, error)) {
                return false;
            }
            break;
        case OptBackground:
            if (!parseBackgroundOption(given, options.scene.background, error)) {
                return false;
            }
            break;
        case OptSample:
            if (!parseSampleOption(given, options.scene.method.sampling, error)) {
                return false;
            }
            break;
        case OptIntegrator:
            if (!parseIntegratorOption(given, options.scene.method.integrator, error)) {
                return false;
            }
            break;
        case OptFps:
            if (!parseInteger(value, 1, 240, number)) {
                error = "--fps takes 1 to 240 frames per second, not '" + given + "'";
                return false;
            }
            options.framesPerSecond = static_cast<int>(number);
            fpsGiven = true;
            break;
        case OptTimings:
            options.timings = given;
            break;
        case OptTitle:
            options.title = given;
            break;
        case OptHelp:
            options.help = true;
            return true;
        case ':':
            error = std::string("option ") + argv[optind - 1] + " needs a value";
            return false;
        default:
            error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
    }
    if (optind < argc) {
        error = std::string("unexpected argument '") + argv[optind] + "'";
        return false;
    }
    if (options.out.empty()) {
        error = "--out is required";
        return false;
    }
    const std::string unused =
        unusedFieldOption(options.field.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{options.field},
                          options.fieldOptions);
    if (!unused.empty()) {
        error = unused;
        return false;
    }
    if (!options.title.empty() && !options.fieldOptions.timeSeries) {
        error = "--title goes with --time all or --time A:B";
        return false;
    }
    if (viewGiven && options.scene.view.top) {
        error = "--view and --top both place the start view: give one of them";
        return false;
    }
    const OutputKind kind = outputKindOf(options.out);
    const std::string extension = unknownOutputExtension(options.out);
    if (!extension.empty()) {
        error = "--out " + options.out + ": no output is written as " + extension +
                "; a video is .mp4, .webm or .gif, and frames go to a folder (a name without "
                "an extension, an existing folder, or a name ending in '/')";
        return false;
    }
    if (kind == OutputKind::Folder && fpsGiven) {
        error = "--fps applies to a video (.mp4, .webm, .gif) only";
        return false;
    }
    // yuv420p halves the colour resolution on both axes, so H.264 and VP9 need even sizes.
    if ((kind == OutputKind::Mp4 || kind == OutputKind::WebM) &&
        (options.width % 2 != 0 || options.height % 2 != 0)) {
        error = "--size must be even on both sides for .mp4 and .webm";
        return false;
    }
    return true;
}
