// Back-to-front order of the particles for a given model-view matrix, without GL.
#pragma once

#include <cstdint>

#include "sim/Particle.h"

// Eye-space z of a particle: m[2]x + m[6]y + m[10]z + m[14] in double, stored as a float.
// `modelView` is 16 floats in OpenGL's column-major order.
float eyeDepth(const float* modelView, const Particle& particle);

// Ascending eye depth: the farthest particle (most negative z) first. A depth that is NaN
// (an infinite coordinate times a zero matrix entry) sorts before every number, and NaNs
// are equal to one another, so the order stays a strict weak order whatever the input.
struct DepthLess {
    explicit DepthLess(const float* modelView);
    bool operator()(const Particle& a, const Particle& b) const;

    float m[16];
};

// Reorders the `count` particles in place into DepthLess order (an unstable sort).
void sortParticlesByDepth(Particle* particles, int32_t count, const float* modelView);
