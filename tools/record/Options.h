// The recorder's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ViewSettings.h"
#include "common/CommandLine.h"
#include "common/Problem.h"
#include "readers/ConvertedField.h"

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
    // otherwise: the scene's options as the program takes them (--count, --divisor, --radius,
    // --opacity, --highlight, --no-boxes, --no-axes, --view, --top, ...).
    StartScene scene = repeatableScene(100000);
    int framesPerSecond = 30;  // of a video
    std::string timings;       // per-frame phase times as CSV, for the benchmark
    std::string title;         // --title: drawn with the frame's time when times are played
    bool viewGiven = false;
    bool fpsGiven = false;
};

// The recorder's command line, its table bound to `options`.
CommandLineTable recordCommandLine(RecordOptions& options);

// Parses argv into `options`; a misused command line says why.
std::optional<Problem> parseRecordOptions(int argc, char** argv, RecordOptions& options);
