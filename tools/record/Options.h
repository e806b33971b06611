// The recorder's command line.
#pragma once

#include <cstdint>
#include <string>

#include "app/ViewSettings.h"
#include "convert/ConvertedField.h"

struct RecordOptions {
    std::string out;
    std::string field;            // empty: the program's first catalogue field
    ConvertOptions fieldOptions;  // --vars, --time, --layout, --grid: how the field is read
    int32_t frames = 60;
    int32_t stepsPerFrame = 1;
    int width = 512;
    int height = 512;
    double orbitDegrees = 0.0;
    // The program's start scene, with the trackers of seed 1 unless --tracker-seed says
    // otherwise: --count, --divisor, --radius, --opacity, --highlight, --no-boxes, --no-axes,
    // --view, --top, --aspect, --plane, --color, --background, --sample, --integrator.
    StartScene scene{ViewSettings{}, startLook,          100000,       1u,          StartView{},
                     false,          ParticleColoring{}, SceneColor{}, StepMethod{}};
    int framesPerSecond = 30;  // of a video
    std::string timings;       // per-frame phase times as CSV, for the benchmark
    std::string title;         // --title: drawn with the frame's time when times are played
    bool help = false;
};

extern const char* const recordUsage;

// Parses argv into `options`; false with the problem in `error` (a misused command line).
bool parseRecordOptions(int argc, char** argv, RecordOptions& options, std::string& error);
