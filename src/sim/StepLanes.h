// The lane form of the step, written once for any number of lanes N (4, 8 or 16) and
// compiled once per form: each form's file includes this header under its own target
// options and gives it a Rows type that moves groups of four records between memory and
// lanes. Everything here has internal linkage, so no form's wide copy of a helper can be
// linked in place of another form's.
//
// A block is N consecutive particles. It is read as eight "rows" of N floats: row k of the
// first kind holds words 0..3 (lifetime, age, highlight, r) and row k of the second kind
// words 5..8 (b, x, y, z) of particles k, k+4, k+8, ..., one particle per group of four
// lanes. A 4 x 4 transpose inside every group turns the rows into columns in particle
// order; the new age and position are transposed back into the rows, which are stored
// whole. Word 4 (g) is neither read nor written. The column values of a particle that is
// reborn are garbage; respawn overwrites all nine of its words afterwards.
//
// Only moves, shuffles and IEEE single or double operations touch the values, lane by
// lane as the one-at-a-time form does them, so every lane gets that form's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "sim/ParticleGenerator.h"
#include "sim/StepForms.h"

namespace {

template <int N>
struct Lane {
    typedef float F __attribute__((vector_size(4 * N)));
    typedef int32_t I __attribute__((vector_size(4 * N)));
    typedef double D __attribute__((vector_size(8 * N)));
};

// A shuffle mask that does the same in every group of four lanes: a < 4 takes lane a of
// the group from the first operand, a >= 4 lane a - 4 of the group from the second.
constexpr int32_t groupLane(int n, int lane, int a0, int a1, int a2, int a3) {
    const int q = lane % 4;
    const int a = q == 0 ? a0 : q == 1 ? a1 : q == 2 ? a2 : a3;
    return a < 4 ? lane - q + a : n + lane - q + a - 4;
}

template <int N, int... L>
constexpr typename Lane<N>::I groupMaskOf(std::integer_sequence<int, L...>, int a0, int a1,
                                          int a2, int a3) {
    return typename Lane<N>::I{groupLane(N, L, a0, a1, a2, a3)...};
}

template <int N, int A0, int A1, int A2, int A3>
__attribute__((always_inline)) inline typename Lane<N>::F
shuffle(typename Lane<N>::F a, typename Lane<N>::F b) {
    constexpr typename Lane<N>::I mask =
        groupMaskOf<N>(std::make_integer_sequence<int, N>{}, A0, A1, A2, A3);
    return __builtin_shuffle(a, b, mask);
}

template <class V, class T>
__attribute__((always_inline)) inline V splat(T value) {
    V v;
    for (int m = 0; m < static_cast<int>(sizeof v / sizeof value); ++m) v[m] = value;
    return v;
}

// Coordinate plus velocity / divisor, the quotient and the sum in double, stored as a float.
template <int N>
__attribute__((always_inline)) inline typename Lane<N>::F
moved(typename Lane<N>::F c, typename Lane<N>::F v, typename Lane<N>::D divisor) {
    using D = typename Lane<N>::D;
    using F = typename Lane<N>::F;
    const D sum = __builtin_convertvector(c, D) + __builtin_convertvector(v, D) / divisor;
    return __builtin_convertvector(sum, F);
}

// Cell index along one axis: u * size in double, truncated, clamped to size - 1. With u in
// (0, 1) the product lies below size, so the truncation fits 32 bits.
template <int N>
__attribute__((always_inline)) inline typename Lane<N>::I
cellIndex(typename Lane<N>::F u, typename Lane<N>::D size, typename Lane<N>::I last) {
    using D = typename Lane<N>::D;
    using I = typename Lane<N>::I;
    const I index = __builtin_convertvector(__builtin_convertvector(u, D) * size, I);
    return index < last ? index : last;
}

template <class Rows, int Read>
int64_t stepBlocks(Particle* particles, int32_t count, const StepSetup& s) {
    constexpr int N = Rows::N;
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    using D = typename Lane<N>::D;

    F lo[TrackerCount][3], hi[TrackerCount][3];
    for (int t = 0; t < TrackerCount; ++t) {
        for (int a = 0; a < 3; ++a) {
            lo[t][a] = splat<F>(s.lo[t][a]);
            hi[t][a] = splat<F>(s.hi[t][a]);
        }
    }
    const D divisor = splat<D>(s.divisor);
    const D sizeU = splat<D>(static_cast<double>(s.U));
    const D sizeV = splat<D>(static_cast<double>(s.V));
    const D sizeW = splat<D>(static_cast<double>(s.W));
    const I lastU = splat<I>(s.U - 1), lastV = splat<I>(s.V - 1), lastW = splat<I>(s.W - 1);
    // Offsets fit 32 bits (narrowOffsets), so these products and sums do too.
    const I strideV = splat<I>(s.U), strideW = splat<I>(s.U * s.V);
    const I components = splat<I>(s.components);
    const F zero = splat<F>(0.0f), one = splat<F>(1.0f), half = splat<F>(0.5f);
    const F tenth = splat<F>(0.1f);

    int64_t reborn = 0;
    const int32_t blocks = count / N;
    for (int32_t b = 0; b < blocks; ++b) {
        Particle* p = particles + static_cast<int64_t>(b) * N;
        float* words = reinterpret_cast<float*>(p);

        F head[4], tail[4];
        for (int k = 0; k < 4; ++k) {
            head[k] = Rows::load(words + 9 * k);
            tail[k] = Rows::load(words + 9 * k + 5);
        }
        // In every group: particles 0..3 of the group become lanes 0..3 of each column.
        const F h01 = shuffle<N, 0, 4, 1, 5>(head[0], head[1]);  // L0 L1 A0 A1
        const F h23 = shuffle<N, 0, 4, 1, 5>(head[2], head[3]);  // L2 L3 A2 A3
        const F lifetimeBits = shuffle<N, 0, 1, 4, 5>(h01, h23);
        const F age = shuffle<N, 2, 3, 6, 7>(h01, h23);
        const F t01 = shuffle<N, 0, 4, 1, 5>(tail[0], tail[1]);  // B0 B1 X0 X1
        const F t23 = shuffle<N, 0, 4, 1, 5>(tail[2], tail[3]);
        const F u01 = shuffle<N, 2, 6, 3, 7>(tail[0], tail[1]);  // Y0 Y1 Z0 Z1
        const F u23 = shuffle<N, 2, 6, 3, 7>(tail[2], tail[3]);
        const F blue = shuffle<N, 0, 1, 4, 5>(t01, t23);
        F x = shuffle<N, 2, 3, 6, 7>(t01, t23);
        F y = shuffle<N, 0, 1, 4, 5>(u01, u23);
        F z = shuffle<N, 2, 3, 6, 7>(u01, u23);
        const I lifetime = reinterpret_cast<I>(lifetimeBits);

        // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double
        // sum of two floats rounds to the float sum and halving is exact. Likewise the age.
        const F ux = (x + one) * half, uy = (y + one) * half, uz = (z + one) * half;
        const F newAge = age + tenth;
        const I outside = (ux <= zero) | (ux >= one) | (uy <= zero) | (uy >= one) |
                          (uz <= zero) | (uz >= one);
        // Lifetime against age in double: exact for every 32-bit lifetime.
        const I expired = __builtin_convertvector(
            __builtin_convertvector(lifetime, D) < __builtin_convertvector(newAge, D), I);
        const I rebornLanes = outside | expired;

        I hit = splat<I>(-1);
        for (int t = 0; t < TrackerCount; ++t) {
            const I inside = (x >= lo[t][0]) & (x <= hi[t][0]) & (y >= lo[t][1]) &
                             (y <= hi[t][1]) & (z >= lo[t][2]) & (z <= hi[t][2]);
            hit = inside ? splat<I>(t) : hit;
        }

        F vx = zero, vy = zero, vz = zero;
        if (Read > 0) {
            // Particles to be reborn may sit anywhere, even at infinity: index them at 0.
            const I i = cellIndex<N>(rebornLanes ? zero : ux, sizeU, lastU);
            const I j = cellIndex<N>(rebornLanes ? zero : uy, sizeV, lastV);
            const I k = cellIndex<N>(rebornLanes ? zero : uz, sizeW, lastW);
            const I offset = (i + strideV * j + strideW * k) * components;
            Rows::template lookup<Read>(s.samples, offset, vx, vy, vz);
        }
        x = moved<N>(x, vx, divisor);
        y = moved<N>(y, vy, divisor);
        z = moved<N>(z, vz, divisor);

        // The new age into lane 1 of each head row; lifetime, highlight and r pass through.
        head[0] = shuffle<N, 0, 4, 2, 3>(head[0], newAge);
        head[1] = shuffle<N, 0, 5, 2, 3>(head[1], newAge);
        head[2] = shuffle<N, 0, 6, 2, 3>(head[2], newAge);
        head[3] = shuffle<N, 0, 7, 2, 3>(head[3], newAge);
        // b, x, y, z back into rows.
        const F bx01 = shuffle<N, 0, 4, 1, 5>(blue, x);  // B0 X0 B1 X1
        const F bx23 = shuffle<N, 2, 6, 3, 7>(blue, x);
        const F yz01 = shuffle<N, 0, 4, 1, 5>(y, z);  // Y0 Z0 Y1 Z1
        const F yz23 = shuffle<N, 2, 6, 3, 7>(y, z);
        tail[0] = shuffle<N, 0, 1, 4, 5>(bx01, yz01);
        tail[1] = shuffle<N, 2, 3, 6, 7>(bx01, yz01);
        tail[2] = shuffle<N, 0, 1, 4, 5>(bx23, yz23);
        tail[3] = shuffle<N, 2, 3, 6, 7>(bx23, yz23);
        for (int k = 0; k < 4; ++k) {
            Rows::store(words + 9 * k, head[k]);
            Rows::store(words + 9 * k + 5, tail[k]);
        }

        // The rare particles that are reborn or tinted, in index order: rebirths draw the
        // generator one after another as in the one-at-a-time form, and a tint touches only
        // its own particle, which is never one that is reborn.
        const uint32_t rebornMask = Rows::mask(rebornLanes);
        uint32_t fixups = rebornMask | Rows::mask(hit >= splat<I>(0));
        while (__builtin_expect(fixups != 0, 0)) {
            const int m = __builtin_ctz(fixups);
            fixups &= fixups - 1;
            Particle& q = p[m];
            if (rebornMask & (1u << m)) {
                respawn(q);
                ++reborn;
                continue;
            }
            const int t = hit[m];
            q.color[0] = s.color[t][0];
            q.color[1] = s.color[t][1];
            q.color[2] = s.color[t][2];
            q.highlight = 100.0f;
        }
    }
    return reborn + stepOneByOne(particles, blocks * N, count, s);
}

template <class Rows>
int64_t stepLanes(Particle* particles, int32_t count, const StepSetup& s) {
    switch (s.read) {
        case 0: return stepBlocks<Rows, 0>(particles, count, s);
        case 1: return stepBlocks<Rows, 1>(particles, count, s);
        case 2: return stepBlocks<Rows, 2>(particles, count, s);
        default: return stepBlocks<Rows, 3>(particles, count, s);
    }
}

// The field lookups lane by lane: the offsets go to memory once, the samples come back
// through memory as whole vectors.
template <int N, int Read>
__attribute__((always_inline)) inline void lookupByLane(const float* samples,
                                                        typename Lane<N>::I offset,
                                                        typename Lane<N>::F& vx,
                                                        typename Lane<N>::F& vy,
                                                        typename Lane<N>::F& vz) {
    int32_t at[N];
    float a[N], b[N], c[N];
    std::memcpy(at, &offset, sizeof at);
    for (int m = 0; m < N; ++m) {
        const float* node = samples + at[m];
        a[m] = node[0];
        if (Read > 1) b[m] = node[1];
        if (Read > 2) c[m] = node[2];
    }
    std::memcpy(&vx, a, sizeof a);
    if (Read > 1) std::memcpy(&vy, b, sizeof b);
    if (Read > 2) std::memcpy(&vz, c, sizeof c);
}

}  // namespace
