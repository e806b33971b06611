// The viewing settings the keys p, b, c, a, V and v change: one plain record, held once in
// AppState and read by the frame. The start options and the recorder begin from it too,
// and from the colours of the scene, which no key changes.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/ParticleLook.h"
#include "sim/Step.h"

struct ViewSettings {
    bool paused = false;
    bool depthTest = false;  // the GL depth test follows it (key b, initGraphics)
    bool showBoxes = true;   // the domain box and the five tracker boxes
    bool showAxes = true;
    int32_t velocityDivisor = 100;  // never below 1
    // --dt: the model time one step advances, in seconds; the velocity divisor is then unused
    // and V and v make a step longer (x 1.25) and shorter (x 0.8).
    std::optional<double> stepSeconds;

    bool operator==(const ViewSettings&) const = default;
};

// Where the camera starts: the start view turned by `azimuth` degrees about the scene's
// vertical axis and `elevation` degrees about the screen's horizontal axis, the scene's
// origin `distance` units from the eye (--view AZ,EL[,DIST]); or, with `top`, the map
// view: orthographic, down the z axis, +x to the right and +y up (--top). The mouse goes
// on from there.
struct StartView {
    double azimuth = 0.0;
    double elevation = 0.0;
    double distance = 3.0;
    bool top = false;
    // --aspect grid: the cube drawn with its sides in proportion to the field's node counts
    // (144:73:1 is a flat rectangle); the step keeps its cube.
    bool gridAspect = false;

    bool operator==(const StartView&) const = default;
};

// How the particles are coloured: grey, or the tracker that tinted them, as ever; or, by
// `bySpeed`, the speed of the field where each one is through viridis, from `low` to
// `high` when both are given, else over the current field's speed range
// (--color speed[:MIN:MAX]).
struct ParticleColoring {
    bool bySpeed = false;
    std::optional<double> low;
    std::optional<double> high;

    bool operator==(const ParticleColoring&) const = default;
};

// An sRGB colour, each component 0 to 1.
struct SceneColor {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;

    bool operator==(const SceneColor&) const = default;
};

// The lines and text that stay readable on `background`: black on a light one, white on a
// dark one. Light is a relative luminance above 0.179, where black and white contrast
// with it equally.
inline SceneColor decorationColor(const SceneColor& background) {
    const auto linear = [](float c) {
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance = 0.2126f * linear(background.r) + 0.7152f * linear(background.g) +
                            0.0722f * linear(background.b);
    return luminance > 0.179f ? SceneColor{0.0f, 0.0f, 0.0f} : SceneColor{1.0f, 1.0f, 1.0f};
}

// What a map shows besides its particles: the world's shorelines or a shapefile's lines over
// them, the field's speed as an image beneath them, and trails that fade behind them.
struct MapLayers {
    bool coastlines = false;     // --coastlines: the shorelines of GSHHG
    std::string coastlinesFile;  // --coastlines-file FILE.shp: a shapefile's lines; empty: none
    // --underlay speed[:MIN:MAX]: the speed of the shown field beneath the particles, in the
    // colour map of --color speed, from `underlayLow` to `underlayHigh` when given, else over
    // the first field's speed range.
    bool underlay = false;
    std::optional<double> underlayLow;
    std::optional<double> underlayHigh;
    int32_t trails = 0;  // --trails N: streaks of about N frames; 0: none

    bool operator==(const MapLayers&) const = default;
};

// The lifetimes of a map's particles when none are asked for: lives of 100 to 300 steps, so
// that rebirths keep the map evenly covered where the flow gathers its particles.
inline constexpr Lifetimes mapLifetimes{20, 40};

// The look of the program's first particle system (a new system's own defaults are
// radius 6 and opacity 0.5).
inline constexpr ParticleLook startLook{6.0f, 0.15f, false};

// The scene a run starts from: the settings, the first particle system's count and look,
// the seed of the first trackers, the view and the step's method. The program's start
// options fill it, and the recorder's options.
struct StartScene {
    ViewSettings settings;
    ParticleLook look = startLook;
    std::optional<int32_t> count;         // none: the count table's first, 100000
    std::optional<uint32_t> trackerSeed;  // none: the clock
    StartView view;
    bool plane = false;  // --plane: particles born in the plane z = 0 only
    ParticleColoring coloring;
    SceneColor background;  // white
    // --sample, --integrator; default the cell's node (the blend of the eight around it on
    // a map: settleSceneForField), one sample
    StepMethod method;
    bool samplingGiven = false;  // --sample was given
    // --threads N: the threads the step and the speed colours run on; 0 (none given) is
    // every core the process may run on (sceneThreads).
    int32_t threads = 0;
    // --lifetime A:B (lives of A to B steps) or standard; none: the usual 50..500, but for a map
    // (--plane), where mapLifetimes holds.
    std::optional<Lifetimes> lifetimes;
    bool divisorGiven = false;  // --divisor was given
    MapLayers layers;           // --coastlines, --coastlines-file, --underlay, --trails
    bool aspectGiven = false;   // --aspect was given
    bool boxesGiven = false;    // --boxes or --no-boxes was given
    bool axesGiven = false;     // --axes or --no-axes was given

    bool operator==(const StartScene&) const = default;
};

// The lifetimes a scene's particles live: those asked for, else a map's (--plane), else
// the usual ones.
inline Lifetimes sceneLifetimes(const StartScene& scene) {
    return scene.lifetimes.value_or(scene.plane ? mapLifetimes : Lifetimes{});
}

// The scene a tool starts from: `count` particles and the trackers of seed 1, so that runs
// repeat; the rest as the program starts.
inline StartScene repeatableScene(int32_t count) {
    StartScene scene;
    scene.count = count;
    scene.trackerSeed = 1u;
    return scene;
}
