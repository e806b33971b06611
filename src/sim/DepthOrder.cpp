// The depth comparator and the on-demand sort of the particle array.
#include "sim/DepthOrder.h"

#include <algorithm>
#include <cmath>

float eyeDepth(const float* m, const Particle& p) {
    const double depth = static_cast<double>(m[2]) * p.position[0] +
                         static_cast<double>(m[6]) * p.position[1] +
                         static_cast<double>(m[10]) * p.position[2] + static_cast<double>(m[14]);
    return static_cast<float>(depth);
}

DepthLess::DepthLess(const float* modelView) {
    std::copy(modelView, modelView + 16, m);
}

bool DepthLess::operator()(const Particle& a, const Particle& b) const {
    // Both depths are recomputed at every comparison, as floats.
    const float da = eyeDepth(m, a);
    const float db = eyeDepth(m, b);
    if (std::isnan(da)) {
        return !std::isnan(db);
    }
    if (std::isnan(db)) {
        return false;
    }
    return da < db;
}

void sortParticlesByDepth(Particle* particles, int32_t count, const float* modelView) {
    if (count <= 1) {
        return;
    }
    std::sort(particles, particles + count, DepthLess(modelView));
}
