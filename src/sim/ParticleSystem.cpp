// PLACEHOLDER: replaced by the simulation module.
#include "sim/ParticleSystem.h"
ParticleSystem::ParticleSystem(int32_t n)
    : count(n), radius(6.0f), opacity(0.5f), highlighting(false),
      program("../data/shaders/particle.vert", nullptr, "../data/shaders/particle.frag", true, 0, 5, 12),
      windowWidth(512), windowHeight(512) {
    particles.reset(new Particle[count]());
}
ParticleSystem::~ParticleSystem() = default;
void ParticleSystem::update(const float*, int32_t, int32_t, int32_t, int32_t, int32_t, bool,
                            const float*, const float*, const float*) {}
