// The portable lane form of the step: four lanes in the instructions every target has
// (SSE2 on x86-64); the compiler lowers the lane types to whatever the target offers.
#include <cstdint>
#include <cstring>

#include "sim/StepMethodLanes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Supplies the four-lane primitives with which the shared step templates are instantiated; the
// order of a step stays in those templates. Floats go four at a time and doubles two at a time, so
// a block's column is worked as two pieces that are put together again at the end. The entry point
// at the bottom picks the plain template or the one for the other methods from the setup.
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
        // The instruction gathers sign bits, which matches the non-zero test only because lanes
        // are 0 or -1: {0, -1, 0, -1} gives binary 1010, or 10.
        return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(lanes)));
#else
        uint32_t bits = 0;
        for (int m = 0; m < N; ++m) bits |= (lanes[m] != 0 ? 1u : 0u) << m;
        return bits;
#endif
    }
    // The other methods' doubles, two to a register.
    static constexpr int PieceLanes = 2;
    using PieceF = Lane<PieceLanes>::F;
    using PieceI = Lane<PieceLanes>::I;
    using PieceD = Lane<PieceLanes>::D;
    static PieceD widen(PieceF v) {
        return __builtin_convertvector(v, PieceD);
    }
    static PieceD widen(PieceI v) {
        return __builtin_convertvector(v, PieceD);
    }
    static F joined(const PieceF* parts) {
        // Copies parts[0] and parts[1] as one run of 16 bytes, so the pieces must be adjacent and
        // in lane order.
        F whole;
        std::memcpy(&whole, parts, sizeof whole);
        return whole;
    }
    template <int Read>
    static void node(const float* samples, const PieceI& offset, int32_t, PieceF v[3]) {
        // Entries from Read up are left unset; sampleAt puts zeros in their place.
        for (int c = 0; c < Read; ++c) {
            v[c] = PieceF{samples[offset[0] + c], samples[offset[1] + c]};
        }
    }
    template <int Read>
    static void pairs(const float* samples, const PieceI& base, int32_t components, PieceF low[3],
                      PieceF high[3]) {
        for (int c = 0; c < Read; ++c) {
            low[c] = PieceF{samples[base[0] + c], samples[base[1] + c]};
            // With 3 components and a base of 6, low takes floats 6 to 8 and high 9 to 11.
            high[c] = PieceF{samples[base[0] + components + c], samples[base[1] + components + c]};
        }
    }
#if defined(__SSE2__)
    static PieceD atLeast(PieceD v, PieceD low) {
        // The operand order matters: the instruction returns its second operand when either is
        // NaN, so a NaN v becomes low.
        return reinterpret_cast<PieceD>(
            _mm_max_pd(reinterpret_cast<__m128d>(v), reinterpret_cast<__m128d>(low)));
    }
    static PieceD atMost(PieceD v, PieceD high) {
        return reinterpret_cast<PieceD>(
            _mm_min_pd(reinterpret_cast<__m128d>(v), reinterpret_cast<__m128d>(high)));
    }
#else
    static PieceD atLeast(PieceD v, PieceD low) {
        // A comparison with NaN is false, so a NaN lane takes low here too.
        for (int m = 0; m < PieceLanes; ++m) v[m] = v[m] > low[m] ? v[m] : low[m];
        return v;
    }
    static PieceD atMost(PieceD v, PieceD high) {
        for (int m = 0; m < PieceLanes; ++m) v[m] = v[m] < high[m] ? v[m] : high[m];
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
    return setup.method.isPlain() ? stepLanes<PortableRows>(particles, count, setup)
                                  : stepMethodLanes<PortableRows>(particles, count, setup);
}
