// The step's methods against answers known in closed form: trilinear sampling on fields
// that are constant around a point or linear in space, and the orders of convergence of
// Euler, the midpoint rule and Runge-Kutta on a solid-body rotation, where trilinear
// sampling is exact, so the error is the integrator's alone.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DemoFields.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim_support.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// A field of `components` values per node on U x V x W nodes, node (i, j, k) holding
// value(i, j, k, c).
template <class Value>
std::vector<float> sampled(int32_t components, int32_t U, int32_t V, int32_t W, Value value) {
    std::vector<float> samples(static_cast<size_t>(U) * V * W * components);
    for (int k = 0; k < W; ++k) {
        for (int j = 0; j < V; ++j) {
            for (int i = 0; i < U; ++i) {
                for (int c = 0; c < components; ++c) {
                    samples[static_cast<size_t>(nodeIndex(i, j, k, U, V)) * components + c] =
                        value(i, j, k, c);
                }
            }
        }
    }
    return samples;
}

StepInputs fieldInputs(const std::vector<float>& samples, int32_t components, int32_t U, int32_t V,
                       int32_t W, Sampling sampling) {
    StepInputs in;
    in.samples = samples.data();
    in.components = components;
    in.U = U;
    in.V = V;
    in.W = W;
    in.method.sampling = sampling;
    return in;
}

// Where node i of n stands: the centre of its cell.
double centre(int i, int n) {
    return -1.0 + (2.0 * i + 1.0) / n;
}

TEST(StepMethod, LinearSamplingIsTheNodeValueWhereTheEightNodesAgree) {
    // 2 x 2 x 2 blocks of one value each (and a fourth component that is never read): a
    // position between the centres of one block's nodes has eight equal corners, so the
    // blend must give that value exactly, as the nearest sample does.
    const int32_t n = 8;
    const auto blockValue = [](int i, int j, int k, int c) {
        return static_cast<float>(0.1 + (i / 2) * 1.37 - (j / 2) * 0.71 + (k / 2) * 2.9 + c);
    };
    const std::vector<float> samples = sampled(4, n, n, n, blockValue);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    for (int trial = 0; trial < 2000; ++trial) {
        double p[3];
        int block[3];
        for (int a = 0; a < 3; ++a) {
            block[a] = static_cast<int>(random() % (n / 2));
            const double low = centre(2 * block[a], n), high = centre(2 * block[a] + 1, n);
            p[a] = low + within(random) * (high - low);
        }
        double nearest[3], linear[3];
        sampleVelocity(fieldInputs(samples, 4, n, n, n, Sampling::Nearest), p, nearest);
        sampleVelocity(fieldInputs(samples, 4, n, n, n, Sampling::Linear), p, linear);
        for (int c = 0; c < 3; ++c) {
            const double expected = blockValue(2 * block[0], 2 * block[1], 2 * block[2], c);
            ASSERT_EQ(nearest[c], expected) << "trial " << trial;
            ASSERT_EQ(linear[c], expected) << "trial " << trial;
        }
    }
}

TEST(StepMethod, LinearSamplingIsExactOnALinearField) {
    // v = (x, 2y - 0.5, 0.25 - z) at the node centres (exact in floats for n = 8).
    const int32_t n = 8;
    const auto linear = [](double x, double y, double z, double v[3]) {
        v[0] = x;
        v[1] = 2.0 * y - 0.5;
        v[2] = 0.25 - z;
    };
    const std::vector<float> samples = sampled(3, n, n, n, [&](int i, int j, int k, int c) {
        double v[3];
        linear(centre(i, n), centre(j, n), centre(k, n), v);
        return static_cast<float>(v[c]);
    });
    const StepInputs in = fieldInputs(samples, 3, n, n, n, Sampling::Linear);
    const double outer = centre(n - 1, n);  // the outermost node centres, +-0.875

    struct Case {
        std::string name;
        double p[3];
        double expected[3];  // NaN: the analytic value at p
    };
    const double analytic = std::numeric_limits<double>::quiet_NaN();
    const double a3[3] = {analytic, analytic, analytic};
    std::vector<Case> cases = {
        // Beyond the outermost centres a position takes the outermost node's value.
        {"between the last centre and the face", {0.99, 0.1, -0.3}, {outer, analytic, analytic}},
        {"between the face and the first centre",
         {-0.95, -0.999, 0.0},
         {-outer, -2 * outer - 0.5, analytic}},
        {"outside the cube, clamped", {7.0, -3.0, 1e30}, {outer, -2 * outer - 0.5, 0.25 - outer}},
        {"a NaN coordinate reads the low face",
         {std::nan(""), 0.0, 0.0},
         {-outer, analytic, analytic}},
        {"on a node centre",
         {centre(3, n), centre(5, n), centre(0, n)},
         {analytic, analytic, analytic}},
    };
    std::mt19937 random(5);
    std::uniform_real_distribution<double> inside(-outer, outer);
    for (int trial = 0; trial < 500; ++trial) {
        cases.push_back({"inside the hull of the centres",
                         {inside(random), inside(random), inside(random)},
                         {a3[0], a3[1], a3[2]}});
    }
    for (const Case& c : cases) {
        double v[3], exact[3];
        sampleVelocity(in, c.p, v);
        linear(c.p[0], c.p[1], c.p[2], exact);
        for (int a = 0; a < 3; ++a) {
            const double expected = std::isnan(c.expected[a]) ? exact[a] : c.expected[a];
            EXPECT_NEAR(v[a], expected, 1e-12) << c.name << ", component " << a;
        }
    }
}

TEST(StepMethod, SamplingReadsOnlyTheComponentsThereAre) {
    // One and two components: the rest read 0; a field of one node along an axis has no
    // neighbour on it.
    for (int32_t components : {1, 2}) {
        const std::vector<float> samples =
            sampled(components, 3, 1, 2, [](int i, int, int k, int c) {
                return static_cast<float>(1 + i + 10 * k + 100 * c);
            });
        for (Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
            const double p[3] = {0.0, 0.5, -0.9};  // node i = 1 exactly, the only j, k = 0
            double v[3];
            sampleVelocity(fieldInputs(samples, components, 3, 1, 2, sampling), p, v);
            EXPECT_EQ(v[0], 2.0) << samplingName(sampling);
            EXPECT_EQ(v[1], components > 1 ? 102.0 : 0.0) << samplingName(sampling);
            EXPECT_EQ(v[2], 0.0) << samplingName(sampling);
        }
    }
}

// The largest distance from its start, relative to its radius, of a ring of particles at
// radius 0.5 about the z axis after one revolution of the solid-body rotation
// v = omega (-y, x, 0) (sampled on a 32 x 32 x 1 grid, two components) in `steps` steps.
double revolutionError(const StepMethod& method, int steps) {
    const int32_t n = 32, divisor = 100;
    const double omega = 2.0 * pi * divisor / steps;  // the move is v / divisor a step
    const std::vector<float> samples = sampled(2, n, n, 1, [&](int i, int j, int, int c) {
        return static_cast<float>(c == 0 ? -omega * centre(j, n) : omega * centre(i, n));
    });
    StepInputs in = fieldInputs(samples, 2, n, n, 1, method.sampling);
    in.velocityDivisor = divisor;
    in.method = method;
    const int count = 64;
    const double radius = 0.5;
    std::vector<Particle> ring(count);
    for (int m = 0; m < count; ++m) {
        const double angle = 2.0 * pi * (m + 0.25) / count;
        ring[m] = makeParticle(1000000, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f,
                               static_cast<float>(radius * std::cos(angle)),
                               static_cast<float>(radius * std::sin(angle)), 0.0f);
    }
    const std::vector<Particle> start = ring;
    for (int s = 0; s < steps; ++s) {
        EXPECT_EQ(stepParticles(ring.data(), count, in), 0) << "no particle may be reborn";
    }
    double worst = 0.0;
    for (int m = 0; m < count; ++m) {
        EXPECT_EQ(ring[m].position[2], 0.0f);
        const double dx = ring[m].position[0] - static_cast<double>(start[m].position[0]);
        const double dy = ring[m].position[1] - static_cast<double>(start[m].position[1]);
        worst = std::max(worst, std::hypot(dx, dy) / radius);
    }
    return worst;
}

// The same error in exact arithmetic: each rule multiplies a point of the plane, as a
// complex number, by its amplification G(h), h = 2 pi / steps, so after a revolution the
// error is |G^steps - 1| on the unit circle.
double exactRevolutionError(Integrator integrator, int steps) {
    const std::complex<double> ih(0.0, 2.0 * pi / steps);
    std::complex<double> g = 1.0 + ih;  // Euler
    if (integrator == Integrator::Rk2) g += ih * ih / 2.0;
    if (integrator == Integrator::Rk4)
        g += ih * ih / 2.0 + ih * ih * ih / 6.0 + std::pow(ih, 4) / 24.0;
    return std::abs(std::pow(g, steps) - 1.0);
}

TEST(StepMethod, OrdersOfConvergenceOnARotation) {
    // Each rule's error over a revolution against exact arithmetic (the rotation is linear,
    // so trilinear sampling adds only float rounding), and its order: doubling the steps
    // divides the error by 2^order. The step counts keep every error far above float32's
    // floor (about 1e-6 over a revolution).
    struct Case {
        Integrator integrator;
        int steps;  // per revolution; the order is measured against twice as many
        double order;
    };
    const Case cases[] = {
        {Integrator::Euler, 32, 0.0},  // far from its asymptote: the value alone
        {Integrator::Euler, 1000, 1.0}, {Integrator::Rk2, 32, 2.0}, {Integrator::Rk2, 100, 2.0},
        {Integrator::Rk4, 16, 4.0},     {Integrator::Rk4, 32, 4.0},
    };
    for (const Case& c : cases) {
        const StepMethod method{Sampling::Linear, c.integrator};
        const double coarse = revolutionError(method, c.steps);
        const double fine = revolutionError(method, 2 * c.steps);
        SCOPED_TRACE(std::string(integratorName(c.integrator)) + " at " + std::to_string(c.steps) +
                     " steps: " + std::to_string(coarse) + ", then " + std::to_string(fine));
        const double exact = exactRevolutionError(c.integrator, c.steps);
        EXPECT_NEAR(coarse, exact, 0.01 * exact);
        if (c.order > 0.0) {
            EXPECT_NEAR(std::log2(coarse / fine), c.order, 0.1);
        }
    }
    // The rows of the usual table of this benchmark, in exact arithmetic.
    EXPECT_NEAR(exactRevolutionError(Integrator::Euler, 32), 0.84, 0.005);
    EXPECT_NEAR(exactRevolutionError(Integrator::Rk2, 100), 4.1e-3, 0.05e-3);
    EXPECT_NEAR(exactRevolutionError(Integrator::Rk4, 32), 7.8e-5, 0.05e-5);
}

}  // namespace

namespace {

// The share of the particles that start within `inner` of the vortex's axis and are within
// `outer` of it after `steps` steps of `method` on the demo vortex (64^3 nodes), none reborn.
double shareKeptNearTheAxis(const StepMethod& method, int steps, double inner, double outer) {
    const VectorField field = demoField(demoFieldIndex("vortex"), 64);
    StepInputs in = fieldInputs(std::vector<float>(), 3, 64, 64, 64, method.sampling);
    in.samples = field.samples.get();
    in.method = method;
    setParticleGeneratorState(1);
    std::vector<Particle> particles(20000);
    for (Particle& p : particles) {
        respawn(p);
        p.lifetime = 1000000;  // only the flow moves them, no rebirth refills the core
    }
    std::vector<size_t> near;
    for (size_t n = 0; n < particles.size(); ++n) {
        if (std::hypot(particles[n].position[0], particles[n].position[1]) < inner) {
            near.push_back(n);
        }
    }
    for (int s = 0; s < steps; ++s) {
        stepParticles(particles.data(), static_cast<int32_t>(particles.size()), in);
    }
    size_t kept = 0;
    for (size_t n : near) {
        kept += std::hypot(particles[n].position[0], particles[n].position[1]) < outer ? 1 : 0;
    }
    return static_cast<double>(kept) / static_cast<double>(near.size());
}

TEST(StepMethod, AVortexCoreKeepsItsParticles) {
    // The core turns on circles. Euler steps spiral out of it and nearest sampling jumps at
    // the cell faces: after 1,500 steps nearly all of the core has left (98%); trilinear sampling
    // with Runge-Kutta keeps every particle on its circle.
    EXPECT_LT(shareKeptNearTheAxis({}, 1500, 0.15, 0.2), 0.1);
    EXPECT_EQ(shareKeptNearTheAxis({Sampling::Linear, Integrator::Rk4}, 1500, 0.15, 0.2), 1.0);
}

}  // namespace
