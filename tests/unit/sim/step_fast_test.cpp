// The fast forms of the step, in every machine code this processor runs, against the plain
// one on thousands of particles over hundreds of steps: identical bytes, identical rebirth
// counts, identical generator state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "DemoFields.h"
#include "sim/ParticleGenerator.h"
#include "sim/Step.h"
#include "sim/Trackers.h"
#include "sim_support.h"

namespace {

struct SyntheticField {
    std::string name;
    bool present;
    int32_t components, U, V, W;
    std::vector<float> samples;
};

// A swirl around z with an updraft, `components` values per node (only the first three
// carry velocity), optionally scaled so that the particles are thrown out of the cube.
SyntheticField swirl(const std::string& name, int32_t components, int32_t U, int32_t V, int32_t W,
                     float scale) {
    SyntheticField f{name, true, components, U, V, W, {}};
    f.samples.resize(static_cast<size_t>(U) * V * W * components);
    for (int k = 0; k < W; ++k) {
        for (int j = 0; j < V; ++j) {
            for (int i = 0; i < U; ++i) {
                const double x = (i + 0.5) / U * 2 - 1, y = (j + 0.5) / V * 2 - 1;
                const double z = (k + 0.5) / W * 2 - 1;
                const double v[4] = {-y, x, 0.3 * (1 - z * z), 7.0};
                float* node =
                    f.samples.data() +
                    (static_cast<size_t>(i) + U * (j + static_cast<size_t>(V) * k)) * components;
                for (int c = 0; c < components; ++c) {
                    node[c] = static_cast<float>(scale * v[c < 4 ? c : 3]);
                }
            }
        }
    }
    return f;
}

// Demo field `index` of the catalogue on a size^3 grid, sampled at the cell centres as the
// field files are.
SyntheticField demo(int index, int size) {
    SyntheticField f{"demo field " + std::to_string(index), true, 3, size, size, size, {}};
    f.samples.resize(static_cast<size_t>(size) * size * size * 3);
    for (int k = 0; k < size; ++k) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                double v[3];
                demoFieldVelocity(index, (i + 0.5) / size * 2 - 1, (j + 0.5) / size * 2 - 1,
                                  (k + 0.5) / size * 2 - 1, v);
                float* node = &f.samples[(static_cast<size_t>(i) +
                                          size * (j + static_cast<size_t>(size) * k)) *
                                         3];
                for (int c = 0; c < 3; ++c) {
                    node[c] = static_cast<float>(v[c]);
                }
            }
        }
    }
    return f;
}

std::vector<SyntheticField> fields() {
    std::vector<SyntheticField> list;
    for (int index = 0; index < demoFieldCount; ++index) {
        list.push_back(demo(index, 24));
    }
    list.push_back({"no samples", false, 3, 64, 64, 64, {}});
    list.push_back(swirl("zero components", 0, 4, 4, 4, 1.0f));
    list.push_back(swirl("one component", 1, 16, 9, 5, 1.0f));
    list.push_back(swirl("two components", 2, 7, 16, 11, 1.0f));
    list.push_back(swirl("three components", 3, 32, 32, 32, 1.0f));
    list.push_back(swirl("four components", 4, 13, 6, 17, 1.0f));
    list.push_back(swirl("one node", 3, 1, 1, 1, 1.0f));
    list.push_back(swirl("flat, two components", 2, 9, 7, 1, 1.0f));
    list.push_back(swirl("one row along y", 3, 12, 1, 5, 1.0f));
    list.push_back(swirl("one column along x", 3, 1, 6, 5, 1.0f));
    list.push_back(swirl("throws particles out", 3, 8, 8, 8, 40.0f));
    SyntheticField wild = swirl("huge, tiny and infinite values", 3, 5, 5, 5, 1.0f);
    std::mt19937 values(7);
    for (size_t s = 0; s < wild.samples.size(); s += 7) {
        const float choices[] = {std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 3.0e38f,
                                 -1.0e-45f,
                                 1.0e-30f,
                                 -0.0f,
                                 0.0f,
                                 0.337f};
        wild.samples[s] = choices[values() % 8];
    }
    list.push_back(wild);
    return list;
}

// Trackers from a seed, with the first two made large so that many particles are tinted,
// and two overlapping.
void makeTrackers(uint32_t seed, float* centers, float* halfSizes, float* colors) {
    generateTrackers(seed, centers, halfSizes, colors);
    for (int a = 0; a < 3; ++a) {
        halfSizes[a] = 0.6f;
        halfSizes[3 + a] = 0.45f;
        centers[3 + a] = centers[a] + 0.3f;
    }
}

StepInputs inputsFor(const SyntheticField& field, int32_t divisor, const float* centers,
                     const float* halfSizes, const float* colors) {
    StepInputs in;
    in.samples = field.present ? field.samples.data() : nullptr;
    in.components = field.components;
    in.U = field.U;
    in.V = field.V;
    in.W = field.W;
    in.velocityDivisor = divisor;
    in.trackerCenters = centers;
    in.trackerHalfSizes = halfSizes;
    in.trackerColors = colors;
    return in;
}

// Runs `steps` steps on `count` of the program's first particles, some of them made to
// expire early or to start on a face, through the plain form and then through every fast
// form this processor runs, and compares.
void expectSameAsPlain(const std::string& name, const StepInputs& in, int32_t count, int steps,
                       bool expectRebirths = true) {
    {
        setParticleGeneratorState(1);
        std::vector<Particle> start(count);
        for (Particle& p : start) respawn(p);
        // Some expire within the run and some start on a face, so rebirths happen
        // even in fields that do not move anything.
        for (int32_t i = 0; i < count; i += 17) start[i].lifetime = 11 + i % 20;
        for (int32_t i = 5; i < count; i += 23) start[i].position[i % 3] = (i % 2) ? 1.0f : -1.0f;
        // Lifetimes whose bits read as a float would be a NaN, an infinity's neighbour or a
        // negative zero must pass through untouched; a position of -0 must move as -0 does.
        const int32_t oddLifetimes[] = {std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max(),
                                        -1,
                                        0x7F800001,
                                        0x7FC00000,
                                        16777217};
        for (int32_t i = 3; i < count; i += 101) start[i].lifetime = oddLifetimes[i / 101 % 6];
        for (int32_t i = 7; i < count; i += 131) start[i].position[i % 3] = -0.0f;
        const uint32_t startState = particleGeneratorState();

        std::vector<Particle> reference = start;
        std::vector<int64_t> referenceReborn;
        for (int s = 0; s < steps; ++s) {
            referenceReborn.push_back(stepParticlesReference(reference.data(), count, in));
        }
        const uint32_t referenceState = particleGeneratorState();
        int64_t total = 0;
        for (int64_t r : referenceReborn) total += r;
        if (expectRebirths) {
            EXPECT_GT(total, 0) << name;  // rebirths are exercised
        }

        for (const StepForm& form : availableStepForms()) {
            if (form.reference) continue;
            SCOPED_TRACE(name + " (" + stepFormName(form) + ", " + std::to_string(count) +
                         " particles)");
            setParticleGeneratorState(startState);
            std::vector<Particle> fast = start;
            bool sameCounts = true;
            for (int s = 0; s < steps; ++s) {
                sameCounts =
                    sameCounts && runStep(form, fast.data(), count, in) == referenceReborn[s];
            }
            EXPECT_TRUE(sameCounts);
            EXPECT_EQ(particleGeneratorState(), referenceState);
            EXPECT_TRUE(sameBytes(fast.data(), reference.data(), count));
        }
    }
}

// Every method: the plain one first, then trilinear sampling and the Runge-Kutta rules.
std::vector<StepMethod> everyMethod() {
    std::vector<StepMethod> methods{StepMethod{}};
    for (Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
        for (Integrator integrator : {Integrator::Euler, Integrator::Rk2, Integrator::Rk4}) {
            const StepMethod method{sampling, integrator};
            if (!method.isPlain()) methods.push_back(method);
        }
    }
    return methods;
}

std::string methodName(const StepMethod& method) {
    return std::string(samplingName(method.sampling)) + "+" + integratorName(method.integrator);
}

TEST(StepFastForm, SameBytesAsThePlainForm) {
    // Each field (every component count, one node, flat, particles thrown out of the cube,
    // huge, tiny and infinite samples) with every method.
    const int32_t divisors[] = {100, 1, 3};
    int d = 0;
    for (const SyntheticField& field : fields()) {
        const int32_t divisor = divisors[d++ % 3];
        float centers[15], halfSizes[15], colors[15];
        makeTrackers(static_cast<uint32_t>(d), centers, halfSizes, colors);
        for (const StepMethod& method : everyMethod()) {
            StepInputs in = inputsFor(field, divisor, centers, halfSizes, colors);
            in.method = method;
            // 3001 is not a multiple of any lane width (4, 8) nor of the 256-particle chunk:
            // a short chunk and a tail are left every step. The other methods, a few times
            // dearer, run 1031 particles (neither a multiple of their 64-particle chunk).
            if (method.isPlain()) {
                expectSameAsPlain(field.name, in, 3001, 300);
            } else {
                expectSameAsPlain(field.name + " by " + methodName(method), in, 1031, 120);
            }
        }
    }
}

TEST(StepFastForm, SameBytesAtEveryBlockEdge) {
    // Fewer particles than one block, exactly whole blocks, and whole blocks plus a tail,
    // for lanes of 4 and 8; one chunk (256) and a little more; and more than the records
    // prefetched ahead (1024); in a field that throws particles out.
    const SyntheticField field = swirl("throws particles out", 3, 8, 8, 8, 40.0f);
    float centers[15], halfSizes[15], colors[15];
    makeTrackers(3, centers, halfSizes, colors);
    for (const StepMethod& method : {StepMethod{}, StepMethod{Sampling::Linear, Integrator::Rk4}}) {
        StepInputs in = inputsFor(field, 7, centers, halfSizes, colors);
        in.method = method;
        for (int32_t count :
             {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 100, 255, 256, 257, 1024, 1031, 1300}) {
            expectSameAsPlain(field.name + " by " + methodName(method), in, count, 60, count >= 16);
        }
    }
}

TEST(StepFastForm, AbsentTrackersTintNothing) {
    // Without all three tracker arrays no particle is tinted, in every form alike.
    const SyntheticField field = demo(1, 16);
    float centers[15], halfSizes[15], colors[15];
    makeTrackers(5, centers, halfSizes, colors);
    StepInputs in = inputsFor(field, 100, centers, halfSizes, colors);
    in.trackerHalfSizes = nullptr;
    expectSameAsPlain("trackers absent", in, 777, 40, false);
    setParticleGeneratorState(1);
    std::vector<Particle> particles(777);
    for (Particle& p : particles) respawn(p);
    for (int s = 0; s < 40; ++s) stepParticles(particles.data(), 777, in);
    for (const Particle& p : particles) {
        ASSERT_EQ(p.highlight, 1.0f);
    }
}

TEST(StepFastForm, PausedAndCodeSelection) {
    // The portable code runs everywhere, and the best code is one the processor runs.
    EXPECT_TRUE(stepCodeAvailable(StepCode::Portable));
    EXPECT_TRUE(stepCodeAvailable(bestStepCode()));
    float trackers[15] = {};
    StepInputs in;
    in.paused = true;
    in.trackerCenters = in.trackerHalfSizes = in.trackerColors = trackers;
    setParticleGeneratorState(1);
    std::vector<Particle> particles(500);
    for (Particle& p : particles) respawn(p);
    particles[3].position[0] = 1.0f;  // would be reborn if the step ran
    const std::vector<Particle> before = particles;
    for (StepCode code : allStepCodes) {
        EXPECT_EQ(stepParticlesWith(code, particles.data(), 500, in), 0) << stepCodeName(code);
        EXPECT_TRUE(sameBytes(particles.data(), before.data(), 500)) << stepCodeName(code);
    }
}

}  // namespace
