// The simulation step over a particle array, free of GL: every particle ages, is reborn
// when outside the open cube or expired, is tinted by the trackers that contain it and
// moves by its cell's field sample divided by the velocity divisor. Intermediate
// arithmetic is double precision, every stored value a 32-bit float; rebirths draw the
// particle generator in index order, so every form of the step gives the same bytes.
#pragma once

#include <cstdint>

#include "sim/Particle.h"

// The inputs that stay fixed during one step (all owned by the caller).
struct StepInputs {
    const float* samples = nullptr;  // absent: zero velocity everywhere
    int32_t components = 0;
    int32_t U = 0;
    int32_t V = 0;
    int32_t W = 0;
    int32_t velocityDivisor = 100;  // at least 1
    bool paused = false;
    const float* trackerCenters = nullptr;    // 15 floats
    const float* trackerHalfSizes = nullptr;  // 15 floats
    const float* trackerColors = nullptr;     // 15 floats
};

// One step, the fast form. Returns the number of particles reborn.
int64_t stepParticles(Particle* particles, int32_t count, const StepInputs& inputs);

// One step written plainly, sub-step by sub-step; the fast form must match it byte for byte.
int64_t stepParticlesReference(Particle* particles, int32_t count, const StepInputs& inputs);

// Which machine code the fast form runs; the portable one exists on every x86-64 and on
// other targets, the AVX2 one only where the processor has AVX2 and FMA.
enum class StepCode { Portable, Avx2 };
// The code the fast form picked for this processor.
StepCode bestStepCode();
// Forces the fast form onto `code` (tests compare both with the reference); a request for
// code this processor lacks keeps the portable one. Returns the code now in use.
StepCode useStepCode(StepCode code);
