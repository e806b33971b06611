// Generation of the five tracker boxes from a Mersenne Twister that lives for one call.
#include "sim/Trackers.h"

#include <ctime>
#include <random>

namespace {
// 1 / (2^32 - 1) as the nearest double: u runs over [0, 1] with both ends reachable.
constexpr double unitScale = 2.3283064370807974e-10;
}  // namespace

void generateTrackers(uint32_t seed, float* centers, float* halfSizes, float* colors) {
    std::mt19937 generator(seed);
    auto unit = [&generator] { return static_cast<double>(generator()) * unitScale; };
    for (int t = 0; t < TrackerCount; ++t) {
        for (int a = 0; a < 3; ++a) {
            centers[3 * t + a] = static_cast<float>(2.0 * unit() - 1.0);
        }
        for (int a = 0; a < 3; ++a) {
            halfSizes[3 * t + a] = static_cast<float>(0.15 * unit() + 0.05);
        }
        for (int a = 0; a < 3; ++a) {
            colors[3 * t + a] = static_cast<float>(unit());
        }
    }
}

void resetTrackers(uint32_t seed, std::unique_ptr<float[]>& centers,
                   std::unique_ptr<float[]>& halfSizes, std::unique_ptr<float[]>& colors) {
    // Allocated by the first call only; later calls refill the same arrays.
    if (!centers) centers.reset(new float[3 * TrackerCount]);
    if (!halfSizes) halfSizes.reset(new float[3 * TrackerCount]);
    if (!colors) colors.reset(new float[3 * TrackerCount]);
    generateTrackers(seed, centers.get(), halfSizes.get(), colors.get());
}

void resetTrackers(std::unique_ptr<float[]>& centers, std::unique_ptr<float[]>& halfSizes,
                   std::unique_ptr<float[]>& colors) {
    // The calendar time in whole seconds, modulo 2^32 (unsigned wrap of the 64-bit count).
    const auto seconds = static_cast<uint64_t>(std::time(nullptr));
    resetTrackers(static_cast<uint32_t>(seconds), centers, halfSizes, colors);
}
