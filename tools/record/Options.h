// The recorder's command line.
#pragma once

#include <cstdint>
#include <string>

#include "convert/ConvertedField.h"

struct RecordOptions {
    std::string out;
    std::string field;  // empty: the program's first catalogue field
    ConvertOptions fieldOptions;  // --vars, --time, --layout, --grid: how the field is read
    int32_t count = 100000;
    int32_t frames = 60;
    int32_t stepsPerFrame = 1;
    int width = 512;
    int height = 512;
    double orbitDegrees = 0.0;
    uint32_t trackerSeed = 1;
    bool highlight = false;
    float radius;   // startRadius unless given
    float opacity;  // startOpacity unless given
    int32_t divisor = 100;
    bool boxes = true;
    bool axes = true;
    int framesPerSecond = 30;  // of a video
    std::string timings;       // per-frame phase times as CSV, for the benchmark
    bool help = false;
};

extern const char* const recordUsage;

// Parses argv into `options`; false with the problem in `error` (a misused command line).
bool parseRecordOptions(int argc, char** argv, RecordOptions& options, std::string& error);
