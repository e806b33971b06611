// The state start-up leaves behind, and the replacement of the particle system.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>

#include "GlTestState.h"
#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/Startup.h"

// Compares the state captured right after start-up (before any test ran) with the values
// start-up is meant to leave; the literals are stated here on purpose, as an independent check.
TEST(StartUp, LeavesTheStatedStateAndGlSettings) {
    const StartState& start = startState();
    ASSERT_TRUE(start.hasParticleSystem);
    EXPECT_EQ(start.particleCount, 100000);
    EXPECT_EQ(start.radius, 6.0f);
    EXPECT_EQ(start.opacity, 0.15f);
    EXPECT_FALSE(start.highlighting);
    EXPECT_EQ(start.currentFieldName, "vortex_spiral");
    EXPECT_EQ(start.nextFieldIndex, 4);
    EXPECT_EQ(start.U, 64);
    EXPECT_EQ(start.components, 3);
    EXPECT_EQ(start.trackerCenters.size(), 15u);
    EXPECT_EQ(start.trackerHalfSizes.size(), 15u);
    EXPECT_EQ(start.trackerColors.size(), 15u);
    EXPECT_EQ(start.velocityDivisor, 100);
    EXPECT_FALSE(start.paused);
    EXPECT_TRUE(start.showBoxes);
    EXPECT_TRUE(start.showAxes);

    EXPECT_FALSE(start.glDepthTest);
    EXPECT_TRUE(start.glBlend);
    EXPECT_EQ(start.blendSource, GL_SRC_ALPHA);
    EXPECT_EQ(start.blendDestination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(start.depthFunction, GL_LEQUAL);
    // The first reshape has reached both the state and the particle system.
    EXPECT_EQ(start.windowWidth, 512);
    EXPECT_EQ(start.systemWindowWidth, start.windowWidth);
    EXPECT_EQ(start.systemWindowHeight, start.windowHeight);
}

// Whatever the tests before it did, each test begins in the captured start state.
TEST(StartUp, EveryTestBeginsInTheCapturedState) {
    const StartState& start = startState();
    ASSERT_TRUE(appState.particleSystem);
    const ParticleSystem& system = *appState.particleSystem;
    EXPECT_EQ(system.count, start.particleCount);
    EXPECT_EQ(system.radius, start.radius);
    EXPECT_EQ(system.opacity, start.opacity);
    EXPECT_EQ(std::memcmp(system.particles.get(), start.particles.data(),
                          start.particles.size() * sizeof(Particle)),
              0);
    EXPECT_EQ(appState.currentFieldName, start.currentFieldName);
    EXPECT_EQ(appState.nextFieldIndex, start.nextFieldIndex);
    EXPECT_EQ(appState.velocityDivisor, start.velocityDivisor);
    EXPECT_EQ(appState.windowWidth, start.windowWidth);
    EXPECT_EQ(appState.camera.manipulator().transform(), start.camera.transform());
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), start.glDepthTest);
}

TEST(RecreateParticleSystem, CyclesTheCountTableAndCarriesRadiusAndOpacity) {
    ParticleSystem& first = *appState.particleSystem;
    first.radius = 9.0f;
    first.opacity = 0.4f;
    first.highlighting = true;
    appState.paused = true;
    appState.velocityDivisor = 35;
    appState.windowWidth = 300;  // as a reshape would have left it
    appState.windowHeight = 200;
    const int expected[] = {500000, 1000000, 500, 5000, 50000, 100000};
    for (int count : expected) {
        recreateParticleSystem();
        const ParticleSystem& system = *appState.particleSystem;
        EXPECT_EQ(system.count, count);
        EXPECT_EQ(system.radius, 9.0f);
        EXPECT_EQ(system.opacity, 0.4f);
        EXPECT_FALSE(system.highlighting);
        EXPECT_EQ(system.windowWidth, 300);
        EXPECT_EQ(system.windowHeight, 200);
    }
    EXPECT_TRUE(appState.paused);
    EXPECT_EQ(appState.velocityDivisor, 35);
    EXPECT_TRUE(noGlError());
}

TEST(Frame, RunsWithoutGlErrors) {
    for (int i = 0; i < 3; ++i) {
        renderFrame();
    }
    EXPECT_TRUE(noGlError());
}
