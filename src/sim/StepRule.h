// The rules of the step's methods, in double, over any velocity: the step applies them to
// the field's samples (sampleVelocity), the bench to fields known in closed form, so that
// both follow one order of operations (see StepInputs).
#pragma once

#include "sim/Step.h"

// The displacement of a particle at `start` in one step of `integrator`, with `divisor` the
// velocity divisor as a float, widened; velocity(position, v) fills v[0..2] at a position.
template <class Velocity>
void ruleDisplacement(Integrator integrator, double divisor, const double start[3],
                      Velocity&& velocity, double displacement[3]) {
    double k[3], sum[3], p[3];
    velocity(start, k);  // k1
    for (int a = 0; a < 3; ++a) sum[a] = k[a];
    if (integrator == Integrator::Rk2) {
        for (int a = 0; a < 3; ++a) p[a] = start[a] + (k[a] / divisor) * 0.5;
        velocity(p, k);  // k2
        for (int a = 0; a < 3; ++a) sum[a] = k[a];
    } else if (integrator == Integrator::Rk4) {
        const double along[3] = {0.5, 0.5, 1.0};   // where stages 2, 3 and 4 sample
        const double weight[3] = {2.0, 2.0, 1.0};  // of k2, k3 and k4 in the sum
        for (int s = 0; s < 3; ++s) {
            for (int a = 0; a < 3; ++a) p[a] = start[a] + (k[a] / divisor) * along[s];
            velocity(p, k);
            for (int a = 0; a < 3; ++a) sum[a] = sum[a] + weight[s] * k[a];
        }
    }
    const double over = integrator == Integrator::Rk4 ? 6.0 * divisor : divisor;
    for (int a = 0; a < 3; ++a) displacement[a] = sum[a] / over;
}
