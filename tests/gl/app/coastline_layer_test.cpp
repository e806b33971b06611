// The shorelines' layer in the real window: every GL setting it changes to draw a
// shapefile's square is found as it was after it (the recorder draws through it into its own
// framebuffer, between the particle pass and the boxes).
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/MapLayers.h"

namespace {

// The settings the layer touches, as they are now.
struct LineSettings {
    GLint program = 0, arrayBuffer = 0;
    GLboolean blend = GL_FALSE, depthTest = GL_FALSE, vertexArray = GL_FALSE;
    GLint blendSource = 0, blendDestination = 0;
    GLfloat lineWidth = 0.0f;
    GLfloat color[4] = {0, 0, 0, 0};

    static LineSettings now() {
        LineSettings s;
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
        s.blend = glIsEnabled(GL_BLEND);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        s.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
        glGetIntegerv(GL_BLEND_SRC, &s.blendSource);
        glGetIntegerv(GL_BLEND_DST, &s.blendDestination);
        glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
        glGetFloatv(GL_CURRENT_COLOR, s.color);
        return s;
    }
};

class CoastlineLayerTest : public testing::Test {
protected:
    void SetUp() override {
        appState.settings.paused = true;
        // A map of the whole globe from 180 W; a square 10 to 30 E, 40 to 60 N over it.
        GridGeometry& g = appState.fieldPlace.geometry;
        g.longitudeLatitude = true;
        g.wraps = true;
        g.westEdge = -180.0;
        g.southEdge = -90.0;
        g.longitudeStep = 10.0;
        g.latitudeStep = 10.0;
        appState.fieldPlace.U = 36;
        appState.fieldPlace.V = 18;
        appState.layers.coastlinesFile = "square.shp";
        appState.mapLines.file = {{{10, 40}, {10, 60}, {30, 60}, {30, 40}, {10, 40}}};
        noGlError();
    }
    // The lines are no plain value of the state, which puts back the rest.
    void TearDown() override { appState.mapLines = MapLines{}; }
};

}  // namespace

TEST_F(CoastlineLayerTest, LeavesTheSettingsItChangesAsItFoundThem) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const ShaderProgram& program = appState.particleSystem->program;
    ASSERT_TRUE(program.ready);
    glUseProgram(program.programObject);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_DEPTH_TEST);
    glLineWidth(3.0f);
    glColor4f(0.25f, 0.5f, 0.75f, 0.5f);
    const LineSettings before = LineSettings::now();
    drawCoastlines();
    const LineSettings after = LineSettings::now();
    EXPECT_TRUE(noGlError());
    EXPECT_EQ(after.program, before.program);
    EXPECT_EQ(after.arrayBuffer, before.arrayBuffer);
    EXPECT_EQ(after.blend, before.blend);
    EXPECT_EQ(after.depthTest, before.depthTest);
    EXPECT_EQ(after.vertexArray, before.vertexArray);
    EXPECT_EQ(after.blendSource, before.blendSource);
    EXPECT_EQ(after.blendDestination, before.blendDestination);
    EXPECT_EQ(after.lineWidth, before.lineWidth);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(after.color[k], before.color[k]) << k;
    }
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glLineWidth(1.0f);
}
