// The AVX-512 lane form of the step: sixteen lanes, four particles' groups per register.
// Its code is compiled for AVX-512 F, BW, VL and DQ alone (no FMA: no multiply-add may be
// fused) and runs only after the processor has said it has all four.
#include <cstdint>
#include <cstring>

#include "sim/StepForms.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq")
#include "sim/StepLanes.h"

namespace {

struct Avx512Rows {
    static constexpr int N = 16;
    using F = Lane<N>::F;
    using I = Lane<N>::I;

    // Four groups: four words at `words`, `words + 36`, `words + 72`, `words + 108`.
    static F load(const float* words) {
        __m512 v = _mm512_zextps128_ps512(_mm_loadu_ps(words));
        v = _mm512_insertf32x4(v, _mm_loadu_ps(words + 36), 1);
        v = _mm512_insertf32x4(v, _mm_loadu_ps(words + 72), 2);
        v = _mm512_insertf32x4(v, _mm_loadu_ps(words + 108), 3);
        return reinterpret_cast<F>(v);
    }
    // Group g by a masked store of the whole register, placed so that lanes 4g..4g+3 land
    // at words + 36g; the masked-off lanes write nothing and cannot fault.
    static void store(float* words, F row) {
        const __m512 v = reinterpret_cast<__m512>(row);
        _mm512_mask_storeu_ps(words, 0x000F, v);
        _mm512_mask_storeu_ps(words + 36 - 4, 0x00F0, v);
        _mm512_mask_storeu_ps(words + 72 - 8, 0x0F00, v);
        _mm512_mask_storeu_ps(words + 108 - 12, 0xF000, v);
    }
    static uint32_t mask(I lanes) {
        return _mm512_movepi32_mask(reinterpret_cast<__m512i>(lanes));
    }
    // The samples at `offset` (+1, +2) by the processor's gather.
    template <int Read>
    static void lookup(const float* samples, I offset, F& vx, F& vy, F& vz) {
        // The masked gather with a zero source: the plain one starts from an undefined
        // register, which GCC 12 warns about inside its own header.
        const __m512i at = reinterpret_cast<__m512i>(offset);
        const __m512 none = _mm512_setzero_ps();
        vx = reinterpret_cast<F>(_mm512_mask_i32gather_ps(none, 0xFFFF, at, samples, 4));
        if (Read > 1) {
            vy = reinterpret_cast<F>(_mm512_mask_i32gather_ps(none, 0xFFFF, at, samples + 1, 4));
        }
        if (Read > 2) {
            vz = reinterpret_cast<F>(_mm512_mask_i32gather_ps(none, 0xFFFF, at, samples + 2, 4));
        }
    }
};

}  // namespace

int64_t stepAvx512(Particle* particles, int32_t count, const StepSetup& setup) {
    return stepLanes<Avx512Rows>(particles, count, setup);
}

#pragma GCC pop_options
#endif
