// PLACEHOLDER: replaced by the rendering module.
#include "sim/ParticleSystem.h"
void ParticleSystem::draw() {}
