// The simulation step over a particle array, free of GL: every particle ages, is reborn
// when outside the open cube or expired, is tinted by the trackers that contain it and
// moves by its cell's field sample divided by the velocity divisor. Intermediate
// arithmetic is double precision, every stored value a 32-bit float; rebirths draw the
// particle generator in index order, so every form of the step gives the same bytes.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "field/VectorField.h"
#include "geo/StepEarth.h"
#include "sim/NodeLocator.h"
#include "sim/Particle.h"
#include "sim/ParticleGenerator.h"

// How the step finds the velocity at a position: the sample of the cell the position lies
// in (Nearest, as the plain step), or the trilinear blend of the eight nodes around it
// (Linear), each node standing at the centre of its cell, x = -1 + (2i + 1) / U. Between
// the outermost node centres and the faces a position takes the outermost node's value on
// that axis.
enum class Sampling { Nearest, Linear };
// How the step turns samples into a move: one sample at the particle (Euler, the plain
// move), the midpoint rule (Rk2) or the classical fourth-order Runge-Kutta rule (Rk4).
enum class Integrator { Euler, Rk2, Rk4 };

struct StepMethod {
    Sampling sampling = Sampling::Nearest;
    Integrator integrator = Integrator::Euler;

    // The plain step: the cell's sample over the divisor.
    bool isPlain() const {
        return sampling == Sampling::Nearest && integrator == Integrator::Euler;
    }
    bool operator==(const StepMethod&) const = default;
};

// The names the options take ("nearest", "linear"; "euler", "rk2", "rk4"); parse* return
// false for any other text.
const char* samplingName(Sampling sampling);
const char* integratorName(Integrator integrator);
bool parseSampling(const std::string& text, Sampling& sampling);
bool parseIntegrator(const std::string& text, Integrator& integrator);

// The inputs that stay fixed during one step (all owned by the caller). The samples are
// those of a field the readers made, and the step relies on two things the readers ensure
// and it does not check again:
// - A sample is a NaN only where the file has no value (a missing node: every component of
//   it is then a NaN), and only when `missing` says so; infinities are fine. With
//   `missing`, a particle is reborn instead of moved when its first sample (the cell's, or
//   any of the eight nodes' with trilinear sampling) or any later stage's is a NaN, and
//   reborn at once when its move ends on a missing sample (enteredMissing); so a particle is
//   moved only by numbers and never shown on missing data, and its position never becomes a
//   NaN. A NaN coordinate compares false on every face, so it is not outside the cube, yet
//   lies in no cell: converting it to a cell index is undefined in the one-at-a-time forms,
//   and the lane forms read node 0.
// - U*V*W*components is at most maxFieldValues (U*V*W too, when there are no components).
//   Every sample the step reads, nodeIndex(i, j, k, U, V) * components + c, then lies
//   below U*V*W*components, and so does each term of the index; the lane forms work out
//   these offsets in 32-bit signed lanes, which the assertion after this struct keeps
//   wide enough.
struct StepInputs {
    const float* samples = nullptr;  // absent: zero velocity everywhere
    int32_t components = 0;
    int32_t U = 0;
    int32_t V = 0;
    int32_t W = 0;
    int32_t velocityDivisor = 100;  // at least 1
    bool paused = false;
    Births births = Births::Cube;  // where the step's rebirths put the particles
    // 15 floats each. Should any of the three be absent, no particle is tinted (the step
    // checks; it never reads through an absent array).
    const float* trackerCenters = nullptr;
    const float* trackerHalfSizes = nullptr;
    const float* trackerColors = nullptr;
    // Anything but the plain method moves each particle as follows, in double, with
    // D = velocityDivisor as a float and p0 the particle's position (before this step's
    // move; the ageing, rebirth and tint come first, as in the plain step):
    //   k1 = S(p0)                     Euler: d = k1 / D
    //   p1 = p0 + (k1 / D) * 0.5       Rk2:   d = k2 / D
    //   k2 = S(p1), p2 = p0 + (k2 / D) * 0.5, k3 = S(p2), p3 = p0 + (k3 / D) * 1.0, k4 = S(p3)
    //                                  Rk4:   d = (((k1 + 2 k2) + 2 k3) + k4) / (6 D)
    // and the particle's coordinate becomes float(p0 + d) (a NaN, which only infinite
    // samples can make, is stored as +infinity, so that the next step rebirths it). S is
    // sampleVelocity below.
    //
    // With earth.metric (a step of a given duration) the divisor is 1 and every sample is
    // first turned into a move: S(p) is the sample at p through earthMove(earth, p_y, v).
    // With earth.wrapX, each stage's position is wrappedX before it samples, and the new x
    // is wrappedX(p0 + d) stored by storedWrappedX. The plain move with either is the same
    // rule with k1 alone.
    StepMethod method;
    StepEarth earth;
    Lifetimes lifetimes;   // the lifetime draw of every rebirth
    bool missing = false;  // the samples hold NaN at missing nodes
    // A field that changes in time: the samples at the step's middle time (for the midpoint
    // and the Runge-Kutta rule's stages 2 and 3) and at its end (stage 4); absent: `samples`.
    const float* middleSamples = nullptr;
    const float* endSamples = nullptr;

    // Whether the step needs more than the plain cube: a wrap, polar cells, a metric, missing
    // samples or stage fields of their own.
    bool earthly() const {
        return earth.wrapX || earth.metric || earth.southU != 0.0f || earth.northU != 1.0f ||
               missing || middleSamples != nullptr || endSamples != nullptr;
    }
};

// `field`'s samples, components and sizes into `inputs`.
inline void takeField(StepInputs& inputs, const VectorField& field) {
    inputs.samples = field.samples.get();
    inputs.components = field.components;
    inputs.U = field.U;
    inputs.V = field.V;
    inputs.W = field.W;
}

// The largest sample offset of a field within the cap is that of its last value.
static_assert(maxFieldValues - 1 <= std::numeric_limits<int32_t>::max(),
              "a field within maxFieldValues must have every sample offset fit in int32_t");

// Which machine code the fast form runs. Portable runs four lanes with the instructions
// every target has (SSE2 on x86-64); Avx2 runs eight, compiled for AVX2 alone and run only
// where the processor has it. Neither uses fused multiply-adds, so both give the bytes of
// the plain form. (Sixteen lanes in AVX-512 measured under 1.25 times the AVX2 speed, the
// records' memory traffic being the same, and are not kept.)
enum class StepCode { Portable, Avx2 };

// Every code in order of width, and its name as the bench and the tests print it.
inline constexpr StepCode allStepCodes[] = {StepCode::Portable, StepCode::Avx2};
const char* stepCodeName(StepCode code);
// True when this build contains `code` and this processor can run it.
bool stepCodeAvailable(StepCode code);
// The widest code this processor runs.
StepCode bestStepCode();

// One step, the fast form, in machine code `code`; a code this processor cannot run is
// replaced by the portable one. Returns the number of particles reborn.
int64_t stepParticlesWith(StepCode code, Particle* particles, int32_t count,
                          const StepInputs& inputs);

// One step, the fast form in the best code for this processor.
int64_t stepParticles(Particle* particles, int32_t count, const StepInputs& inputs);

// The velocity at `position` (any doubles: a position outside the cube is clamped into it
// on each axis, a NaN to its low face; with earth.wrapX, x is first wrappedX and, when
// still outside, clamped) by `inputs.method.sampling`, from `samples` (inputs.samples when
// absent), which must be present with a positive `components`; components past the
// field's are 0. No metric here: the raw sample.
//   Nearest: on each axis u = float((p + 1) * 0.5), t = u * size clamped to [0, size - 1],
//            index trunc(t): the plain cell for a position inside the cube.
//   Linear:  on each axis g = (p + 1) * (size / 2) - 0.5 clamped to [0, size - 1],
//            i0 = trunc(g), f = g - i0, i1 = min(i0 + 1, size - 1); the eight nodes are
//            blended by lerp(a, b, f) = a + f * (b - a), first along x (the four pairs
//            (j, k) = (0,0), (1,0), (0,1), (1,1)), then along y, then along z; along an
//            axis of one node there is no blend (the j0 or k0 side is taken as it is).
//            With earth.wrapX, x is not clamped: g below 0 gets + U, and i1 of U - 1 is 0.
void sampleVelocity(const StepInputs& inputs, const double position[3], double velocity[3],
                    const float* samples = nullptr);

// Where linear sampling finds coordinate `p` (already wrappedX when it is a wrapped x) along
// an axis of `size` nodes: g = (p + 1) * (size / 2) - 0.5, the node at or below it, the one
// after it and the fraction between, as sampleVelocity states. With `wrapAxis` (x of a grid
// round the globe) and p within [-1, 1), the axis is periodic: the node after the last is the
// first; otherwise g is clamped to the outermost nodes (a NaN to the first).
struct AxisNodes {
    int64_t low;
    int64_t high;
    double fraction;
};
inline AxisNodes linearAxis(double p, int32_t size, bool wrapAxis) {
    double g = linearPlace(p, 0.5 * size);
    const bool periodic = wrapAxis && p >= -1.0 && p < 1.0;
    if (periodic) {
        g = g < 0.0 ? g + size : g;
        g = g < size ? g : 0.0;  // a sum that rounds up to size is node 0
    } else {
        g = clampedPlace(g, size - 1.0);
    }
    AxisNodes nodes;
    nodes.low = static_cast<int64_t>(g);
    nodes.fraction = g - static_cast<double>(nodes.low);
    nodes.high = nodes.low < size - 1 ? nodes.low + 1 : (periodic ? 0 : nodes.low);
    return nodes;
}

// Rebirth as every form of the step does it: respawn with the inputs' births and lifetimes;
// a position the step would rebirth at once (a missing sample by the inputs' sampling, a
// polar cell) is drawn again, at most 64 times, the last draw then kept.
void rebirth(Particle& particle, const StepInputs& inputs);
// Whether a particle just moved to `particle`'s position stands on a missing sample there
// (by the inputs' sampling; a position outside the cube is not asked): every form then
// rebirths it at once, so that no particle is ever shown on missing data.
bool enteredMissing(const StepInputs& inputs, const Particle& particle);
// Each of `count` particles that stands on a missing sample of `inputs` (enteredMissing) is
// moved as rebirth would: its position drawn again, at most 64 times, in index order (a
// system born before its field was known, or shown a new one). Nothing is drawn without
// inputs.missing.
void redrawOnMissing(Particle* particles, int32_t count, const StepInputs& inputs);
// `count` particles (none for 0 or less) born by rebirth in index order: spawnParticles'
// particles when no position is refused.
std::unique_ptr<Particle[]> spawnParticlesIn(int32_t count, const StepInputs& inputs);

// One step written plainly, sub-step by sub-step; the fast form must match it byte for byte.
int64_t stepParticlesReference(Particle* particles, int32_t count, const StepInputs& inputs);
