// The portable lane form of the step: four lanes in the instructions every target has
// (SSE2 on x86-64); the compiler lowers the lane types to whatever the target offers.
#include <cstdint>
#include <cstring>

#include "sim/StepLanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct PortableRows {
    static constexpr int N = 4;
    using F = Lane<N>::F;
    using I = Lane<N>::I;

    // One group: the four words at `words`.
    static F load(const float* words) {
        F row;
        std::memcpy(&row, words, sizeof row);
        return row;
    }
    static void store(float* words, F row) { std::memcpy(words, &row, sizeof row); }
    // Bit m set where lane m is non-zero (the lanes hold 0 or -1).
    static uint32_t mask(I lanes) {
#if defined(__SSE2__)
        return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(lanes)));
#else
        uint32_t bits = 0;
        for (int m = 0; m < N; ++m) bits |= (lanes[m] != 0 ? 1u : 0u) << m;
        return bits;
#endif
    }
    template <int Read>
    static void lookup(const float* samples, I offset, F& vx, F& vy, F& vz) {
        lookupByLane<N, Read>(samples, offset, vx, vy, vz);
    }
};

}  // namespace

int64_t stepPortable(Particle* particles, int32_t count, const StepSetup& setup) {
    return stepLanes<PortableRows>(particles, count, setup);
}
