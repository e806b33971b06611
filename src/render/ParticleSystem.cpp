// Construction, destruction and the step of the particle system. The program is built
// before the particles are born, so that its messages come first and a failed allocation
// releases it again.
#include "render/ParticleSystem.h"

#include "field/DataDirectory.h"
#include "sim/ParticleGenerator.h"
#include "sim/SpeedColors.h"
#include "sim/Step.h"

ParticleSystem::ParticleSystem(int32_t n, Births birthPlace, Lifetimes lives)
    : count(n),
      program((dataDirectory() + "shaders/particle.vert").c_str(), nullptr,
              (dataDirectory() + "shaders/particle.frag").c_str(), true, 0, 5, 12),
      windowWidth(512),
      windowHeight(512),
      births(birthPlace),
      lifetimes(lives) {
    particles = spawnParticles(count, births, lifetimes);
}

// The particles need nothing; the array is released first, then the program (as a member).
ParticleSystem::~ParticleSystem() {
    particles.reset();
}

void ParticleSystem::update(StepInputs inputs) {
    inputs.births = births;
    inputs.lifetimes = lifetimes;
    stepParticles(particles.get(), count, inputs);
}

void ParticleSystem::colorBySpeed(const StepInputs& step, double low, double high, double lowEnd) {
    sizePointColors();
    fillSpeedColors(particles.get(), count, step, low, high, highlighting, pointColors.data(),
                    lowEnd);
}

void ParticleSystem::colorPlain(const float color[3]) {
    sizePointColors();
    fillPlainColors(particles.get(), count, color, highlighting, pointColors.data());
}

void ParticleSystem::sizePointColors() {
    const size_t size = 3 * static_cast<size_t>(count > 0 ? count : 0);
    if (pointColors.size() != size) {
        pointColors.resize(size);  // once: the count never changes
    }
}
