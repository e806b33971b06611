// The AVX2 lane form of the step: eight lanes, two particles' groups per register. Its
// code is compiled for AVX2 alone (no FMA: no multiply-add may be fused) and runs only
// after the processor has said it has AVX2.

// Everything a header defines is included before the target switch, so only this file's
// own code is compiled for AVX2.
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "sim/ParticleGenerator.h"
#include "sim/StepForms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "sim/StepMethodLanes.h"

namespace {

struct Avx2Rows {
    static constexpr int N = 8;
    using F = Lane<N>::F;
    using I = Lane<N>::I;

    // Two groups: four words at `words` and four at `words + 36` (four records on).
    static F load(const float* words) {
        const __m256 low = _mm256_castps128_ps256(_mm_loadu_ps(words));
        return reinterpret_cast<F>(_mm256_insertf128_ps(low, _mm_loadu_ps(words + 36), 1));
    }
    static void store(float* words, F row) {
        const __m256 v = reinterpret_cast<__m256>(row);
        _mm_storeu_ps(words, _mm256_castps256_ps128(v));
        _mm_storeu_ps(words + 36, _mm256_extractf128_ps(v, 1));
    }
    static uint32_t mask(I lanes) {
        return static_cast<uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(lanes)));
    }
    // The other methods' doubles, four to a register.
    static constexpr int PieceLanes = 4;
    using PieceF = Lane<PieceLanes>::F;
    using PieceI = Lane<PieceLanes>::I;
    using PieceD = Lane<PieceLanes>::D;
    static PieceF gather(const float* base, PieceI offset) {
        return reinterpret_cast<PieceF>(
            _mm_i32gather_ps(base, reinterpret_cast<__m128i>(offset), 4));
    }
    static PieceD atLeast(PieceD v, PieceD low) {
        return reinterpret_cast<PieceD>(
            _mm256_max_pd(reinterpret_cast<__m256d>(v), reinterpret_cast<__m256d>(low)));
    }
    static PieceD atMost(PieceD v, PieceD high) {
        return reinterpret_cast<PieceD>(
            _mm256_min_pd(reinterpret_cast<__m256d>(v), reinterpret_cast<__m256d>(high)));
    }
    // The samples at `offset` (+1, +2) by the processor's gather.
    template <int Read>
    static void lookup(const float* samples, I offset, F& vx, F& vy, F& vz) {
        const __m256i at = reinterpret_cast<__m256i>(offset);
        vx = reinterpret_cast<F>(_mm256_i32gather_ps(samples, at, 4));
        if (Read > 1) vy = reinterpret_cast<F>(_mm256_i32gather_ps(samples + 1, at, 4));
        if (Read > 2) vz = reinterpret_cast<F>(_mm256_i32gather_ps(samples + 2, at, 4));
    }
};

}  // namespace

int64_t stepAvx2(Particle* particles, int32_t count, const StepSetup& setup) {
    return setup.method.specified() ? stepLanes<Avx2Rows>(particles, count, setup)
                                    : stepMethodLanes<Avx2Rows>(particles, count, setup);
}

#pragma GCC pop_options
#endif
