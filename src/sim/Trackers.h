// The five coloured tracker boxes, held as three parallel arrays of five float triples.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr int TrackerCount = 5;

// Fills the arrays (15 floats each) from an MT19937 seeded with `seed`: per tracker the
// centre (2u-1), the half size (0.15u+0.05) and the colour (u), 45 outputs in all.
void generateTrackers(uint32_t seed, float* centers, float* halfSizes, float* colors);

// Allocates whichever array does not exist yet, then generates into them with `seed`.
void resetTrackers(uint32_t seed, std::unique_ptr<float[]>& centers,
                   std::unique_ptr<float[]>& halfSizes, std::unique_ptr<float[]>& colors);

// The same, seeded with the calendar time in whole seconds modulo 2^32.
void resetTrackers(std::unique_ptr<float[]>& centers, std::unique_ptr<float[]>& halfSizes,
                   std::unique_ptr<float[]>& colors);
