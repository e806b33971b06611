// The largest field the reader's cap allows, maxFieldValues values, loaded for real: a 4 GB
// array. It runs alone and only in the plain build (see tests/CMakeLists.txt), under the
// label `large` so that a small machine can leave it out, and skips when the machine has
// less memory available than it needs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "field/GslibReader.h"
#include "field/VectorField.h"

namespace {

// MemAvailable from /proc/meminfo, in bytes; 0 when it cannot be read.
int64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kib = 0;
    std::string unit;
    while (meminfo >> key >> kib >> unit) {
        if (key == "MemAvailable:") {
            return kib * 1024;
        }
    }
    return 0;
}

}  // namespace

// 1023 x 1057 x 993 nodes of one component are 2^30 - 1 values; the sizes have no common
// factor with a power of two, so a wrong stride shows. The file holds 1000 rows, row r
// holding r + 1: each lands on its node and nothing else is written.
TEST(FieldReaderLarge, TheLargestFieldTheCapAllowsKeepsEachRowOnItsNode) {
    const int64_t U = 1023, V = 1057, W = 993, present = 1000;
    ASSERT_EQ(U * V * W, maxFieldValues);  // the case is the cap itself
    const int64_t needed = maxFieldValues * int64_t{sizeof(float)} + (int64_t{512} << 20);
    const int64_t available = availableMemory();
    if (available < needed) {
        GTEST_SKIP() << "needs " << needed / (1 << 20)
                     << " MB of available memory, the machine has " << available / (1 << 20)
                     << " MB";
    }
    char folder[] = "/tmp/flowmote-large-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/field.gslib";
    {
        std::ofstream out(path);
        out << U << " " << V << " " << W << "\n1\nv\n";
        for (int64_t r = 0; r < present; ++r) {
            out << r + 1 << "\n";
        }
    }
    VectorField field;
    std::vector<std::string> names;
    const std::unique_ptr<float[]> samples = readGslibField(path, field, names);
    std::remove(path.c_str());
    rmdir(folder);
    ASSERT_NE(samples, nullptr);
    for (int64_t r = 0; r < present; ++r) {
        const int64_t i = r / (V * W), j = (r / W) % V, k = r % W;
        ASSERT_EQ(samples[nodeIndex(i, j, k, U, V)], static_cast<float>(r + 1)) << "row " << r;
    }
    int64_t nonZero = 0;
    for (int64_t n = 0; n < maxFieldValues; ++n) {
        nonZero += samples[n] != 0.0f;
    }
    EXPECT_EQ(nonZero, present);
}
