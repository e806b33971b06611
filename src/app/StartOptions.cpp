// The program's command line; see StartOptions.h.
#include "app/StartOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "common/PrintableText.h"
#include "geo/CfUnits.h"
#include "loading/FieldLoading.h"
#include "loading/FieldOptions.h"
#include "readers/Formats.h"
#include "sim/StepThreads.h"

namespace {

// The toolkit's options, with the number of values each takes.
int toolkitOptionValues(const std::string& argument) {
    if (argument == "-display" || argument == "-geometry") {
        return 1;
    }
    if (argument == "-direct" || argument == "-indirect" || argument == "-iconic" ||
        argument == "-gldebug" || argument == "-sync") {
        return 0;
    }
    // Not one of the toolkit's options, as distinct from 0, an option that stands alone without a
    // value.
    return -1;
}

// A number above 0 up to `high` into `value`, or the same misuse as takeWhole's.
std::optional<Problem> takePositive(const std::string& text, double high, const char* rule,
                                    float& value) {
    double real = 0.0;
    // The range is checked on the double, before the narrowing to float. 0 is refused and `high`
    // itself accepted, and `value` keeps what it held when the text is refused.
    if (!parseReal(text, real) || real <= 0.0 || real > high) {
        return misuse(std::string(rule) + ", not '" + printableText(text) + "'");
    }
    value = static_cast<float>(real);
    return std::nullopt;
}

}  // namespace

// The whole text must be one finite number. strtod stops at the first character it cannot use, so
// "12abc" leaves `end` at the a and is refused, and an empty text leaves `end` at its start.
// `value` is written on success alone.
bool parseReal(const std::string& text, double& value) {
    char* end = nullptr;
    // strtod sets errno when a number is out of range but does not clear it on success, so an
    // older error would otherwise refuse a good number.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // isfinite is needed besides errno: strtod reads "inf" and "nan" as valid words and reports no
    // error for them.
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

std::optional<Problem> parseDivisorOption(const std::string& text, int32_t& value) {
    // The upper bound is the largest int32_t, the type the divisor is kept in. Starting at 1 keeps
    // out a divisor of zero.
    return takeWhole(text, 1, 0x7FFFFFFF, "--divisor takes 1 to 2147483647", value);
}

std::optional<Problem> parseCountOption(const std::string& text, int32_t& value) {
    return takeWhole(text, 0, 10000000, "--count takes 0 to 10000000 particles", value);
}

std::optional<Problem> parseRadiusOption(const std::string& text, float& value) {
    return takePositive(text, 1000.0, "--radius takes a radius above 0 up to 1000", value);
}

std::optional<Problem> parseOpacityOption(const std::string& text, float& value) {
    return takePositive(text, 1.0, "--opacity takes an opacity above 0 up to 1", value);
}

std::optional<Problem> parseTrackerSeedOption(const std::string& text, uint32_t& value) {
    // The upper bound is the largest uint32_t, so any value of that type can be a seed. It is
    // written as a long long because it does not fit a signed 32-bit integer.
    return takeWhole(text, 0, 0xFFFFFFFFLL, "--tracker-seed takes 0 to 4294967295", value);
}

std::optional<Problem> parseViewOption(const std::string& text, StartView& view) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Cuts at each comma, and the push after the loop adds what follows the last one. "30,20"
    // gives two parts, while "30,20," gives three with an empty third, which parseReal refuses
    // below.
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    parts.push_back(text.substr(start));
    double azimuth = 0.0;
    double elevation = 0.0;
    double distance = 3.0;
    // The count of parts is tested first, so the indexing after it stays within the vector. With
    // two parts the distance keeps its default of 3, which passes the range test like a given one.
    const bool good = (parts.size() == 2 || parts.size() == 3) && parseReal(parts[0], azimuth) &&
                      parseReal(parts[1], elevation) &&
                      (parts.size() == 2 || parseReal(parts[2], distance)) &&
                      std::fabs(azimuth) <= 360.0 && std::fabs(elevation) <= 90.0 &&
                      distance >= 0.5 && distance <= 50.0;
    if (!good) {
        return misuse(
            "--view takes AZ,EL[,DIST]: degrees -360 to 360 about the vertical axis, -90 to "
            "90 up or down, and a distance 0.5 to 50 (default 3), not '" +
            printableText(text) + "'");
    }
    // Stored together once all the parts are known to be good, so a refused text leaves the view
    // as it was.
    view.azimuth = azimuth;
    view.elevation = elevation;
    view.distance = distance;
    return std::nullopt;
}

std::optional<Problem> parseAspectOption(const std::string& text, StartView& view) {
    if (text != "cube" && text != "grid") {
        return misuse("--aspect takes cube or grid, not '" + printableText(text) + "'");
    }
    view.gridAspect = text == "grid";
    return std::nullopt;
}

std::optional<Problem> flatPlaneProblem(const StartScene& scene, const std::string& name,
                                        int32_t W) {
    // A W of 1 is flat, and 0 is a field whose size has not been read; both pass. Without --top a
    // deeper field is accepted, since the particles can then be seen leaving the plane.
    if (!scene.plane || !scene.view.top || W <= 1) {
        return std::nullopt;
    }
    return misuse("--plane with --top shows only the plane z = 0 of a field, from above; " +
                  printableText(name) + " is not flat (W = " + std::to_string(W) +
                  "), so its particles would leave it");
}

// Fills in what the command line left open, going by the *Given flags so that what was asked for
// stays. The order matters: a flat field may switch to the map view in the first block, and the
// last block then drops the boxes and axes for it as well.
void settleSceneForField(StartScene& scene, bool viewGiven, int32_t W, bool geographic) {
    if (W == 1) {
        scene.plane = true;
        // Either option that places the view is respected: with --view the flat field is seen from
        // there, and with --top the map view is already set and the aspect stays as it was.
        if (!viewGiven && !scene.view.top) {
            scene.view.top = true;
            // The map takes the grid's proportions unless --aspect was given: --aspect cube sets
            // aspectGiven, so the right side is false and the cube stays.
            scene.view.gridAspect = scene.view.gridAspect || !scene.aspectGiven;
        }
    } else if (geographic && !viewGiven && !scene.view.top) {
        // Turned half round from the start view: +x (east) to the right, +y (north) up.
        scene.view.azimuth = 180.0;
    }
    if (W == 1 && !scene.samplingGiven) {
        // A map is a picture of the field between its nodes: a cell's one value would show
        // its edges as steps in the particles' paths.
        scene.method.sampling = Sampling::Linear;
    }
    if (scene.view.top) {
        // In the map view the boxes stay only if they are on and were asked for. --no-boxes sets
        // the flag as well, but showBoxes is then false already. The axes follow the same rule.
        scene.settings.showBoxes = scene.settings.showBoxes && scene.boxesGiven;
        scene.settings.showAxes = scene.settings.showAxes && scene.axesGiven;
    }
}

int sceneThreads(const StartScene& scene) {
    // --threads accepts nothing below 1, so a count of 0 or less cannot come from the option and
    // stands for the cores available.
    return scene.threads > 0 ? scene.threads : coresAvailable();
}

std::optional<Problem> underlayProblem(const StartScene& scene, const std::string& path,
                                       int32_t W) {
    if (!scene.layers.underlay) {
        return std::nullopt;
    }
    // Asked before W, because without a file W may be 0 and would pass as flat in the next test.
    if (path.empty()) {
        return misuse(
            "--underlay paints a flat field's speed in the plane z = 0; the demo fields are "
            "not flat");
    }
    if (W <= 1) {
        return std::nullopt;
    }
    return misuse("--underlay paints a flat field's speed in the plane z = 0; " +
                  printableText(path) + " is not flat (W = " + std::to_string(W) + ")");
}

std::optional<Problem> parseStepDurationOption(const std::string& text,
                                               std::optional<double>& seconds) {
    double parsed = 0.0;
    // durationSeconds answers with a problem when it cannot read the text, and its cause goes into
    // the message in brackets. `seconds` is set after that, so a refused duration does not switch
    // the step to model time.
    if (const std::optional<Problem> why = durationSeconds(text, parsed)) {
        return misuse("--dt takes a positive duration such as 900, 15min, 1.5h, 6h or 1d (" +
                      why->cause + "), not '" + printableText(text) + "'");
    }
    seconds = parsed;
    return std::nullopt;
}

std::optional<Problem> parseLifetimeOption(const std::string& text,
                                           std::optional<Lifetimes>& lifetimes) {
    if (text == "standard") {
        // Holds the default lifetimes explicitly, which differs from leaving the optional empty:
        // empty lets a map of --plane take its shorter default, while this keeps 400:4900 there
        // too.
        lifetimes = Lifetimes{};
        return std::nullopt;
    }
    const size_t colon = text.find(':');
    // The bounds are read as 64-bit numbers and narrowed after the checks. The largest, 100000000,
    // becomes 10000010 below, still under 2^24 = 16777216, up to which a float holds every whole
    // number.
    int64_t low = 0;
    int64_t high = 0;
    constexpr int64_t most = 100000000;  // lifetimes stay exact in float
    // A missing colon ends the test before either substr uses it. Both bounds must be multiples of
    // ten because the division below would lose the rest. 100:300 becomes the lifetimes 20 and 40,
    // and 10 (20 - 10) gives the 100 steps back; 100:100 is allowed.
    if (colon == std::string::npos || !parseInteger(text.substr(0, colon), 10, most, low) ||
        !parseInteger(text.substr(colon + 1), 10, most, high) || low > high || low % 10 != 0 ||
        high % 10 != 0) {
        return misuse(
            "--lifetime takes A:B, steps from 10 to 100000000 in tens with A at most B, or "
            "standard, not '" +
            printableText(text) + "'");
    }
    // Born at age 10, a tenth older each step: lifetime L lives 10 (L - 10) steps.
    lifetimes =
        Lifetimes{static_cast<int32_t>(10 + low / 10), static_cast<int32_t>(10 + high / 10)};
    return std::nullopt;
}

std::optional<Problem> stepDurationMisuse(const StartScene& scene, const ConvertOptions& field) {
    // The two conflicts exist only together with --dt; without it the divisor and the steps per
    // time may be given freely.
    if (!scene.settings.stepSeconds) {
        return std::nullopt;
    }
    // The flag is asked and not the value, since a typed --divisor 100 looks the same as the
    // default.
    if (scene.divisorGiven) {
        return misuse("--dt and --divisor both say how far a step moves: give one of them");
    }
    if (field.stepsPerTimeGiven) {
        return misuse(
            "--dt and --steps-per-time both say how much time a step is: give one of them");
    }
    return std::nullopt;
}

namespace {

// speed[:MIN:MAX], the value of --color and --underlay, into `coloring`; the misuse names
// `option`.
std::optional<Problem> parseSpeedRange(const std::string& option, const std::string& text,
                                       ParticleColoring& coloring) {
    if (text == "speed") {
        // Colouring is on with both ends left empty, which stands for the range of the field's own
        // speeds.
        coloring = {true, std::nullopt, std::nullopt};
        return std::nullopt;
    }
    const std::string prefix = "speed:";
    // Looks for the colon between the two numbers, behind the one in the prefix. In "speed:0:2.5"
    // the prefix takes six characters and this colon is at 7, so the low end is "0" and the high
    // end "2.5". For a text shorter than the prefix, find gives npos.
    const size_t colon = text.find(':', prefix.size());
    double low = 0.0;
    double high = 0.0;
    // rfind with position 0 tests whether the text starts with the prefix. A third colon, as in
    // "speed:1:2:3", leaves "2:3" for the high end, which parseReal refuses.
    if (text.rfind(prefix, 0) != 0 || colon == std::string::npos ||
        !parseReal(text.substr(prefix.size(), colon - prefix.size()), low) ||
        !parseReal(text.substr(colon + 1), high)) {
        return misuse(option +
                      " takes speed or speed:MIN:MAX (the speeds at the two ends of the colour "
                      "map), not '" +
                      printableText(text) + "'");
    }
    // Equal ends are refused as well: the width the colour map divides by would be zero.
    if (!(low < high)) {
        return misuse(option + " speed:MIN:MAX needs MIN below MAX, not '" + printableText(text) +
                      "'");
    }
    // Two finite ends can still have an infinite difference: -1e308 to 1e308 is 2e308 wide, more
    // than a double can hold.
    if (!std::isfinite(high - low)) {
        // The colour map divides by the width: an infinite one paints every speed one colour.
        return misuse(option +
                      " speed:MIN:MAX needs a width MAX - MIN within the range of numbers, not '" +
                      printableText(text) + "'");
    }
    coloring = {true, low, high};
    return std::nullopt;
}

}  // namespace

std::optional<Problem> parseColorOption(const std::string& text, ParticleColoring& coloring) {
    return parseSpeedRange("--color", text, coloring);
}

std::optional<Problem> parseUnderlayOption(const std::string& text, MapLayers& layers) {
    // The range is parsed into a colouring of its own, from which the two ends are copied. The
    // particles' colouring is left alone, so --color and --underlay can have different ranges.
    ParticleColoring range;
    if (std::optional<Problem> problem = parseSpeedRange("--underlay", text, range)) {
        return problem;
    }
    layers.underlay = true;
    layers.underlayLow = range.low;
    layers.underlayHigh = range.high;
    return std::nullopt;
}

std::optional<Problem> parseTrailsOption(const std::string& text, int32_t& frames) {
    return takeWhole(text, 2, 1000, "--trails takes 2 to 1000 frames", frames);
}

std::optional<Problem> parseBackgroundOption(const std::string& text, SceneColor& color) {
    // The names are compared exactly, in lower case. Both spellings of grey are accepted and give
    // the same colour as #808080.
    static const struct {
        const char* name;
        SceneColor color;
    } named[] = {
        {"white", {1.0f, 1.0f, 1.0f}},
        {"black", {0.0f, 0.0f, 0.0f}},
        {"grey", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}},
        {"gray", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}},
        {"navy", {0.0f, 0.0f, 128.0f / 255.0f}},
    };
    for (const auto& entry : named) {
        if (text == entry.name) {
            color = entry.color;
            return std::nullopt;
        }
    }
    const auto hexDigit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // The length is fixed first, so the three pairs cut out below are complete. The loop then
    // stops at the first character that is not a hex digit.
    bool hex = text.size() == 7 && text[0] == '#';
    for (size_t i = 1; hex && i < text.size(); ++i) {
        hex = hexDigit(text[i]);
    }
    // strtol would take a sign or a leading space, as in "+1", for part of a number, so the digits
    // have to be checked before it runs.
    if (!hex) {
        return misuse("--background takes white, black, grey, navy or #RRGGBB, not '" +
                      printableText(text) + "'");
    }
    const auto component = [&text](size_t at) {
        return static_cast<float>(std::strtol(text.substr(at, 2).c_str(), nullptr, 16)) / 255.0f;
    };
    // The offsets skip the '#'. #FF8000 gives the pairs FF, 80 and 00, thus 255/255 = 1, 128/255,
    // about 0.502, and 0.
    color = {component(1), component(3), component(5)};
    return std::nullopt;
}

std::optional<Problem> parseSampleOption(const std::string& text, Sampling& sampling) {
    if (!parseSampling(text, sampling)) {
        return misuse("--sample takes nearest or linear, not '" + printableText(text) + "'");
    }
    return std::nullopt;
}

std::optional<Problem> parseIntegratorOption(const std::string& text, Integrator& integrator) {
    if (!parseIntegrator(text, integrator)) {
        return misuse("--integrator takes euler, rk2 or rk4, not '" + printableText(text) + "'");
    }
    return std::nullopt;
}

// Finds the last entry not above `count`, in a list that must be ascending, so that the key goes
// on to the next larger one. With 10, 100, 1000 and a count of 150 the index is 1, and the next
// press gives 1000; with a count of 5 no entry fits and it stays at 2, the last.
int32_t countIndexBefore(const int32_t* counts, int32_t size, int32_t count) {
    int32_t index = size - 1;  // below every entry: the next press gives the first
    for (int32_t i = 0; i < size; ++i) {
        if (counts[i] <= count) {
            index = i;
        }
    }
    return index;
}

std::optional<Problem> parseSizeOption(const std::string& text, int& width, int& height) {
    const size_t x = text.find_first_of("xX");
    int64_t w = 0;
    int64_t h = 0;
    // Without an x the test ends before substr uses its position. Width and height are stored
    // after both have passed, so a text such as 640x5 changes neither.
    if (x == std::string::npos || !parseInteger(text.substr(0, x), 16, 16384, w) ||
        !parseInteger(text.substr(x + 1), 16, 16384, h)) {
        return misuse("--size takes WxH, each 16 to 16384 pixels, not '" + printableText(text) +
                      "'");
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return std::nullopt;
}

// Builds the table of options that the tools share, with `reader` choosing the wording and which
// options are offered. The setters keep references to `scene` and `viewGiven` and the two
// pointers, so all of these must outlive the returned entries. An option's effect on the scene
// happens when its setter runs, not here.
std::vector<OptionEntry> sceneOptionEntries(StartScene& scene, int* width, int* height,
                                            bool& viewGiven, SceneReader reader) {
    const bool program = reader == SceneReader::program;
    const bool bench = reader == SceneReader::bench;
    // The key that goes on from the value, in the program's help.
    const auto key = [program](const char* keys) {
        return program ? std::string("; ") + keys : std::string();
    };
    const auto keyAlone = [program](const char* keys) {
        return program ? std::string(" (") + keys + ")" : std::string();
    };
    std::vector<OptionEntry> options;
    options.push_back(valueOption(
        "--divisor", "D", "velocity divisor, 1 or more (default 100" + key("keys V/v") + ")",
        [&scene](const std::string& text) {
            // Records that the option was named, for stepDurationMisuse; the value cannot tell a
            // typed default from an untouched one.
            scene.divisorGiven = true;
            return parseDivisorOption(text, scene.settings.velocityDivisor);
        }));
    options.push_back(valueOption(
        "--dt", "DURATION",
        "one step advances model time by DURATION (900, 15min, 1.5h, 6h, 1d; bare: seconds): "
        "particles move by the velocity in the file's units over the grid's longitudes and "
        "latitudes, or metres, instead of over the divisor" +
            key("keys V/v x1.25/x0.8"),
        [&scene](const std::string& text) {
            return parseStepDurationOption(text, scene.settings.stepSeconds);
        }));
    options.push_back(valueOption(
        "--lifetime", "A:B|standard",
        "particles live A to B steps, each a multiple of 10 (default 400:4900; 100:300 for a "
        "map of --plane); standard: 400:4900 on a map too",
        [&scene](const std::string& text) { return parseLifetimeOption(text, scene.lifetimes); }));
    options.push_back(valueOption("--count", "N",
                                  std::string("particles, 0 to 10000000 (default ") +
                                      (bench ? "1000000" : "100000") + key("key n") + ")",
                                  [&scene](const std::string& text) {
                                      // Parsed into a local and copied on success, so a refused
                                      // text leaves scene.count as it was. The seed below is
                                      // handled the same way.
                                      int32_t count = 0;
                                      std::optional<Problem> problem =
                                          parseCountOption(text, count);
                                      if (!problem) scene.count = count;
                                      return problem;
                                  }));
    options.push_back(valueOption(
        "--radius", "R", "particle radius, above 0 up to 1000 (default 6" + key("keys R/r") + ")",
        [&scene](const std::string& text) { return parseRadiusOption(text, scene.look.radius); }));
    options.push_back(valueOption(
        "--opacity", "O", "particle opacity, above 0 up to 1 (default 0.15" + key("keys O/o") + ")",
        [&scene](const std::string& text) {
            return parseOpacityOption(text, scene.look.opacity);
        }));
    options.push_back(flagOption("--highlight",
                                 "only the particles tinted by a tracker stand out (key t)",
                                 [&scene] { scene.look.highlighting = true; }));
    options.push_back(
        valueOption("--tracker-seed", "S",
                    std::string("seed of the first five trackers, 0 to 4294967295 (default: ") +
                        (program ? "the clock; key i" : "1, so that runs repeat") + ")",
                    [&scene](const std::string& text) {
                        uint32_t seed = 0;
                        std::optional<Problem> problem = parseTrackerSeedOption(text, seed);
                        if (!problem) scene.trackerSeed = seed;
                        return problem;
                    }));
    options.push_back(
        valueOption("--view", "AZ,EL[,DIST]",
                    "the start view turned AZ degrees about the vertical axis and EL up "
                    "or down, DIST from the centre (default 0,0,3)",
                    [&scene, &viewGiven](const std::string& text) {
                        // Kept outside the scene, in a flag of the caller's: startViewProblem
                        // needs it to find --view beside --top, and settleSceneForField to leave a
                        // chosen view alone.
                        viewGiven = true;
                        return parseViewOption(text, scene.view);
                    }));
    options.push_back(flagOption("--top",
                                 "the map view: orthographic, down the z axis, +x right, +y up",
                                 [&scene] { scene.view.top = true; }));
    options.push_back(
        valueOption("--aspect", "cube|grid",
                    "grid: the cube drawn with its sides in proportion to the field's "
                    "node counts (a flat field is a flat rectangle); default cube",
                    [&scene](const std::string& text) {
                        // Lets settleSceneForField tell an explicit cube, which a map keeps, from
                        // the default cube, which it replaces by the grid's proportions.
                        scene.aspectGiven = true;
                        return parseAspectOption(text, scene.view);
                    }));
    options.push_back(flagOption("--plane", "particles born in the plane z = 0 only (flat fields)",
                                 [&scene] { scene.plane = true; }));
    options.push_back(
        flagOption("--boxes", "draw the domain cube and the tracker boxes (the default)", [&scene] {
            scene.settings.showBoxes = true;
            // Set by --boxes and --no-boxes alike. It matters for --boxes, although that is the
            // default: without the flag the map view would hide the boxes.
            scene.boxesGiven = true;
        }));
    options.push_back(
        flagOption("--no-boxes",
                   "leave out the domain cube and the tracker boxes" + keyAlone("key c"), [&scene] {
                       scene.settings.showBoxes = false;
                       scene.boxesGiven = true;
                   }));
    options.push_back(flagOption("--axes", "draw the axes (the default)", [&scene] {
        scene.settings.showAxes = true;
        scene.axesGiven = true;
    }));
    options.push_back(flagOption("--no-axes", "leave out the axes" + keyAlone("key a"), [&scene] {
        scene.settings.showAxes = false;
        scene.axesGiven = true;
    }));
    options.push_back(valueOption(
        "--color", "speed[:MIN:MAX]",
        std::string("each particle in the viridis colour of the field's speed at its cell, MIN "
                    "to MAX (default: the field's speed range)") +
            (program ? "" : ", with a colour bar of the range at the right edge"),
        [&scene](const std::string& text) { return parseColorOption(text, scene.coloring); }));
    // The map layers and the trails change the picture and not the step, so the bench has no
    // entries for them.
    if (!bench) {
        options.push_back(flagOption(
            "--coastlines",
            "the world's shorelines (GSHHG) over a map whose x and y are longitude and latitude",
            [&scene] { scene.layers.coastlines = true; }));
        options.push_back(valueOption(
            "--coastlines-file", "FILE.shp",
            "the lines of a shapefile (polylines or polygons in degrees of longitude and "
            "latitude) over such a map",
            [&scene](const std::string& text) -> std::optional<Problem> {
                // Only the name is kept here. prepareScene passes it to readMapLines once the
                // field's place is known, so a file that cannot be used is refused there and not
                // by the parser.
                scene.layers.coastlinesFile = text;
                return std::nullopt;
            }));
        options.push_back(valueOption(
            "--underlay", "speed[:MIN:MAX]",
            "the field's speed beneath the particles as a smooth image in the colours of "
            "--color speed, MIN to MAX (default: the first field's speed range), missing data "
            "grey; the particles white unless --color is given (flat fields)",
            [&scene](const std::string& text) { return parseUnderlayOption(text, scene.layers); }));
        options.push_back(valueOption(
            "--trails", "N",
            "each particle leaves a streak that fades over about N frames, 2 to 1000; a pause "
            "keeps it, n, f and any change of the view start it again",
            [&scene](const std::string& text) {
                return parseTrailsOption(text, scene.layers.trails);
            }));
    }
    options.push_back(valueOption("--background", "COLOR",
                                  "white, black, grey, navy or #RRGGBB (default white); the domain "
                                  "box and the text turn light on a dark one",
                                  [&scene](const std::string& text) {
                                      return parseBackgroundOption(text, scene.background);
                                  }));
    options.push_back(
        valueOption("--sample", "nearest|linear",
                    std::string("the step's velocity: the node of the particle's cell (default) "
                                "or the trilinear blend of the eight around it (default on a ") +
                        (bench ? "flat field with --plane" : "map, a flat field") + ")",
                    [&scene](const std::string& text) {
                        // Keeps an explicit nearest on a flat field, where settleSceneForField and
                        // the bench's own rule in prepareScene would otherwise choose linear.
                        scene.samplingGiven = true;
                        return parseSampleOption(text, scene.method.sampling);
                    }));
    options.push_back(valueOption("--integrator", "euler|rk2|rk4",
                                  "the step's rule: one sample (default), the midpoint rule or the "
                                  "classical fourth-order Runge-Kutta rule",
                                  [&scene](const std::string& text) {
                                      return parseIntegratorOption(text, scene.method.integrator);
                                  }));
    options.push_back(valueOption(
        "--threads", "N",
        "the step and the speed colours shared by N threads, 1 to " +
            std::to_string(maxStepThreads) +
            " (default: every core the process may run on); the particles are the same for "
            "any N",
        [&scene](const std::string& text) {
            // The bound in the message and the one in the check come from the same constant, as
            // does the one in the help, so they change together.
            return takeWhole(text, 1, maxStepThreads,
                             "--threads takes 1 to " + std::to_string(maxStepThreads),
                             scene.threads);
        }));
    // A tool without a frame of its own passes null for either pointer and gets no --size. The
    // setter copies the pointers, not the numbers, so what they point at must still exist when the
    // option is parsed.
    if (width != nullptr && height != nullptr) {
        options.push_back(
            valueOption("--size", "WxH",
                        std::string(program ? "the window's size at start" : "frame size") +
                            " in pixels, each side 16 to 16384 (default 512x512)",
                        [width, height](const std::string& text) {
                            return parseSizeOption(text, *width, *height);
                        }));
    }
    if (bench) {
        // The bench draws nothing: it takes the options of the step alone.
        const auto drawn = [](const OptionEntry& option) {
            // True for an option to be removed, so the names listed are those the bench keeps. A
            // new option of the step must be added here too, or it disappears from the bench's
            // command line.
            return option.name != "--count" && option.name != "--divisor" &&
                   option.name != "--dt" && option.name != "--lifetime" &&
                   option.name != "--tracker-seed" && option.name != "--plane" &&
                   option.name != "--sample" && option.name != "--integrator" &&
                   option.name != "--threads";
        };
        // remove_if keeps the order of the remaining options, so the bench's help lists them in
        // the same order as the other tools'.
        options.erase(std::remove_if(options.begin(), options.end(), drawn), options.end());
    }
    return options;
}

std::optional<Problem> startViewProblem(const StartScene& scene, bool viewGiven) {
    // Needs the whole command line to have been read, since either option may come first.
    if (viewGiven && scene.view.top) {
        return misuse("--view and --top both place the start view: give one of them");
    }
    return std::nullopt;
}

// The table's setters write straight into `options`, which must therefore stay in place for as
// long as the table is used. Parsing fills the struct through them, and no separate result is
// handed back.
CommandLineTable startCommandLine(StartOptions& options) {
    CommandLineTable table;
    table.program = "flowmote";
    table.synopsis = "[OPTIONS] [FIELD ...]";
    table.summary = "particles streaming through a 3D vector field";
    table.description =
        "Without FIELD: the demo fields, vortex_spiral first; with FIELDs: those field files "
        "in order, the first at start, key f to the next. A FIELD is a .gslib field file or "
        "any file flowmote-field convert reads (.nc .nc4 .cdf .vtk .vti .npy .npz; classic "
        "GSLIB with --grid), read directly. The shaders and the demo fields are read from "
        "the folder FLOWMOTE_DATA_DIR names (the installed launcher names the installed "
        "data), else from ../data/ when it holds the shaders, else from the data that lies "
        "with the program (../data/ or ../../share/flowmote/data/ from its own folder). The "
        "window toolkit's own options (-display, -geometry) may come first; the window starts "
        "at 512x512 pixels, or at --size.";
    // An entry with an empty name and no setter is a heading for the options that follow it.
    table.options.push_back({"", "", 0,
                             "options: what the keys change, from the start (the keys "
                             "go on from there)",
                             nullptr});
    // The loop keeps the returned vector alive until it ends, so its entries can be moved into the
    // table one by one.
    for (OptionEntry& option : sceneOptionEntries(options.scene, &options.width, &options.height,
                                                  options.viewGiven, SceneReader::program)) {
        table.options.push_back(std::move(option));
    }
    table.options.push_back({"", "", 0,
                             "how the FIELDs are read, as by flowmote-field convert; given before "
                             "the first FIELD for every FIELD, after a FIELD for that one alone:",
                             nullptr});
    // A field option goes to every file before the first file is named, then to the file
    // before it, over what every file has.
    for (OptionEntry& option :
         fieldOptionEntries([&options]() -> ConvertOptions& { return options.field; })) {
        // Copied because the setter outlives this loop and the entry itself is moved away below; a
        // captured reference to its name would dangle.
        const std::string name = option.name;
        option.set = [&options, name](const std::vector<std::string>& values) {
            // Options before the first file go into the common set, which the operand handler
            // copies for every file as it is named.
            if (options.files.empty()) {
                return setFieldOption(name, values, options.field);
            }
            // A file's option is stored twice: in its own set, which unusedFieldOptions checks,
            // and over the common values in the set the file is read with. With --time X a.nc
            // --time Y b.nc, a.nc is read with Y and b.nc with X, and only a.nc has an own option.
            // The second call is skipped when the first refuses the value.
            std::optional<Problem> problem =
                setFieldOption(name, values, options.ownOptions.back());
            if (!problem) {
                problem = setFieldOption(name, values, options.fileOptions.back());
            }
            return problem;
        };
        table.options.push_back(std::move(option));
    }
    table.exitStatus = "0 quit, 2 a FIELD that cannot be read, 3 a misused command line";
    table.operand = [&options](const std::string& file) -> std::optional<Problem> {
        // The three lists grow together, so one index means the same file in all of them, and
        // back() in the field options' setters is the file named last. Its own options start
        // empty.
        options.files.push_back(file);
        options.fileOptions.push_back(options.field);
        options.ownOptions.emplace_back();
        return std::nullopt;
    };
    table.passOver = toolkitOptionValues;
    return table;
}

std::optional<Problem> parseStartOptions(int argc, char** argv, StartOptions& options) {
    const CommandLineTable table = startCommandLine(options);
    // The setters have already changed `options` when a later argument is refused, so after a
    // problem the struct may be partly filled.
    if (std::optional<Problem> problem =
            parseCommandLine(table, commandLineArguments(argc, argv))) {
        return problem;
    }
    // The conflict between --view and --top is judged after parsing, when both flags are final.
    return startViewProblem(options.scene, options.viewGiven);
}

std::optional<Problem> unusedFieldOptions(const StartOptions& options) {
    // The common options are judged against all the files together, then the own options of one
    // file after another. The search stops at the first text that is not empty, so one problem is
    // reported at a time.
    std::string unused = unusedFieldOption(options.files, options.field);
    for (size_t f = 0; unused.empty() && f < options.files.size(); ++f) {
        const ConvertOptions& own = options.ownOptions[f];
        // A file with nothing of its own has been covered by the check of the common options.
        if (own == ConvertOptions{}) {
            continue;
        }
        if (f > 0 && (own.timeSeries || own.stepsPerTimeGiven || own.timeBlendGiven)) {
            // Only the first file plays its times; the others are read at one.
            unused = printableText(options.files[f]) +
                     ": --time all, A:B, --steps-per-time and --time-blend play the first "
                     "file's times only";
            break;
        }
        // The file's own options, where the file is read with what it has from before it:
        // the times played and the grid of a classic GSLIB file.
        ConvertOptions check = own;
        const ConvertOptions& read = options.fileOptions[f];
        // With --time all a.nc --steps-per-time 4 the file's own set holds the steps but not the
        // series they belong to. Taking timeSeries from the set the file is read with keeps the
        // steps from being reported as unused.
        check.timeSeries =
            check.timeSeries || ((own.stepsPerTimeGiven || own.timeBlendGiven) && read.timeSeries);
        const FieldFormat* format = formatOfPath(options.files[f]);
        // A grid given before the file is added only if the file has none of its own and its
        // format needs one. The format may be null for a path that matches none, so it is tested
        // before its options are read.
        if (!check.gridGiven && read.gridGiven && format != nullptr &&
            (format->options & needsGrid) != 0) {
            check.gridGiven = true;
            std::copy(std::begin(read.grid), std::end(read.grid), check.grid);
        }
        // The file is checked alone, so an option that would suit another file's format does not
        // count as used for this one.
        unused = unusedFieldOption({options.files[f]}, check);
        if (!unused.empty() && options.files.size() > 1) {
            unused = printableText(options.files[f]) + ": " + unused;  // which of the files
        }
    }
    // An empty text means that all the options were of use; anything else becomes a misuse of the
    // command line.
    return unused.empty() ? std::nullopt : std::optional<Problem>(misuse(unused));
}
