// The step and the speed colours on several threads: the split of the particles, and the
// same bytes, rebirth counts and generator state on 1, 2, 3, 7 and 16 threads while a tenth
// of the particles is reborn every step and the trackers tint many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sim/ParticleGenerator.h"
#include "sim/SpeedColors.h"
#include "sim/Step.h"
#include "sim/StepThreads.h"
#include "sim/Trackers.h"
#include "sim_support.h"

namespace {

constexpr int threadCounts[] = {1, 2, 3, 7, 16};

TEST(StepThreads, SplitsIntoContiguousPartsOnCacheLines) {
    // Arrays starting at every 4-byte offset within a line, counts around the unit, and
    // more threads than units.
    alignas(64) static Particle storage[2200];
    for (int offset = 0; offset < 64; offset += 4) {
        const auto* base = reinterpret_cast<const Particle*>(
            reinterpret_cast<const unsigned char*>(storage) + offset);
        for (int32_t count : {1, 15, 16, 17, 63, 64, 65, 200, 2100}) {
            for (int threads : threadCounts) {
                SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(count) +
                             " particles on " + std::to_string(threads) + " threads");
                int32_t edges[maxStepThreads + 1];
                const int parts = splitParts(base, count, threads, edges);
                ASSERT_GE(parts, 1);
                ASSERT_LE(parts, threads);
                EXPECT_EQ(edges[0], 0);
                EXPECT_EQ(edges[parts], count);
                int32_t shortest = count, longest = 0;
                for (int p = 0; p < parts; ++p) {
                    ASSERT_LT(edges[p], edges[p + 1]) << "part " << p << " is empty";
                    shortest = std::min(shortest, edges[p + 1] - edges[p]);
                    longest = std::max(longest, edges[p + 1] - edges[p]);
                    if (p > 0) {
                        EXPECT_EQ(reinterpret_cast<uintptr_t>(base + edges[p]) % 64, 0u)
                            << "edge " << p << " splits a cache line";
                    }
                }
                // As many parts as there are units for; the parts differ by at most a unit,
                // besides the records before the first line (in the first part) and the short
                // last unit (in the last).
                if (count >= 2 * partUnit * threads) {
                    EXPECT_EQ(parts, threads);
                }
                EXPECT_LT(longest - shortest, 3 * partUnit);
            }
        }
    }
    int32_t edges[maxStepThreads + 1];
    EXPECT_EQ(splitParts(storage, 0, 4, edges), 0);
}

// A swirl on a 12^3 grid that throws some particles out of the cube.
std::vector<float> swirlSamples(int32_t size) {
    std::vector<float> samples;
    for (int k = 0; k < size; ++k) {
        for (int j = 0; j < size; ++j) {
            for (int i = 0; i < size; ++i) {
                const double x = (i + 0.5) / size * 2 - 1, y = (j + 0.5) / size * 2 - 1;
                const double z = (k + 0.5) / size * 2 - 1;
                samples.push_back(static_cast<float>(-3.0 * y));
                samples.push_back(static_cast<float>(3.0 * x));
                samples.push_back(static_cast<float>(1.5 * (1 - z * z) + 0.1 * i));
            }
        }
    }
    return samples;
}

struct ThreadsCase {
    std::string name;
    StepMethod method;
    bool missing;  // some nodes without data, and fields of their own for the later stages
};

TEST(StepThreads, EveryThreadCountGivesTheSameBytes) {
    constexpr int32_t size = 12;
    const std::vector<float> samples = swirlSamples(size);
    std::vector<float> holed = samples, later = samples;
    for (size_t node = 0; node < holed.size(); node += 3 * 37) {
        holed[node] = holed[node + 1] = holed[node + 2] = std::numeric_limits<float>::quiet_NaN();
    }
    for (float& v : later) v = v * 0.75f + 0.01f;
    // Large trackers, two overlapping, so that many particles are tinted every step.
    float centers[15], halfSizes[15], colors[15];
    generateTrackers(5, centers, halfSizes, colors);
    for (int a = 0; a < 3; ++a) {
        halfSizes[a] = 0.6f;
        halfSizes[3 + a] = 0.45f;
        centers[3 + a] = centers[a] + 0.3f;
    }
    const std::vector<ThreadsCase> cases = {
        {"plain", {}, false},
        {"linear", {Sampling::Linear, Integrator::Euler}, false},
        {"nearest rk2", {Sampling::Nearest, Integrator::Rk2}, false},
        {"linear rk4", {Sampling::Linear, Integrator::Rk4}, false},
        {"plain, missing data", {}, true},
        {"linear rk4, missing data and stage fields", {Sampling::Linear, Integrator::Rk4}, true},
    };
    for (const ThreadsCase& c : cases) {
        StepInputs in;
        in.samples = c.missing ? holed.data() : samples.data();
        in.components = 3;
        in.U = in.V = in.W = size;
        in.velocityDivisor = 40;
        in.trackerCenters = centers;
        in.trackerHalfSizes = halfSizes;
        in.trackerColors = colors;
        in.method = c.method;
        in.missing = c.missing;
        if (c.missing) {
            in.middleSamples = later.data();
            in.endSamples = holed.data();
        }
        // Every particle lives 10 steps: once their ages spread, a tenth is reborn each step.
        in.lifetimes = {11, 11};
        for (int32_t count : {1, 63, 64, 1000, 4099}) {
            std::vector<Particle> first;
            std::vector<int64_t> firstReborn;
            uint32_t firstState = 0;
            for (int threads : threadCounts) {
                SCOPED_TRACE(c.name + ", " + std::to_string(count) + " particles on " +
                             std::to_string(threads) + " threads");
                setParticleGeneratorState(1);
                const std::unique_ptr<Particle[]> born = spawnParticlesIn(count, in);
                std::vector<Particle> particles(born.get(), born.get() + count);
                // Ages spread over a life, so that rebirths come every step from the first.
                for (int32_t n = 0; n < count; ++n) particles[n].age += 0.1f * (n % 10);
                setStepThreads(threads);
                std::vector<int64_t> reborn;
                int64_t tinted = 0;
                for (int s = 0; s < 40; ++s) {
                    reborn.push_back(stepParticles(particles.data(), count, in));
                    for (const Particle& p : particles) tinted += p.highlight == 100.0f;
                }
                setStepThreads(1);
                if (threads == 1) {
                    first = particles;
                    firstReborn = reborn;
                    firstState = particleGeneratorState();
                    if (count >= 1000) {
                        int64_t total = 0;
                        for (int64_t r : reborn) total += r;
                        EXPECT_GE(total, 40 * count / 12) << "about a tenth reborn every step";
                        EXPECT_GT(tinted, 40 * count / 20) << "many tinted";
                    }
                    continue;
                }
                EXPECT_EQ(reborn, firstReborn);
                EXPECT_EQ(particleGeneratorState(), firstState);
                EXPECT_TRUE(sameBytes(particles.data(), first.data(), count));
            }
        }
    }
}

TEST(StepThreads, SpeedColorsAreTheSameOnEveryThreadCount) {
    constexpr int32_t size = 12;
    const std::vector<float> samples = swirlSamples(size);
    setParticleGeneratorState(1);
    constexpr int32_t count = 5003;
    const std::unique_ptr<Particle[]> particles = spawnParticles(count);
    for (int32_t n = 0; n < count; n += 7) particles[n].highlight = 100.0f;  // tinted
    for (Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
        StepInputs field;
        field.samples = samples.data();
        field.components = 3;
        field.U = field.V = field.W = size;
        field.method.sampling = sampling;
        std::vector<float> first;
        for (int threads : threadCounts) {
            SCOPED_TRACE(std::string(samplingName(sampling)) + " on " + std::to_string(threads) +
                         " threads");
            setStepThreads(threads);
            std::vector<float> rgb(3 * count, -1.0f);
            fillSpeedColors(particles.get(), count, field, 0.5, 4.0, true, rgb.data());
            setStepThreads(1);
            if (threads == 1) {
                first = rgb;
                continue;
            }
            EXPECT_EQ(std::memcmp(rgb.data(), first.data(), rgb.size() * sizeof(float)), 0);
        }
    }
}

}  // namespace
