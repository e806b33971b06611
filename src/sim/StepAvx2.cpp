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

// Two floats at `at` in the low half of a register (an 8-byte load of any alignment).
inline __m128 twoFloats(const float* at) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
}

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
    static PieceD widen(PieceF v) {
        return reinterpret_cast<PieceD>(_mm256_cvtps_pd(reinterpret_cast<__m128>(v)));
    }
    static PieceD widen(PieceI v) {
        return reinterpret_cast<PieceD>(_mm256_cvtepi32_pd(reinterpret_cast<__m128i>(v)));
    }
    static F joined(const PieceF* parts) {
        return reinterpret_cast<F>(_mm256_set_m128(reinterpret_cast<__m128>(parts[1]),
                                                   reinterpret_cast<__m128>(parts[0])));
    }
    // The first Read values of the node at each lane's offset, as columns: two values by
    // one 8-byte load a lane and the third by a 4-byte one, so that no load passes the node
    // (the last node ends the samples), then turned into columns.
    template <int Read>
    static void node(const float* samples, const PieceI& offset, int32_t, PieceF v[3]) {
        if (Read == 1) {
            v[0] = PieceF{samples[offset[0]], samples[offset[1]], samples[offset[2]],
                          samples[offset[3]]};
            return;
        }
        __m128 rows[4];
        for (int m = 0; m < 4; ++m) {
            rows[m] = twoFloats(samples + offset[m]);
        }
        const __m128 t01 = _mm_unpacklo_ps(rows[0], rows[1]);
        const __m128 t23 = _mm_unpacklo_ps(rows[2], rows[3]);
        v[0] = reinterpret_cast<PieceF>(_mm_movelh_ps(t01, t23));
        v[1] = reinterpret_cast<PieceF>(_mm_movehl_ps(t23, t01));
        if (Read > 2) {
            v[2] = PieceF{samples[offset[0] + 2], samples[offset[1] + 2], samples[offset[2] + 2],
                          samples[offset[3] + 2]};
        }
    }
    // The first Read values of the two nodes side by side at each lane's base, as columns,
    // by whole 16-byte rows within the pair, turned into columns.
    template <int Read>
    static void pairs(const float* samples, const PieceI& base, int32_t components, PieceF low[3],
                      PieceF high[3]) {
        const float* at[4] = {samples + base[0], samples + base[1], samples + base[2],
                              samples + base[3]};
        if (Read == 1) {  // one component: the pair is two floats
            __m128 rows[4];
            for (int m = 0; m < 4; ++m) {
                rows[m] = twoFloats(at[m]);
            }
            const __m128 t01 = _mm_unpacklo_ps(rows[0], rows[1]);
            const __m128 t23 = _mm_unpacklo_ps(rows[2], rows[3]);
            low[0] = reinterpret_cast<PieceF>(_mm_movelh_ps(t01, t23));
            high[0] = reinterpret_cast<PieceF>(_mm_movehl_ps(t23, t01));
            return;
        }
        __m128 r0 = _mm_loadu_ps(at[0]), r1 = _mm_loadu_ps(at[1]);
        __m128 r2 = _mm_loadu_ps(at[2]), r3 = _mm_loadu_ps(at[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        low[0] = reinterpret_cast<PieceF>(r0);
        low[1] = reinterpret_cast<PieceF>(r1);
        if (Read == 2) {  // two components: the pair is one row
            high[0] = reinterpret_cast<PieceF>(r2);
            high[1] = reinterpret_cast<PieceF>(r3);
            return;
        }
        low[2] = reinterpret_cast<PieceF>(r2);
        if (components == 3) {
            // The row held the upper node's first value; the row two floats on holds its
            // other two in its upper half.
            const __m128 s0 = _mm_loadu_ps(at[0] + 2), s1 = _mm_loadu_ps(at[1] + 2);
            const __m128 s2 = _mm_loadu_ps(at[2] + 2), s3 = _mm_loadu_ps(at[3] + 2);
            const __m128 t01 = _mm_unpackhi_ps(s0, s1);  // b1 b1 b2 b2 of lanes 0, 1
            const __m128 t23 = _mm_unpackhi_ps(s2, s3);
            high[0] = reinterpret_cast<PieceF>(r3);
            high[1] = reinterpret_cast<PieceF>(_mm_movelh_ps(t01, t23));
            high[2] = reinterpret_cast<PieceF>(_mm_movehl_ps(t23, t01));
            return;
        }
        // Four components or more: the upper node's first four values are a row of their own.
        __m128 q0 = _mm_loadu_ps(at[0] + components), q1 = _mm_loadu_ps(at[1] + components);
        __m128 q2 = _mm_loadu_ps(at[2] + components), q3 = _mm_loadu_ps(at[3] + components);
        _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
        high[0] = reinterpret_cast<PieceF>(q0);
        high[1] = reinterpret_cast<PieceF>(q1);
        high[2] = reinterpret_cast<PieceF>(q2);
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
    return setup.method.isPlain() ? stepLanes<Avx2Rows>(particles, count, setup)
                                  : stepMethodLanes<Avx2Rows>(particles, count, setup);
}

#pragma GCC pop_options
#endif
