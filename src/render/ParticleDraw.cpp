// The particle pass: every particle as one GL point through the particle program, its
// position and colour as generic attributes, the render parameters as uniforms. Immediate
// mode, one point per begin/end, in array order (the depth sort relies on that order).
// Coloured by speed, the pass is the same but for the colour it sends.
#include <GL/glew.h>

#include "render/ParticleSystem.h"
#include "sim/SpeedColors.h"

namespace {

// The pass: the program bound with the render parameters, then every particle as one point
// in array order, in the colour `colorOf(particle, rgb)` gives it (the fourth component is
// its highlight: 1.0 untouched, 100.0 tinted by a tracker); no program current after.
template <typename ColorOf>
void drawPoints(ParticleSystem& system, ColorOf colorOf) {
    ShaderProgram& program = system.program;
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);  // the vertex stage sizes each point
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
    for (int32_t i = 0; i < system.count; ++i) {
        const Particle& p = system.particles[i];
        program.setAttribute3f(positionLocation, p.position[0], p.position[1], p.position[2]);
        float rgb[3];
        colorOf(p, rgb);
        program.setAttribute4f(colorLocation, rgb[0], rgb[1], rgb[2], p.highlight);
        glBegin(GL_POINTS);
        glVertex3f(p.position[0], p.position[1], p.position[2]);
        glEnd();
    }

    program.unbind();
}

}  // namespace

void ParticleSystem::draw() {
    drawPoints(*this, [](const Particle& p, float rgb[3]) {
        rgb[0] = p.color[0];
        rgb[1] = p.color[1];
        rgb[2] = p.color[2];
    });
}

void ParticleSystem::drawBySpeed(const VectorField& field, double low, double high) {
    const float* samples = field.samples.get();
    drawPoints(*this, [&](const Particle& p, float rgb[3]) {
        // A tinted particle (highlight 100) shows its tracker while highlighting is on.
        if (highlighting && p.highlight > 50.0f) {
            rgb[0] = p.color[0];
            rgb[1] = p.color[1];
            rgb[2] = p.color[2];
            return;
        }
        const double speed =
            cellSpeed(samples, field.components, field.U, field.V, field.W, p.position);
        viridisColor(speedFraction(speed, low, high), rgb);
    });
}
