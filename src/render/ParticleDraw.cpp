// The particle pass: every particle as one GL point through the particle program, its
// position and colour as generic attributes, the render parameters as uniforms. Immediate
// mode, one point per begin/end, in array order (the depth sort relies on that order).
// Coloured by something else than the particles' own colours, the pass is the same but
// for the colour it sends, which the simulation side filled beforehand.
#include <GL/glew.h>

#include "render/ParticleSystem.h"

namespace {

// The pass: the program bound with the render parameters, then every particle as one point
// in array order, in the colour `colorOf(i)` gives particle i (three floats; the fourth
// component is its highlight: 1.0 untouched, 100.0 tinted by a tracker); no program
// current after.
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
        const float* rgb = colorOf(i);
        program.setAttribute4f(colorLocation, rgb[0], rgb[1], rgb[2], p.highlight);
        glBegin(GL_POINTS);
        glVertex3f(p.position[0], p.position[1], p.position[2]);
        glEnd();
    }

    program.unbind();
}

}  // namespace

void ParticleSystem::draw() {
    const Particle* all = particles.get();
    drawPoints(*this, [all](int32_t i) { return all[i].color; });
}

void ParticleSystem::drawPointColors() {
    if (pointColors.size() < 3 * static_cast<size_t>(count > 0 ? count : 0)) {
        draw();
        return;
    }
    const float* rgb = pointColors.data();
    drawPoints(*this, [rgb](int32_t i) { return rgb + 3 * static_cast<int64_t>(i); });
}
