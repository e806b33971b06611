// The state start-up leaves behind, captured once before the first test, and its return
// after every test, whatever the test changed or wherever an assertion stopped it. Each gl
// test therefore starts from the program's start state, in any order.
#pragma once

#include <cstdint>
#include <vector>

#include "app/AppState.h"
#include "sim/Particle.h"
#include "view/Manipulator.h"

// Everything a test can change, as values: AppState's plain values whole, copies of what
// it owns, the camera, the particle generator and the GL settings start-up makes.
struct StartState {
    AppValues values;
    // The field as loaded.
    int32_t U = 0, V = 0, W = 0, components = 0;
    std::vector<float> samples;
    // Trackers: five (x, y, z) centres, half sizes and (r, g, b) colours.
    std::vector<float> trackerCenters, trackerHalfSizes, trackerColors;
    // The particle system.
    bool hasParticleSystem = false;
    int32_t particleCount = 0;
    std::vector<Particle> particles;
    ParticleLook look;
    Births births = Births::Cube;
    int32_t systemWindowWidth = 0;
    int32_t systemWindowHeight = 0;
    ExamineManipulator camera;
    uint32_t generatorState = 0;
    bool glDepthTest = false;
    bool glBlend = false;
    int blendSource = 0, blendDestination = 0, depthFunction = 0;  // GL enums

    bool operator==(const StartState&) const = default;
};

// The state as it is now.
StartState currentState();
// Captures the state once; call after start-up and the first reshape.
void captureStartState();
const StartState& startState();
// Puts the captured state back into AppState, the generator, the camera and GL.
void restoreStartState();
