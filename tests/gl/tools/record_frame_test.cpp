// flowmote-record's frame against the program's: the recorder sets up its scene and draws
// it off screen through the frame loop's own scene code, so its frame 0 must equal, pixel
// for pixel, the program's first frame with the same trackers (the status line left out);
// and its orbit turns the start view about the cube's vertical axis.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

#include "GlTestSupport.h"
#include "Options.h"
#include "RecordSupport.h"
#include "Recording.h"
#include "app/AppState.h"
#include "app/Startup.h"
#include "sim/ParticleGenerator.h"
#include "sim/Trackers.h"

namespace {

// The status line's band at the top of the window, left out of the comparison.
constexpr int statusBand = 28;

}  // namespace

TEST(RecordFrame, FrameZeroIsTheProgramsFirstFrameWithTheSameTrackers) {
    ASSERT_EQ(appState.windowWidth, 512);
    ASSERT_EQ(appState.windowHeight, 512);
    // The program's first frame: its first particle system from a fresh generator, as
    // start-up makes it, with the trackers of seed 1, drawn by the display callback.
    setParticleGeneratorState(1);
    appState.particleSystem.reset();
    appState.particleCountIndex = 2;
    recreateParticleSystem();
    generateTrackers(1, appState.trackerCenters.get(), appState.trackerHalfSizes.get(),
                     appState.trackerColors.get());
    renderFrame();
    const std::vector<Rgb> program = readWindowPixels();

    const std::vector<uint8_t> recorded = recordedFrame(RecordOptions().scene, 512, 512);
    ASSERT_EQ(recorded.size(), 512u * 512u * 3u);
    int differing = 0;
    int drawn = 0;
    for (int y = statusBand; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const Rgb p = pixelAt(program, x, y);
            const uint8_t* r = &recorded[(static_cast<size_t>(y) * 512 + x) * 3];
            if (p.r != r[0] || p.g != r[1] || p.b != r[2]) {
                ++differing;
            }
            if (r[0] != 255 || r[1] != 255 || r[2] != 255) {
                ++drawn;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 512 * 100);  // the particle cloud, not an empty frame
    EXPECT_TRUE(noGlError());
}

TEST(RecordFrame, TrackersParticlesAndSettingsAreThoseAsked) {
    StartScene scene = RecordOptions().scene;
    scene.count = 5000;
    scene.trackerSeed = 7;
    scene.look = {3.0f, 0.5f, true};
    scene.settings.velocityDivisor = 40;
    scene.settings.showBoxes = false;
    scene.method = {Sampling::Linear, Integrator::Rk2};
    const std::vector<uint8_t> rgb = recordedFrame(scene, 320, 200);
    EXPECT_EQ(rgb.size(), 320u * 200u * 3u);

    float centers[15], halfSizes[15], colors[15];
    generateTrackers(7, centers, halfSizes, colors);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(appState.trackerCenters[i], centers[i]);
        EXPECT_EQ(appState.trackerColors[i], colors[i]);
    }
    const ParticleSystem& system = *appState.particleSystem;
    EXPECT_EQ(system.count, 5000);
    EXPECT_EQ(system.radius, 3.0f);
    EXPECT_EQ(system.opacity, 0.5f);
    EXPECT_TRUE(system.highlighting);
    EXPECT_EQ(system.windowWidth, 320);  // the shaders size points for the frame, not the window
    EXPECT_EQ(system.windowHeight, 200);
    EXPECT_EQ(appState.settings.velocityDivisor, 40);
    EXPECT_FALSE(appState.settings.showBoxes);
    EXPECT_TRUE(appState.settings.showAxes);
    EXPECT_TRUE(appState.stepMethod == scene.method);
    // The first particle is the generator's first, whatever ran before.
    setParticleGeneratorState(1);
    Particle first;
    respawn(first);
    EXPECT_EQ(system.particles[0].position[0], first.position[0]);
    EXPECT_EQ(system.particles[0].lifetime, first.lifetime);
    EXPECT_TRUE(noGlError());
}

TEST(RecordFrame, OrbitTurnsTheStartViewAboutTheVerticalAxis) {
    ASSERT_TRUE(setUpScene(RecordOptions().scene, 512, 512));
    const glm::mat4 start = appState.camera.manipulator().transform();
    turnView(0.0);
    EXPECT_EQ(appState.camera.manipulator().transform(), start);

    turnView(90.0);
    const glm::mat4 quarter = appState.camera.manipulator().transform();
    // The X axis now points along the line of sight (seen end-on); Y stays up.
    const glm::vec4 x = quarter * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec4 y = quarter * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::abs(x.z), 1.0f, 1e-6f);
    EXPECT_NEAR(y.y, 1.0f, 1e-6f);
    // The cube's centre stays where it was: the turn is about an axis through it.
    const glm::vec4 centre = quarter * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    const glm::vec4 startCentre = start * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(centre, startCentre);
}

// A start view of azimuth 90 is where an orbit of 90 degrees ends: the last of two frames.
TEST(RecordFrame, ViewAtAnAzimuthIsTheLastFrameOfThatOrbit) {
    StartScene turned = RecordOptions().scene;
    turned.view.azimuth = 90.0;
    const std::vector<uint8_t> viewed = recordedFrame(turned, 256, 256);
    const std::vector<uint8_t> orbited = recordedFrame(RecordOptions().scene, 256, 256, 90.0);
    EXPECT_TRUE(viewed == orbited);
    // And not the start view: the turn changed the picture.
    EXPECT_FALSE(viewed == recordedFrame(RecordOptions().scene, 256, 256));
    // Seen from above and farther away, the cube's picture changes again.
    turned.view = {90.0, 40.0, 6.0, false};
    EXPECT_FALSE(recordedFrame(turned, 256, 256) == viewed);
    EXPECT_TRUE(noGlError());
}

// The map view looks down the z axis with +x to the right and +y up: the red X axis runs
// right of the centre, the green Y axis above it, in a picture as wide as the frame asks.
TEST(RecordFrame, TopViewIsAMapWithXRightAndYUp) {
    StartScene scene = RecordOptions().scene;
    scene.view.top = true;
    scene.count = 0;
    scene.settings.showBoxes = false;
    for (const auto& [width, height] : {std::pair{256, 256}, std::pair{320, 160}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<uint8_t> rgb = recordedFrame(scene, width, height);
        long redX = 0, red = 0, greenY = 0, green = 0, blue = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
                    redX += x;
                    ++red;
                } else if (p[1] > 100 && p[0] < 60 && p[2] < 60) {
                    greenY += y;
                    ++green;
                } else if (p[2] > 200 && p[0] < 60 && p[1] < 60) {
                    ++blue;
                }
            }
        }
        ASSERT_GT(red, 10);
        ASSERT_GT(green, 10);
        EXPECT_GT(static_cast<double>(redX) / red, width / 2.0 + 10.0);
        EXPECT_LT(static_cast<double>(greenY) / green, height / 2.0 - 10.0);  // rows top down
        EXPECT_LT(blue, 10);  // the Z axis is seen end on
        // The cube fills the frame but for a margin of 5%: the axis of length 1 spans the same
        // share of the height whatever the width.
        EXPECT_NEAR(static_cast<double>(green) / height, 0.5 / 1.05, 0.05);
    }
    EXPECT_TRUE(noGlError());
}

// With --aspect grid the cube is drawn in the proportions of the field's grid: a flat
// 32 x 16 x 1 field, seen from above, is a black rectangle twice as wide as high, centred.
TEST(RecordFrame, GridAspectDrawsTheGridsProportions) {
    StartScene scene = RecordOptions().scene;
    scene.view.top = true;
    scene.view.gridAspect = true;
    scene.count = 0;
    scene.settings.showAxes = false;
    appState.currentField.U = 32;
    appState.currentField.V = 16;
    appState.currentField.W = 1;
    const int size = 256;
    const std::vector<uint8_t> rgb = recordedFrame(scene, size, size);
    int left = size, right = -1, top = size, bottom = -1;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * size + x) * 3];
            if (p[0] < 40 && p[1] < 40 && p[2] < 40) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GT(right, left);
    const double width = right - left + 1;
    const double height = bottom - top + 1;
    EXPECT_NEAR(width / height, 2.0, 0.05);
    EXPECT_NEAR((left + right) / 2.0, size / 2.0, 1.5);
    EXPECT_NEAR((top + bottom) / 2.0, size / 2.0, 1.5);
    // The map fills the frame but for a margin of 5%.
    EXPECT_NEAR(width / size, 1.0 / 1.05, 0.02);
    EXPECT_TRUE(noGlError());
}
