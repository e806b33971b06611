// The lane form of the step for a method other than the specified one (trilinear sampling,
// the midpoint or the fourth-order Runge-Kutta rule; see StepInputs), written once for any
// number of lanes and compiled once per form, as StepLanes.h is. The ageing, rebirth, tint
// and store of a block are stepBlock's; only the move differs.
//
// A chunk of particles is taken stage by stage: every block of the chunk finds where its
// stage samples (node offsets and blend fractions) and prefetches those nodes, then every
// block reads them, forms the next stage's position and finds and prefetches its nodes, and
// so on; the last stage's samples are read inside the block's move. So the nodes of a whole
// chunk are in flight at once, stage after stage. Every operation on a value is an IEEE
// double operation in the order stepParticlesReference states, lane by lane, so every lane
// gets its bytes.
#pragma once

#include <cstdint>
#include <limits>

#include "sim/StepLanes.h"

namespace {

// The field's geometry for the method, as lanes.
template <int N>
struct MethodLanes {
    using D = typename Lane<N>::D;
    using I = typename Lane<N>::I;
    D halfSize[3];  // size / 2 per axis: where linear sampling puts a position
    D size[3];      // per axis: where nearest sampling puts one
    D last[3];      // size - 1
    I lastIndex[3];
    I stride[3];  // floats from one node to the next along each axis
    D divisor, over;
    D zero, one, half;

    explicit MethodLanes(const StepSetup& s) {
        const int32_t sizes[3] = {s.U, s.V, s.W};
        const int64_t strides[3] = {s.components, int64_t{s.U} * s.components,
                                    int64_t{s.U} * s.V * s.components};
#pragma GCC unroll 8
        for (int a = 0; a < 3; ++a) {
            halfSize[a] = splat<D>(0.5 * sizes[a]);
            size[a] = splat<D>(static_cast<double>(sizes[a]));
            last[a] = splat<D>(sizes[a] - 1.0);
            lastIndex[a] = splat<I>(sizes[a] - 1);
            // At most U*V*W*components, which fits 32 bits (see StepInputs).
            stride[a] = splat<I>(static_cast<int32_t>(strides[a]));
        }
        divisor = splat<D>(s.divisor);
        over = splat<D>(s.method.integrator == Integrator::Rk4 ? 6.0 * s.divisor : s.divisor);
        zero = splat<D>(0.0);
        one = splat<D>(1.0);
        half = splat<D>(0.5);
    }
};

// Where one stage samples: the offsets of the nodes it reads (one, or the eight corners
// with corner q at x bit q & 1, y bit q >> 1 & 1, z bit q >> 2) and the blend fractions.
template <int N, bool Linear>
struct Place {
    typename Lane<N>::I corner[Linear ? 8 : 1];
    typename Lane<N>::D fraction[Linear ? 3 : 1];
};

// The place of position (p[0], p[1], p[2]), as sampleVelocity finds it, with its nodes
// prefetched when `Prefetch`.
template <class Rows, bool Linear, int Read, bool Prefetch>
__attribute__((always_inline)) inline void
locate(const typename Lane<Rows::N>::D* p, const MethodLanes<Rows::N>& m, const float* samples,
       Place<Rows::N, Linear>& place) {
    constexpr int N = Rows::N;
    using D = typename Lane<N>::D;
    using F = typename Lane<N>::F;
    using I = typename Lane<N>::I;
    if (!Linear) {
        I offset = splat<I>(0);
#pragma GCC unroll 8
        for (int a = 0; a < 3; ++a) {
            const F u = __builtin_convertvector((p[a] + m.one) * m.half, F);
            D t = __builtin_convertvector(u, D) * m.size[a];
            t = Rows::atMost(Rows::atLeast(t, m.zero), m.last[a]);  // a NaN goes to 0
            offset += __builtin_convertvector(t, I) * m.stride[a];
        }
        place.corner[0] = offset;
#pragma GCC unroll 8
        for (int lane = 0; Prefetch && lane < N; ++lane) {
            const float* node = samples + offset[lane];
            __builtin_prefetch(node);
            if (Read > 1) __builtin_prefetch(node + (Read - 1));
        }
        return;
    }
    I low[3], high[3];
#pragma GCC unroll 8
    for (int a = 0; a < 3; ++a) {
        D g = (p[a] + m.one) * m.halfSize[a] - m.half;
        g = Rows::atMost(Rows::atLeast(g, m.zero), m.last[a]);
        const I i0 = __builtin_convertvector(g, I);
        place.fraction[a] = g - __builtin_convertvector(i0, D);
        const I i1 = i0 < m.lastIndex[a] ? i0 + 1 : i0;
        low[a] = i0 * m.stride[a];
        high[a] = i1 * m.stride[a];
    }
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
        place.corner[q] = ((q & 1) ? high[0] : low[0]) + ((q & 2) ? high[1] : low[1]) +
                          ((q & 4) ? high[2] : low[2]);
    }
    // The first stage's nodes only: later stages sample within a step's move of it, mostly
    // in the same cache lines. The pairs along x mostly share a line; one fetch each.
    if (Prefetch) {
#pragma GCC unroll 8
        for (int lane = 0; lane < N; ++lane) {
#pragma GCC unroll 8
            for (int q = 0; q < 8; q += 2) {
                __builtin_prefetch(samples + place.corner[q][lane]);
                __builtin_prefetch(samples + place.corner[q + 1][lane] + (Read - 1));
            }
        }
    }
}

template <int N>
__attribute__((always_inline)) inline typename Lane<N>::D
lerp(typename Lane<N>::D a, typename Lane<N>::D b, typename Lane<N>::D f) {
    return a + f * (b - a);
}

// The velocity at a place (components past Read are 0).
template <class Rows, bool Linear, int Read>
__attribute__((always_inline)) inline void
sampleAt(const float* samples, const Place<Rows::N, Linear>& place, typename Lane<Rows::N>::D* v) {
    constexpr int N = Rows::N;
    using D = typename Lane<N>::D;
    using F = typename Lane<N>::F;
    const F zeroF = splat<F>(0.0f);
    if (!Linear) {
        F c[3] = {zeroF, zeroF, zeroF};
        Rows::template lookup<Read>(samples, place.corner[0], c[0], c[1], c[2]);
#pragma GCC unroll 8
        for (int a = 0; a < 3; ++a) v[a] = __builtin_convertvector(c[a], D);
        return;
    }
    // alongX[pair][component]: pair dj + 2 dk blended along x first.
    D alongX[4][3];
#pragma GCC unroll 4
    for (int pair = 0; pair < 4; ++pair) {
        F a[3] = {zeroF, zeroF, zeroF}, b[3] = {zeroF, zeroF, zeroF};
        Rows::template lookup<Read>(samples, place.corner[2 * pair], a[0], a[1], a[2]);
        Rows::template lookup<Read>(samples, place.corner[2 * pair + 1], b[0], b[1], b[2]);
#pragma GCC unroll 8
        for (int c = 0; c < Read; ++c) {
            alongX[pair][c] = lerp<N>(__builtin_convertvector(a[c], D),
                                      __builtin_convertvector(b[c], D), place.fraction[0]);
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < 3; ++c) {
        if (c >= Read) {
            v[c] = __builtin_convertvector(zeroF, D);
            continue;
        }
        const D y0 = lerp<N>(alongX[0][c], alongX[1][c], place.fraction[1]);
        const D y1 = lerp<N>(alongX[2][c], alongX[3][c], place.fraction[1]);
        v[c] = lerp<N>(y0, y1, place.fraction[2]);
    }
}

// float(c + d) for a coordinate c and a displacement d; a NaN becomes +infinity.
template <int N>
__attribute__((always_inline)) inline typename Lane<N>::F movedBy(typename Lane<N>::F c,
                                                                  typename Lane<N>::D d) {
    using F = typename Lane<N>::F;
    using D = typename Lane<N>::D;
    const F sum = __builtin_convertvector(__builtin_convertvector(c, D) + d, F);
    return sum == sum ? sum : splat<F>(std::numeric_limits<float>::infinity());
}

// Particles per chunk: fewer than the specified step's, since each has up to eight nodes in
// flight.
constexpr int MethodChunkParticles = 64;

// Stages is 1 (Euler), 2 (midpoint) or 4 (Runge-Kutta).
template <class Rows, int Read, bool Linear, int Stages>
int64_t stepMethodBlocks(Particle* particles, int32_t count, const StepSetup& s) {
    constexpr int N = Rows::N;
    constexpr int ChunkBlocks = MethodChunkParticles / N;
    constexpr int AheadBlocks = 4 * ChunkBlocks;
    using F = typename Lane<N>::F;
    using D = typename Lane<N>::D;
    // Where stage n + 1 samples, from stage n's velocity: p0 + (k / D) * along[n - 1]; and
    // the weight of stage n + 1's velocity in the sum.
    constexpr double along[3] = {0.5, 0.5, 1.0};
    constexpr double weight[3] = {2.0, 2.0, 1.0};

    const BlockLanes<N> k(s);
    const MethodLanes<N> m(s);

    int64_t reborn = 0;
    const int32_t blocks = count / N;
    Place<N, Linear> places[ChunkBlocks];
    F blues[ChunkBlocks], xs[ChunkBlocks], ys[ChunkBlocks], zs[ChunkBlocks];
    D sums[ChunkBlocks][3];
    for (int32_t chunk = 0; chunk < blocks; chunk += ChunkBlocks) {
        const int chunkBlocks = blocks - chunk < ChunkBlocks ? blocks - chunk : ChunkBlocks;
        for (int c = 0; c < chunkBlocks; ++c) {
            const Particle* block = particles + (int64_t{chunk} + c) * N;
            blockTail<Rows>(reinterpret_cast<const float*>(block), blues[c], xs[c], ys[c], zs[c]);
            const D p0[3] = {__builtin_convertvector(xs[c], D), __builtin_convertvector(ys[c], D),
                             __builtin_convertvector(zs[c], D)};
            locate<Rows, Linear, Read, true>(p0, m, s.samples, places[c]);
            prefetchAhead<N, AheadBlocks>(block, int64_t{chunk} + c, blocks);
        }
        // Stages 1 .. Stages - 1: sample, add to the sum, place the next stage.
        for (int stage = 1; stage < Stages; ++stage) {
            for (int c = 0; c < chunkBlocks; ++c) {
                D v[3];
                sampleAt<Rows, Linear, Read>(s.samples, places[c], v);
                const D p0[3] = {__builtin_convertvector(xs[c], D),
                                 __builtin_convertvector(ys[c], D),
                                 __builtin_convertvector(zs[c], D)};
                D p[3];
#pragma GCC unroll 8
                for (int a = 0; a < 3; ++a) {
                    if (stage == 1) {
                        sums[c][a] = v[a];
                    } else {
                        sums[c][a] = sums[c][a] + splat<D>(weight[stage - 2]) * v[a];
                    }
                    p[a] = p0[a] + (v[a] / m.divisor) * splat<D>(along[stage - 1]);
                }
                locate<Rows, Linear, Read, true>(p, m, s.samples, places[c]);
            }
        }
        for (int c = 0; c < chunkBlocks; ++c) {
            Particle* p = particles + (int64_t{chunk} + c) * N;
            reborn +=
                stepBlock<Rows>(p, blues[c], xs[c], ys[c], zs[c], k, s, [&](F& x, F& y, F& z) {
                    D v[3];
                    sampleAt<Rows, Linear, Read>(s.samples, places[c], v);
                    D sum[3];
#pragma GCC unroll 8
                    for (int a = 0; a < 3; ++a) {
                        // Euler's k1, the midpoint's k2, or the
                        // Runge-Kutta sum with k4.
                        sum[a] = Stages == 4 ? sums[c][a] + splat<D>(weight[2]) * v[a] : v[a];
                    }
                    x = movedBy<N>(x, sum[0] / m.over);
                    y = movedBy<N>(y, sum[1] / m.over);
                    z = movedBy<N>(z, sum[2] / m.over);
                });
        }
    }
    return reborn +
           stepParticlesReference(particles + int64_t{blocks} * N, count - blocks * N, *s.inputs);
}

template <class Rows, bool Linear, int Stages>
int64_t stepMethodRead(Particle* particles, int32_t count, const StepSetup& s) {
    switch (s.read) {
    case 1:
        return stepMethodBlocks<Rows, 1, Linear, Stages>(particles, count, s);
    case 2:
        return stepMethodBlocks<Rows, 2, Linear, Stages>(particles, count, s);
    default:
        return stepMethodBlocks<Rows, 3, Linear, Stages>(particles, count, s);
    }
}

// The step by s.method, which is not the specified one, through a field with samples.
template <class Rows>
int64_t stepMethodLanes(Particle* particles, int32_t count, const StepSetup& s) {
    const bool linear = s.method.sampling == Sampling::Linear;
    switch (s.method.integrator) {
    case Integrator::Rk2:
        return linear ? stepMethodRead<Rows, true, 2>(particles, count, s)
                      : stepMethodRead<Rows, false, 2>(particles, count, s);
    case Integrator::Rk4:
        return linear ? stepMethodRead<Rows, true, 4>(particles, count, s)
                      : stepMethodRead<Rows, false, 4>(particles, count, s);
    default:
        // Nearest with Euler is the specified step, which never comes here.
        return stepMethodRead<Rows, true, 1>(particles, count, s);
    }
}

}  // namespace
