// The colouring by speed: the node whose speed colours a particle is the one the step
// moves it by, and the colour map runs from viridis's darkest to its brightest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "sim/ParticleGenerator.h"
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

// The fill colours a particle by the speed the step samples where it is. Two nodes along x,
// at rest and moving at 1 (the range 0 to 1): by the cell's node the left half is at the
// dark end and the right half at the bright end; the trilinear blend runs through the map,
// speed x + 0.5 between the node centres at x = -0.5 and 0.5 and the nearest node's
// beyond them. A particle a tracker tinted shows its tracker while tints are shown.
TEST(SpeedColors, FillSamplesAsTheStepDoesAndShowsTrackerTints) {
    const float samples[] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    StepInputs field;
    field.samples = samples;
    field.components = 3;
    field.U = 2;
    field.V = 1;
    field.W = 1;
    const struct {
        float x;
        int nearest, linear;  // viridis entries
    } cases[] = {
        {-0.9f, 0, 0},     {-0.5f, 0, 0},    {-0.25f, 0, 64},  // 63.75
        {0.0f, 255, 128},                                      // 127.5, a half rounds up
        {0.25f, 255, 191}, {0.5f, 255, 255}, {0.9f, 255, 255},
    };
    std::vector<Particle> particles;
    for (const auto& c : cases) {
        particles.push_back(makeParticle(500, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, c.x, 0.3f, -0.7f));
    }
    // The last one again, tinted red.
    particles.push_back(particles.back());
    particles.back().highlight = 100.0f;
    particles.back().color[0] = 1.0f;
    particles.back().color[1] = 0.0f;
    particles.back().color[2] = 0.0f;
    const auto count = static_cast<int32_t>(particles.size());
    const auto& table = viridisTable();
    for (const Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
        for (const bool tint : {false, true}) {
            SCOPED_TRACE(testing::Message() << samplingName(sampling) << (tint ? " tint" : ""));
            field.method.sampling = sampling;
            std::vector<float> rgb(3 * particles.size(), -1.0f);
            fillSpeedColors(particles.data(), count, field, 0.0, 1.0, tint, rgb.data());
            for (int32_t n = 0; n < count; ++n) {
                const size_t c = n < count - 1 ? static_cast<size_t>(n) : std::size(cases) - 1;
                const int entry =
                    sampling == Sampling::Nearest ? cases[c].nearest : cases[c].linear;
                float expected[3] = {table[entry][0] / 255.0f, table[entry][1] / 255.0f,
                                     table[entry][2] / 255.0f};
                if (tint && n == count - 1) {
                    std::copy(particles[n].color, particles[n].color + 3, expected);
                }
                for (int k = 0; k < 3; ++k) {
                    EXPECT_EQ(rgb[3 * n + k], expected[k]) << "particle " << n;
                }
            }
        }
    }
}

// The fill gives exactly the table entry nearest to speedFraction of the speed the step
// samples (by the node, cellSpeed: the colours the particles were drawn in before there was
// a fill; by the blend, the length of sampleVelocity's velocity): over a field of varied
// speeds (one of them infinite), for ranges inside, across, above and without width.
TEST(SpeedColors, FillIsTheMapOfTheSpeedTheStepSamples) {
    constexpr int32_t U = 7, V = 5, W = 3, components = 2;
    std::vector<float> samples(U * V * W * components);
    for (size_t n = 0; n < samples.size(); ++n) {
        samples[n] = static_cast<float>(static_cast<int>(n * 37 % 23) - 11) / 8.0f;
    }
    samples[6] = INFINITY;
    StepInputs field;
    field.samples = samples.data();
    field.components = components;
    field.U = U;
    field.V = V;
    field.W = W;
    setParticleGeneratorState(1);
    const std::unique_ptr<Particle[]> particles = spawnParticles(2000);
    const double ranges[][2] = {{0.2, 1.0}, {0.0, 2.0}, {5.0, 10.0}, {1.0, 1.0}, {-1.0, 0.5}};
    std::vector<float> rgb(3 * 2000);
    const auto& table = viridisTable();
    // A grid round the globe too: within half a cell of its seam the step blends its last
    // node with its first, and so must the colours.
    for (const bool wrap : {false, true}) {
        for (const Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
            field.method.sampling = sampling;
            field.earth.wrapX = wrap;
            for (const auto& range : ranges) {
                // From the map's darkest, and lifted above it as on a dark background.
                for (const double lowEnd : {0.0, 0.3}) {
                    SCOPED_TRACE(testing::Message()
                                 << samplingName(sampling) << " " << range[0] << " to " << range[1]
                                 << " from " << lowEnd << (wrap ? " round the globe" : ""));
                    fillSpeedColors(particles.get(), 2000, field, range[0], range[1], false,
                                    rgb.data(), lowEnd);
                    for (int n = 0; n < 2000; ++n) {
                        const float* at = particles[n].position;
                        double speed = cellSpeed(samples.data(), components, U, V, W, at);
                        if (sampling == Sampling::Linear) {
                            const double position[3] = {at[0], at[1], at[2]};
                            double v[3];
                            sampleVelocity(field, position, v);
                            speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                        }
                        const double fraction =
                            lowEnd + (1.0 - lowEnd) * speedFraction(speed, range[0], range[1]);
                        const auto& entry =
                            table[std::lround(std::clamp(fraction, 0.0, 1.0) * 255.0)];
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_EQ(rgb[3 * n + c], static_cast<float>(entry[c]) / 255.0f) << n;
                        }
                    }
                }
            }
        }
    }
}

// A node without data (NaN throughout, as a load marks it): a particle whose sample reads it,
// by the node or in the blend, takes the map's low end until the step rebirths it; the node
// with data beside it colours as ever.
TEST(SpeedColors, ANodeWithoutDataGivesTheLowEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float samples[] = {nan, nan, nan, 1.0f, 0.0f, 0.0f};
    StepInputs field;
    field.samples = samples;
    field.components = 3;
    field.U = 2;
    field.V = 1;
    field.W = 1;
    const struct {
        float x;
        int nearest, linear;  // viridis entries
    } cases[] = {
        {-0.9f, 0, 0}, {-0.25f, 0, 0}, {0.25f, 255, 0}, {0.5f, 255, 255}, {0.9f, 255, 255}};
    std::vector<Particle> particles;
    for (const auto& c : cases) {
        particles.push_back(makeParticle(500, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, c.x, 0.3f, -0.7f));
    }
    const auto& table = viridisTable();
    for (const Sampling sampling : {Sampling::Nearest, Sampling::Linear}) {
        SCOPED_TRACE(samplingName(sampling));
        field.method.sampling = sampling;
        std::vector<float> rgb(3 * particles.size(), -1.0f);
        fillSpeedColors(particles.data(), static_cast<int32_t>(particles.size()), field, 0.0, 1.0,
                        false, rgb.data());
        for (size_t n = 0; n < particles.size(); ++n) {
            const int entry = sampling == Sampling::Nearest ? cases[n].nearest : cases[n].linear;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb[3 * n + k], table[entry][k] / 255.0f) << "particle " << n;
            }
        }
    }
}

// The speed image: texel (i, j) is node (i, j) of a 4 x 2 grid (x fastest), each node's
// speed (all three components counted) through the map from 1 to 3: at the ends, between,
// clamped beyond, and grey where any component is NaN. The grey is none of the map's.
TEST(SpeedColors, SpeedImageMapsEachNodeOntoItsTexel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float u, v, w;
        int entry;  // viridis entry; -1: no data
    } nodes[] = {
        {1.0f, 0.0f, 0.0f, 0},      // (0, 0) at MIN
        {0.0f, 3.0f, 0.0f, 255},    // (1, 0) at MAX
        {0.0f, 0.0f, 2.0f, 128},    // (2, 0) half way: 127.5, a half rounds up
        {0.0f, 0.0f, nan, -1},      // (3, 0)
        {0.5f, 0.0f, 0.0f, 0},      // (0, 1) below MIN
        {30.0f, 40.0f, 0.0f, 255},  // (1, 1) above MAX
        {nan, 1.0f, 1.0f, -1},      // (2, 1)
        {0.9f, 1.2f, 0.0f, 64},     // (3, 1) speed 1.5: 63.75
    };
    constexpr int32_t U = 4, V = 2;
    std::vector<float> samples;
    for (const auto& node : nodes) {
        samples.insert(samples.end(), {node.u, node.v, node.w});
    }
    std::vector<uint8_t> rgba(4 * U * V, 7);
    fillSpeedImage(samples.data(), 3, U, V, 1.0, 3.0, rgba.data());
    const auto& table = viridisTable();
    for (int32_t j = 0; j < V; ++j) {
        for (int32_t i = 0; i < U; ++i) {
            const auto& node = nodes[i + U * j];
            const std::array<uint8_t, 3> color = node.entry < 0 ? noDataGrey : table[node.entry];
            const uint8_t* texel = &rgba[4 * (i + U * j)];
            EXPECT_EQ((std::vector<int>{texel[0], texel[1], texel[2], texel[3]}),
                      (std::vector<int>{color[0], color[1], color[2], 255}))
                << "node " << i << ", " << j;
        }
    }
    EXPECT_EQ(std::find(table.begin(), table.end(), noDataGrey), table.end());
    // Two components: the third is not read, so a NaN beyond them is not missing data.
    const float flat[] = {3.0f, 0.0f, nan};
    fillSpeedImage(flat, 2, 1, 1, 1.0, 3.0, rgba.data());
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2]}),
              (std::vector<int>{table[255][0], table[255][1], table[255][2]}));
}

// The plain fill: every particle the one colour, save one a tracker tinted while its tint is
// shown.
TEST(SpeedColors, PlainFillKeepsTrackerTintsWhenAsked) {
    std::vector<Particle> particles(2, makeParticle(500, 10.0f, 1.0f, 0.2f, 0.2f, 0.2f, 0, 0, 0));
    particles[1].highlight = 100.0f;
    particles[1].color[0] = 1.0f;
    particles[1].color[1] = 0.0f;
    particles[1].color[2] = 0.0f;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    for (const bool tint : {false, true}) {
        std::vector<float> rgb(6, -1.0f);
        fillPlainColors(particles.data(), 2, white, tint, rgb.data());
        const std::vector<float> second =
            tint ? std::vector<float>{1.0f, 0.0f, 0.0f} : std::vector<float>{1.0f, 1.0f, 1.0f};
        EXPECT_EQ(std::vector<float>(rgb.begin(), rgb.begin() + 3),
                  (std::vector<float>{1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(std::vector<float>(rgb.begin() + 3, rgb.end()), second) << tint;
    }
}
