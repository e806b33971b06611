// The lane form of the step, written once for any number of lanes N (a multiple of 4) and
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
// lane as the one-at-a-time form does them, so every lane gets that form's bytes. The
// lifetime travels in float lanes but only through loads, shuffles and stores, which move
// bits unchanged: no arithmetic ever sees it as a float.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "geo/StepEarth.h"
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
constexpr typename Lane<N>::I groupMaskOf(std::integer_sequence<int, L...>, int a0, int a1, int a2,
                                          int a3) {
    return typename Lane<N>::I{groupLane(N, L, a0, a1, a2, a3)...};
}

template <int N, int A0, int A1, int A2, int A3>
__attribute__((always_inline)) inline typename Lane<N>::F shuffle(typename Lane<N>::F a,
                                                                  typename Lane<N>::F b) {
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

// Cell index along one axis of a lane inside the cube (nearestNodeInside): u * size in
// double, truncated (which fits 32 bits), at most size - 1.
template <int N>
__attribute__((always_inline)) inline typename Lane<N>::I
cellIndex(typename Lane<N>::F u, typename Lane<N>::D size, typename Lane<N>::I last) {
    using D = typename Lane<N>::D;
    return nearestNodeInside(__builtin_convertvector(u, D), size, last);
}

// The field's geometry as lanes: sizes in double for the cell index, the rest in 32 bits
// (a field within the cap has 32-bit offsets, see StepInputs).
template <int N>
struct FieldLanes {
    typename Lane<N>::D sizeU, sizeV, sizeW;
    typename Lane<N>::I lastU, lastV, lastW, strideV, strideW, components;
    typename Lane<N>::F westU;  // see StepEarth
};

// The sample offset of each lane's node; a lane outside the open cube gets offset 0. For
// a particle inside, this is the offset the one-at-a-time form computes.
template <int N>
__attribute__((always_inline)) inline typename Lane<N>::I
nodeOffsets(typename Lane<N>::F ux, typename Lane<N>::F uy, typename Lane<N>::F uz,
            const FieldLanes<N>& f) {
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    const F zero = splat<F>(0.0f), one = splat<F>(1.0f);
    // Written as "inside" so that a NaN coordinate, which compares false, counts as outside.
    // x = -1 (ux = 0) is inside when x wraps: westU lies below 0 then.
    const I inside =
        (ux > f.westU) & (ux < one) & (uy > zero) & (uy < one) & (uz > zero) & (uz < one);
    const I i = cellIndex<N>(inside ? ux : zero, f.sizeU, f.lastU);
    const I j = cellIndex<N>(inside ? uy : zero, f.sizeV, f.lastV);
    const I k = cellIndex<N>(inside ? uz : zero, f.sizeW, f.lastW);
    // nodeIndex(i, j, k, U, V) * components, in 32-bit lanes.
    return (i + f.strideV * j + f.strideW * k) * f.components;
}

// Rows 5..8 of a block's four tail rows as columns b, x, y, z.
template <int N>
__attribute__((always_inline)) inline void
tailColumns(const typename Lane<N>::F* tail, typename Lane<N>::F& blue, typename Lane<N>::F& x,
            typename Lane<N>::F& y, typename Lane<N>::F& z) {
    using F = typename Lane<N>::F;
    const F t01 = shuffle<N, 0, 4, 1, 5>(tail[0], tail[1]);  // B0 B1 X0 X1
    const F t23 = shuffle<N, 0, 4, 1, 5>(tail[2], tail[3]);
    const F u01 = shuffle<N, 2, 6, 3, 7>(tail[0], tail[1]);  // Y0 Y1 Z0 Z1
    const F u23 = shuffle<N, 2, 6, 3, 7>(tail[2], tail[3]);
    blue = shuffle<N, 0, 1, 4, 5>(t01, t23);
    x = shuffle<N, 2, 3, 6, 7>(t01, t23);
    y = shuffle<N, 0, 1, 4, 5>(u01, u23);
    z = shuffle<N, 2, 3, 6, 7>(u01, u23);
}

// Particles per chunk. A chunk's node offsets are worked out and their samples prefetched
// first, so that the lookups of a whole chunk are under way at once; then the chunk is
// stepped. 256 particles' nodes (some 290 cache lines, 512 at most) stay in the first-level
// cache.
constexpr int ChunkParticles = 256;

// What every block of one step shares: the trackers and the constants, as lanes.
template <int N>
struct BlockLanes {
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    F lo[TrackerCount][3], hi[TrackerCount][3];
    I trackerNumber[TrackerCount];
    F zero, one, half, tenth;
    F westU, southU, northU;  // the rebirth test's faces (see StepEarth)
    I none, maxExact;

    explicit BlockLanes(const StepSetup& s) {
        for (int t = 0; t < TrackerCount; ++t) {
            trackerNumber[t] = splat<I>(t + 1);
            for (int a = 0; a < 3; ++a) {
                lo[t][a] = splat<F>(s.lo[t][a]);
                hi[t][a] = splat<F>(s.hi[t][a]);
            }
        }
        zero = splat<F>(0.0f);
        one = splat<F>(1.0f);
        half = splat<F>(0.5f);
        tenth = splat<F>(0.1f);
        westU = splat<F>(s.earth.westU);
        southU = splat<F>(s.earth.southU);
        northU = splat<F>(s.earth.northU);
        none = splat<I>(0);
        maxExact = splat<I>(1 << 24);
    }
};

// The columns b, x, y, z of the block at `words`.
template <class Rows>
__attribute__((always_inline)) inline void
blockTail(const float* words, typename Lane<Rows::N>::F& blue, typename Lane<Rows::N>::F& x,
          typename Lane<Rows::N>::F& y, typename Lane<Rows::N>::F& z) {
    typename Lane<Rows::N>::F tail[4];
    for (int k = 0; k < 4; ++k) tail[k] = Rows::load(words + 9 * k + 5);
    tailColumns<Rows::N>(tail, blue, x, y, z);
}

// One block of N particles at `p`, whose columns b, x, y, z are given: ageing, the rebirth
// test, the tint and, through move(x, y, z), which replaces each column by the moved
// coordinate and returns the lanes it finds to rebirth besides (none: 0), the move; then the
// records are stored and the rare rebirths and tints done in index order. Returns the number
// reborn.
template <class Rows, class Move>
__attribute__((always_inline)) inline int64_t
stepBlock(Particle* p, typename Lane<Rows::N>::F blue, typename Lane<Rows::N>::F x,
          typename Lane<Rows::N>::F y, typename Lane<Rows::N>::F z, const BlockLanes<Rows::N>& k,
          const StepSetup& s, Move&& move) {
    constexpr int N = Rows::N;
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    float* words = reinterpret_cast<float*>(p);

    F head[4], tail[4];
    for (int r = 0; r < 4; ++r) head[r] = Rows::load(words + 9 * r);
    // In every group: particles 0..3 of the group become lanes 0..3 of each column.
    const F h01 = shuffle<N, 0, 4, 1, 5>(head[0], head[1]);  // L0 L1 A0 A1
    const F h23 = shuffle<N, 0, 4, 1, 5>(head[2], head[3]);  // L2 L3 A2 A3
    const I lifetime = reinterpret_cast<I>(shuffle<N, 0, 1, 4, 5>(h01, h23));
    const F age = shuffle<N, 2, 3, 6, 7>(h01, h23);

    // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double sum of
    // two floats rounds to the float sum and halving is exact. Likewise the age.
    const F ux = (x + k.one) * k.half, uy = (y + k.one) * k.half, uz = (z + k.one) * k.half;
    const F newAge = age + k.tenth;
    const I outside = (ux <= k.westU) | (ux >= k.one) | (uy <= k.southU) | (uy >= k.northU) |
                      (uz <= k.zero) | (uz >= k.one);
    // Lifetime against age: a lifetime of at most 2^24 in magnitude (every one that respawn
    // makes) is a float exactly, so comparing in float is comparing the exact values, as the
    // double comparison does. A block holding any other lifetime compares those lanes in
    // double.
    I expired = __builtin_convertvector(lifetime, F) < newAge;
    const I wide = (lifetime > k.maxExact) | (lifetime < -k.maxExact);
    if (__builtin_expect(Rows::mask(wide) != 0, 0)) {
        for (int m = 0; m < N; ++m) {
            expired[m] = static_cast<double>(lifetime[m]) < static_cast<double>(newAge[m]) ? -1 : 0;
        }
    }
    I rebornLanes = outside | expired;

    // One more than the highest tracker containing the particle, 0 for none: the trackers
    // come in rising order, so the largest number is the last hit.
    I hit = k.none;
#pragma GCC unroll 8
    for (int t = 0; t < TrackerCount; ++t) {
        const I inside = (x >= k.lo[t][0]) & (x <= k.hi[t][0]) & (y >= k.lo[t][1]) &
                         (y <= k.hi[t][1]) & (z >= k.lo[t][2]) & (z <= k.hi[t][2]);
        const I number = inside & k.trackerNumber[t];
        hit = hit > number ? hit : number;
    }

    // The move may find more to rebirth: a missing sample where a particle is, or where it
    // goes.
    rebornLanes |= move(x, y, z);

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
    for (int r = 0; r < 4; ++r) {
        Rows::store(words + 9 * r, head[r]);
        Rows::store(words + 9 * r + 5, tail[r]);
    }

    // The rare particles that are reborn or tinted, in index order: rebirths draw the
    // generator one after another as in the one-at-a-time form, and a tint touches only its
    // own particle, which is never one that is reborn. A reborn lane's moved values are
    // garbage; respawn overwrites all nine of its words.
    int64_t reborn = 0;
    const uint32_t rebornMask = Rows::mask(rebornLanes);
    uint32_t fixups = rebornMask | Rows::mask(hit > k.none);
    while (__builtin_expect(fixups != 0, 0)) {
        const int m = __builtin_ctz(fixups);
        fixups &= fixups - 1;
        Particle& q = p[m];
        if (rebornMask & (1u << m)) {
            rebirthOrMark(q, *s.inputs, s.marks);
            ++reborn;
            continue;
        }
        const int t = hit[m] - 1;
        q.color[0] = s.color[t][0];
        q.color[1] = s.color[t][1];
        q.color[2] = s.color[t][2];
        q.highlight = 100.0f;
    }
    return reborn;
}

// What the Earth's move of a block needs, as lanes: the field's geometry for the cell of a
// moved position, and the divisor.
template <int N>
struct EarthLanes {
    typename Lane<N>::D size[3], last[3], divisor;
    typename Lane<N>::I stride[3];

    explicit EarthLanes(const StepSetup& s) {
        const int32_t sizes[3] = {s.U, s.V, s.W};
        const int64_t strides[3] = {s.components, int64_t{s.U} * s.components,
                                    int64_t{s.U} * s.V * s.components};
        for (int a = 0; a < 3; ++a) {
            size[a] = splat<typename Lane<N>::D>(static_cast<double>(sizes[a]));
            last[a] = splat<typename Lane<N>::D>(sizes[a] - 1.0);
            // At most U*V*W*components, which fits 32 bits (see StepInputs).
            stride[a] = splat<typename Lane<N>::I>(static_cast<int32_t>(strides[a]));
        }
        divisor = splat<typename Lane<N>::D>(s.divisor);
    }
};

// The plain move with the Earth's parts, lane by lane as stepRange<Read, true> does it: the
// lanes whose sample is missing, the move by the metric or over the divisor, the wrap of x,
// a NaN stored as +infinity, and the lanes whose move ends on a missing sample. Returns the
// lanes to rebirth.
template <class Rows, int Read>
__attribute__((always_inline)) inline typename Lane<Rows::N>::I
earthlyMove(typename Lane<Rows::N>::F& x, typename Lane<Rows::N>::F& y,
            typename Lane<Rows::N>::F& z, typename Lane<Rows::N>::F vx,
            typename Lane<Rows::N>::F vy, typename Lane<Rows::N>::F vz,
            const EarthLanes<Rows::N>& earth, const StepSetup& s) {
    constexpr int N = Rows::N;
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    using D = typename Lane<N>::D;
    const StepEarth& e = s.earth;
    I reborn = splat<I>(0);
    if (Read > 0 && s.missing) {
        reborn = vx != vx;
    }
    const D at[3] = {__builtin_convertvector(x, D), __builtin_convertvector(y, D),
                     __builtin_convertvector(z, D)};
    D move[3] = {__builtin_convertvector(vx, D), __builtin_convertvector(vy, D),
                 __builtin_convertvector(vz, D)};
    if (e.metric) {
        earthMove(e, at[1], move);
    } else {
        for (D& m : move) m = m / earth.divisor;
    }
    D sum[3] = {at[0] + move[0], at[1] + move[1], at[2] + move[2]};
    if (e.wrapX) {
        sum[0] = wrappedX(sum[0]);
    }
    F* column[3] = {&x, &y, &z};
    const F one = splat<F>(1.0f), minusOne = splat<F>(-1.0f);
    const F infinity = splat<F>(std::numeric_limits<float>::infinity());
    for (int a = 0; a < 3; ++a) {
        F value = __builtin_convertvector(sum[a], F);
        if (a == 0 && e.wrapX) {
            value = value == one ? minusOne : value;
        }
        *column[a] = value == value ? value : infinity;
    }
    if (Read > 0 && s.missing) {
        // The cell of the new position as sampleVelocity finds it, inside the closed cube.
        I inside = splat<I>(-1);
        I offset = splat<I>(0);
        const F half = splat<F>(0.5f);
        for (int a = 0; a < 3; ++a) {
            const F c = *column[a];
            inside &= (c >= minusOne) & (c <= one);
            const D t = nearestPlace(__builtin_convertvector((c + one) * half, D), earth.size[a],
                                     earth.last[a]);
            offset += __builtin_convertvector(t, I) * earth.stride[a];
        }
        offset = inside ? offset : splat<I>(0);
        F first, unused1, unused2;
        Rows::template lookup<1>(s.samples, offset, first, unused1, unused2);
        reborn |= inside & (first != first);
    }
    return reborn;
}

// The records of four chunks on, for writing: the hardware's own prefetch alone leaves the
// step waiting on them.
template <int N, int AheadBlocks>
__attribute__((always_inline)) inline void prefetchAhead(const Particle* block, int64_t blockIndex,
                                                         int32_t blocks) {
    if (blockIndex + AheadBlocks < blocks) {
        const char* ahead = reinterpret_cast<const char*>(block + int64_t{N} * AheadBlocks);
        for (int byte = 0; byte < 36 * N; byte += 64) {
            __builtin_prefetch(ahead + byte, 1);
        }
    }
}

template <class Rows, int Read, bool Earthly>
int64_t stepBlocks(Particle* particles, int32_t count, const StepSetup& s) {
    constexpr int N = Rows::N;
    constexpr int ChunkBlocks = ChunkParticles / N;
    constexpr int AheadBlocks = 4 * ChunkBlocks;
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    using D = typename Lane<N>::D;

    const BlockLanes<N> k(s);
    const D divisor = splat<D>(s.divisor);
    const EarthLanes<N> earth(s);
    FieldLanes<N> field;
    field.sizeU = splat<D>(static_cast<double>(s.U));
    field.sizeV = splat<D>(static_cast<double>(s.V));
    field.sizeW = splat<D>(static_cast<double>(s.W));
    field.lastU = splat<I>(s.U - 1);
    field.lastV = splat<I>(s.V - 1);
    field.lastW = splat<I>(s.W - 1);
    field.strideV = splat<I>(s.U);
    field.strideW = splat<I>(static_cast<int32_t>(int64_t{s.U} * s.V));  // at most U*V*W
    field.components = splat<I>(s.components);
    field.westU = splat<F>(s.earth.westU);

    int64_t reborn = 0;
    const int32_t blocks = count / N;
    // What the first pass over a chunk leaves for the second: node offsets and the columns
    // b, x, y, z (with a field to read; without one the second pass reads its own).
    I offsets[ChunkBlocks];
    F blues[ChunkBlocks], xs[ChunkBlocks], ys[ChunkBlocks], zs[ChunkBlocks];
    for (int32_t chunk = 0; chunk < blocks; chunk += ChunkBlocks) {
        const int chunkBlocks = blocks - chunk < ChunkBlocks ? blocks - chunk : ChunkBlocks;
        if (Read > 0) {
            for (int c = 0; c < chunkBlocks; ++c) {
                const Particle* block = particles + (int64_t{chunk} + c) * N;
                F blue, x, y, z;
                blockTail<Rows>(reinterpret_cast<const float*>(block), blue, x, y, z);
                const I offset = nodeOffsets<N>((x + k.one) * k.half, (y + k.one) * k.half,
                                                (z + k.one) * k.half, field);
                offsets[c] = offset;
                blues[c] = blue;
                xs[c] = x;
                ys[c] = y;
                zs[c] = z;
                // A node's samples may straddle two cache lines: the first and the last read.
                for (int m = 0; m < N; ++m) {
                    const float* node = s.samples + offset[m];
                    __builtin_prefetch(node);
                    if (Read > 1) __builtin_prefetch(node + (Read - 1));
                }
                prefetchAhead<N, AheadBlocks>(block, int64_t{chunk} + c, blocks);
            }
        }

        for (int c = 0; c < chunkBlocks; ++c) {
            Particle* p = particles + (int64_t{chunk} + c) * N;
            F blue, x, y, z;
            if (Read > 0) {
                blue = blues[c];
                x = xs[c];
                y = ys[c];
                z = zs[c];
            } else {
                blockTail<Rows>(reinterpret_cast<const float*>(p), blue, x, y, z);
            }
            reborn += stepBlock<Rows>(p, blue, x, y, z, k, s, [&](F& mx, F& my, F& mz) -> I {
                F vx = k.zero, vy = k.zero, vz = k.zero;
                if (Read > 0) {
                    // The offsets of the first pass, from the same positions: a lane outside
                    // the cube already reads node 0, and a lane to be reborn inside it reads
                    // its own node; either way rebirth overwrites the whole record.
                    Rows::template lookup<Read>(s.samples, offsets[c], vx, vy, vz);
                }
                if (!Earthly) {
                    mx = moved<N>(mx, vx, divisor);
                    my = moved<N>(my, vy, divisor);
                    mz = moved<N>(mz, vz, divisor);
                    return k.none;
                }
                return earthlyMove<Rows, Read>(mx, my, mz, vx, vy, vz, earth, s);
            });
        }
    }
    return reborn + stepOneByOne(particles, blocks * N, count, s);
}

template <class Rows, bool Earthly>
int64_t stepLanesRead(Particle* particles, int32_t count, const StepSetup& s) {
    switch (s.read) {
    case 0:
        return stepBlocks<Rows, 0, Earthly>(particles, count, s);
    case 1:
        return stepBlocks<Rows, 1, Earthly>(particles, count, s);
    case 2:
        return stepBlocks<Rows, 2, Earthly>(particles, count, s);
    default:
        return stepBlocks<Rows, 3, Earthly>(particles, count, s);
    }
}

template <class Rows>
int64_t stepLanes(Particle* particles, int32_t count, const StepSetup& s) {
    return s.earthly ? stepLanesRead<Rows, true>(particles, count, s)
                     : stepLanesRead<Rows, false>(particles, count, s);
}

// The field lookups lane by lane: each lane's sample is loaded on its own and the vector
// built in registers (never stored lane by lane and reloaded whole, which would stall).
template <int N, int Word, int... M>
__attribute__((always_inline)) inline typename Lane<N>::F
lanesAt(const float* samples, const int32_t* at, std::integer_sequence<int, M...>) {
    return typename Lane<N>::F{samples[at[M] + Word]...};
}

template <int N, int Read>
__attribute__((always_inline)) inline void
lookupByLane(const float* samples, typename Lane<N>::I offset, typename Lane<N>::F& vx,
             typename Lane<N>::F& vy, typename Lane<N>::F& vz) {
    int32_t at[N];
    std::memcpy(at, &offset, sizeof at);
    const auto lanes = std::make_integer_sequence<int, N>{};
    vx = lanesAt<N, 0>(samples, at, lanes);
    if (Read > 1) vy = lanesAt<N, 1>(samples, at, lanes);
    if (Read > 2) vz = lanesAt<N, 2>(samples, at, lanes);
}

}  // namespace
