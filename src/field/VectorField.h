// A vector field sampled on a regular U x V x W grid laid over the normalised cube.
#pragma once

#include <cstdint>
#include <memory>

struct VectorField {
    int32_t U = 0;           // nodes along x
    int32_t V = 0;           // nodes along y
    int32_t W = 0;           // nodes along z
    int32_t components = 0;  // floats per node; 0, 1, 2 are the velocity along x, y, z
    // U*V*W*components floats, node (i, j, k) at (i + U*(j + V*k))*components.
    // Empty means zero velocity everywhere; the sizes are then not used to index anything.
    std::unique_ptr<float[]> samples;
};
