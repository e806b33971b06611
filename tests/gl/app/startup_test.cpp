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
    EXPECT_EQ(start.look, (ParticleLook{6.0f, 0.15f, false}));
    EXPECT_EQ(start.values.currentFieldName, "vortex_spiral");
    EXPECT_EQ(start.values.nextFieldIndex, 4);
    EXPECT_EQ(start.U, 64);
    EXPECT_EQ(start.components, 3);
    EXPECT_EQ(start.trackerCenters.size(), 15u);
    EXPECT_EQ(start.trackerHalfSizes.size(), 15u);
    EXPECT_EQ(start.trackerColors.size(), 15u);
    EXPECT_EQ(start.values.settings, (ViewSettings{false, false, true, true, 100, std::nullopt}));
    EXPECT_TRUE(start.values.stepMethod.isPlain());

    EXPECT_FALSE(start.glDepthTest);
    EXPECT_TRUE(start.glBlend);
    EXPECT_EQ(start.blendSource, GL_SRC_ALPHA);
    EXPECT_EQ(start.blendDestination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(start.depthFunction, GL_LEQUAL);
    // The first reshape has reached both the state and the particle system.
    EXPECT_EQ(start.values.windowWidth, 512);
    EXPECT_EQ(start.systemWindowWidth, start.values.windowWidth);
    EXPECT_EQ(start.systemWindowHeight, start.values.windowHeight);
}

// Whatever the tests before it did, each test begins in the captured start state: every
// plain value of AppState, what it owns, the camera, the generator and the GL settings.
TEST(StartUp, EveryTestBeginsInTheCapturedState) {
    const StartState now = currentState();
    EXPECT_TRUE(now.values == startState().values);
    EXPECT_TRUE(now.particles == startState().particles);
    EXPECT_TRUE(now.camera == startState().camera);
    EXPECT_TRUE(now == startState());
}

// A value of AppState that a test changes is put back after it, whichever it is.
TEST(StartUp, ChangedValuesAreRestoredWhole) {
    appState.fieldFiles = {"changed.gslib"};
    appState.fieldOptions.vars = {"u", "v"};
    appState.firstLook.radius = 12.0f;
    appState.settings.paused = true;
    appState.fps = 12.5f;
    appState.camera.manipulator().zoomBy(40);
    ASSERT_FALSE(currentState() == startState());
    restoreStartState();
    EXPECT_TRUE(currentState() == startState());
}

TEST(RecreateParticleSystem, CyclesTheCountTableAndCarriesRadiusAndOpacity) {
    ParticleSystem& first = *appState.particleSystem;
    first.radius = 9.0f;
    first.opacity = 0.4f;
    first.highlighting = true;
    appState.settings.paused = true;
    appState.settings.velocityDivisor = 35;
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
    EXPECT_TRUE(appState.settings.paused);
    EXPECT_EQ(appState.settings.velocityDivisor, 35);
    EXPECT_TRUE(noGlError());
}

TEST(Frame, RunsWithoutGlErrors) {
    for (int i = 0; i < 3; ++i) {
        renderFrame();
    }
    EXPECT_TRUE(noGlError());
}
