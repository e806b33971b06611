// The viewing settings the keys p, b, c, a, V and v change: one plain record, held once in
// AppState and read by the frame. The start options and the recorder begin from it too.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/ParticleLook.h"

struct ViewSettings {
    bool paused = false;
    bool depthTest = false;  // the GL depth test follows it (key b, initGraphics)
    bool showBoxes = true;   // the domain box and the five tracker boxes
    bool showAxes = true;
    int32_t velocityDivisor = 100;  // never below 1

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

// The look of the program's first particle system (a new system's own defaults are
// radius 6 and opacity 0.5).
inline constexpr ParticleLook startLook{6.0f, 0.15f, false};

// The scene a run starts from: the settings, the first particle system's count and look,
// the seed of the first trackers and the view. The program's start options fill it, and the
// recorder's options.
struct StartScene {
    ViewSettings settings;
    ParticleLook look = startLook;
    std::optional<int32_t> count;         // none: the count table's first, 100000
    std::optional<uint32_t> trackerSeed;  // none: the clock
    StartView view;
    bool plane = false;  // --plane: particles born in the plane z = 0 only

    bool operator==(const StartScene&) const = default;
};
