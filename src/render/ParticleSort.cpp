// PLACEHOLDER: replaced by the simulation module.
#include "sim/ParticleSystem.h"
void ParticleSystem::sortByDepth() {}
