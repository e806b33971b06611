// The particle system: its particles, their look and the GLSL program that draws them.
// The particles are born, stepped and coloured by the GL-free functions of sim/
// (spawnParticles, stepParticles, fillSpeedColors, the depth order); this class adds the
// program and the pass.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "field/VectorField.h"
#include "render/ShaderProgram.h"
#include "sim/Particle.h"
#include "sim/ParticleLook.h"
#include "sim/Step.h"

// radius, opacity and highlighting are the ParticleLook it derives from: the keys change
// them through that base, and a new system starts from its defaults (6, 0.5, off).
class ParticleSystem : public ParticleLook {
public:
    // `births` says where the particles are born, now and at every rebirth of a step, and
    // `lifetimes` how long they live.
    explicit ParticleSystem(int32_t count, Births births = Births::Cube, Lifetimes lifetimes = {});
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One simulation step by `inputs`, with this system's births and lifetimes; does
    // nothing while paused.
    void update(StepInputs inputs);
    // Draws every particle as one point through `program`; leaves no program current.
    void draw();
    // Fills pointColors with each particle's colour by the speed of `field` where it is
    // (fillSpeedColors: sampled as the step with inputs `step` samples, its wrap included,
    // `low` to `high` across the map, a particle a tracker tinted keeping the tracker's
    // colour while highlighting is on). `step` must have samples and U, V, W >= 1. The array
    // is allocated by the first fill only.
    void colorBySpeed(const StepInputs& step, double low, double high, double lowEnd = 0.0);
    // Fills pointColors with `color` for every particle (fillPlainColors: a particle a tracker
    // tinted keeping the tracker's colour while highlighting is on), allocated as above.
    void colorPlain(const float color[3]);
    // The pass of draw with each particle's r, g, b read from pointColors instead of its
    // own `color` (the fourth component is still its highlight). While pointColors holds
    // fewer than count colours it is draw itself.
    void drawPointColors();
    // Reorders the particles back to front for the current GL model-view matrix.
    void sortByDepth();

    int32_t count;
    std::unique_ptr<Particle[]> particles;
    ShaderProgram program;
    int32_t windowWidth;
    int32_t windowHeight;
    Births births;
    Lifetimes lifetimes;
    // The colours drawPointColors sends: r, g, b of particle i at 3i. Empty until a fill,
    // so that particles drawn in their own colours cost nothing here.
    std::vector<float> pointColors;

private:
    void sizePointColors();
};
