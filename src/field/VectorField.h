// A vector field sampled on a regular U x V x W grid laid over the normalised cube.
#pragma once

#include <cstdint>
#include <memory>

// The largest U*V*W*components a field may have: the array's size in bytes then fits in
// 32 bits and every 32-bit signed index computed from it stays inside the array.
inline constexpr int64_t maxFieldValues = 1073741823;

// Index of node (i, j, k) among the U*V*W nodes: x fastest, then y, then z. Its samples
// start at nodeIndex(...) * components.
constexpr int64_t nodeIndex(int64_t i, int64_t j, int64_t k, int64_t U, int64_t V) {
    return i + U * (j + V * k);
}

struct VectorField {
    int32_t U = 0;           // nodes along x
    int32_t V = 0;           // nodes along y
    int32_t W = 0;           // nodes along z
    int32_t components = 0;  // floats per node; 0, 1, 2 are the velocity along x, y, z
    // U*V*W*components floats, node (i, j, k) at nodeIndex(i, j, k, U, V) * components.
    // Empty means zero velocity everywhere; the sizes are then not used to index anything.
    // A node a converter's load found without data (a value its file marks missing) is NaN in
    // all its components; no other sample is a NaN.
    std::unique_ptr<float[]> samples;
};
