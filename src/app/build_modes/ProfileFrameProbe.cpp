// Developer build: each phase of the frame is closed with glFinish so that the time the
// rasteriser spends on it is counted in that phase, and one CSV line per frame goes to
// standard error: particles, step, particle pass, decorations, status line, swap (ms), fps.
#include <GL/glew.h>

#include <chrono>
#include <cstdio>

#include "app/BuildModeHooks.h"

namespace {
using ProfileClock = std::chrono::steady_clock;
ProfileClock::time_point mark;
double phaseMs[5] = {};
}  // namespace

void frameProbeBegin() {
    mark = ProfileClock::now();
}

void frameProbePhase(FramePhase phase) {
    glFinish();
    const ProfileClock::time_point now = ProfileClock::now();
    phaseMs[static_cast<int>(phase)] =
        std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
}

void frameProbeEnd(int particleCount, float fps) {
    const auto ms = [](FramePhase phase) { return phaseMs[static_cast<int>(phase)]; };
    std::fprintf(stderr, "frame,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.2f\n", particleCount,
                 ms(FramePhase::Step), ms(FramePhase::ParticlePass), ms(FramePhase::Decorations),
                 ms(FramePhase::StatusLine), ms(FramePhase::Swap), static_cast<double>(fps));
}
