// The fast step: the per-step setup every form shares, the one-at-a-time form, and the
// choice of lane form for this processor. Per particle the forms run without calls and
// with branch-free tracker tests, and call respawn only for the rare rebirth, in index
// order. The results are those of stepParticlesReference, byte for byte.
#include <cmath>
#include <limits>

#include "field/VectorField.h"
#include "sim/ParticleGenerator.h"
#include "sim/StepForms.h"
#include "sim/StepThreads.h"

namespace {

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

// Earthly adds the wrap, the polar cells, the metric and missing samples (see geo/StepEarth.h);
// without it the loop is the plain cube's.
template <int Read, bool Earthly>
int64_t stepRange(Particle* particles, int32_t first, int32_t end, const StepSetup& s) {
    const StepEarth& e = s.earth;
    const double sizeU = s.U, sizeV = s.V, sizeW = s.W;
    const int64_t lastU = s.U - 1, lastV = s.V - 1, lastW = s.W - 1;
    int64_t reborn = 0;
    for (int32_t n = first; n < end; ++n) {
        Particle& p = particles[n];
        const float x = p.position[0], y = p.position[1], z = p.position[2];
        // (c + 1) * 0.5 in double, then narrowed: the same as in float, since the double
        // sum of two floats rounds to the float sum and halving is exact.
        const float ux = (x + 1.0f) * 0.5f;
        const float uy = (y + 1.0f) * 0.5f;
        const float uz = (z + 1.0f) * 0.5f;
        const float age = p.age + 0.1f;  // likewise exact against the double sum
        p.age = age;
        const bool outside = Earthly ? (ux <= e.westU) | (ux >= 1.0f) | (uy <= e.southU) |
                                           (uy >= e.northU) | (uz <= 0.0f) | (uz >= 1.0f)
                                     : (ux <= 0.0f) | (ux >= 1.0f) | (uy <= 0.0f) | (uy >= 1.0f) |
                                           (uz <= 0.0f) | (uz >= 1.0f);
        const bool expired = static_cast<double>(p.lifetime) < static_cast<double>(age);
        if (__builtin_expect(outside | expired, 0)) {
            rebirthOrMark(p, *s.inputs, s.marks);
            ++reborn;
            continue;
        }

        int hit = -1;
        for (int t = 0; t < TrackerCount; ++t) {
            const bool inside = (x >= s.lo[t][0]) & (x <= s.hi[t][0]) & (y >= s.lo[t][1]) &
                                (y <= s.hi[t][1]) & (z >= s.lo[t][2]) & (z <= s.hi[t][2]);
            hit = inside ? t : hit;
        }
        if (hit >= 0) {
            p.color[0] = s.color[hit][0];
            p.color[1] = s.color[hit][1];
            p.color[2] = s.color[hit][2];
            p.highlight = 100.0f;
        }

        double vx = 0.0, vy = 0.0, vz = 0.0;
        if (Read > 0) {
            // Inside the cube: ux, uy, uz in (0, 1).
            const int64_t i = nearestNodeInside(static_cast<double>(ux), sizeU, lastU);
            const int64_t j = nearestNodeInside(static_cast<double>(uy), sizeV, lastV);
            const int64_t k = nearestNodeInside(static_cast<double>(uz), sizeW, lastW);
            const float* node = s.samples + nodeIndex(i, j, k, s.U, s.V) * s.components;
            vx = node[0];
            if (Read > 1) vy = node[1];
            if (Read > 2) vz = node[2];
        }
        if (!Earthly) {
            p.position[0] = static_cast<float>(static_cast<double>(x) + vx / s.divisor);
            p.position[1] = static_cast<float>(static_cast<double>(y) + vy / s.divisor);
            p.position[2] = static_cast<float>(static_cast<double>(z) + vz / s.divisor);
            continue;
        }
        if (__builtin_expect(s.missing && vx != vx, 0)) {  // a missing node
            rebirthOrMark(p, *s.inputs, s.marks);
            ++reborn;
            continue;
        }
        double move[3] = {vx, vy, vz};
        if (e.metric) {
            earthMove(e, static_cast<double>(y), move);
        } else {
            for (double& m : move) m = m / s.divisor;
        }
        const double at[3] = {static_cast<double>(x) + move[0], static_cast<double>(y) + move[1],
                              static_cast<double>(z) + move[2]};
        const double atX = e.wrapX ? wrappedX(at[0]) : at[0];
        p.position[0] = atX != atX ? std::numeric_limits<float>::infinity()
                        : e.wrapX  ? storedWrappedX(atX)
                                   : static_cast<float>(atX);
        for (int a = 1; a < 3; ++a) {
            p.position[a] =
                at[a] != at[a] ? std::numeric_limits<float>::infinity() : static_cast<float>(at[a]);
        }
        if (s.missing && enteredMissing(*s.inputs, p)) {
            rebirthOrMark(p, *s.inputs, s.marks);
            ++reborn;
        }
    }
    return reborn;
}

#if defined(__x86_64__) || defined(__i386__)
#define FLOWMOTE_STEP_X86 1
#endif

bool processorRuns(StepCode code) {
    switch (code) {
    case StepCode::Portable:
        return true;
#ifdef FLOWMOTE_STEP_X86
    case StepCode::Avx2:
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

}  // namespace

StepSetup makeStepSetup(const StepInputs& in) {
    StepSetup s{};
    const bool trackers = in.trackerCenters != nullptr && in.trackerHalfSizes != nullptr &&
                          in.trackerColors != nullptr;
    for (int t = 0; t < TrackerCount; ++t) {
        for (int a = 0; a < 3; ++a) {
            if (!trackers) {
                s.lo[t][a] = std::numeric_limits<float>::infinity();
                s.hi[t][a] = -std::numeric_limits<float>::infinity();
                s.color[t][a] = 0.0f;
                continue;
            }
            const double center = in.trackerCenters[3 * t + a];
            const double halfSize = in.trackerHalfSizes[3 * t + a];
            s.lo[t][a] = floatAtLeast(center - halfSize);
            s.hi[t][a] = floatAtMost(center + halfSize);
            s.color[t][a] = in.trackerColors[3 * t + a];
        }
    }
    s.divisor = static_cast<double>(static_cast<float>(in.velocityDivisor));
    s.samples = in.samples;
    s.U = in.U;
    s.V = in.V;
    s.W = in.W;
    s.components = in.components;
    s.read =
        (in.samples == nullptr || in.components <= 0) ? 0 : (in.components < 3 ? in.components : 3);
    s.method = s.read == 0 ? StepMethod{} : in.method;
    s.births = in.births;
    s.earth = in.earth;
    s.earthly = in.earthly();
    s.missing = in.missing;
    s.inputs = &in;
    return s;
}

namespace {

template <bool Earthly>
int64_t stepRangeRead(Particle* particles, int32_t first, int32_t end, const StepSetup& s) {
    switch (s.read) {
    case 0:
        return stepRange<0, Earthly>(particles, first, end, s);
    case 1:
        return stepRange<1, Earthly>(particles, first, end, s);
    case 2:
        return stepRange<2, Earthly>(particles, first, end, s);
    default:
        return stepRange<3, Earthly>(particles, first, end, s);
    }
}

}  // namespace

int64_t stepOneByOne(Particle* particles, int32_t first, int32_t end, const StepSetup& s) {
    return s.earthly ? stepRangeRead<true>(particles, first, end, s)
                     : stepRangeRead<false>(particles, first, end, s);
}

const char* stepCodeName(StepCode code) {
    switch (code) {
    case StepCode::Portable:
        return "portable";
    default:
        return "avx2";
    }
}

bool stepCodeAvailable(StepCode code) {
    static const bool avx2 = processorRuns(StepCode::Avx2);
    return code == StepCode::Portable || (code == StepCode::Avx2 && avx2);
}

StepCode bestStepCode() {
    StepCode best = StepCode::Portable;
    for (StepCode code : allStepCodes) {
        if (stepCodeAvailable(code)) best = code;
    }
    return best;
}

namespace {

// Particles first..end-1 by the form for `code` (one this processor runs). The lane forms
// take the plain method on the Earth too; the other methods there are stepped one at a time.
int64_t stepPart(StepCode code, Particle* particles, int32_t first, int32_t end,
                 const StepSetup& setup) {
    if (setup.earthly && !setup.method.isPlain()) {
        return stepReferenceRange(particles, first, end, *setup.inputs, setup.marks);
    }
    switch (code) {
#ifdef FLOWMOTE_STEP_X86
    case StepCode::Avx2:
        return stepAvx2(particles + first, end - first, setup);
#endif
    default:
        return stepPortable(particles + first, end - first, setup);
    }
}

// What one part of a split step leaves for the rebirths after it, on a cache line of its own.
struct alignas(64) PartResult {
    int64_t reborn;
    RebirthMarks marks;
};

}  // namespace

int64_t stepParticlesWith(StepCode code, Particle* particles, int32_t count, const StepInputs& in) {
    if (in.paused || count <= 0) {
        return 0;
    }
    const StepSetup setup = makeStepSetup(in);
    const StepCode run = stepCodeAvailable(code) ? code : StepCode::Portable;
    if (stepThreads() <= 1) {
        return stepPart(run, particles, 0, count, setup);
    }
    // Every part moves its particles and marks those to rebirth; then the marked ones are
    // reborn part after part, each part's in index order, so the generator is drawn in the
    // order one thread would draw it and every particle gets the same bytes.
    PartResult results[maxStepThreads];
    auto work = [&](int part, int32_t first, int32_t end) {
        StepSetup own = setup;
        RebirthMarks marks{particles, 0, 0, 0};
        own.marks = &marks;
        results[part].reborn = stepPart(run, particles, first, end, own);
        results[part].marks = marks;
    };
    const int parts = runInParts(particles, count, work);
    int64_t reborn = 0;
    for (int p = 0; p < parts; ++p) {
        reborn += results[p].reborn;
        int32_t next = results[p].marks.first;
        for (int32_t m = 0; m < results[p].marks.count; ++m) {
            Particle& marked = particles[next];
            next = marked.lifetime;  // read before the rebirth overwrites it
            rebirth(marked, in);
        }
    }
    return reborn;
}

int64_t stepParticles(Particle* particles, int32_t count, const StepInputs& in) {
    static const StepCode best = bestStepCode();
    return stepParticlesWith(best, particles, count, in);
}
