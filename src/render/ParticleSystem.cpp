// Construction, destruction and the step of the particle system. The program is built
// before the particles are born, so that its messages come first and a failed allocation
// releases it again.
#include "render/ParticleSystem.h"

#include "field/DataDirectory.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"

ParticleSystem::ParticleSystem(int32_t n)
    : count(n),
      program((dataDirectory() + "shaders/particle.vert").c_str(), nullptr,
              (dataDirectory() + "shaders/particle.frag").c_str(), true, 0, 5, 12),
      windowWidth(512),
      windowHeight(512) {
    particles = spawnParticles(count);
}

// The particles need nothing; the array is released first, then the program (as a member).
ParticleSystem::~ParticleSystem() {
    particles.reset();
}

void ParticleSystem::update(const float* samples, int32_t components, int32_t U, int32_t V,
                            int32_t W, int32_t velocityDivisor, bool paused,
                            const float* trackerCenters, const float* trackerHalfSizes,
                            const float* trackerColors, StepMethod method) {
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
    inputs.method = method;
    stepParticles(particles.get(), count, inputs);
}
