// The particle pass on its own, with a small particle system built from the real shader
// files: the GL state it leaves, the uniforms it hands over, and what the shaders make of
// them (disc size, roundness, highlighting), read back from the pixels it draws.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GlTestSupport.h"
#include "app/AppState.h"
#include "app/ViewCallbacks.h"

namespace {

struct Disc {
    int width = 0;  // pixels darker than near-white along the row through the centre
    Rgb centre{255, 255, 255};
    bool cornerWhite = true;  // the bounding square's corner region is left untouched
};

class ParticlePassTest : public testing::Test {
protected:
    void SetUp() override {
        noGlError();
        system = std::make_unique<ParticleSystem>(1);
        system->windowWidth = appState.windowWidth;
        system->windowHeight = appState.windowHeight;
        place(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override {
        system.reset();
        noGlError();
    }

    void place(float x, float y, float z, float r, float g, float b, float highlight) {
        Particle& p = system->particles[0];
        p.position[0] = x;
        p.position[1] = y;
        p.position[2] = z;
        p.color[0] = r;
        p.color[1] = g;
        p.color[2] = b;
        p.highlight = highlight;
    }

    // Clears to white, runs the pass alone under the frame's camera and returns the back
    // buffer, top row first (the frame is never swapped).
    std::vector<Rgb> drawAlone() {
        glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        applyCameraTransform();
        system->draw();
        glPopMatrix();
        glFinish();
        return readWindowPixels();
    }

    // Draws the one particle and measures its disc around its projected centre.
    Disc measure() {
        const Particle& p = system->particles[0];
        double cx = 0.0, cy = 0.0;
        EXPECT_TRUE(projectToWindow(p.position[0], p.position[1], p.position[2], cx, cy));
        const std::vector<Rgb> pixels = drawAlone();
        const auto dark = [](Rgb q) { return q.r < 250 || q.g < 250 || q.b < 250; };
        Disc disc;
        const int x0 = static_cast<int>(cx);
        const int y0 = static_cast<int>(cy);
        disc.centre = pixelAt(pixels, x0, y0);
        for (int x = 0; x < appState.windowWidth; ++x) {
            disc.width += dark(pixelAt(pixels, x, y0)) ? 1 : 0;
        }
        // At 0.8 of the half-width along both axes a round disc has already ended.
        const int d = static_cast<int>(0.8 * disc.width / 2.0 + 0.5);
        for (int sy : {-1, 1}) {
            for (int sx : {-1, 1}) {
                disc.cornerWhite =
                    disc.cornerWhite && !dark(pixelAt(pixels, x0 + sx * d, y0 + sy * d));
            }
        }
        return disc;
    }

    std::unique_ptr<ParticleSystem> system;
};

GLfloat uniformValue(const ShaderProgram& program, const char* name, int component = 0) {
    GLfloat values[2] = {-1.0f, -1.0f};
    program.bind();
    glGetUniformfv(program.programObject, program.uniformLocation(name), values);
    program.unbind();
    return values[component];
}

GLint currentProgram() {
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    return current;
}

}  // namespace

TEST_F(ParticlePassTest, LeavesNoProgramCurrentAndHandsOverTheRenderParameters) {
    ASSERT_TRUE(system->program.ready) << "the shader files in ../data/shaders must build";
    const struct {
        bool highlighting;
        float trackersOpacity;
    } cases[] = {{true, 0.0f}, {false, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.highlighting ? "highlighting" : "not highlighting");
        system->highlighting = c.highlighting;
        system->radius = 7.5f;
        system->opacity = 0.3f;
        system->windowWidth = 300;
        system->windowHeight = 200;
        system->program.bind();  // a current program before the pass changes nothing after it
        drawAlone();
        EXPECT_EQ(currentProgram(), 0);
        EXPECT_TRUE(glIsEnabled(GL_VERTEX_PROGRAM_POINT_SIZE));
        EXPECT_TRUE(noGlError());

        EXPECT_EQ(uniformValue(system->program, "TrackersOpacity"), c.trackersOpacity);
        EXPECT_EQ(uniformValue(system->program, "LocalRadius"), 7.5f);
        EXPECT_EQ(uniformValue(system->program, "Opacity"), 0.3f);
        EXPECT_EQ(uniformValue(system->program, "WindowSize", 0), 300.0f);
        EXPECT_EQ(uniformValue(system->program, "WindowSize", 1), 200.0f);
    }
}

TEST_F(ParticlePassTest, NoParticlesDrawNothingButStillSetTheUniforms) {
    system->opacity = 1.0f;
    system->radius = 20.0f;
    EXPECT_FALSE(measure().width == 0) << "one particle shows";

    system->count = 0;
    system->highlighting = true;  // was drawn with 1.0 above
    const std::vector<Rgb> pixels = drawAlone();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                            [](Rgb p) { return p.r == 255 && p.g == 255 && p.b == 255; }));
    EXPECT_EQ(currentProgram(), 0);
    EXPECT_EQ(uniformValue(system->program, "TrackersOpacity"), 0.0f);
    EXPECT_TRUE(noGlError());
    system->count = 1;
}

TEST_F(ParticlePassTest, DiscIsRoundAndSizedByRadiusWindowAndDistance) {
    system->opacity = 1.0f;
    system->radius = 20.0f;
    const Disc reference = measure();
    ASSERT_GE(reference.width, 8);
    EXPECT_TRUE(reference.cornerWhite) << "round, not a square point";
    EXPECT_EQ(reference.centre.r, 0) << "opaque black at the centre";

    // The start view puts the origin 3 units from the eye and +Z away from the viewer.
    const struct {
        const char* name;
        float radius;
        float z;
        int windowHeight;
        double expectedRatio;
    } cases[] = {
        {"twice the radius", 40.0f, 0.0f, 512, 2.0},
        {"nearer, 2 units away", 20.0f, -1.0f, 512, 1.5},
        {"farther, 4 units away", 20.0f, 1.0f, 512, 0.75},
        {"half the window height", 20.0f, 0.0f, 256, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onReshape(c.windowHeight, c.windowHeight);  // viewport, projection and sizes
        system->windowWidth = c.windowHeight;
        system->windowHeight = c.windowHeight;
        system->radius = c.radius;
        place(0.0f, 0.0f, c.z, 0.0f, 0.0f, 0.0f, 1.0f);
        const Disc disc = measure();
        EXPECT_NEAR(disc.width, reference.width * c.expectedRatio,
                    0.15 * reference.width * c.expectedRatio + 1.0)
            << "reference width " << reference.width;
        if (c.expectedRatio >= 1.0) {  // smaller discs are too few pixels to judge
            EXPECT_TRUE(disc.cornerWhite);
        }
    }
}

TEST_F(ParticlePassTest, HighlightingKeepsTintedParticlesAndFadesTheOthers) {
    system->opacity = 0.15f;
    system->radius = 20.0f;
    const float grey = 0.2f;
    const float tint[3] = {0.9f, 0.1f, 0.1f};
    // Alpha seen at the disc's centre, from the green channel blended over white.
    const auto alphaAt = [](Rgb centre, float green) {
        return (255.0 - centre.g) / (255.0 - 255.0 * green);
    };
    const struct {
        const char* name;
        bool highlighting;
        bool tinted;
        double minAlpha;
        double maxAlpha;
    } cases[] = {
        {"off, untinted: the opacity", false, false, 0.13, 0.17},
        {"off, tinted: the same opacity", false, true, 0.13, 0.17},
        {"on, untinted: nearly nothing", true, false, 0.0, 0.015},
        {"on, tinted: clearly visible", true, true, 0.15, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system->highlighting = c.highlighting;
        if (c.tinted) {
            place(0.0f, 0.0f, 0.0f, tint[0], tint[1], tint[2], 100.0f);
        } else {
            place(0.0f, 0.0f, 0.0f, grey, grey, grey, 1.0f);
        }
        const Disc disc = measure();
        const double alpha = alphaAt(disc.centre, c.tinted ? tint[1] : grey);
        EXPECT_GE(alpha, c.minAlpha);
        EXPECT_LE(alpha, c.maxAlpha);
        if (c.tinted) {
            EXPECT_GT(disc.centre.r, disc.centre.g) << "the tracker's colour shows";
        }
    }
}
