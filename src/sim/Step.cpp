// The fast form of the step. Per step it precomputes what every particle shares (tracker
// bounds as floats, the divisor, the field's strides); per particle it runs without calls
// and with branch-free tracker tests, and calls respawn only for the rare rebirth, in
// index order. The results are those of stepParticlesReference, byte for byte.
#include "sim/Step.h"

#include <cmath>
#include <limits>

#include "sim/ParticleGenerator.h"
#include "sim/Trackers.h"

namespace {

// Tracker t's box on axis a as the float range [lo, hi]. For a float coordinate c and a
// double bound b, c >= b exactly when c >= (the smallest float >= b), and c <= b exactly
// when c <= (the largest float <= b); so comparing floats against these bounds gives the
// same answers as comparing the coordinate in double against center -/+ halfSize in double.
struct TrackerBounds {
    float lo[TrackerCount][3];
    float hi[TrackerCount][3];
    float color[TrackerCount][3];
};

float floatAtLeast(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) < bound) {
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    }
    return f;  // NaN stays NaN: no coordinate compares true against it
}

float floatAtMost(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) > bound) {
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    }
    return f;
}

TrackerBounds makeTrackerBounds(const StepInputs& in) {
    TrackerBounds b;
    for (int t = 0; t < TrackerCount; ++t) {
        for (int a = 0; a < 3; ++a) {
            const double center = in.trackerCenters[3 * t + a];
            const double halfSize = in.trackerHalfSizes[3 * t + a];
            b.lo[t][a] = floatAtLeast(center - halfSize);
            b.hi[t][a] = floatAtMost(center + halfSize);
            b.color[t][a] = in.trackerColors[3 * t + a];
        }
    }
    return b;
}

// How many velocity components a lookup reads: 0 (no samples, or none per node), 1, 2, 3.
template <int Read>
int64_t stepScalar(Particle* particles, int32_t count, const StepInputs& in,
                   const TrackerBounds& tb) {
    const double divisor = static_cast<double>(static_cast<float>(in.velocityDivisor));
    const double sizeU = in.U, sizeV = in.V, sizeW = in.W;
    const int64_t lastU = in.U - 1, lastV = in.V - 1, lastW = in.W - 1;
    const int64_t strideV = in.U, strideW = int64_t{in.U} * in.V;
    const int64_t components = in.components;
    const float* samples = in.samples;
    int64_t reborn = 0;
    for (int32_t n = 0; n < count; ++n) {
        Particle& p = particles[n];
        const float x = p.position[0], y = p.position[1], z = p.position[2];
        // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double
        // sum of two floats rounds to the float sum and halving is exact.
        const float ux = (x + 1.0f) * 0.5f;
        const float uy = (y + 1.0f) * 0.5f;
        const float uz = (z + 1.0f) * 0.5f;
        const float age = p.age + 0.1f;  // likewise exact against the double sum
        p.age = age;
        const bool outside = (ux <= 0.0f) | (ux >= 1.0f) | (uy <= 0.0f) | (uy >= 1.0f) |
                             (uz <= 0.0f) | (uz >= 1.0f);
        const bool expired = static_cast<double>(p.lifetime) < static_cast<double>(age);
        if (__builtin_expect(outside | expired, 0)) {
            respawn(p);
            ++reborn;
            continue;
        }

        int hit = -1;
        for (int t = 0; t < TrackerCount; ++t) {
            const bool inside = (x >= tb.lo[t][0]) & (x <= tb.hi[t][0]) & (y >= tb.lo[t][1]) &
                                (y <= tb.hi[t][1]) & (z >= tb.lo[t][2]) & (z <= tb.hi[t][2]);
            hit = inside ? t : hit;
        }
        if (hit >= 0) {
            p.color[0] = tb.color[hit][0];
            p.color[1] = tb.color[hit][1];
            p.color[2] = tb.color[hit][2];
            p.highlight = 100.0f;
        }

        double vx = 0.0, vy = 0.0, vz = 0.0;
        if (Read > 0) {
            int64_t i = static_cast<int64_t>(static_cast<double>(ux) * sizeU);
            int64_t j = static_cast<int64_t>(static_cast<double>(uy) * sizeV);
            int64_t k = static_cast<int64_t>(static_cast<double>(uz) * sizeW);
            i = i < lastU ? i : lastU;
            j = j < lastV ? j : lastV;
            k = k < lastW ? k : lastW;
            const float* node = samples + (i + strideV * j + strideW * k) * components;
            vx = node[0];
            if (Read > 1) vy = node[1];
            if (Read > 2) vz = node[2];
        }
        p.position[0] = static_cast<float>(static_cast<double>(x) + vx / divisor);
        p.position[1] = static_cast<float>(static_cast<double>(y) + vy / divisor);
        p.position[2] = static_cast<float>(static_cast<double>(z) + vz / divisor);
    }
    return reborn;
}

StepCode currentCode = StepCode::Portable;

}  // namespace

int64_t stepParticles(Particle* particles, int32_t count, const StepInputs& in) {
    if (in.paused || count <= 0) {
        return 0;
    }
    const TrackerBounds bounds = makeTrackerBounds(in);
    const int read = (in.samples == nullptr || in.components <= 0) ? 0
                     : (in.components < 3 ? in.components : 3);
    switch (read) {
        case 0: return stepScalar<0>(particles, count, in, bounds);
        case 1: return stepScalar<1>(particles, count, in, bounds);
        case 2: return stepScalar<2>(particles, count, in, bounds);
        default: return stepScalar<3>(particles, count, in, bounds);
    }
}

StepCode bestStepCode() {
    return StepCode::Portable;
}

StepCode useStepCode(StepCode code) {
    currentCode = code == StepCode::Avx2 ? bestStepCode() : StepCode::Portable;
    return currentCode;
}
