// The one program-wide state. The toolkit's callbacks carry no user data and reach it
// directly through `appState`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FieldEarth.h"
#include "app/PlacedMapLines.h"
#include "app/ViewSettings.h"
#include "field/VectorField.h"
#include "loading/FieldLoading.h"
#include "render/MapLayerObjects.h"
#include "render/ParticleSystem.h"
#include "series/FieldSeries.h"
#include "view/GlutExamine.h"

// The state's plain values: copied, compared and put back whole (the gl tests do), so a
// value added here is carried along without further code.
struct AppValues {
    int32_t windowWidth = 512;
    int32_t windowHeight = 512;
    ViewSettings settings;           // what the keys p, b, c, a, V and v change
    int32_t particleCountIndex = 2;  // advanced before each creation: the first system has 100000
    int32_t nextFieldIndex = 3;      // the first field is vortex_spiral
    std::string currentFieldName;
    std::vector<std::string> fieldFiles;      // the program's arguments; empty: the catalogue
    ConvertOptions fieldOptions;              // how the field files are read (--vars, --time, ...)
    std::vector<ConvertOptions> fileOptions;  // per field file, when each has its own
    // The first file's times played in turn (--time all or A:B): the field is the series'
    // slice of step `playedSteps`, counting the steps that ran (not the paused frames).
    bool playing = false;
    int64_t playedSteps = 0;
    // What the first particle system starts with: the defaults, or the start options.
    ParticleLook firstLook = startLook;
    std::optional<int32_t> firstCount;    // none: the count table's, 100000
    Births births = Births::Cube;         // where every particle system's particles are born
    std::optional<uint32_t> trackerSeed;  // the first trackers' seed; none: the clock
    StartView view;                       // where the camera starts; `top`: the map view
    ParticleColoring coloring;            // --color
    // The speeds at the two ends of the colour map while colouring by speed: those given,
    // else the current field's range (updateSpeedRange sets them after every field change).
    double speedLow = 0.0;
    double speedHigh = 0.0;
    // The speeds at the two ends of the underlay's colour map (--underlay): those given, else
    // the first field's range (of its first time, when a series plays), kept through every
    // later time and field so that a colour means the same speed all along. Taken once, by
    // updateSpeedRange after the first field.
    double underlayLow = 0.0;
    double underlayHigh = 0.0;
    bool underlayRangeTaken = false;
    // Changes of the current field (changeVectorField), so that what was drawn from one field
    // is not taken for another's.
    int64_t fieldChanges = 0;
    // Changes of the map's lines (mapLines), so that lines placed from one are not taken for
    // another's.
    int64_t mapLinesChanges = 0;
    std::string title;       // the caption's first line (the recorder's --title)
    bool statusLine = true;  // the frame carries the status line (the window; not the recorder)
    SceneColor background;   // the clear colour; the lines and text follow it
    StepMethod stepMethod;   // how every step moves the particles (--sample, --integrator)
    Lifetimes lifetimes;     // of every particle system's particles (--lifetime, a map's)
    // Where the shown field lies and what its velocity is in, for the wrap, the polar cells
    // and a step of a given duration (settings.stepSeconds).
    FieldPlace fieldPlace;
    bool fieldMissing = false;   // the shown field may hold missing (NaN) nodes
    MapLayers layers;            // shorelines, the speed beneath, trails (start options)
    int64_t timerFrequency = 0;  // counter ticks per second
    int64_t fpsWindowStart = 0;  // counter ticks
    int32_t frameCount = 0;
    float fps = 0.0f;
    unsigned int fontListBase = 0;  // first of 128 glyph display lists

    bool operator==(const AppValues&) const = default;
};

// The values and what the state owns: the field, the camera, the particle system, the
// trackers and the map's layers.
struct AppState : AppValues {
    static constexpr int32_t particleCountsSize = 6;
    static constexpr int32_t particleCounts[particleCountsSize] = {500,    5000,   50000,
                                                                   100000, 500000, 1000000};
    // The first field file, read before the window opened (so that a file that cannot be
    // read ends the program before it); the first switch takes it instead of reading again.
    std::optional<LoadedField> firstField;
    VectorField currentField;
    // The times of the first file, with --time all or A:B, until the field key moves on.
    std::unique_ptr<FieldSeries> series;
    GlutExamine camera;
    std::unique_ptr<ParticleSystem> particleSystem;
    std::unique_ptr<float[]> trackerCenters;    // 5 (x, y, z)
    std::unique_ptr<float[]> trackerHalfSizes;  // 5 (x, y, z)
    std::unique_ptr<float[]> trackerColors;     // 5 (r, g, b)
    MapLines mapLines;              // what the map draws over the field, in degrees (readMapLines)
    PlacedMapLines placedMapLines;  // mapLines placed on the shown field's grid
    MapLayerObjects mapLayers;      // the underlay, trail and shoreline layers and their GL objects
};

extern AppState appState;
