// Inside the step: what every particle of one step shares, worked out once per step, and
// the forms of the fast step that use it. Not for use outside src/sim/Step*.cpp.
#pragma once

#include <cstdint>

#include "sim/Particle.h"
#include "sim/Step.h"
#include "sim/Trackers.h"

// The particles a part of a split step finds to rebirth, in the order found (index order):
// the rebirths draw the generator one after another, so they are done afterwards, part
// after part, on one thread. A marked record is garbage until its rebirth overwrites all of
// it, so the marks are a chain through the marked records themselves (each one's lifetime
// word holds the index of the next), and need no memory of their own.
struct RebirthMarks {
    Particle* base;  // the whole array's first particle
    int32_t first;   // index of the first marked particle, when count > 0
    int32_t last;    // index of the last
    int32_t count;
};

// Rebirth at once, or marked for later with `marks`.
inline void rebirthOrMark(Particle& particle, const StepInputs& inputs, RebirthMarks* marks) {
    if (marks == nullptr) {
        rebirth(particle, inputs);
        return;
    }
    const auto index = static_cast<int32_t>(&particle - marks->base);
    if (marks->count++ == 0) {
        marks->first = index;
    } else {
        marks->base[marks->last].lifetime = index;  // the part's own record: no other writes it
    }
    marks->last = index;
}

struct StepSetup {
    // Tracker t on axis a as the float range [lo, hi]. For a float coordinate c and a
    // double bound b, c >= b exactly when c >= (the smallest float >= b), and c <= b
    // exactly when c <= (the largest float <= b); so comparing floats against these gives
    // the answers of comparing the coordinate in double against center -/+ halfSize in
    // double. Absent trackers are empty ranges (lo +inf, hi -inf): nothing is inside.
    float lo[TrackerCount][3];
    float hi[TrackerCount][3];
    float color[TrackerCount][3];
    double divisor;  // velocityDivisor as a float, widened
    const float* samples;
    int32_t U, V, W;
    int32_t components;
    // Velocity components a lookup reads: 0 (no samples, or none per node), 1, 2 or 3.
    int read;
    // How the particles move; with read 0 every method is the plain one (no move).
    StepMethod method;
    Births births;  // where rebirths put the particles
    StepEarth earth;
    bool earthly;              // inputs->earthly()
    bool missing;              // inputs->missing
    const StepInputs* inputs;  // the step's own, for the particles after the last block
    RebirthMarks* marks;       // absent: rebirths at once (see rebirthOrMark)
};

StepSetup makeStepSetup(const StepInputs& inputs);

// Particles first..end-1, one at a time, in index order: the tail after the last whole
// block of a lane form.
int64_t stepOneByOne(Particle* particles, int32_t first, int32_t end, const StepSetup& setup);

// Particles first..end-1 as stepParticlesReference steps them, rebirths by rebirthOrMark.
int64_t stepReferenceRange(Particle* particles, int32_t first, int32_t end,
                           const StepInputs& inputs, RebirthMarks* marks);

// The lane forms. Each runs only where the processor has its instruction set.
int64_t stepPortable(Particle* particles, int32_t count, const StepSetup& setup);
int64_t stepAvx2(Particle* particles, int32_t count, const StepSetup& setup);
