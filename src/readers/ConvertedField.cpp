// The converted field's sizes and names.
#include "readers/ConvertedField.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "readers/Checked.h"

namespace {

std::string count(int64_t value) {
    return std::to_string(value);
}

}  // namespace

// Only a request: where the system offers no large pages, nothing changes.
void preferLargePages(void* data, size_t bytes) {
    const uintptr_t page = 4096;
    // The start is rounded up and the end down, so no page shared with a neighbouring allocation
    // is touched. For data at address 4100 and 10000 bytes, begin is 8192 and end 12288: one page.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    // A buffer without a whole page inside can give an end below begin, and the unsigned
    // difference would wrap to a huge length.
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

void ConvertedField::allocate(int64_t U, int64_t V, int64_t W,
                              const std::vector<std::string>& componentNames, bool zeroed) {
    const int64_t components = static_cast<int64_t>(componentNames.size());
    if (U < 1 || V < 1 || W < 1) {
        throw ConvertError("grid of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes: every size must be at least 1");
    }
    // Checked in steps so that no product overflows.
    const bool tooLarge = U > maxFieldValues || V > maxFieldValues || W > maxFieldValues ||
                          U * V > maxFieldValues || U * V * W > maxFieldValues ||
                          U * V * W * components > maxFieldValues;
    // The tests joined by || stop at the first excess, so each product is formed only from factors
    // already found within the limit.
    if (tooLarge) {
        throw ConvertError("field of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes and " + count(components) +
                           " components exceeds the program's limit of " + count(maxFieldValues) +
                           " values");
    }
    // Both refusals come before this point, so a refused size leaves the field and its names as
    // they were.
    field.U = static_cast<int32_t>(U);
    field.V = static_cast<int32_t>(V);
    field.W = static_cast<int32_t>(W);
    field.components = static_cast<int32_t>(components);
    const size_t values = static_cast<size_t>(U * V * W * components);
    field.samples.reset(new float[values]);
    // Asked before the samples are first written, because memory gets its pages on first touch;
    // after the fill the request would come too late to spare those faults.
    preferLargePages(field.samples.get(), values * sizeof(float));
    if (zeroed) {
        std::fill_n(field.samples.get(), values, 0.0f);
    }
    names = componentNames;
}

// Compares bytes as unsigned, so those from 0x80 up, as in UTF-8 names, pass unchanged instead of
// counting as negative and becoming '_'. The fallback is for an empty name only: a single space
// gives "_".
std::string fieldName(const std::string& name, const std::string& fallback) {
    std::string result;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        result += (u <= ' ' || u == 0x7f) ? '_' : c;
    }
    return result.empty() ? fallback : result;
}

namespace {

// markMissingNodes for `velocity` (1 to 3) velocity components: the test of a node unrolled,
// as the pass runs over every node of a field that has a missing value.
template <int velocity>
int64_t markNodes(float* samples, int64_t nodes, int64_t components) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int64_t missing = 0;
    float* v = samples;
    for (int64_t node = 0; node < nodes; ++node, v += components) {
        // A NaN is the only value unequal to itself.
        bool gone = v[0] != v[0];
        if constexpr (velocity > 1) {
            gone |= v[1] != v[1];
        }
        if constexpr (velocity > 2) {
            gone |= v[2] != v[2];
        }
        if (gone) {
            // Overwrites components past the velocity too, so their values at a missing node are
            // lost.
            std::fill_n(v, components, nan);
            ++missing;
        }
    }
    return missing;
}

}  // namespace

int64_t markMissingNodes(VectorField& field) {
    float* samples = field.samples.get();
    const int64_t components = field.components;
    // With no components the switch below would fall to its default case and read three samples
    // per node that do not exist.
    if (samples == nullptr || components <= 0) {
        return 0;
    }
    const int64_t nodes = int64_t{field.U} * field.V * field.W;
    // With five components only 0 to 2 are tested: a NaN in component 4 alone leaves the node as
    // it is, while one in component 1 turns all five into NaN.
    switch (std::min<int64_t>(components, 3)) {
    case 1:
        return markNodes<1>(samples, nodes, components);
    case 2:
        return markNodes<2>(samples, nodes, components);
    default:
        return markNodes<3>(samples, nodes, components);
    }
}
