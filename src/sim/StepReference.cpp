// The step in its plain scalar form: the yardstick the fast form is tested against.
#include <limits>

#include "field/VectorField.h"
#include "geo/StepEarth.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/StepForms.h"
#include "sim/StepRule.h"
#include "sim/Trackers.h"

namespace {

// Moves particles one at a time in scalar doubles. Each particle is aged, reborn if it is outside
// or expired, tinted by the trackers that hold it, and then moved either by a direct nearest-node
// lookup or by the integration rule, which samples the field once per stage. Where data can be
// missing, a NaN in a sample stands for it and leads to a rebirth. The lane forms call the same
// range function for particles that do not fill a block, so its arithmetic and order must agree
// with theirs.
double lerp(double a, double b, double f) {
    return a + f * (b - a);
}

}  // namespace

void sampleVelocity(const StepInputs& in, const double position[3], double velocity[3],
                    const float* samples) {
    // A caller may pass another time's samples; they must have the layout of in.samples, since the
    // sizes and components still come from `in`.
    samples = samples != nullptr ? samples : in.samples;
    const int32_t sizes[3] = {in.U, in.V, in.W};
    const int read = in.components < 3 ? in.components : 3;
    const bool wrap = in.earth.wrapX;
    const double p[3] = {wrap ? wrappedX(position[0]) : position[0], position[1], position[2]};
    // Components the field lacks stay 0, so a two-component field gives no motion along z.
    for (int c = 0; c < 3; ++c) velocity[c] = 0.0;
    if (in.method.sampling == Sampling::Nearest) {
        int64_t index[3];
        for (int a = 0; a < 3; ++a) {
            // The narrowing to float can decide which node is nearest. The plain move in
            // stepReferenceRange narrows the same way, so both pick the same node for the same
            // position.
            const float u = static_cast<float>((p[a] + 1.0) * 0.5);
            const double t =
                nearestPlace(static_cast<double>(u), static_cast<double>(sizes[a]), sizes[a] - 1.0);
            index[a] = static_cast<int64_t>(t);
        }
        const float* node =
            samples + nodeIndex(index[0], index[1], index[2], in.U, in.V) * in.components;
        for (int c = 0; c < read; ++c) velocity[c] = node[c];
        return;
    }
    int64_t low[3], high[3];
    double fraction[3];
    for (int a = 0; a < 3; ++a) {
        // x periodic: a g below the first centre lies across the seam from the last one.
        const AxisNodes nodes = linearAxis(p[a], sizes[a], wrap && a == 0);
        low[a] = nodes.low;
        high[a] = nodes.high;
        fraction[a] = nodes.fraction;
    }
    for (int c = 0; c < read; ++c) {
        // corner[dj + 2 dk]: the pair along x at (j, k) blended first.
        double alongX[4];
        for (int dk = 0; dk < 2; ++dk) {
            for (int dj = 0; dj < 2; ++dj) {
                const int64_t j = dj ? high[1] : low[1];
                const int64_t k = dk ? high[2] : low[2];
                const double a = samples[nodeIndex(low[0], j, k, in.U, in.V) * in.components + c];
                const double b = samples[nodeIndex(high[0], j, k, in.U, in.V) * in.components + c];
                // A NaN in either node makes the blend NaN even at fraction 0, because 0 times NaN
                // is NaN. One missing corner is thus enough to mark the sample as missing.
                alongX[dj + 2 * dk] = lerp(a, b, fraction[0]);
            }
        }
        // Along an axis of one node there is nothing to blend (its fraction is 0).
        const bool alongY = in.V > 1, alongZ = in.W > 1;
        // For example, x blends of 1 and 3 with a y fraction of 0.25 give 1 + 0.25 * 2 = 1.5.
        const double alongY0 = alongY ? lerp(alongX[0], alongX[1], fraction[1]) : alongX[0];
        const double alongY1 = alongY ? lerp(alongX[2], alongX[3], fraction[1]) : alongX[2];
        velocity[c] = alongZ ? lerp(alongY0, alongY1, fraction[2]) : alongY0;
    }
}

namespace {

// Whether the step would rebirth a particle born at `p` at once: in a polar cell, or on a
// missing sample. The cube's own faces are not asked: births there are as they always were.
bool birthRefused(const StepInputs& in, const Particle& p) {
    const float uy = static_cast<float>((static_cast<double>(p.position[1]) + 1.0) * 0.5);
    // A southU of 0 or a northU of 1 turns that side's test off. The limits themselves are
    // refused, as in the step's own test: with southU 0.25, a y of -0.5 gives uy 0.25 and is
    // refused.
    if ((in.earth.southU > 0.0f && uy <= in.earth.southU) ||
        (in.earth.northU < 1.0f && uy >= in.earth.northU)) {
        return true;
    }
    if (!in.missing || in.samples == nullptr || in.components <= 0) {
        return false;
    }
    const double at[3] = {p.position[0], p.position[1], p.position[2]};
    double v[3];
    sampleVelocity(in, at, v);
    // Only NaN differs from itself, and only the first component is asked.
    return v[0] != v[0];
}

}  // namespace

// Whether the particle lies inside the cube on a missing sample. It does not look at in.missing,
// so callers test that first.
bool enteredMissing(const StepInputs& in, const Particle& p) {
    if (in.samples == nullptr || in.components <= 0) {
        return false;
    }
    const double at[3] = {p.position[0], p.position[1], p.position[2]};
    for (int a = 0; a < 3; ++a) {
        // Outside the cube (or not a number) is the rebirth test's to find.
        if (!(at[a] >= -1.0 && at[a] <= 1.0)) {
            return false;
        }
    }
    double v[3];
    sampleVelocity(in, at, v);
    return v[0] != v[0];
}

void rebirth(Particle& particle, const StepInputs& in) {
    respawn(particle, in.births, in.lifetimes);
    // After 64 redraws the last position stands even if it would be refused, so the loop ends even
    // where no position is acceptable.
    for (int again = 0; again < 64 && birthRefused(in, particle); ++again) {
        redrawPosition(particle, in.births);
    }
}

void redrawOnMissing(Particle* particles, int32_t count, const StepInputs& in) {
    if (!in.missing) {
        return;
    }
    for (int32_t n = 0; n < count; ++n) {
        // Only missing data is asked about here, not the polar limits that birthRefused also
        // checks. The same cap of 64 redraws applies.
        for (int again = 0; again < 64 && enteredMissing(in, particles[n]); ++again) {
            redrawPosition(particles[n], in.births);
        }
    }
}

std::unique_ptr<Particle[]> spawnParticlesIn(int32_t count, const StepInputs& in) {
    // A negative count gives an empty array instead of an invalid size, and the loop below then
    // does nothing.
    std::unique_ptr<Particle[]> particles(new Particle[count > 0 ? count : 0]);
    for (int32_t i = 0; i < count; ++i) {
        rebirth(particles[i], in);
    }
    return particles;
}

int64_t stepParticlesReference(Particle* particles, int32_t count, const StepInputs& in) {
    // While paused nothing is touched, so particles do not age either.
    return in.paused ? 0 : stepReferenceRange(particles, 0, count, in, nullptr);
}

// Steps the half-open range from first to end and returns how many rebirths were due. With 10
// particles in blocks of 4, the lane form passes first = 8 and end = 10.
int64_t stepReferenceRange(Particle* particles, int32_t first, int32_t end, const StepInputs& in,
                           RebirthMarks* marks) {
    // With a metric, samples are turned into moves and the rule divides by 1 (exactly).
    const double divisor =
        in.earth.metric ? 1.0 : static_cast<double>(static_cast<float>(in.velocityDivisor));
    const StepEarth& earth = in.earth;
    const bool field = in.samples != nullptr && in.components > 0;
    // Without all three tracker arrays there is nothing to tint with.
    const int trackers = in.trackerCenters != nullptr && in.trackerHalfSizes != nullptr &&
                                 in.trackerColors != nullptr
                             ? TrackerCount
                             : 0;
    int64_t reborn = 0;
    for (int32_t n = first; n < end; ++n) {
        Particle& p = particles[n];
        float u[3];
        for (int a = 0; a < 3; ++a) {
            u[a] = static_cast<float>((static_cast<double>(p.position[a]) + 1.0) * 0.5);
        }
        // The bounds count as outside, and the rounding of u to float widens them slightly: the
        // largest float below 1 gives a u halfway between two floats, which rounds to 1.0f and is
        // outside.
        const bool outside = u[0] <= earth.westU || u[0] >= 1.0f || u[1] <= earth.southU ||
                             u[1] >= earth.northU || u[2] <= 0.0f || u[2] >= 1.0f;
        // Ageing comes before the expiry test, which therefore sees the new age; a particle whose
        // age equals its lifetime lives on.
        p.age = static_cast<float>(static_cast<double>(p.age) + static_cast<double>(0.1f));
        const bool expired = static_cast<double>(p.lifetime) < static_cast<double>(p.age);
        if (outside || expired) {
            rebirthOrMark(p, in, marks);
            ++reborn;
            continue;
        }

        for (int t = 0; t < trackers; ++t) {
            bool inside = true;
            for (int a = 0; a < 3; ++a) {
                const double center = in.trackerCenters[3 * t + a];
                const double halfSize = in.trackerHalfSizes[3 * t + a];
                const double coordinate = p.position[a];
                // Faces count as inside. The test is negated so that a NaN centre or half size
                // never holds a particle.
                if (!(center - halfSize <= coordinate && coordinate <= center + halfSize)) {
                    inside = false;
                }
            }
            if (inside) {
                for (int a = 0; a < 3; ++a) {
                    // The loop does not stop at the first match, so where trackers overlap the one
                    // with the highest index gives the colour.
                    p.color[a] = in.trackerColors[3 * t + a];
                }
                p.highlight = 100.0f;
            }
        }

        const double start[3] = {p.position[0], p.position[1], p.position[2]};
        if (field && in.missing) {
            // A missing first sample: no value to move by.
            double first[3];
            sampleVelocity(in, start, first);
            if (first[0] != first[0]) {
                rebirthOrMark(p, in, marks);
                ++reborn;
                continue;
            }
        }
        if (field && (!in.method.isPlain() || in.earthly())) {
            // Stage 1 samples the step's own time, stages 2 and 3 its middle, stage 4 its end.
            int stage = 0;
            const auto velocity = [&](const double* at, double* v) {
                const float* samples = stage == 0 ? in.samples
                                       : stage == 3
                                           ? (in.endSamples ? in.endSamples : in.samples)
                                           : (in.middleSamples ? in.middleSamples : in.samples);
                // The counter advances once per call, so the rule has to ask for its stages in
                // order. Null middle or end samples fall back to the step's own.
                ++stage;
                sampleVelocity(in, at, v, samples);
                if (earth.metric) earthMove(earth, at[1], v);
            };
            double displacement[3];
            ruleDisplacement(in.method.integrator, divisor, start, velocity, displacement);
            const bool unknown = displacement[0] != displacement[0] ||
                                 displacement[1] != displacement[1] ||
                                 displacement[2] != displacement[2];
            if (in.missing && unknown) {  // a later stage sampled missing data
                rebirthOrMark(p, in, marks);
                ++reborn;
                continue;
            }
            for (int a = 0; a < 3; ++a) {
                double moved = start[a] + displacement[a];
                moved = a == 0 && earth.wrapX ? wrappedX(moved) : moved;
                // NaN would fail every comparison of the outside test and the particle would
                // linger; infinity makes u at least 1, so the next step finds it outside.
                p.position[a] = moved != moved          ? std::numeric_limits<float>::infinity()
                                : a == 0 && earth.wrapX ? storedWrappedX(moved)
                                                        : static_cast<float>(moved);
            }
            // Looks at the landing point, so a particle does not rest on missing data until the
            // next step. One that left the cube is not caught here but by the next outside test.
            if (in.missing && enteredMissing(in, p)) {
                rebirthOrMark(p, in, marks);
                ++reborn;
            }
            continue;
        }
        double velocity[3] = {0.0, 0.0, 0.0};
        if (in.samples != nullptr) {
            const int32_t sizes[3] = {in.U, in.V, in.W};
            int64_t index[3];
            for (int a = 0; a < 3; ++a) {
                // The u from the top of the loop still holds, since nothing has moved the particle
                // since.
                index[a] = static_cast<int64_t>(nearestPlace(
                    static_cast<double>(u[a]), static_cast<double>(sizes[a]), sizes[a] - 1.0));
            }
            const int64_t cell = nodeIndex(index[0], index[1], index[2], in.U, in.V);
            const float* node = in.samples + cell * in.components;
            for (int a = 0; a < 3 && a < in.components; ++a) {
                velocity[a] = node[a];
            }
        }
        for (int a = 0; a < 3; ++a) {
            // With position 0.5, velocity 2 and divisor 100 the particle goes to 0.52, rounded to
            // float only once, after the sum.
            p.position[a] =
                static_cast<float>(static_cast<double>(p.position[a]) + velocity[a] / divisor);
        }
    }
    return reborn;
}
