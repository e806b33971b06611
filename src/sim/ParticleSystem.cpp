// The particle system: its array of particles and its drawing program. Construction
// draws the particle generator once per particle, in index order; update() is the step.
#include "sim/ParticleSystem.h"

#include "field/DataDirectory.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"

ParticleSystem::ParticleSystem(int32_t n)
    : count(n),
      radius(6.0f),
      opacity(0.5f),
      highlighting(false),
      program((dataDirectory() + "shaders/particle.vert").c_str(), nullptr,
              (dataDirectory() + "shaders/particle.frag").c_str(), true, 0, 5, 12),
      windowWidth(512),
      windowHeight(512) {
    // A failed allocation throws out of here; the program built above is then released.
    particles.reset(new Particle[count > 0 ? count : 0]);
    for (int32_t i = 0; i < count; ++i) {
        respawn(particles[i]);
    }
}

// The particles need nothing; the array is released first, then the program (as a member).
ParticleSystem::~ParticleSystem() {
    particles.reset();
}

void ParticleSystem::update(const float* samples, int32_t components, int32_t U, int32_t V,
                            int32_t W, int32_t velocityDivisor, bool paused,
                            const float* trackerCenters, const float* trackerHalfSizes,
                            const float* trackerColors) {
    StepInputs inputs;
    inputs.samples = samples;
    inputs.components = components;
    inputs.U = U;
    inputs.V = V;
    inputs.W = W;
    inputs.velocityDivisor = velocityDivisor;
    inputs.paused = paused;
    inputs.trackerCenters = trackerCenters;
    inputs.trackerHalfSizes = trackerHalfSizes;
    inputs.trackerColors = trackerColors;
    stepParticles(particles.get(), count, inputs);
}
