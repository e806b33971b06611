// The colouring by speed: the node whose speed colours a particle is the one the step
// moves it by, and the colour map runs from viridis's darkest to its brightest.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/SpeedColors.h"
#include "sim_support.h"

// A 5 x 3 x 4 field whose every node moves along x by a different amount (components
// 1 and 2 zero): the step's move of a particle names its node, and cellSpeed must give
// that node's speed, on the cube's faces and cell edges as inside.
TEST(SpeedColors, CellSpeedIsThatOfTheNodeTheStepReads) {
    constexpr int32_t U = 5, V = 3, W = 4, components = 3;
    std::vector<float> samples(U * V * W * components, 0.0f);
    for (int n = 0; n < U * V * W; ++n) {
        samples[n * components] = (n % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>(n + 1);
    }
    StepInputs inputs;
    inputs.samples = samples.data();
    inputs.components = components;
    inputs.U = U;
    inputs.V = V;
    inputs.W = W;
    inputs.velocityDivisor = 1;
    const float positions[][3] = {
        {0.0f, 0.0f, 0.0f},         {-0.999f, -0.999f, -0.999f}, {0.999f, 0.999f, 0.999f},
        {-0.6f, 1.0f / 3.0f, 0.5f}, {0.2f, -1.0f / 3.0f, -0.5f}, {0.6f, 0.3333f, 0.4999f},
        {0.3999999f, 0.f, 0.f},     {-0.2f, 0.7f, -0.9f},
    };
    for (const auto& at : positions) {
        SCOPED_TRACE(testing::Message() << at[0] << ", " << at[1] << ", " << at[2]);
        Particle p = makeParticle(500, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, at[0], at[1], at[2]);
        const Particle before = p;
        stepParticlesReference(&p, 1, inputs);
        const double moved = static_cast<double>(p.position[0]) - before.position[0];
        EXPECT_NEAR(cellSpeed(samples.data(), components, U, V, W, before.position),
                    std::fabs(moved), 0.01);
    }
    // Outside the cube (reborn by the next step), the nearest node on the grid.
    const float outside[3] = {1.5f, -2.0f, 0.99f};
    EXPECT_EQ(cellSpeed(samples.data(), components, U, V, W, outside),
              std::fabs(samples[(4 + U * (0 + V * 3)) * components]));
    // Fewer components: the missing ones count as 0; more: the fourth does not count.
    const float node[4] = {3.0f, 4.0f, 12.0f, 100.0f};
    for (const auto& [used, speed] : {std::pair{1, 3.0}, {2, 5.0}, {3, 13.0}, {4, 13.0}}) {
        EXPECT_EQ(cellSpeed(node, used, 1, 1, 1, positions[0]), speed) << used;
    }
}

TEST(SpeedColors, ViridisRunsFromDarkPurpleToYellowAndClamps) {
    const struct {
        double speed;
        double fraction;
    } cases[] = {{0.2, 0.0}, {0.1, 0.0}, {1.0, 1.0}, {5.0, 1.0}, {0.6, 0.5}, {INFINITY, 1.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(speedFraction(c.speed, 0.2, 1.0), c.fraction) << c.speed;
    }
    EXPECT_EQ(speedFraction(3.0, 1.0, 1.0), 0.0);  // a range without width

    const auto rgb = [](double fraction) {
        float c[3];
        viridisColor(fraction, c);
        return std::vector<int>{static_cast<int>(std::lround(c[0] * 255.0f)),
                                static_cast<int>(std::lround(c[1] * 255.0f)),
                                static_cast<int>(std::lround(c[2] * 255.0f))};
    };
    EXPECT_EQ(rgb(0.0), (std::vector<int>{0x44, 0x01, 0x54}));
    EXPECT_EQ(rgb(-3.0), rgb(0.0));
    EXPECT_EQ(rgb(1.0), (std::vector<int>{0xfd, 0xe7, 0x25}));
    EXPECT_EQ(rgb(7.0), rgb(1.0));
    // Its well-known quarter points, within two levels.
    const struct {
        double fraction;
        int r, g, b;
    } quarters[] = {{0.25, 0x3b, 0x52, 0x8b}, {0.5, 0x21, 0x91, 0x8c}, {0.75, 0x5e, 0xc9, 0x62}};
    for (const auto& q : quarters) {
        const std::vector<int> c = rgb(q.fraction);
        EXPECT_NEAR(c[0], q.r, 2) << q.fraction;
        EXPECT_NEAR(c[1], q.g, 2) << q.fraction;
        EXPECT_NEAR(c[2], q.b, 2) << q.fraction;
    }
    // Ordered in lightness: each entry is lighter (in luma) than the one four before it
    // (neighbours may tie to within the rounding to levels).
    const auto& table = viridisTable();
    const auto luma = [&](int k) {
        return 0.2126 * table[k][0] + 0.7152 * table[k][1] + 0.0722 * table[k][2];
    };
    for (int i = 4; i < viridisSize; ++i) {
        EXPECT_GT(luma(i), luma(i - 4)) << i;
    }
}
