// Keys that reach GL or other modules through the callback, and the status line's pixels.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/Keyboard.h"
#include "app/Overlay.h"
#include "app/ViewCallbacks.h"
#include "sim/SpeedColors.h"

namespace {

// Eye depth of every particle under `m` (column-major), in double stored as float.
std::vector<float> eyeDepths(const glm::mat4& m) {
    const ParticleSystem& system = *appState.particleSystem;
    std::vector<float> depths(system.count);
    for (int i = 0; i < system.count; ++i) {
        const Particle& p = system.particles[i];
        depths[i] =
            static_cast<float>(double(m[0][2]) * p.position[0] + double(m[1][2]) * p.position[1] +
                               double(m[2][2]) * p.position[2] + double(m[3][2]));
    }
    return depths;
}

}  // namespace

TEST(KeyboardCallback, SortOrdersBackToFrontUnderTheCurrentView) {
    noGlError();  // start clean of whatever earlier steps left
    ExamineManipulator& camera = appState.camera.manipulator();
    const ExamineManipulator saved = camera;
    // Turn the view a good way off its start so that the start view's order differs.
    camera.press(MouseButton::Left, ModifierNone, 150, 300);
    camera.drag(330, 180);
    camera.release(MouseButton::Left);
    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);

    onKeyboard('s', 0, 0);

    const std::vector<float> sorted = eyeDepths(camera.transform());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_FALSE(
        std::is_sorted(eyeDepths(saved.transform()).begin(), eyeDepths(saved.transform()).end()));
    GLint depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);
    // "S" acts like "s": under the start view the order follows that view.
    camera = saved;
    onKeyboard('S', 0, 0);
    const std::vector<float> again = eyeDepths(camera.transform());
    EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
    EXPECT_TRUE(noGlError());
}

TEST(KeyboardCallback, DepthTestKeyTogglesGlState) {
    ASSERT_FALSE(appState.settings.depthTest);
    onKeyboard('b', 0, 0);
    EXPECT_TRUE(appState.settings.depthTest);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    onKeyboard('B', 0, 0);
    EXPECT_FALSE(appState.settings.depthTest);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
}

// Settings land where the rest of the program reads them: AppState or the particle system.
TEST(KeyboardCallback, SettingsReachStateAndParticleSystem) {
    ParticleSystem& system = *appState.particleSystem;
    onKeyboard('R', 0, 0);
    onKeyboard('O', 0, 0);
    onKeyboard('T', 0, 0);
    onKeyboard('P', 0, 0);
    onKeyboard('V', 0, 0);
    onKeyboard('c', 0, 0);
    onKeyboard('A', 0, 0);
    EXPECT_EQ(system.radius, 7.0f);
    EXPECT_NEAR(system.opacity, 0.175f, 1e-6f);
    EXPECT_TRUE(system.highlighting);
    EXPECT_TRUE(appState.settings.paused);
    EXPECT_EQ(appState.settings.velocityDivisor, 95);
    EXPECT_FALSE(appState.settings.showBoxes);
    EXPECT_FALSE(appState.settings.showAxes);
}

TEST(KeyboardCallback, NewParticleSystemKeepsTheView) {
    ExamineManipulator& camera = appState.camera.manipulator();
    camera.zoomOffset.z = -5.0f;
    camera.moveOffset = {0.25f, -0.5f, 0.0f};
    camera.rotation = glm::normalize(glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
    const glm::mat4 view = camera.transform();
    // Six presses cycle the count table back to 100000.
    for (int press = 0; press < 6; ++press) {
        onKeyboard('n', 0, 0);
        EXPECT_EQ(camera.transform(), view);
    }
    EXPECT_EQ(appState.particleSystem->count, 100000);
    EXPECT_TRUE(noGlError());
}

namespace {

// Viridis's bright end (yellow-green) and dark end (purple), with room for the soft rims.
bool nearYellow(Rgb p) {
    return p.g > 180 && p.b < 120 && p.r > 60;
}
bool nearPurple(Rgb p) {
    return p.g < 80 && p.b > p.r && p.b > p.g + 30;
}

struct Tally {
    long yellow = 0, purple = 0, red = 0;
};

// Rows [first, last) of the frame just drawn, left of the colour bar's column.
Tally tallyRows(int first, int last) {
    const std::vector<Rgb> pixels = readWindowPixels();
    const int scene =
        appState.windowWidth -
        sceneInsets(appState.windowWidth, appState.windowHeight, appState.statusLine).right;
    Tally tally;
    for (int y = first; y < last; ++y) {
        for (int x = 0; x < scene; ++x) {
            const Rgb p = pixelAt(pixels, x, y);
            tally.yellow += nearYellow(p) ? 1 : 0;
            tally.purple += nearPurple(p) ? 1 : 0;
            tally.red += p.r == 255 && p.g == 0 && p.b == 0 ? 1 : 0;
        }
    }
    return tally;
}

// The colours a fill from the particles and the field as they are now gives.
std::vector<float> freshSpeedColors() {
    const ParticleSystem& system = *appState.particleSystem;
    const VectorField& field = appState.currentField;
    StepInputs at;
    takeField(at, field);
    at.method = appState.stepMethod;
    std::vector<float> rgb(3 * static_cast<size_t>(system.count));
    fillSpeedColors(system.particles.get(), system.count, at, appState.speedLow, appState.speedHigh,
                    system.highlighting, rgb.data());
    return rgb;
}

}  // namespace

// Coloured by speed, the very next frame after any change shows the colours of what it
// draws: the field the key f loaded, the particles in the order the key s left, those of
// a new system (key n), the tints the key t shows, the places a step moved them to. A
// still field of speed 1 makes every particle yellow; u_speed (0.2 at y = -1, rising to 1
// at y = +1) makes the top of the cloud yellow and its bottom purple under the start view.
TEST(KeyboardCallback, SpeedColoursFollowEveryChangeAtTheNextFrame) {
    appState.settings.paused = true;
    appState.settings.showBoxes = false;
    appState.settings.showAxes = false;
    appState.coloring = {true, 0.2, 1.0};
    appState.speedLow = 0.2;
    appState.speedHigh = 1.0;
    appState.particleSystem->opacity = 1.0f;  // carried over by the key n
    VectorField& field = appState.currentField;
    field.U = field.V = field.W = field.components = 1;
    field.samples = std::make_unique<float[]>(1);
    field.samples[0] = 1.0f;
    renderFrame();
    const int height = appState.windowHeight;
    const Tally still = tallyRows(0, height);
    EXPECT_GT(still.yellow, 20000);
    EXPECT_EQ(still.purple, 0);

    // u_speed is the first catalogue entry.
    const int band = height / 6;
    const auto expectSlowBottomFastTop = [&](const char* after) {
        SCOPED_TRACE(after);
        const Tally top = tallyRows(0, band);
        const Tally bottom = tallyRows(height - band, height);
        EXPECT_GT(top.yellow, 2000);
        EXPECT_LT(top.purple, top.yellow / 100);
        EXPECT_GT(bottom.purple, 2000);
        EXPECT_LT(bottom.yellow, bottom.purple / 100);
        EXPECT_TRUE(appState.particleSystem->pointColors == freshSpeedColors());
    };
    appState.nextFieldIndex = 0;
    onKeyboard('f', 0, 0);
    ASSERT_EQ(appState.currentFieldName, "u_speed");
    renderFrame();
    expectSlowBottomFastTop("key f");

    // A new order: stale colours would be scattered over the cloud.
    appState.camera.manipulator().rotation = glm::angleAxis(1.0f, glm::vec3(0.0f, 1.0f, 0.0f));
    onKeyboard('s', 0, 0);
    renderFrame();
    expectSlowBottomFastTop("key s");

    appState.particleCountIndex = 2;  // the next system has 100000 particles again
    onKeyboard('n', 0, 0);
    renderFrame();
    expectSlowBottomFastTop("key n");

    // Every other particle tinted red: shown while highlighting is on, not while it is off.
    ParticleSystem& system = *appState.particleSystem;
    for (int32_t i = 0; i < system.count; i += 2) {
        system.particles[i].highlight = 100.0f;
        system.particles[i].color[0] = 1.0f;
        system.particles[i].color[1] = 0.0f;
        system.particles[i].color[2] = 0.0f;
    }
    onKeyboard('t', 0, 0);
    renderFrame();
    EXPECT_GT(tallyRows(0, height).red, 10000);
    onKeyboard('t', 0, 0);
    renderFrame();
    EXPECT_EQ(tallyRows(0, height).red, 0);

    // Steps, the second with the rebirths of those the first carried out of the cube: the
    // frame after them colours the particles where they are now.
    appState.settings.velocityDivisor = 5;  // moves of 0.04 to 0.2 per step
    appState.settings.paused = false;
    renderFrame();
    renderFrame();
    appState.settings.paused = true;
    renderFrame();
    expectSlowBottomFastTop("steps");
    EXPECT_TRUE(noGlError());
}

namespace {

struct Box {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int count = 0;
    int otherColours = 0;  // pixels neither black nor the white background
};

// Draws only the status line on white into the back buffer and returns the box of its
// black pixels in window coordinates with y downward; nothing is swapped, so the pixels
// read are the ones just drawn.
Box statusLinePixels() {
    glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawStatusLine();
    glFinish();
    const int w = appState.windowWidth;
    const int h = appState.windowHeight;
    const std::vector<Rgb> pixels = readWindowPixels();
    Box box;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb p = pixelAt(pixels, x, y);
            if (p.r == 0 && p.g == 0 && p.b == 0) {
                box.minX = std::min(box.minX, x);
                box.maxX = std::max(box.maxX, x);
                box.minY = std::min(box.minY, y);
                box.maxY = std::max(box.maxY, y);
                ++box.count;
            } else if (!(p.r == 255 && p.g == 255 && p.b == 255)) {
                ++box.otherColours;
            }
        }
    }
    return box;
}

}  // namespace

// The text starts 10 pixels from the left with its baseline 20 pixels below the top, in
// black, whatever the window size; the model-view matrix is selected again afterwards.
TEST(StatusLine, BlackTextAtItsPlaceAfterResizeToo) {
    // Sizes within the real 512 x 512 window, whose pixels are the ones read back.
    const int sizes[][2] = {{512, 512}, {400, 300}, {300, 450}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        onReshape(size[0], size[1]);
        const Box box = statusLinePixels();
        EXPECT_GT(box.count, 200);
        EXPECT_EQ(box.otherColours, 0);
        EXPECT_GE(box.minX, 10);  // "C" starts at the raster position
        EXPECT_LE(box.minX, 11);
        // The baseline is row 19 from the top; descenders of "p" and "(" reach below it.
        EXPECT_GE(box.maxY, 21);
        EXPECT_LE(box.maxY, 23);
        EXPECT_GE(box.minY, 8);  // caps rise about 9 pixels above the baseline
        EXPECT_LE(box.minY, 11);
        EXPECT_GT(box.maxX, 200);  // the whole line, not one glyph
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
    }
    onReshape(512, 512);
    EXPECT_TRUE(noGlError());
}
