// The portable lane form of the step: four lanes in the instructions every target has
// (SSE2 on x86-64); the compiler lowers the lane types to whatever the target offers.
#include <cstdint>
#include <cstring>

#include "sim/StepMethodLanes.h"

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
    // atLeast(v, low): v where v > low, else low (a NaN v gives low); atMost(v, high): v
    // where v < high, else high. By halves in SSE2: a comparison or select on the four
    // doubles as one vector would be broken into scalar code.
    using D = Lane<N>::D;
#if defined(__SSE2__)
    template <class Op>
    static D halves(D a, D b, Op op) {
        __m128d x[2], y[2];
        std::memcpy(x, &a, sizeof x);
        std::memcpy(y, &b, sizeof y);
        x[0] = op(x[0], y[0]);
        x[1] = op(x[1], y[1]);
        D result;
        std::memcpy(&result, x, sizeof result);
        return result;
    }
    static D atLeast(D v, D low) {
        return halves(v, low, [](__m128d a, __m128d b) { return _mm_max_pd(a, b); });
    }
    static D atMost(D v, D high) {
        return halves(v, high, [](__m128d a, __m128d b) { return _mm_min_pd(a, b); });
    }
#else
    static D atLeast(D v, D low) {
        for (int m = 0; m < N; ++m) v[m] = v[m] > low[m] ? v[m] : low[m];
        return v;
    }
    static D atMost(D v, D high) {
        for (int m = 0; m < N; ++m) v[m] = v[m] < high[m] ? v[m] : high[m];
        return v;
    }
#endif
    template <int Read>
    static void lookup(const float* samples, I offset, F& vx, F& vy, F& vz) {
        lookupByLane<N, Read>(samples, offset, vx, vy, vz);
    }
};

}  // namespace

int64_t stepPortable(Particle* particles, int32_t count, const StepSetup& setup) {
    return setup.method.specified() ? stepLanes<PortableRows>(particles, count, setup)
                                    : stepMethodLanes<PortableRows>(particles, count, setup);
}
