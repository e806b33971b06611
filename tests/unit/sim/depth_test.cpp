// The depth order: back to front for the view, stable on sorted input, and total even when
// an infinite coordinate makes a depth NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sim/DepthOrder.h"
#include "sim/ParticleGenerator.h"
#include "sim_support.h"

namespace {

// Builds particle arrays, sorts them in place with sortParticlesByDepth under a 4 x 4 matrix, and
// checks both the resulting order and that no record was lost, doubled or altered. The matrices
// are column-major, so the depth comes from m[2], m[6], m[10] and m[14]: z itself under identity,
// -z - 5 under halfTurn. DepthLess and eyeDepth are also tested directly, as the sort's result
// rests on the order they define.
const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Half a turn about y, then 5 units back: m[10] = -1, m[14] = -5.
const float halfTurn[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -5, 1};

// Setting the state first makes the particles depend on the count alone, not on which tests drew
// from the shared generator before.
std::vector<Particle> freshParticles(int count) {
    setParticleGeneratorState(1);
    std::vector<Particle> particles(count);
    for (Particle& p : particles) respawn(p);
    return particles;
}

// The same records, in any order.
bool samePermutation(std::vector<Particle> a, std::vector<Particle> b) {
    // Bytes give a strict order even where a coordinate is infinite or NaN, so both copies sort
    // into one canonical sequence.
    auto byBytes = [](const Particle& x, const Particle& y) {
        return std::memcmp(&x, &y, sizeof(Particle)) < 0;
    };
    std::sort(a.begin(), a.end(), byBytes);
    std::sort(b.begin(), b.end(), byBytes);
    // The sizes come first because sameBytes reads a.size() records from both arrays.
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

TEST(DepthOrder, IdentityAscendingZHalfTurnDescendingZ) {
    const std::vector<Particle> start = freshParticles(2000);
    struct Case {
        const float* matrix;
        bool ascendingZ;
    } cases[] = {{identity, true}, {halfTurn, false}};
    for (const Case& c : cases) {
        std::vector<Particle> particles = start;
        sortParticlesByDepth(particles.data(), static_cast<int32_t>(particles.size()), c.matrix);
        for (size_t i = 1; i < particles.size(); ++i) {
            const float before = particles[i - 1].position[2], now = particles[i].position[2];
            // Ascending depth under halfTurn means descending z: z = 1 has depth -6 and precedes z
            // = -1 at -4. Equal neighbours pass.
            ASSERT_TRUE(c.ascendingZ ? before <= now : before >= now) << i;
        }
        EXPECT_TRUE(samePermutation(particles, start));
    }
}

TEST(DepthOrder, EyeDepthInDoubleStoredAsFloat) {
    const float m[16] = {0, 0, 0.1f, 0, 0, 0, 0.2f, 0, 0, 0, 0.3f, 0, 0, 0, -4.0f, 1};
    const Particle p = makeParticle(50, 10, 1, 0.2f, 0.2f, 0.2f, 0.5f, -0.25f, 1.0f);
    // The double literals promote each product, leaving the cast as the only rounding of the sum:
    // 0.05 - 0.05 + 0.3 - 4, about -3.7.
    const double expected = 0.1f * 0.5 + 0.2f * -0.25 + 0.3f * 1.0 + -4.0;
    EXPECT_EQ(eyeDepth(m, p), static_cast<float>(expected));
}

TEST(DepthOrder, SortedInputWithDistinctDepthsStaysPut) {
    std::vector<Particle> particles = freshParticles(1000);
    sortParticlesByDepth(particles.data(), 1000, identity);
    const std::vector<Particle> sorted = particles;
    sortParticlesByDepth(particles.data(), 1000, identity);
    // Identical depths could swap; the fresh positions have none, so nothing moves.
    EXPECT_TRUE(sameBytes(particles.data(), sorted.data(), 1000));
}

TEST(DepthOrder, NaNDepthsSortFirstAndTheOrderStaysStrict) {
    // An infinite x with m[2] = 0 gives 0 * inf = NaN as the depth.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Particle> particles = freshParticles(3000);
    for (size_t i = 0; i < particles.size(); i += 3) {
        particles[i].position[0] = (i % 2 == 0) ? inf : -inf;
    }
    const std::vector<Particle> start = particles;
    ASSERT_TRUE(std::isnan(eyeDepth(identity, particles[0])));

    const DepthLess less(identity);
    const Particle nanA = particles[0], nanB = particles[3], a = particles[1];
    // A plain < would make NaN equivalent to every number though numbers differ among themselves,
    // which breaks the strict weak ordering std::sort requires. Here NaNs tie with each other and
    // precede numbers.
    struct Pair {
        const Particle& x;
        const Particle& y;
        bool expected;
    } pairs[] = {{nanA, nanA, false}, {nanA, nanB, false}, {nanB, nanA, false},
                 {nanA, a, true},     {a, nanA, false},    {a, a, false}};
    for (const Pair& pair : pairs) {
        EXPECT_EQ(less(pair.x, pair.y), pair.expected);
    }

    sortParticlesByDepth(particles.data(), 3000, identity);
    EXPECT_TRUE(samePermutation(particles, start));
    // Indices 0, 3, ..., 2997 were made infinite.
    const size_t nanCount = 1000;
    for (size_t i = 0; i < particles.size(); ++i) {
        ASSERT_EQ(std::isnan(eyeDepth(identity, particles[i])), i < nanCount) << i;
        // Starts at 1001, so that both neighbours have finite depths.
        if (i > nanCount) {
            ASSERT_LE(particles[i - 1].position[2], particles[i].position[2]) << i;
        }
    }
    // Deterministic: the same input sorts to the same bytes.
    std::vector<Particle> again = start;
    sortParticlesByDepth(again.data(), 3000, identity);
    EXPECT_TRUE(sameBytes(again.data(), particles.data(), 3000));
}

}  // namespace
