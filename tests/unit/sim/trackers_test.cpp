// Tracker generation: determinism per seed, the value ranges, the 45 draws per call, and
// arrays allocated once.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>

#include "sim/Trackers.h"

namespace {

TEST(Trackers, FirstValuesOfSeedOne) {
    float c[15], h[15], k[15];
    generateTrackers(1, c, h, k);
    // std::mt19937(1) starts 1791095845, 4282876139, 3093770124: u = n / (2^32 - 1).
    EXPECT_EQ(c[0], -0.16595600545406342f);
    EXPECT_EQ(c[1], 0.994369626045227f);
    EXPECT_EQ(c[2], 0.44064897298812866f);
}

TEST(Trackers, SameSeedSameTrackersAndFortyFiveDraws) {
    float c1[15], h1[15], k1[15], c2[15], h2[15], k2[15];
    generateTrackers(12345, c1, h1, k1);
    generateTrackers(12345, c2, h2, k2);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(c1[i], c2[i]);
        EXPECT_EQ(h1[i], h2[i]);
        EXPECT_EQ(k1[i], k2[i]);
    }
    // The last colour of tracker 4 is the 45th output; a new generator is made per call.
    std::mt19937 generator(12345);
    uint32_t n = 0;
    for (int i = 0; i < 45; ++i) n = generator();
    EXPECT_EQ(k1[14], static_cast<float>(n * 2.3283064370807974e-10));
    // Order per tracker: centre x y z, half size x y z, colour r g b.
    std::mt19937 again(12345);
    for (int i = 0; i < 3; ++i) again();
    EXPECT_EQ(h1[0], static_cast<float>(0.15 * (again() * 2.3283064370807974e-10) + 0.05));
}

TEST(Trackers, RangesOverManySeeds) {
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        float c[15], h[15], k[15];
        generateTrackers(seed * 2654435761u, c, h, k);
        for (int i = 0; i < 15; ++i) {
            ASSERT_GE(c[i], -1.0f);
            ASSERT_LE(c[i], 1.0f);
            ASSERT_GE(h[i], 0.05f);
            ASSERT_LE(h[i], 0.2f);
            ASSERT_GE(k[i], 0.0f);
            ASSERT_LE(k[i], 1.0f);
        }
    }
}

TEST(Trackers, ArraysAllocatedOnceAndTimeSeeded) {
    std::unique_ptr<float[]> c, h, k;
    resetTrackers(7, c, h, k);
    const float* cp = c.get();
    const float* hp = h.get();
    const float* kp = k.get();
    ASSERT_NE(cp, nullptr);
    const uint32_t before = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    resetTrackers(c, h, k);
    const uint32_t after = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    EXPECT_EQ(c.get(), cp);
    EXPECT_EQ(h.get(), hp);
    EXPECT_EQ(k.get(), kp);
    // Seeded with the current second: one of the seconds around the call.
    bool matched = false;
    for (uint32_t seed = before; seed <= after && !matched; ++seed) {
        float ce[15], he[15], ke[15];
        generateTrackers(seed, ce, he, ke);
        matched = std::equal(ce, ce + 15, c.get()) && std::equal(he, he + 15, h.get()) &&
                  std::equal(ke, ke + 15, k.get());
    }
    EXPECT_TRUE(matched);
}

}  // namespace
