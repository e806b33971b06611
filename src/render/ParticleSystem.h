// The particle system: its particles, their look and the GLSL program that draws them.
// The particles are born and stepped by the GL-free functions of sim/ (spawnParticles,
// stepParticles, the depth order); this class adds the program and the pass.
#pragma once

#include <cstdint>
#include <memory>

#include "field/VectorField.h"
#include "render/ShaderProgram.h"
#include "sim/Particle.h"
#include "sim/ParticleLook.h"
#include "sim/Step.h"

// radius, opacity and highlighting are the ParticleLook it derives from: the keys change
// them through that base, and a new system starts from its defaults (6, 0.5, off).
class ParticleSystem : public ParticleLook {
public:
    explicit ParticleSystem(int32_t count);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One simulation step through the field by `method` (the specified step unless given);
    // does nothing while paused.
    void update(const float* samples, int32_t components, int32_t U, int32_t V, int32_t W,
                int32_t velocityDivisor, bool paused, const float* trackerCenters,
                const float* trackerHalfSizes, const float* trackerColors, StepMethod method = {});
    // Draws every particle as one point through `program`; leaves no program current.
    void draw();
    // The same pass with each particle in the viridis colour of the speed of `field` at
    // its cell, `low` to `high` across the map; with highlighting on, a particle a tracker
    // tinted keeps the tracker's colour. `field` must have samples.
    void drawBySpeed(const VectorField& field, double low, double high);
    // Reorders the particles back to front for the current GL model-view matrix.
    void sortByDepth();

    int32_t count;
    std::unique_ptr<Particle[]> particles;
    ShaderProgram program;
    int32_t windowWidth;
    int32_t windowHeight;
};
