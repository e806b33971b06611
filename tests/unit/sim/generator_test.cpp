// The particle generator, the two random draws and rebirth, against hand-computed values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/ParticleGenerator.h"
#include "sim_support.h"

namespace {

// Generator states whose next draw yields 0, 32767 and 32766 (preimages of the states
// with bits 16..30 equal to those values under state * 214013 + 2531011).
constexpr uint32_t stateBeforeDraw0 = 2708534849u;
constexpr uint32_t stateBeforeDraw32767 = 4028364353u;
constexpr uint32_t stateBeforeDraw32766 = 3200710209u;

TEST(ParticleGenerator, FirstDrawsFromStateOne) {
    setParticleGeneratorState(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int32_t value : expected) {
        EXPECT_EQ(drawParticleGenerator(), value);
    }
}

TEST(ParticleGenerator, DrawEndsGiveTheBoundsExactly) {
    struct Case {
        uint32_t state;
        float floatValue;  // randomFloat(1, -1)
        int32_t intValue;  // randomInt(50, 500)
    } cases[] = {
        {stateBeforeDraw0, 1.0f, 50},
        {stateBeforeDraw32767, -1.0f, 500},
        {stateBeforeDraw32766, -0.99993896f, 499},  // 1 - 2 * 32766/32767; 50 + 449.986 -> 499
    };
    for (const Case& c : cases) {
        setParticleGeneratorState(c.state);
        EXPECT_EQ(randomFloat(1.0f, -1.0f), c.floatValue) << c.state;
        setParticleGeneratorState(c.state);
        EXPECT_EQ(randomInt(50.0f, 500.0f), c.intValue) << c.state;
    }
}

TEST(ParticleGenerator, RandomIntTruncatesTheDoubleNotTheFloat) {
    // Draw 32766 with (0, 16777215): 16776702.98... in double truncates to 16776702, while
    // narrowing to float first would round it up to 16776703.
    setParticleGeneratorState(stateBeforeDraw32766);
    EXPECT_EQ(randomInt(0.0f, 16777215.0f), 16776702);
}

TEST(ParticleGenerator, FirstParticlesOfAFreshRun) {
    setParticleGeneratorState(1);
    Particle first, second;
    respawn(first);
    respawn(second);
    const Particle expectedFirst =
        makeParticle(50, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, -0.12717062f, 0.61339152f, -0.61748099f);
    const Particle expectedSecond =
        makeParticle(313, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0.040253915f, 0.29941711f, -0.79192477f);
    EXPECT_TRUE(sameBytes(&first, &expectedFirst, 1));
    EXPECT_TRUE(sameBytes(&second, &expectedSecond, 1));
}

TEST(ParticleGenerator, RespawnTakesFourDrawsAndTheSequenceContinues) {
    // Eight particles made as two "systems" of three and five equal eight made at once:
    // a replacement continues the sequence instead of restarting it.
    setParticleGeneratorState(1);
    Particle together[8];
    for (Particle& p : together) respawn(p);
    const uint32_t stateAfterEight = particleGeneratorState();

    setParticleGeneratorState(1);
    Particle apart[8];
    for (int i = 0; i < 3; ++i) respawn(apart[i]);
    for (int i = 3; i < 8; ++i) respawn(apart[i]);
    EXPECT_TRUE(sameBytes(together, apart, 8));

    setParticleGeneratorState(1);
    for (int i = 0; i < 32; ++i) drawParticleGenerator();
    EXPECT_EQ(particleGeneratorState(), stateAfterEight);
}

}  // namespace

// Births in the plane: the same draws, so the same particles but for z, which is 0; and
// in a flat two-component field every step form keeps every particle there through its
// rebirths, with the same bytes, by the plain method and by another.
TEST(ParticleGenerator, BirthsInThePlaneKeepTheSequenceAndStayThere) {
    setParticleGeneratorState(1);
    const std::unique_ptr<Particle[]> cube = spawnParticles(1000);
    const uint32_t stateAfterCube = particleGeneratorState();
    setParticleGeneratorState(1);
    const std::unique_ptr<Particle[]> plane = spawnParticles(1000, Births::Plane);
    EXPECT_EQ(particleGeneratorState(), stateAfterCube);
    for (int i = 0; i < 1000; ++i) {
        Particle expected = cube[i];
        expected.position[2] = 0.0f;
        ASSERT_TRUE(sameBytes(&plane[i], &expected, 1)) << i;
    }

    // A 9 x 5 x 1 field of (u, v) flowing out through +x, so that particles leave and are
    // reborn as well as expire.
    std::vector<float> samples(9 * 5 * 2);
    for (size_t n = 0; n < samples.size(); n += 2) {
        samples[n] = 3.0f + static_cast<float>(n % 7);
        samples[n + 1] = -1.5f + static_cast<float>(n % 3);
    }
    StepInputs in;
    in.samples = samples.data();
    in.components = 2;
    in.U = 9;
    in.V = 5;
    in.W = 1;
    in.velocityDivisor = 40;
    in.births = Births::Plane;
    const uint32_t start = particleGeneratorState();
    for (const StepMethod method : {StepMethod{}, StepMethod{Sampling::Linear, Integrator::Rk4}}) {
        in.method = method;
        std::vector<Particle> first;
        for (const StepForm& form : availableStepForms()) {
            SCOPED_TRACE(testing::Message()
                         << stepFormName(form) << " " << samplingName(method.sampling));
            setParticleGeneratorState(start);
            std::vector<Particle> particles(plane.get(), plane.get() + 1000);
            int64_t reborn = 0;
            for (int s = 0; s < 600; ++s) {
                reborn += runStep(form, particles.data(), 1000, in);
            }
            EXPECT_GT(reborn, 1000);
            for (const Particle& p : particles) {
                ASSERT_EQ(p.position[2], 0.0f);
            }
            if (first.empty()) {
                first = particles;
            } else {
                EXPECT_TRUE(sameBytes(particles.data(), first.data(), 1000));
            }
        }
    }
}
