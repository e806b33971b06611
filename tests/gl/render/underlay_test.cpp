// The speed beneath the particles in the real window: each node's colour at its centre in
// the plane z = 0, the image sent again only when the field shown or the range changes, and
// the GL state the layer changes put back as it found it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/MapLayers.h"
#include "sim/SpeedColors.h"

namespace {

// A 2 x 1 flat field, node 0 at rest and node 1 moving at 1, coloured from 0 to 1, alone in
// the frame (no particles, boxes or axes; paused).
class UnderlayTest : public testing::Test {
protected:
    void SetUp() override {
        noGlError();
        VectorField& field = appState.currentField;
        field.U = 2;
        field.V = 1;
        field.W = 1;
        field.components = 3;
        field.samples.reset(new float[6]{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
        ++appState.fieldChanges;
        appState.layers.underlay = true;
        appState.underlayLow = 0.0;
        appState.underlayHigh = 1.0;
        appState.settings.paused = true;
        appState.settings.showBoxes = false;
        appState.settings.showAxes = false;
        appState.particleSystem->count = 0;
    }

    // The viridis entry nearest to the colour at node i's centre, or -1 when none is
    // within two levels.
    static int entryAtNode(int i) {
        renderFrame();
        EXPECT_TRUE(noGlError());
        double x = 0.0, y = 0.0;
        EXPECT_TRUE(projectToWindow(i == 0 ? -0.5 : 0.5, 0.0, 0.0, x, y));
        const Rgb p = pixelAt(readWindowPixels(), static_cast<int>(x), static_cast<int>(y));
        const auto& table = viridisTable();
        for (const int entry : {0, 255}) {
            if (std::abs(p.r - table[entry][0]) <= 2 && std::abs(p.g - table[entry][1]) <= 2 &&
                std::abs(p.b - table[entry][2]) <= 2) {
                return entry;
            }
        }
        return -1;
    }
};

}  // namespace

TEST_F(UnderlayTest, SendsTheImageOnlyWhenTheFieldOrRangeChanges) {
    EXPECT_EQ(entryAtNode(0), 0);
    EXPECT_EQ(entryAtNode(1), 255);
    // The same field changed under the layer's feet: not sent again...
    appState.currentField.samples[0] = 1.0f;
    EXPECT_EQ(entryAtNode(0), 0);
    // ...until the field changes, or the range.
    ++appState.fieldChanges;
    EXPECT_EQ(entryAtNode(0), 255);
    appState.underlayLow = 2.0;
    appState.underlayHigh = 3.0;
    EXPECT_EQ(entryAtNode(1), 0);
}

TEST_F(UnderlayTest, LeavesTheGlStateAsItFoundIt) {
    renderFrame();  // the texture made
    GLuint other = 0;
    glGenTextures(1, &other);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, other);
    glUseProgram(appState.particleSystem->program.programObject);
    glEnable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLint viewport[4], framebuffer = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    ++appState.fieldChanges;  // an upload too
    drawUnderlay();
    GLint program = 0, texture = 0, active = 0, alignment = 0, mode = 0, after[4], drawn = 0;
    GLboolean depthMask = GL_FALSE;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glGetIntegerv(GL_VIEWPORT, after);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    EXPECT_EQ(static_cast<GLuint>(program), appState.particleSystem->program.programObject);
    EXPECT_EQ(static_cast<GLuint>(texture), other);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(alignment, 1);
    EXPECT_EQ(mode, GL_MODULATE);
    EXPECT_EQ(depthMask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(std::vector<GLint>(after, after + 4), std::vector<GLint>(viewport, viewport + 4));
    EXPECT_EQ(drawn, framebuffer);
    EXPECT_TRUE(noGlError());
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &other);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
