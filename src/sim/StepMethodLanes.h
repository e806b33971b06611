// The lane form of the step for a method other than the plain one (trilinear sampling,
// the midpoint or the fourth-order Runge-Kutta rule; see StepInputs), written once for any
// number of lanes and compiled once per form, as StepLanes.h is. The ageing, rebirth, tint
// and store of a block are stepBlock's; only the move differs.
//
// A chunk of particles is taken stage by stage: every block of the chunk finds where its
// stage samples (node offsets and blend fractions) and prefetches those nodes, then every
// block reads them, forms the next stage's position and finds its nodes, and so on; the
// last stage's samples are read inside the block's move. So the nodes of a whole chunk are
// in flight at once, stage after stage. The doubles are worked in pieces of Rows::PieceLanes
// lanes, a register's width (a wider vector of doubles would be split by the compiler's
// generic lowering, its selects into scalar code, and kept in memory). Every operation on
// a value is an IEEE double operation in the order stepParticlesReference states, lane by
// lane, so every lane gets its bytes.
//
// Rows adds to what StepLanes.h asks of it: PieceLanes (P); node<Read>(samples, offset,
// components, v) giving v[c][m] = samples[offset[m] + c] for c < Read; pairs<Read>(samples,
// base, components, low, high) giving low[c][m] = samples[base[m] + c] and high[c][m] =
// samples[base[m] + components + c], the two nodes of a pair along x, which lie side by
// side; and atLeast(v, low) (v where v > low, else low: a NaN v gives low) and atMost(v,
// high) (v where v < high, else high) on P doubles; widen(v), P floats or whole numbers
// as doubles (exact; the compiler's own conversion of a vector goes by halves); joined(parts),
// a block's column of N floats from its pieces' (in registers: a column stored in pieces and
// read whole would wait for the stores). node and pairs read the offsets in place.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "sim/StepLanes.h"

namespace {

// The field's geometry for the method, as pieces of P lanes.
template <int P>
struct MethodLanes {
    using D = typename Lane<P>::D;
    using I = typename Lane<P>::I;
    D halfSize[3];  // size / 2 per axis: where linear sampling puts a position
    D size[3];      // per axis: where nearest sampling puts one
    D last[3];      // size - 1
    I lastIndex[3];
    I stride[3];  // floats from one node to the next along each axis
    D divisor, over;
    D zero, one, half;
    int32_t components;
    bool alongY, alongZ;  // more than one node along y, along z: a blend on that axis
    int32_t pairSpan;     // from a pair's first value read to its last: components + Read - 1

    explicit MethodLanes(const StepSetup& s) {
        const int32_t sizes[3] = {s.U, s.V, s.W};
        const int64_t strides[3] = {s.components, int64_t{s.U} * s.components,
                                    int64_t{s.U} * s.V * s.components};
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
        components = s.components;
        alongY = s.V > 1;
        alongZ = s.W > 1;
        pairSpan = s.components + s.read - 1;
    }
};

// Where one stage samples, for one piece. Nearest: node[0], the offset of the node. Linear:
// node[dj + 2 dk], the offset of the lower node of the pair along x at (j0 + dj, k0 + dk),
// always min(i0, U - 2), so that both nodes of the pair exist (U is at least 2); `last`
// marks the lanes whose i0 is U - 1, where the blend is of the upper node with itself; and
// the blend fractions.
template <int P, bool Linear>
struct Place {
    typename Lane<P>::I node[Linear ? 4 : 1];
    typename Lane<P>::I last;
    typename Lane<P>::D fraction[Linear ? 3 : 1];
};

// Lanes q*P .. q*P + P - 1 of a block's column, widened to doubles.
template <class Rows, int N = Rows::N, int P = Rows::PieceLanes>
__attribute__((always_inline)) inline typename Lane<P>::D piece(typename Lane<N>::F column, int q) {
    typename Lane<P>::F part;
    std::memcpy(&part, reinterpret_cast<const float*>(&column) + q * P, sizeof part);
    return Rows::widen(part);
}

// The place of position (p[0], p[1], p[2]), as sampleVelocity finds it, with its nodes
// prefetched when `Prefetch`.
template <class Rows, bool Linear, int Read, bool Prefetch>
__attribute__((always_inline)) inline void
locate(const typename Lane<Rows::PieceLanes>::D* p, const MethodLanes<Rows::PieceLanes>& m,
       const float* samples, Place<Rows::PieceLanes, Linear>& place) {
    constexpr int P = Rows::PieceLanes;
    using D = typename Lane<P>::D;
    using F = typename Lane<P>::F;
    using I = typename Lane<P>::I;
    if (!Linear) {
        I offset = splat<I>(0);
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            const F u = __builtin_convertvector((p[a] + m.one) * m.half, F);
            const D t = nearestPlace<Rows>(Rows::widen(u), m.size[a], m.last[a]);
            offset += __builtin_convertvector(t, I) * m.stride[a];
        }
        place.node[0] = offset;
#pragma GCC unroll 8
        for (int lane = 0; Prefetch && lane < P; ++lane) {
            const float* node = samples + offset[lane];
            __builtin_prefetch(node);
            if (Read > 1) __builtin_prefetch(node + (Read - 1));
        }
        return;
    }
    I low[3], high[3];
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const D g = clampedPlace<Rows>(linearPlace(p[a], m.halfSize[a]), m.last[a]);
        const I i0 = __builtin_convertvector(g, I);
        place.fraction[a] = g - Rows::widen(i0);
        if (a == 0) {
            place.last = i0 >= m.lastIndex[0];
            low[0] = (i0 + place.last) * m.stride[0];  // a lane's mask is -1
            continue;
        }
        const I i1 = i0 < m.lastIndex[a] ? i0 + 1 : i0;
        low[a] = i0 * m.stride[a];
        high[a] = i1 * m.stride[a];
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        place.node[q] = low[0] + ((q & 1) ? high[1] : low[1]) + ((q & 2) ? high[2] : low[2]);
    }
    if (Prefetch) {
        // Each pair spans from its lower node's first value to its upper node's last.
#pragma GCC unroll 8
        for (int lane = 0; lane < P; ++lane) {
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                if (q == 2 && !m.alongZ) break;  // a flat field's pairs at k1 are those at k0
                __builtin_prefetch(samples + place.node[q][lane]);
                __builtin_prefetch(samples + place.node[q][lane] + m.pairSpan);
            }
        }
    }
}

template <int P>
__attribute__((always_inline)) inline typename Lane<P>::D
lerp(typename Lane<P>::D a, typename Lane<P>::D b, typename Lane<P>::D f) {
    return a + f * (b - a);
}

// The velocity at a place (components past Read are 0).
template <class Rows, bool Linear, int Read>
__attribute__((always_inline)) inline void
sampleAt(const float* samples, const MethodLanes<Rows::PieceLanes>& m,
         const Place<Rows::PieceLanes, Linear>& place, typename Lane<Rows::PieceLanes>::D* v) {
    constexpr int P = Rows::PieceLanes;
    using D = typename Lane<P>::D;
    using F = typename Lane<P>::F;
    if (!Linear) {
        F node[3];
        Rows::template node<Read>(samples, place.node[0], m.components, node);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            v[c] = c < Read ? Rows::widen(node[c]) : splat<D>(0.0);
        }
        return;
    }
    // Along x within each pair, then along y for each k, then along z; along an axis of one
    // node, no blend.
    D alongY[2][3];
#pragma GCC unroll 2
    for (int dk = 0; dk < 2; ++dk) {
        if (dk == 1 && !m.alongZ) break;
        D alongX[2][3];
#pragma GCC unroll 2
        for (int dj = 0; dj < 2; ++dj) {
            if (dj == 1 && !m.alongY) {
#pragma GCC unroll 3
                for (int c = 0; c < Read; ++c) alongX[1][c] = alongX[0][c];
                break;
            }
            F low[3], high[3];
            Rows::template pairs<Read>(samples, place.node[dj + 2 * dk], m.components, low, high);
#pragma GCC unroll 3
            for (int c = 0; c < Read; ++c) {
                const F a = place.last ? high[c] : low[c];
                alongX[dj][c] = lerp<P>(Rows::widen(a), Rows::widen(high[c]), place.fraction[0]);
            }
        }
#pragma GCC unroll 3
        for (int c = 0; c < Read; ++c) {
            alongY[dk][c] =
                m.alongY ? lerp<P>(alongX[0][c], alongX[1][c], place.fraction[1]) : alongX[0][c];
        }
    }
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        v[c] = c >= Read  ? splat<D>(0.0)
               : m.alongZ ? lerp<P>(alongY[0][c], alongY[1][c], place.fraction[2])
                          : alongY[0][c];
    }
}

// Particles per chunk: fewer than the plain step's, since each has up to eight nodes in
// flight.
constexpr int MethodChunkParticles = 64;

// Stages is 1 (Euler), 2 (midpoint) or 4 (Runge-Kutta).
template <class Rows, int Read, bool Linear, int Stages>
int64_t stepMethodBlocks(Particle* particles, int32_t count, const StepSetup& s) {
    constexpr int N = Rows::N;
    constexpr int P = Rows::PieceLanes;
    constexpr int Pieces = N / P;
    constexpr int ChunkBlocks = MethodChunkParticles / N;
    constexpr int AheadBlocks = 4 * ChunkBlocks;
    using F = typename Lane<N>::F;
    using D = typename Lane<P>::D;
    // Where stage n + 1 samples, from stage n's velocity: p0 + (k / D) * along[n - 1]; and
    // the weight of stage n + 1's velocity in the sum.
    constexpr double along[3] = {0.5, 0.5, 1.0};
    constexpr double weight[3] = {2.0, 2.0, 1.0};

    const BlockLanes<N> k(s);
    const MethodLanes<P> m(s);

    int64_t reborn = 0;
    const int32_t blocks = count / N;
    Place<P, Linear> places[ChunkBlocks][Pieces];
    F blues[ChunkBlocks], xs[ChunkBlocks], ys[ChunkBlocks], zs[ChunkBlocks];
    D sums[ChunkBlocks][Pieces][3];
    for (int32_t chunk = 0; chunk < blocks; chunk += ChunkBlocks) {
        const int chunkBlocks = blocks - chunk < ChunkBlocks ? blocks - chunk : ChunkBlocks;
        for (int c = 0; c < chunkBlocks; ++c) {
            const Particle* block = particles + (int64_t{chunk} + c) * N;
            blockTail<Rows>(reinterpret_cast<const float*>(block), blues[c], xs[c], ys[c], zs[c]);
#pragma GCC unroll 4
            for (int q = 0; q < Pieces; ++q) {
                const D p0[3] = {piece<Rows>(xs[c], q), piece<Rows>(ys[c], q),
                                 piece<Rows>(zs[c], q)};
                locate<Rows, Linear, Read, true>(p0, m, s.samples, places[c][q]);
            }
            prefetchAhead<N, AheadBlocks>(block, int64_t{chunk} + c, blocks);
        }
        // Stages 1 .. Stages - 1: sample, add to the sum, place the next stage.
        for (int stage = 1; stage < Stages; ++stage) {
            for (int c = 0; c < chunkBlocks; ++c) {
#pragma GCC unroll 4
                for (int q = 0; q < Pieces; ++q) {
                    D v[3];
                    sampleAt<Rows, Linear, Read>(s.samples, m, places[c][q], v);
                    const D p0[3] = {piece<Rows>(xs[c], q), piece<Rows>(ys[c], q),
                                     piece<Rows>(zs[c], q)};
                    D p[3];
#pragma GCC unroll 3
                    for (int a = 0; a < 3; ++a) {
                        if (stage == 1) {
                            sums[c][q][a] = v[a];
                        } else {
                            sums[c][q][a] = sums[c][q][a] + splat<D>(weight[stage - 2]) * v[a];
                        }
                        p[a] = p0[a] + (v[a] / m.divisor) * splat<D>(along[stage - 1]);
                    }
                    locate<Rows, Linear, Read, true>(p, m, s.samples, places[c][q]);
                }
            }
        }
        for (int c = 0; c < chunkBlocks; ++c) {
            Particle* p = particles + (int64_t{chunk} + c) * N;
            const auto move = [&](F& x, F& y, F& z) -> typename Lane<N>::I {
                F* column[3] = {&x, &y, &z};
                typename Lane<P>::F moved[3][Pieces];
#pragma GCC unroll 4
                for (int q = 0; q < Pieces; ++q) {
                    D v[3];
                    sampleAt<Rows, Linear, Read>(s.samples, m, places[c][q], v);
#pragma GCC unroll 3
                    for (int a = 0; a < 3; ++a) {
                        // Euler's k1, the midpoint's k2, or the Runge-Kutta sum with k4.
                        const D sum =
                            Stages == 4 ? sums[c][q][a] + splat<D>(weight[2]) * v[a] : v[a];
                        const D at = piece<Rows>(*column[a], q) + sum / m.over;
                        moved[a][q] = __builtin_convertvector(at, typename Lane<P>::F);
                    }
                }
                // A NaN, which only infinite samples make, is stored as +infinity.
                const F infinity = splat<F>(std::numeric_limits<float>::infinity());
#pragma GCC unroll 3
                for (int a = 0; a < 3; ++a) {
                    const F value = Rows::joined(moved[a]);
                    *column[a] = value == value ? value : infinity;
                }
                return k.none;
            };
            reborn += stepBlock<Rows>(p, blues[c], xs[c], ys[c], zs[c], k, s, move);
        }
    }
    return reborn + stepReferenceRange(particles, blocks * N, count, *s.inputs, s.marks);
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

// The step by s.method, which is not the plain one, through a field with samples.
template <class Rows>
int64_t stepMethodLanes(Particle* particles, int32_t count, const StepSetup& s) {
    const bool linear = s.method.sampling == Sampling::Linear;
    if (linear && s.U < 2) {
        // No pair along x: a field one node wide, too rare to be worth a lane form.
        return stepReferenceRange(particles, 0, count, *s.inputs, s.marks);
    }
    switch (s.method.integrator) {
    case Integrator::Rk2:
        return linear ? stepMethodRead<Rows, true, 2>(particles, count, s)
                      : stepMethodRead<Rows, false, 2>(particles, count, s);
    case Integrator::Rk4:
        return linear ? stepMethodRead<Rows, true, 4>(particles, count, s)
                      : stepMethodRead<Rows, false, 4>(particles, count, s);
    default:
        // Nearest with Euler is the plain step, which never comes here.
        return stepMethodRead<Rows, true, 1>(particles, count, s);
    }
}

}  // namespace
