// The demo fields: written in the file order the reader expects, read back whole, and each
// the flow it is meant to be.
#include <gtest/gtest.h>

#include <cmath>

#include "DemoFields.h"
#include "field/FieldCatalogue.h"
#include "field_test_support.h"

namespace {

constexpr int size = 12;

double centre(int i) {
    return -1.0 + (2.0 * i + 1.0) / size;
}

// Reads demo field `index` written at `size` nodes per axis; the report must be clean.
std::unique_ptr<float[]> writeAndRead(const ScratchFolder& folder, int index) {
    const std::string path = (folder.path / "demo.gslib").string();
    EXPECT_TRUE(writeDemoField(index, size, path));
    VectorField field;
    std::vector<std::string> names;
    CheckReport report;
    std::unique_ptr<float[]> samples = readWithReport(path, field, names, report);
    EXPECT_EQ(field.U, size);
    EXPECT_EQ(field.V, size);
    EXPECT_EQ(field.W, size);
    EXPECT_EQ(field.components, 3);
    EXPECT_EQ(names, (std::vector<std::string>{"vx", "vy", "vz"}));
    EXPECT_EQ(report.missingValues, 0);
    EXPECT_EQ(report.partialTokens.count + report.extraTokenRows.count, 0);
    EXPECT_EQ(report.linesAfterData, 0);
    return samples;
}

// Node (i, j, k) of the file holds the flow at the centre of cell (i, j, k), to the six
// significant digits written: this pins down the row order of the writer.
TEST(DemoFields, EachNodeHoldsTheFlowAtItsCellCentre) {
    ScratchFolder folder;
    for (int index = 0; index < demoFieldCount; ++index) {
        SCOPED_TRACE(fieldCatalogue[index]);
        EXPECT_EQ(demoFieldIndex(fieldCatalogue[index]), index);
        const std::unique_ptr<float[]> samples = writeAndRead(folder, index);
        ASSERT_NE(samples, nullptr);
        for (int k = 0; k < size; ++k) {
            for (int j = 0; j < size; ++j) {
                for (int i = 0; i < size; ++i) {
                    double v[3];
                    demoFieldVelocity(index, centre(i), centre(j), centre(k), v);
                    const float* node = &samples[(i + size * (j + size * k)) * 3];
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_NEAR(node[c], v[c], 1e-5 * std::max(1.0, std::fabs(v[c])))
                            << i << " " << j << " " << k << " component " << c;
                    }
                }
            }
        }
    }
}

// Each field is the flow its name promises, at speeds that cross the 2-unit cube in a few
// hundred frames at the default divisor of 100 (sample / 100 per frame).
TEST(DemoFields, EachFieldIsItsFlow) {
    double v[3], w[3];
    // u_speed: along x only, faster with y.
    demoFieldVelocity(0, 0.3, -0.9, 0.2, v);
    demoFieldVelocity(0, 0.3, 0.9, 0.2, w);
    EXPECT_GT(w[0], 3.0 * v[0]);
    EXPECT_GT(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
    // channel: along x, fastest on the axis, still at the walls y = +-1 and z = +-1.
    demoFieldVelocity(1, 0.0, 0.0, 0.0, v);
    EXPECT_NEAR(v[0], 1.0, 1e-12);
    demoFieldVelocity(1, 0.5, 1.0, 0.3, w);
    EXPECT_EQ(w[0], 0.0);
    demoFieldVelocity(1, -0.5, 0.2, -1.0, w);
    EXPECT_EQ(w[0], 0.0);
    // vortex: tangential about z, counter-clockwise, calm at the core, no vertical flow.
    demoFieldVelocity(2, 0.5, 0.0, 0.4, v);
    EXPECT_NEAR(v[0], 0.0, 1e-12);
    EXPECT_GT(v[1], 0.5);
    EXPECT_EQ(v[2], 0.0);
    demoFieldVelocity(2, 0.02, 0.0, 0.0, w);
    EXPECT_LT(w[1], 0.2 * v[1]);
    // vortex_spiral: the same swirl, drawn inwards, rising faster towards the top.
    demoFieldVelocity(3, 0.5, 0.0, -0.9, v);
    demoFieldVelocity(3, 0.5, 0.0, 0.9, w);
    EXPECT_LT(v[0], 0.0);
    EXPECT_GT(v[1], 0.5);
    EXPECT_GT(v[2], 0.2);
    EXPECT_GT(w[2], v[2]);
    // producer: towards the z axis, faster nearer the well.
    demoFieldVelocity(4, 0.8, 0.0, 0.0, v);
    demoFieldVelocity(4, 0.2, 0.0, 0.0, w);
    EXPECT_LT(v[0], 0.0);
    EXPECT_LT(w[0], 3.0 * v[0]);
    EXPECT_EQ(v[2], 0.0);
    // Typical speeds lie between 0.2 and 2 everywhere but in calm cores and at walls.
    for (int index = 0; index < demoFieldCount; ++index) {
        demoFieldVelocity(index, 0.45, 0.3, 0.1, v);
        const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        EXPECT_GT(speed, 0.2) << fieldCatalogue[index];
        EXPECT_LT(speed, 2.0) << fieldCatalogue[index];
    }
}

}  // namespace
