// A measurement, not a check: the frame time at 100,000 and 1,000,000 particles split into
// the simulation step, the particle pass and the rest of the frame. Disabled by default;
// run by hand from BUILD/bin (one line):
//   ../../tests/with-display.sh ./flowmote-gl-tests --gtest_also_run_disabled_tests
//       --gtest_filter='*FrameTime*'
// "rest" is a whole frame with no particle to draw and the step paused: clear, boxes,
// axes, frame counter, status line and swap.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/Startup.h"
#include "view/ViewCallbacks.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

TEST(FrameTime, DISABLED_StepDrawAndRestAtLargeCounts) {
    const struct {
        int count;
        int frames;
    } cases[] = {{100000, 15}, {1000000, 7}};
    for (const auto& c : cases) {
        while (appState.particleSystem->count != c.count) {
            recreateParticleSystem();
        }
        ParticleSystem& system = *appState.particleSystem;
        const VectorField& field = appState.currentField;
        std::vector<double> whole, draw, step, rest;
        for (int i = 0; i < c.frames + 2; ++i) {
            // A whole frame as the event loop runs it, finished on the GL side too.
            Clock::time_point start = Clock::now();
            renderFrame();
            const double wholeMs = millisecondsSince(start);

            // The particle pass alone, under the same camera, finished before timing stops.
            start = Clock::now();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            applyCameraTransform();
            system.draw();
            glPopMatrix();
            glFinish();
            const double drawMs = millisecondsSince(start);

            // The step alone, with the arguments the frame gives it.
            start = Clock::now();
            system.update(field.samples.get(), field.components, field.U, field.V, field.W,
                          appState.velocityDivisor, appState.paused,
                          appState.trackerCenters.get(), appState.trackerHalfSizes.get(),
                          appState.trackerColors.get());
            const double stepMs = millisecondsSince(start);

            // Everything else: the same frame with nothing to draw or step.
            const bool paused = appState.paused;
            appState.paused = true;
            system.count = 0;
            start = Clock::now();
            renderFrame();
            const double restMs = millisecondsSince(start);
            system.count = c.count;
            appState.paused = paused;

            if (i >= 2) {  // the first frames warm caches and the driver
                whole.push_back(wholeMs);
                draw.push_back(drawMs);
                step.push_back(stepMs);
                rest.push_back(restMs);
            }
        }
        std::printf("%7d particles, medians of %d frames: whole frame %.1f ms; step %.1f ms, "
                    "draw %.1f ms, rest %.1f ms\n",
                    c.count, c.frames, median(whole), median(step), median(draw), median(rest));
    }
    while (appState.particleSystem->count != 100000) {
        recreateParticleSystem();
    }
    EXPECT_TRUE(noGlError());
}
