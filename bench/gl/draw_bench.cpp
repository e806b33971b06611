// GL benchmark of the particle pass: ParticleSystem::draw() (immediate mode, one point per
// begin/end) against one vertex-array draw of the same points through the same program
// and uniforms, in the same run, at 100,000 and 1,000,000 particles. Each is also timed
// with the rasteriser discarding everything, which leaves the cost of submitting the
// points and running the vertex stage.
//
// Run from BUILD/bin so that ../data/ is found:
//   ../../tests/with-display.sh ./flowmote-drawbench
//
// Times are wall-clock milliseconds per draw, glFinish included, median of the timed
// frames after two warm-up frames. The two forms alternate within each frame so that
// drift on a shared machine hits both alike.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/AppState.h"
#include "app/Frame.h"
#include "app/Startup.h"
#include "app/ViewCallbacks.h"
#include "render/ParticleSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The in_Color value of every particle, (r, g, b, highlight), in array order. The particle
// keeps highlight before color, so the four components are not contiguous in that order in
// the particle array and are staged here once, outside the timed region.
std::vector<float> stageColors(const ParticleSystem& system) {
    std::vector<float> colors(static_cast<size_t>(system.count) * 4);
    for (int32_t i = 0; i < system.count; ++i) {
        const Particle& p = system.particles[i];
        float* c = &colors[static_cast<size_t>(i) * 4];
        c[0] = p.color[0];
        c[1] = p.color[1];
        c[2] = p.color[2];
        c[3] = p.highlight;
    }
    return colors;
}

// The same points in one glDrawArrays: the program and uniforms as draw() sets them, the
// positions straight from the particle array (36-byte stride, offset 24) as both in_Position
// and the standard vertex position, and the staged colours as in_Color. Client-side arrays,
// so the data crosses into GL on every draw just as the immediate form's does.
void drawVertexArray(ParticleSystem& system, const std::vector<float>& colors) {
    ShaderProgram& program = system.program;
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    program.bind();
    program.setUniform2f(program.uniformLocation("WindowSize"),
                         static_cast<float>(system.windowWidth),
                         static_cast<float>(system.windowHeight));
    program.setUniform1f(program.uniformLocation("LocalRadius"), system.radius);
    program.setUniform1f(program.uniformLocation("Opacity"), system.opacity);
    program.setUniform1f(program.uniformLocation("TrackersOpacity"),
                         system.highlighting ? 0.0f : 1.0f);
    const int colorLocation = program.attributeLocation("in_Color");
    const int positionLocation = program.attributeLocation("in_Position");

    const char* base = reinterpret_cast<const char*>(system.particles.get());
    const void* positions = base + offsetof(Particle, position);
    const GLsizei stride = sizeof(Particle);
    glVertexPointer(3, GL_FLOAT, stride, positions);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (positionLocation >= 0) {
        glVertexAttribPointer(static_cast<GLuint>(positionLocation), 3, GL_FLOAT, GL_FALSE, stride,
                              positions);
        glEnableVertexAttribArray(static_cast<GLuint>(positionLocation));
    }
    if (colorLocation >= 0) {
        glVertexAttribPointer(static_cast<GLuint>(colorLocation), 4, GL_FLOAT, GL_FALSE, 0,
                              colors.data());
        glEnableVertexAttribArray(static_cast<GLuint>(colorLocation));
    }

    glDrawArrays(GL_POINTS, 0, system.count);

    if (colorLocation >= 0) {
        glDisableVertexAttribArray(static_cast<GLuint>(colorLocation));
    }
    if (positionLocation >= 0) {
        glDisableVertexAttribArray(static_cast<GLuint>(positionLocation));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    program.unbind();
}

enum class Form { Immediate, VertexArray };

// One timed draw under the frame's camera: cleared and finished before the clock starts,
// finished again before it stops, so each time is the draw alone.
double timeDraw(ParticleSystem& system, const std::vector<float>& colors, Form form, bool discard) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applyCameraTransform();
    // Enabled after the clear: rasteriser discard drops clears too.
    if (discard) {
        glEnable(GL_RASTERIZER_DISCARD);
    }
    glFinish();

    const Clock::time_point start = Clock::now();
    if (form == Form::Immediate) {
        system.draw();
    } else {
        drawVertexArray(system, colors);
    }
    glFinish();
    const double ms = millisecondsSince(start);

    if (discard) {
        glDisable(GL_RASTERIZER_DISCARD);
    }
    glPopMatrix();
    return ms;
}

std::vector<unsigned char> readPixels() {
    std::vector<unsigned char> pixels(static_cast<size_t>(appState.windowWidth) *
                                      appState.windowHeight * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, appState.windowWidth, appState.windowHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    return pixels;
}

// Pixels (of the whole window) that differ between the two forms' pictures: both must draw
// the same points, or the times compare different work.
long differingPixels(ParticleSystem& system, const std::vector<float>& colors) {
    timeDraw(system, colors, Form::Immediate, false);
    const std::vector<unsigned char> immediate = readPixels();
    timeDraw(system, colors, Form::VertexArray, false);
    const std::vector<unsigned char> vertexArray = readPixels();
    long differing = 0;
    for (size_t i = 0; i < immediate.size(); i += 4) {
        if (std::memcmp(&immediate[i], &vertexArray[i], 4) != 0) {
            ++differing;
        }
    }
    return differing;
}

struct Row {
    int count;
    double immediateMs, vertexArrayMs, immediateDiscardMs, vertexArrayDiscardMs;
};

Row measure(int count, int frames, int steps) {
    ParticleSystem system(count);
    system.windowWidth = appState.windowWidth;
    system.windowHeight = appState.windowHeight;
    system.radius = 6.0f;
    system.opacity = 0.15f;
    // Spread the particles along the field and let the trackers tint some of them.
    const VectorField& field = appState.currentField;
    for (int s = 0; s < steps; ++s) {
        StepInputs inputs = frameStepInputs(field);
        inputs.paused = false;
        system.update(inputs);
    }
    int tinted = 0;
    for (int32_t i = 0; i < count; ++i) {
        tinted += system.particles[i].highlight > 50.0f ? 1 : 0;
    }
    const std::vector<float> colors = stageColors(system);
    std::printf(
        "# %d particles after %d steps, %d tinted; pixels differing between the forms: "
        "%ld of %d\n",
        count, steps, tinted, differingPixels(system, colors),
        appState.windowWidth * appState.windowHeight);

    std::vector<double> immediate, vertexArray, immediateDiscard, vertexArrayDiscard;
    const int warmUp = 2;
    for (int f = 0; f < warmUp + frames; ++f) {
        const double a = timeDraw(system, colors, Form::Immediate, false);
        const double b = timeDraw(system, colors, Form::VertexArray, false);
        const double c = timeDraw(system, colors, Form::Immediate, true);
        const double d = timeDraw(system, colors, Form::VertexArray, true);
        glutSwapBuffers();
        glutMainLoopEvent();
        if (f >= warmUp) {
            immediate.push_back(a);
            vertexArray.push_back(b);
            immediateDiscard.push_back(c);
            vertexArrayDiscard.push_back(d);
        }
    }
    return {count, median(immediate), median(vertexArray), median(immediateDiscard),
            median(vertexArrayDiscard)};
}

}  // namespace

int main(int argc, char** argv) {
    startUp(argc, argv);
    // Let the toolkit map the window and deliver the first reshape.
    for (int i = 0; i < 20; ++i) {
        glutMainLoopEvent();
    }
    std::printf("# renderer: %s; window %d x %d; in_Position at %d, in_Color at %d\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), appState.windowWidth,
                appState.windowHeight,
                appState.particleSystem->program.attributeLocation("in_Position"),
                appState.particleSystem->program.attributeLocation("in_Color"));

    const struct { int count, frames; } cases[] = {{100000, 15}, {1000000, 7}};
    const int steps = 60;
    std::vector<Row> rows;
    for (const auto& c : cases) {
        rows.push_back(measure(c.count, c.frames, steps));
        std::fflush(stdout);
    }

    std::printf("# milliseconds per draw, median; ratio = immediate / vertex array\n");
    std::printf("%10s %12s %12s %7s %14s %14s %7s\n", "particles", "immediate", "vertexarray",
                "ratio", "imm.discard", "va.discard", "ratio");
    for (const Row& r : rows) {
        std::printf("%10d %12.2f %12.2f %7.2f %14.2f %14.2f %7.2f\n", r.count, r.immediateMs,
                    r.vertexArrayMs, r.immediateMs / r.vertexArrayMs, r.immediateDiscardMs,
                    r.vertexArrayDiscardMs, r.immediateDiscardMs / r.vertexArrayDiscardMs);
    }
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("# GL error 0x%x\n", error);
        return 1;
    }
    return 0;
}
