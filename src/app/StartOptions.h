// The program's command line: the field files to show, how to read them, and the values
// the keys change, set at start instead of the defaults. The recorder and the bench take
// the same values with the same names and meanings, from the same table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "app/ViewSettings.h"
#include "common/CommandLine.h"
#include "common/PrintableText.h"
#include "common/Problem.h"
#include "loading/FieldOptions.h"
#include "readers/ConvertedField.h"

// A whole number within [low, high] into `value`, or the misuse "RULE, not 'TEXT'".
template <typename Whole>
std::optional<Problem> takeWhole(const std::string& text, int64_t low, int64_t high,
                                 const std::string& rule, Whole& value) {
    int64_t number = 0;
    if (!parseInteger(text, low, high, number)) {
        return misuse(rule + ", not '" + printableText(text) + "'");
    }
    value = static_cast<Whole>(number);
    return std::nullopt;
}

struct StartOptions {
    std::vector<std::string> files;  // empty: the demo catalogue
    // --vars, --time, --layout, --grid given before the first file: how every file is read.
    ConvertOptions field;
    // Per file, in order: how it is read (`field`, then the field options given after it,
    // which override), and the options given after it alone.
    std::vector<ConvertOptions> fileOptions;
    std::vector<ConvertOptions> ownOptions;
    // --divisor D, --count N, --radius R, --opacity O, --highlight, --tracker-seed S,
    // --view AZ,EL[,DIST], --top, --aspect cube|grid, --plane, --color speed[:MIN:MAX],
    // --background COLOR, --sample nearest|linear, --integrator euler|rk2|rk4,
    // --boxes/--no-boxes, --axes/--no-axes
    StartScene scene;
    int width = 512;  // --size WxH: the window at start
    int height = 512;
    bool viewGiven = false;
};

// Who reads the scene's options: the help of some names a key of the program's or another
// default.
enum class SceneReader { program, recorder, bench };

// The options of the scene every program that shows or steps particles shares, with one
// spelling and meaning everywhere, setting `scene` (and, with `width`, the size of the
// window or frame; `viewGiven` notes --view). The bench takes those of the step alone:
// --count, --divisor, --tracker-seed, --plane, --sample, --integrator.
std::vector<OptionEntry> sceneOptionEntries(StartScene& scene, int* width, int* height,
                                            bool& viewGiven, SceneReader reader);
// --view and --top both place the start view: one of them may be given.
std::optional<Problem> startViewProblem(const StartScene& scene, bool viewGiven);

// The program's command line, its table bound to `options`. The window toolkit's own
// options (-display NAME, -geometry WxH+X+Y, -direct, -indirect, -iconic, -gldebug, -sync)
// are passed over, for the toolkit to take. A field option before the first file is every
// file's; after a file, that file's alone.
CommandLineTable startCommandLine(StartOptions& options);

// Parses argv[1..] into `options`; a misused line says why ("Unknown option --frames",
// "--divisor takes 1 to 2147483647, not 'x'").
std::optional<Problem> parseStartOptions(int argc, char** argv, StartOptions& options);

// A field option given where it does not apply: one before the first file that no file
// takes, or one after a file that the file does not take (named when there are several).
std::optional<Problem> unusedFieldOptions(const StartOptions& options);

// A finite decimal number, the whole text, into `value`; false for anything else.
bool parseReal(const std::string& text, double& value);

// The values shared with the recorder, each with its range; a misuse when `text` is not
// one ("--count takes 0 to 10000000 particles, not 'x'"), the value then untouched.
std::optional<Problem> parseDivisorOption(const std::string& text, int32_t& value);
std::optional<Problem> parseCountOption(const std::string& text, int32_t& value);
std::optional<Problem> parseRadiusOption(const std::string& text, float& value);
std::optional<Problem> parseOpacityOption(const std::string& text, float& value);
std::optional<Problem> parseTrackerSeedOption(const std::string& text, uint32_t& value);
// --view AZ,EL[,DIST]: degrees -360 to 360 and -90 to 90, a distance 0.5 to 50 (default 3).
std::optional<Problem> parseViewOption(const std::string& text, StartView& view);
// --size WxH: each side 16 to 16384 pixels.
std::optional<Problem> parseSizeOption(const std::string& text, int& width, int& height);
// --aspect cube|grid.
std::optional<Problem> parseAspectOption(const std::string& text, StartView& view);

// Why the scene cannot be shown with the field called `name` of `W` nodes along z: the map
// view of the plane z = 0 (--plane with --top) needs a flat field. None when it can.
std::optional<Problem> flatPlaneProblem(const StartScene& scene, const std::string& name,
                                        int32_t W);
// Why --underlay cannot paint the field of the file `path` (empty: the demo fields), of `W`
// nodes along z (a misuse): its image lies in the plane z = 0, so the field must be flat.
// Nothing when it can, or without --underlay.
std::optional<Problem> underlayProblem(const StartScene& scene, const std::string& path, int32_t W);
// --dt DURATION: a positive decimal with s, min, h or d (bare: seconds), as seconds.
std::optional<Problem> parseStepDurationOption(const std::string& text,
                                               std::optional<double>& seconds);
// --lifetime A:B (steps, in tens, 10 to 100000000, A at most B) or standard (50..500 lifetimes).
std::optional<Problem> parseLifetimeOption(const std::string& text,
                                           std::optional<Lifetimes>& lifetimes);
// Why a step duration cannot go with the rest of the command line: --dt with --divisor, or
// with --steps-per-time (of `field`, the first file's options). None when it can.
std::optional<Problem> stepDurationMisuse(const StartScene& scene, const ConvertOptions& field);
// The start scene as the first field settles it, when no view is asked for: a flat field
// (W = 1) opens as a map (the map view, births in the plane, the grid's proportions unless
// --aspect is given, trilinear sampling unless --sample is given); --view keeps births in
// the plane. A 3-D field whose x and y are
// longitude and latitude opens turned with east to the right and north up. The map view
// leaves out the boxes and the axes unless --boxes or --axes asks for them.
void settleSceneForField(StartScene& scene, bool viewGiven, int32_t W, bool geographic);
// The threads the scene's step runs on: --threads, else every core the process may run on.
int sceneThreads(const StartScene& scene);
// --underlay speed[:MIN:MAX] into `layers`, with the rules of --color's range.
std::optional<Problem> parseUnderlayOption(const std::string& text, MapLayers& layers);
// --trails N: 2 to 1000 frames.
std::optional<Problem> parseTrailsOption(const std::string& text, int32_t& frames);
// --color speed[:MIN:MAX]: the particles in the colour of the field's speed, MIN below MAX.
std::optional<Problem> parseColorOption(const std::string& text, ParticleColoring& coloring);
// --background COLOR: white, black, grey (gray), navy or #RRGGBB.
std::optional<Problem> parseBackgroundOption(const std::string& text, SceneColor& color);
// --sample nearest|linear: the cell's node, or the trilinear blend of the eight around.
std::optional<Problem> parseSampleOption(const std::string& text, Sampling& sampling);
// --integrator euler|rk2|rk4: one sample, the midpoint rule or the fourth-order rule.
std::optional<Problem> parseIntegratorOption(const std::string& text, Integrator& integrator);

// The index of the particle-count table after which the count key's next press gives the
// first entry above `count` (the last entry, so that the next is the first, when there
// is none): the count key goes on from a count given at start.
int32_t countIndexBefore(const int32_t* counts, int32_t size, int32_t count);
