// The step in its plain scalar form: the yardstick the fast form is tested against.
#include "field/VectorField.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/Trackers.h"

int64_t stepParticlesReference(Particle* particles, int32_t count, const StepInputs& in) {
    if (in.paused) {
        return 0;
    }
    const double divisor = static_cast<double>(static_cast<float>(in.velocityDivisor));
    // Without all three tracker arrays there is nothing to tint with.
    const int trackers = in.trackerCenters != nullptr && in.trackerHalfSizes != nullptr &&
                                 in.trackerColors != nullptr
                             ? TrackerCount
                             : 0;
    int64_t reborn = 0;
    for (int32_t n = 0; n < count; ++n) {
        Particle& p = particles[n];
        float u[3];
        for (int a = 0; a < 3; ++a) {
            u[a] = static_cast<float>((static_cast<double>(p.position[a]) + 1.0) * 0.5);
        }
        bool outside = false;
        for (int a = 0; a < 3; ++a) {
            if (u[a] <= 0.0f || u[a] >= 1.0f) {
                outside = true;
            }
        }
        p.age = static_cast<float>(static_cast<double>(p.age) + static_cast<double>(0.1f));
        const bool expired = static_cast<double>(p.lifetime) < static_cast<double>(p.age);
        if (outside || expired) {
            respawn(p);
            ++reborn;
            continue;
        }

        for (int t = 0; t < trackers; ++t) {
            bool inside = true;
            for (int a = 0; a < 3; ++a) {
                const double center = in.trackerCenters[3 * t + a];
                const double halfSize = in.trackerHalfSizes[3 * t + a];
                const double coordinate = p.position[a];
                if (!(center - halfSize <= coordinate && coordinate <= center + halfSize)) {
                    inside = false;
                }
            }
            if (inside) {
                for (int a = 0; a < 3; ++a) {
                    p.color[a] = in.trackerColors[3 * t + a];
                }
                p.highlight = 100.0f;
            }
        }

        double velocity[3] = {0.0, 0.0, 0.0};
        if (in.samples != nullptr) {
            const int32_t sizes[3] = {in.U, in.V, in.W};
            int64_t index[3];
            for (int a = 0; a < 3; ++a) {
                index[a] = static_cast<int64_t>(static_cast<double>(u[a]) * sizes[a]);
                if (index[a] >= sizes[a]) {
                    index[a] = sizes[a] - 1;
                }
            }
            const int64_t cell = nodeIndex(index[0], index[1], index[2], in.U, in.V);
            const float* node = in.samples + cell * in.components;
            for (int a = 0; a < 3 && a < in.components; ++a) {
                velocity[a] = node[a];
            }
        }
        for (int a = 0; a < 3; ++a) {
            p.position[a] =
                static_cast<float>(static_cast<double>(p.position[a]) + velocity[a] / divisor);
        }
    }
    return reborn;
}
