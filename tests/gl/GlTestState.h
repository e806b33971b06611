// The state start-up leaves behind, captured once before the first test, and its return
// after every test, whatever the test changed or wherever an assertion stopped it. Each gl
// test therefore starts from the program's start state, in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Particle.h"
#include "view/Manipulator.h"

struct StartState {
    // AppState's plain values.
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    bool showBoxes = false;
    bool showAxes = false;
    int32_t particleCountIndex = 0;
    int32_t velocityDivisor = 0;
    int32_t nextFieldIndex = 0;
    std::string currentFieldName;
    bool paused = false;
    bool depthTest = false;
    // The field as loaded.
    int32_t U = 0, V = 0, W = 0, components = 0;
    std::vector<float> samples;
    // Trackers: five (x, y, z) centres, half sizes and (r, g, b) colours.
    std::vector<float> trackerCenters, trackerHalfSizes, trackerColors;
    // The particle system.
    bool hasParticleSystem = false;
    int32_t particleCount = 0;
    std::vector<Particle> particles;
    float radius = 0.0f;
    float opacity = 0.0f;
    bool highlighting = false;
    int32_t systemWindowWidth = 0;
    int32_t systemWindowHeight = 0;
    // The camera and the particle generator.
    ExamineManipulator camera;
    uint32_t generatorState = 0;
    // GL settings start-up makes.
    bool glDepthTest = false;
    bool glBlend = false;
    int blendSource = 0, blendDestination = 0, depthFunction = 0;  // GL enums
};

// Captures the state once; call after start-up and the first reshape.
void captureStartState();
const StartState& startState();
// Puts the captured state back into AppState, the generator, the camera and GL.
void restoreStartState();
