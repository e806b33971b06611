// The state start-up leaves behind, and the replacement of the particle system.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/Startup.h"

TEST(StartUp, LeavesTheStatedStateAndGlSettings) {
    ASSERT_TRUE(appState.particleSystem);
    EXPECT_EQ(appState.particleSystem->count, 100000);
    EXPECT_EQ(appState.particleSystem->radius, 6.0f);
    EXPECT_EQ(appState.particleSystem->opacity, 0.15f);
    EXPECT_FALSE(appState.particleSystem->highlighting);
    EXPECT_EQ(appState.currentFieldName, "vortex_spiral");
    EXPECT_EQ(appState.nextFieldIndex, 4);
    EXPECT_TRUE(appState.trackerCenters && appState.trackerHalfSizes && appState.trackerColors);
    EXPECT_EQ(appState.velocityDivisor, 100);
    EXPECT_FALSE(appState.paused);

    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0, depthFunc = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    // The first reshape has reached both the state and the particle system.
    EXPECT_EQ(appState.windowWidth, 512);
    EXPECT_EQ(appState.particleSystem->windowWidth, appState.windowWidth);
    EXPECT_EQ(appState.particleSystem->windowHeight, appState.windowHeight);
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

    appState.paused = false;
    appState.velocityDivisor = 100;
    appState.windowWidth = 512;
    appState.windowHeight = 512;
    appState.particleSystem->windowWidth = 512;
    appState.particleSystem->windowHeight = 512;
    appState.particleSystem->radius = 6.0f;
    appState.particleSystem->opacity = 0.15f;
    EXPECT_TRUE(noGlError());
}

TEST(Frame, RunsWithoutGlErrors) {
    for (int i = 0; i < 3; ++i) {
        renderFrame();
    }
    EXPECT_TRUE(noGlError());
}
