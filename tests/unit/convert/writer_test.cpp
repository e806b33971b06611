// The converter's writer: every float it writes reads back through the program's reader
// as the same bits, in the node it came from; the sizes it refuses; the names it writes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "field_test_support.h"
#include "readers/ConvertedField.h"
#include "readers/FieldWriter.h"

namespace {

uint32_t bits(float value) {
    uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

float fromBits(uint32_t b) {
    float value;
    std::memcpy(&value, &b, sizeof value);
    return value;
}

std::string writeToText(const VectorField& field, const std::vector<std::string>& names) {
    std::string text;
    writeFieldText(field, names,
                   [&text](const char* data, size_t size) { text.append(data, size); });
    return text;
}

// A U x V x W field of three components holding `values` in memory order, repeated.
VectorField fieldOf(int32_t U, int32_t V, int32_t W, const std::vector<float>& values) {
    VectorField field;
    field.U = U;
    field.V = V;
    field.W = W;
    field.components = 3;
    const size_t count = static_cast<size_t>(U) * V * W * 3;
    field.samples.reset(new float[count]);
    for (size_t n = 0; n < count; ++n) {
        field.samples[n] = values[n % values.size()];
    }
    return field;
}

void expectSameBits(const VectorField& written, const ReadOutcome& read) {
    ASSERT_NE(read.samples, nullptr) << read.printed;
    EXPECT_EQ(read.printed, "");
    ASSERT_EQ(read.field.U, written.U);
    ASSERT_EQ(read.field.V, written.V);
    ASSERT_EQ(read.field.W, written.W);
    ASSERT_EQ(read.field.components, written.components);
    const size_t count = static_cast<size_t>(written.U) * written.V * written.W * 3;
    size_t wrong = 0;
    for (size_t n = 0; n < count; ++n) {
        if (bits(read.samples[n]) != bits(written.samples[n]) && wrong++ < 5) {
            ADD_FAILURE() << "index " << n << ": wrote " << written.samples[n] << ", read "
                          << read.samples[n];
        }
    }
}

}  // namespace

// Zeros of both signs, the smallest subnormal, the float range's ends, infinities, values
// without a short decimal, and the one float whose shortest form reads back wrong through
// a double; the sizes all differ, so a node written in the wrong row shows.
TEST(ConvertWriter, EveryValueReadsBackAsTheSameBitsAtItsNode) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 FLT_MIN,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 inf,
                                 -inf,
                                 0.1f,
                                 1.0f / 3.0f,
                                 16777216.0f,
                                 fromBits(0x15ae43fd),
                                 fromBits(0x95ae43fd),
                                 1e-30f,
                                 123456.79f};
    // Each node also gets its own index, so that the place of every row is checked.
    std::vector<float> indexed;
    for (int n = 0; n < 2 * 3 * 4 * 3; ++n) {
        indexed.push_back(n % 3 == 0 ? static_cast<float>(n) : values[n % values.size()]);
    }
    const VectorField field = fieldOf(2, 3, 4, indexed);
    ScratchFolder folder;
    const std::string text = writeToText(field, {"u", "v", "w"});
    EXPECT_EQ(text.substr(0, 15), "2 3 4\n3\nu\nv\nw\n0");
    expectSameBits(field, readCapturing(folder.write("special.gslib", text)));
}

TEST(ConvertWriter, RandomBitPatternsReadBackExactly) {
    std::mt19937 random(12345);
    std::vector<float> values;
    while (values.size() < 3 * 40 * 30 * 20) {
        const float value = fromBits(static_cast<uint32_t>(random()));
        if (!std::isnan(value)) {
            values.push_back(value);
        }
    }
    const VectorField field = fieldOf(40, 30, 20, values);
    ScratchFolder folder;
    expectSameBits(
        field, readCapturing(folder.write("random.gslib", writeToText(field, {"a", "b", "c"}))));
}

TEST(ConvertedField, RefusesSizesOutsideTheProgramsLimits) {
    const struct {
        int64_t U, V, W;
        size_t components;
        const char* words;
    } cases[] = {
        {0, 4, 4, 3, "at least 1"},
        {4, -1, 4, 3, "at least 1"},
        {1024, 1024, 1024, 3, "limit of 1073741823 values"},
        {357913942, 1, 1, 3, "limit of 1073741823 values"},   // one node past the limit
        {int64_t{1} << 40, int64_t{1} << 40, 1, 2, "limit"},  // a product past 64 bits
    };
    for (const auto& c : cases) {
        ConvertedField converted;
        try {
            converted.allocate(c.U, c.V, c.W, std::vector<std::string>(c.components, "v"));
            ADD_FAILURE() << c.U << " x " << c.V << " x " << c.W << " accepted";
        } catch (const ConvertError& error) {
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
        EXPECT_EQ(converted.field.samples, nullptr);
    }
}

TEST(ConvertedField, NamesHoldNoWhiteSpaceAndNaNsBecomeCountedZeros) {
    EXPECT_EQ(fieldName("sea water\tu", "v"), "sea_water_u");
    EXPECT_EQ(fieldName("", "vx"), "vx");
    ConvertedField converted;
    converted.allocate(2, 1, 1, {"u", "v"});
    converted.store(0, std::nan(""));
    converted.store(1, 1e300);  // beyond float: an infinity, as the reader would make it
    converted.store(2, 0.1);
    converted.storeMissing(3);
    EXPECT_EQ(converted.zeroedValues, 2);
    EXPECT_EQ(converted.field.samples[0], 0.0f);
    EXPECT_EQ(converted.field.samples[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(converted.field.samples[2], 0.1f);
}
