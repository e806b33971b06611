// The trail layer in the real window: on the frame it starts on, on a fading one and on a
// paused one, the particle pass leaves the GL state it touches as it found it (with an
// off-screen framebuffer bound, as the recorder draws), so that what the frame draws after
// the particles, and the recorder's read-back, see no difference. And a layer started while
// paused shows the particles where they are, as the frame without trails does.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "Recording.h"
#include "app/AppState.h"
#include "app/MapLayers.h"
#include "app/TrailLayer.h"

namespace {

constexpr int statusBand = 28;  // the status line's rows; its frame rate changes

// The window's rows under the status line, after a whole frame.
std::vector<Rgb> sceneOfFrame() {
    renderFrame();
    std::vector<Rgb> pixels = readWindowPixels();
    pixels.erase(pixels.begin(), pixels.begin() + statusBand * appState.windowWidth);
    return pixels;
}

bool samePixels(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](Rgb p, Rgb q) { return p.r == q.r && p.g == q.g && p.b == q.b; });
}

struct GlBindings {
    GLint drawFramebuffer = 0, readFramebuffer = 0, program = 0, texture = 0, activeTexture = 0;
    GLint matrixMode = 0, drawBuffer = 0;
    std::array<GLint, 4> viewport{};
    std::array<GLint, 4> blend{};  // source and destination, colour then alpha
    GLboolean blending = 0, depthTest = 0, texturing = 0;
    std::array<GLfloat, 4> color{};
    std::array<GLfloat, 16> projection{}, modelview{};

    bool operator==(const GlBindings&) const = default;
};

GlBindings bindings() {
    GlBindings b;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &b.program);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.texture);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeTexture);
    glGetIntegerv(GL_MATRIX_MODE, &b.matrixMode);
    glGetIntegerv(GL_DRAW_BUFFER, &b.drawBuffer);
    glGetIntegerv(GL_VIEWPORT, b.viewport.data());
    glGetIntegerv(GL_BLEND_SRC_RGB, &b.blend[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &b.blend[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &b.blend[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &b.blend[3]);
    b.blending = glIsEnabled(GL_BLEND);
    b.depthTest = glIsEnabled(GL_DEPTH_TEST);
    b.texturing = glIsEnabled(GL_TEXTURE_2D);
    glGetFloatv(GL_CURRENT_COLOR, b.color.data());
    glGetFloatv(GL_PROJECTION_MATRIX, b.projection.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, b.modelview.data());
    return b;
}

}  // namespace

TEST(TrailLayerTest, EveryKindOfFrameLeavesTheGlStateAsItFoundIt) {
    constexpr int width = 96;
    constexpr int height = 64;
    // Drawn into an off-screen framebuffer, as the recorder draws.
    OffscreenTarget target;
    const std::optional<Problem> problem = target.create(width, height);
    ASSERT_FALSE(problem) << problem->cause;
    GLuint texture = 0;
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width, height);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-2.0, 2.0, -1.5, 1.5, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    appState.layers.trails = 5;
    restartTrails();
    const GlBindings before = bindings();
    const struct {
        const char* frame;
        bool paused;
    } frames[] = {{"the first", false}, {"a fading one", false}, {"a paused one", true}};
    for (const auto& f : frames) {
        appState.settings.paused = f.paused;
        drawParticlePass();
        EXPECT_TRUE(bindings() == before) << f.frame;
        EXPECT_TRUE(noGlError()) << f.frame;
    }

    releaseTrailLayer();
    target.release();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    glDisable(GL_DEPTH_TEST);
    EXPECT_TRUE(noGlError());
}

TEST(TrailLayerTest, ALayerStartedWhilePausedShowsTheParticlesWhereTheyAre) {
    // Particles placed anew while paused (as a new system's are by its first step) show on
    // the next frame as they would without trails; the stale layer is not laid over them.
    appState.settings.paused = true;
    appState.layers.trails = 5;
    restartTrails();
    static_cast<void>(sceneOfFrame());
    ParticleSystem& system = *appState.particleSystem;
    for (int32_t i = 0; i < system.count; ++i) {
        system.particles[i].position[0] *= 0.5f;
    }
    const std::vector<Rgb> withTrails = sceneOfFrame();
    appState.layers.trails = 0;
    const std::vector<Rgb> plain = sceneOfFrame();
    EXPECT_TRUE(samePixels(withTrails, plain));
    releaseTrailLayer();
    EXPECT_TRUE(noGlError());
}
