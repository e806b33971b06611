// The accuracy table of the step's methods on the closed-form rotation.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AnalyticFields.h"
#include "sim/ParticleGenerator.h"
#include "sim/StepRule.h"

namespace {

// Measures how far particles end up from their starting points after one full turn of a solid-body
// rotation, and returns the results as lines of text. Each integrator first runs in double
// precision on the exact velocity, then through the particle step on a sampled grid, once per
// sampling. Comparing these rows separates the error of the rule from that of the grid and of
// float positions. The particle generator's state is saved before each grid run and put back after
// it.
constexpr double pi = 3.14159265358979323846;

// The width of ten keeps the columns aligned: 0.00123 becomes "1.23e-03" with two spaces in front.
std::string scientific(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%10.2e", value);
    return text;
}

// The radius is kept with the particles because ringError divides by it to give a relative error.
struct Ring {
    std::vector<Particle> particles;
    double radius;
};

// `count` particles at `radius` about the z axis in the plane z = 0, living far longer
// than any run of the table.
Ring ringOf(int count, double radius) {
    Ring ring{std::vector<Particle>(static_cast<size_t>(count)), radius};
    for (int m = 0; m < count; ++m) {
        // The quarter step keeps every particle off the x and y axes: with 256 particles the first
        // lies at about 0.35 degrees and the next ones 1.41 degrees apart.
        const double angle = 2.0 * pi * (m + 0.25) / count;
        Particle& p = ring.particles[static_cast<size_t>(m)];
        p = Particle{1000000000, 10.0f, 1.0f, {0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f}};
        p.position[0] = static_cast<float>(radius * std::cos(angle));
        p.position[1] = static_cast<float>(radius * std::sin(angle));
    }
    return ring;
}

// The largest distance of a particle from where it started, over the radius.
double ringError(const Ring& start, const Ring& end) {
    double worst = 0.0;
    for (size_t m = 0; m < start.particles.size(); ++m) {
        const float* a = start.particles[m].position;
        const float* b = end.particles[m].position;
        // Widening to double before subtracting keeps the small difference from being rounded to
        // float again.
        worst = std::max(worst, std::hypot(static_cast<double>(b[0]) - a[0],
                                           static_cast<double>(b[1]) - a[1]) /
                                    start.radius);
    }
    return worst;
}

}  // namespace

// With reference set, the reference step runs and code is not used.
std::vector<std::string> accuracyTable(int32_t size, StepCode code, bool reference) {
    const int stepCounts[] = {32, 100, 1000};
    const int32_t divisor = 100;
    const double radius = 0.5;
    const int count = 256;
    std::vector<std::string> lines;
    lines.push_back("accuracy: solid-body rotation about z on " + std::to_string(size) +
                    "^3 nodes; " + std::to_string(count) +
                    " particles on a circle of radius 0.5; error = the " +
                    "largest distance from the start after one revolution, over the radius");
    lines.push_back("steps_per_revolution:          32        100       1000");
    for (Integrator integrator : {Integrator::Euler, Integrator::Rk2, Integrator::Rk4}) {
        std::string exact = std::string("  ") + integratorName(integrator) + " exact arithmetic:";
        exact.resize(30, ' ');
        for (int steps : stepCounts) {
            // The speed is chosen so that the steps add up to one turn once the divisor is taken
            // out: 32 steps give about 19.63, and 19.63 / 100 * 32 is 2 pi.
            const double omega = 2.0 * pi * divisor / steps;
            double worst = 0.0;
            for (int m = 0; m < 8; ++m) {
                const double angle = 2.0 * pi * m / 8;
                double p[3] = {radius * std::cos(angle), radius * std::sin(angle), 0.0};
                const double start[2] = {p[0], p[1]};
                for (int s = 0; s < steps; ++s) {
                    double d[3];
                    // The displacement goes into d and is added to p only afterwards, so all the
                    // rule's evaluations start from the same position.
                    ruleDisplacement(
                        integrator, divisor, p,
                        [omega](const double* at, double* v) {
                            analyticVelocity("rotation", at[0], at[1], at[2], v);
                            for (int a = 0; a < 3; ++a) v[a] *= omega;
                        },
                        d);
                    for (int a = 0; a < 3; ++a) p[a] += d[a];
                }
                // After a whole turn the exact solution is back at its start, so the remaining
                // distance is the error itself.
                worst = std::max(worst, std::hypot(p[0] - start[0], p[1] - start[1]) / radius);
            }
            exact += " " + scientific(worst);
        }
        lines.push_back(exact);
        for (Sampling sampling : {Sampling::Linear, Sampling::Nearest}) {
            std::string row =
                std::string("  ") + integratorName(integrator) + " " + samplingName(sampling) + ":";
            row.resize(30, ' ');
            for (int steps : stepCounts) {
                // The speed depends on the step count, so each column needs its own field. It must
                // outlive the steps below, because in holds only a raw pointer to its samples.
                const VectorField field =
                    analyticField("rotation", size, 2.0 * pi * divisor / steps);
                StepInputs in;
                in.samples = field.samples.get();
                in.components = field.components;
                in.U = in.V = in.W = size;
                in.velocityDivisor = divisor;
                in.method = {sampling, integrator};
                const Ring start = ringOf(count, radius);
                // The steps change ring in place; start stays as it was for the comparison.
                Ring ring = start;
                // The generator's state is shared beyond this function, so it is saved here and
                // restored after the run; building the table leaves it unchanged.
                const uint32_t generator = particleGeneratorState();
                int64_t reborn = 0;
                for (int s = 0; s < steps; ++s) {
                    reborn += reference ? stepParticlesReference(ring.particles.data(), count, in)
                                        : stepParticlesWith(code, ring.particles.data(), count, in);
                }
                setParticleGeneratorState(generator);
                // A reborn particle no longer continues the path it started on, so its distance
                // would say nothing about accuracy; one rebirth in the run is enough to replace
                // the number.
                row += reborn > 0 ? "  (reborn)" : " " + scientific(ringError(start, ring));
            }
            lines.push_back(row);
        }
    }
    lines.push_back(
        "accuracy_note: positions are stored as float32 every step (a rounding of about 3e-8 "
        "of the radius each time), so errors below about 1e-6 lie under float32's floor: "
        "RK4 at 100 and 1000 steps in exact arithmetic; nearest sampling jumps at every cell "
        "face, an error of the grid's spacing whatever the rule");
    return lines;
}
