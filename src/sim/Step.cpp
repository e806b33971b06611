// The fast form of the step. Per step it precomputes what every particle shares (tracker
// bounds as floats, the divisor, the field's strides); per particle it runs without calls
// and with branch-free tracker tests, and calls respawn only for the rare rebirth, in
// index order. The results are those of stepParticlesReference, byte for byte.
#include "sim/Step.h"

#include <cmath>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#define FLOWMOTE_STEP_AVX2 1
#include <immintrin.h>
#endif

#include "sim/ParticleGenerator.h"
#include "sim/Trackers.h"

namespace {

// Tracker t's box on axis a as the float range [lo, hi]. For a float coordinate c and a
// double bound b, c >= b exactly when c >= (the smallest float >= b), and c <= b exactly
// when c <= (the largest float <= b); so comparing floats against these bounds gives the
// same answers as comparing the coordinate in double against center -/+ halfSize in double.
struct TrackerBounds {
    float lo[TrackerCount][3];
    float hi[TrackerCount][3];
    float color[TrackerCount][3];
};

float floatAtLeast(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) < bound) {
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    }
    return f;  // NaN stays NaN: no coordinate compares true against it
}

float floatAtMost(double bound) {
    float f = static_cast<float>(bound);
    if (static_cast<double>(f) > bound) {
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    }
    return f;
}

TrackerBounds makeTrackerBounds(const StepInputs& in) {
    TrackerBounds b;
    for (int t = 0; t < TrackerCount; ++t) {
        for (int a = 0; a < 3; ++a) {
            const double center = in.trackerCenters[3 * t + a];
            const double halfSize = in.trackerHalfSizes[3 * t + a];
            b.lo[t][a] = floatAtLeast(center - halfSize);
            b.hi[t][a] = floatAtMost(center + halfSize);
            b.color[t][a] = in.trackerColors[3 * t + a];
        }
    }
    return b;
}

// How many velocity components a lookup reads: 0 (no samples, or none per node), 1, 2, 3.
template <int Read>
int64_t stepScalar(Particle* particles, int32_t count, const StepInputs& in,
                   const TrackerBounds& tb) {
    const double divisor = static_cast<double>(static_cast<float>(in.velocityDivisor));
    const double sizeU = in.U, sizeV = in.V, sizeW = in.W;
    const int64_t lastU = in.U - 1, lastV = in.V - 1, lastW = in.W - 1;
    const int64_t strideV = in.U, strideW = int64_t{in.U} * in.V;
    const int64_t components = in.components;
    const float* samples = in.samples;
    int64_t reborn = 0;
    for (int32_t n = 0; n < count; ++n) {
        Particle& p = particles[n];
        const float x = p.position[0], y = p.position[1], z = p.position[2];
        // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double
        // sum of two floats rounds to the float sum and halving is exact.
        const float ux = (x + 1.0f) * 0.5f;
        const float uy = (y + 1.0f) * 0.5f;
        const float uz = (z + 1.0f) * 0.5f;
        const float age = p.age + 0.1f;  // likewise exact against the double sum
        p.age = age;
        const bool outside = (ux <= 0.0f) | (ux >= 1.0f) | (uy <= 0.0f) | (uy >= 1.0f) |
                             (uz <= 0.0f) | (uz >= 1.0f);
        const bool expired = static_cast<double>(p.lifetime) < static_cast<double>(age);
        if (__builtin_expect(outside | expired, 0)) {
            respawn(p);
            ++reborn;
            continue;
        }

        int hit = -1;
        for (int t = 0; t < TrackerCount; ++t) {
            const bool inside = (x >= tb.lo[t][0]) & (x <= tb.hi[t][0]) & (y >= tb.lo[t][1]) &
                                (y <= tb.hi[t][1]) & (z >= tb.lo[t][2]) & (z <= tb.hi[t][2]);
            hit = inside ? t : hit;
        }
        if (hit >= 0) {
            p.color[0] = tb.color[hit][0];
            p.color[1] = tb.color[hit][1];
            p.color[2] = tb.color[hit][2];
            p.highlight = 100.0f;
        }

        double vx = 0.0, vy = 0.0, vz = 0.0;
        if (Read > 0) {
            int64_t i = static_cast<int64_t>(static_cast<double>(ux) * sizeU);
            int64_t j = static_cast<int64_t>(static_cast<double>(uy) * sizeV);
            int64_t k = static_cast<int64_t>(static_cast<double>(uz) * sizeW);
            i = i < lastU ? i : lastU;
            j = j < lastV ? j : lastV;
            k = k < lastW ? k : lastW;
            const float* node = samples + (i + strideV * j + strideW * k) * components;
            vx = node[0];
            if (Read > 1) vy = node[1];
            if (Read > 2) vz = node[2];
        }
        p.position[0] = static_cast<float>(static_cast<double>(x) + vx / divisor);
        p.position[1] = static_cast<float>(static_cast<double>(y) + vy / divisor);
        p.position[2] = static_cast<float>(static_cast<double>(z) + vz / divisor);
    }
    return reborn;
}

// Without AVX2 the lanes cost more than they save: one particle at a time instead.
int64_t stepPortable(Particle* particles, int32_t count, const StepInputs& in,
                     const TrackerBounds& tb, int read) {
    switch (read) {
        case 0: return stepScalar<0>(particles, count, in, tb);
        case 1: return stepScalar<1>(particles, count, in, tb);
        case 2: return stepScalar<2>(particles, count, in, tb);
        default: return stepScalar<3>(particles, count, in, tb);
    }
}

#ifdef FLOWMOTE_STEP_AVX2
// Everything from here to the matching pop is compiled for AVX2 only, and runs only after
// the processor has been asked whether it has AVX2.
#pragma GCC push_options
#pragma GCC target("avx2")

// Lanes of eight: in the portable build GCC lowers these to pairs of SSE2 registers, in
// the AVX2 clone to single 256-bit registers; the arithmetic per lane is the same IEEE
// single or double operation either way, so both give the same bytes.
// The helpers taking and returning these are internal and always inlined, so the
// argument-passing ABI that -Wpsabi warns about never applies to them.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef double D8 __attribute__((vector_size(64)));

constexpr int Lanes = 8;
constexpr int ChunkSize = 128;  // particles per chunk; the chunk's columns stay in L1
constexpr int ChunkVectors = ChunkSize / Lanes;

// One chunk of particles turned into columns, so the arithmetic runs eight at a time.
struct Chunk {
    F8 x[ChunkVectors], y[ChunkVectors], z[ChunkVectors];
    F8 age[ChunkVectors];
    I8 lifetime[ChunkVectors];
    I8 reborn[ChunkVectors];  // -1 where outside or expired
    I8 hit[ChunkVectors];     // highest tracker containing the particle, or -1
    I8 i[ChunkVectors], j[ChunkVectors], k[ChunkVectors];
    F8 vx[ChunkVectors], vy[ChunkVectors], vz[ChunkVectors];
};

// What every particle of one step shares, as lanes.
struct StepConstants {
    const TrackerBounds& trackers;
    D8 divisor;
    D8 sizeU, sizeV, sizeW;
    I8 lastU, lastV, lastW;
    int64_t strideV, strideW, components;
    const float* samples;
};

inline F8 splat(float v) { return F8{v, v, v, v, v, v, v, v}; }
inline I8 splat(int32_t v) { return I8{v, v, v, v, v, v, v, v}; }
inline D8 splat(double v) { return D8{v, v, v, v, v, v, v, v}; }

// Cell index along one axis: u * size in double, truncated, clamped to size - 1.
__attribute__((always_inline)) inline I8 cellIndex(F8 u, D8 size, I8 last) {
    const I8 index = __builtin_convertvector(__builtin_convertvector(u, D8) * size, I8);
    return index < last ? index : last;
}

// Coordinate plus velocity / divisor, the quotient and the sum in double, stored as a float.
__attribute__((always_inline)) inline F8 moved(F8 c, F8 v, D8 divisor) {
    const D8 sum = __builtin_convertvector(c, D8) + __builtin_convertvector(v, D8) / divisor;
    return __builtin_convertvector(sum, F8);
}

template <int Read>
__attribute__((always_inline)) inline int64_t stepChunk(Particle* p, int n, Chunk& c,
                                                        const StepConstants& k) {
    // Columns in; lanes past n (the last chunk) hold harmless values and are never stored.
    float* xs = reinterpret_cast<float*>(c.x);
    float* ys = reinterpret_cast<float*>(c.y);
    float* zs = reinterpret_cast<float*>(c.z);
    float* ages = reinterpret_cast<float*>(c.age);
    int32_t* lifetimes = reinterpret_cast<int32_t*>(c.lifetime);
    if (n == ChunkSize) {
        // Word w of particles m..m+7 sits at float offsets 9 * (m + lane) + w.
        const __m256i offsets = _mm256_setr_epi32(0, 9, 18, 27, 36, 45, 54, 63);
        const float* words = reinterpret_cast<const float*>(p);
        for (int v = 0; v < ChunkVectors; ++v) {
            const float* w = words + 9 * Lanes * v;
            c.lifetime[v] = reinterpret_cast<I8>(
                _mm256_i32gather_epi32(reinterpret_cast<const int*>(w), offsets, 4));
            c.age[v] = reinterpret_cast<F8>(_mm256_i32gather_ps(w + 1, offsets, 4));
            c.x[v] = reinterpret_cast<F8>(_mm256_i32gather_ps(w + 6, offsets, 4));
            c.y[v] = reinterpret_cast<F8>(_mm256_i32gather_ps(w + 7, offsets, 4));
            c.z[v] = reinterpret_cast<F8>(_mm256_i32gather_ps(w + 8, offsets, 4));
        }
    } else {
        for (int m = 0; m < n; ++m) {
            xs[m] = p[m].position[0];
            ys[m] = p[m].position[1];
            zs[m] = p[m].position[2];
            ages[m] = p[m].age;
            lifetimes[m] = p[m].lifetime;
        }
        for (int m = n; m < ChunkSize; ++m) {
            xs[m] = ys[m] = zs[m] = ages[m] = 0.0f;
            lifetimes[m] = 0;
        }
    }

    const TrackerBounds& tb = k.trackers;
    for (int v = 0; v < ChunkVectors; ++v) {
        const F8 x = c.x[v], y = c.y[v], z = c.z[v];
        // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double sum
        // of two floats rounds to the float sum and halving is exact. Likewise the age.
        const F8 ux = (x + 1.0f) * 0.5f, uy = (y + 1.0f) * 0.5f, uz = (z + 1.0f) * 0.5f;
        const F8 age = c.age[v] + 0.1f;
        c.age[v] = age;
        const I8 outside = (ux <= 0.0f) | (ux >= 1.0f) | (uy <= 0.0f) | (uy >= 1.0f) |
                           (uz <= 0.0f) | (uz >= 1.0f);
        // Lifetime against age in double: exact for every 32-bit lifetime.
        const I8 expired = __builtin_convertvector(
            __builtin_convertvector(c.lifetime[v], D8) < __builtin_convertvector(age, D8), I8);
        const I8 reborn = outside | expired;
        c.reborn[v] = reborn;

        I8 hit = splat(int32_t{-1});
        for (int t = 0; t < TrackerCount; ++t) {
            const I8 inside = (x >= tb.lo[t][0]) & (x <= tb.hi[t][0]) & (y >= tb.lo[t][1]) &
                              (y <= tb.hi[t][1]) & (z >= tb.lo[t][2]) & (z <= tb.hi[t][2]);
            hit = inside ? splat(int32_t{t}) : hit;
        }
        c.hit[v] = hit;

        if (Read > 0) {
            // Particles to be reborn may sit anywhere, even at infinity: index them at 0.
            const F8 zero = splat(0.0f);
            c.i[v] = cellIndex(reborn ? zero : ux, k.sizeU, k.lastU);
            c.j[v] = cellIndex(reborn ? zero : uy, k.sizeV, k.lastV);
            c.k[v] = cellIndex(reborn ? zero : uz, k.sizeW, k.lastW);
        }
    }

    if (Read > 0) {
        const int32_t* is = reinterpret_cast<const int32_t*>(c.i);
        const int32_t* js = reinterpret_cast<const int32_t*>(c.j);
        const int32_t* ks = reinterpret_cast<const int32_t*>(c.k);
        float* vxs = reinterpret_cast<float*>(c.vx);
        float* vys = reinterpret_cast<float*>(c.vy);
        float* vzs = reinterpret_cast<float*>(c.vz);
        for (int m = 0; m < ChunkSize; ++m) {
            const float* node =
                k.samples + (is[m] + k.strideV * js[m] + k.strideW * ks[m]) * k.components;
            vxs[m] = node[0];
            vys[m] = Read > 1 ? node[1] : 0.0f;
            vzs[m] = Read > 2 ? node[2] : 0.0f;
        }
    }
    for (int v = 0; v < ChunkVectors; ++v) {
        const F8 zero = splat(0.0f);
        c.x[v] = moved(c.x[v], Read > 0 ? c.vx[v] : zero, k.divisor);
        c.y[v] = moved(c.y[v], Read > 1 ? c.vy[v] : zero, k.divisor);
        c.z[v] = moved(c.z[v], Read > 2 ? c.vz[v] : zero, k.divisor);
    }

    // Columns out, in index order: rebirths draw the generator here, one after another.
    const int32_t* reborns = reinterpret_cast<const int32_t*>(c.reborn);
    const int32_t* hits = reinterpret_cast<const int32_t*>(c.hit);
    int64_t rebornCount = 0;
    for (int m = 0; m < n; ++m) {
        Particle& q = p[m];
        if (__builtin_expect(reborns[m] != 0, 0)) {
            respawn(q);
            ++rebornCount;
            continue;
        }
        q.age = ages[m];
        const int32_t t = hits[m];
        if (t >= 0) {
            q.color[0] = tb.color[t][0];
            q.color[1] = tb.color[t][1];
            q.color[2] = tb.color[t][2];
            q.highlight = 100.0f;
        }
        q.position[0] = xs[m];
        q.position[1] = ys[m];
        q.position[2] = zs[m];
    }
    return rebornCount;
}

template <int Read>
__attribute__((always_inline)) inline int64_t stepAll(Particle* particles, int32_t count,
                                                      const StepConstants& k) {
    Chunk chunk;
    int64_t reborn = 0;
    for (int32_t first = 0; first < count; first += ChunkSize) {
        const int n = count - first < ChunkSize ? count - first : ChunkSize;
        reborn += stepChunk<Read>(particles + first, n, chunk, k);
    }
    return reborn;
}

// Chosen at run time, never by the default build flags.
int64_t stepAvx2(Particle* particles, int32_t count, const StepInputs& in,
                 const TrackerBounds& tb, int read) {
    StepConstants k{tb,
                    splat(static_cast<double>(static_cast<float>(in.velocityDivisor))),
                    splat(static_cast<double>(in.U)),
                    splat(static_cast<double>(in.V)),
                    splat(static_cast<double>(in.W)),
                    splat(in.U - 1),
                    splat(in.V - 1),
                    splat(in.W - 1),
                    in.U,
                    int64_t{in.U} * in.V,
                    in.components,
                    in.samples};
    switch (read) {
        case 0: return stepAll<0>(particles, count, k);
        case 1: return stepAll<1>(particles, count, k);
        case 2: return stepAll<2>(particles, count, k);
        default: return stepAll<3>(particles, count, k);
    }
}
#pragma GCC pop_options
#endif  // FLOWMOTE_STEP_AVX2

StepCode detectStepCode() {
#ifdef FLOWMOTE_STEP_AVX2
    if (__builtin_cpu_supports("avx2")) {
        return StepCode::Avx2;
    }
#endif
    return StepCode::Portable;
}

StepCode currentCode = detectStepCode();

}  // namespace

int64_t stepParticles(Particle* particles, int32_t count, const StepInputs& in) {
    if (in.paused || count <= 0) {
        return 0;
    }
    const TrackerBounds bounds = makeTrackerBounds(in);
    const int read = (in.samples == nullptr || in.components <= 0) ? 0
                     : (in.components < 3 ? in.components : 3);
#ifdef FLOWMOTE_STEP_AVX2
    if (currentCode == StepCode::Avx2) {
        return stepAvx2(particles, count, in, bounds, read);
    }
#endif
    return stepPortable(particles, count, in, bounds, read);
}

StepCode bestStepCode() {
    return detectStepCode();
}

StepCode useStepCode(StepCode code) {
    currentCode = code == StepCode::Avx2 ? detectStepCode() : StepCode::Portable;
    return currentCode;
}
