// The particle pass: every particle as one GL point through the particle program, its
// position and colour as generic attributes, the render parameters as uniforms. Immediate
// mode, one point per begin/end, in array order (the depth sort relies on that order).
#include <GL/glew.h>

#include "render/ParticleSystem.h"

void ParticleSystem::draw() {
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);  // the vertex stage sizes each point
    program.bind();

    program.setUniform2f(program.uniformLocation("WindowSize"), static_cast<float>(windowWidth),
                         static_cast<float>(windowHeight));
    program.setUniform1f(program.uniformLocation("LocalRadius"), radius);
    program.setUniform1f(program.uniformLocation("Opacity"), opacity);
    program.setUniform1f(program.uniformLocation("TrackersOpacity"), highlighting ? 0.0f : 1.0f);

    const int colorLocation = program.attributeLocation("in_Color");
    const int positionLocation = program.attributeLocation("in_Position");
    for (int32_t i = 0; i < count; ++i) {
        const Particle& p = particles[i];
        program.setAttribute3f(positionLocation, p.position[0], p.position[1], p.position[2]);
        // The fourth component carries the tint: 1.0 untouched, 100.0 tinted by a tracker.
        program.setAttribute4f(colorLocation, p.color[0], p.color[1], p.color[2], p.highlight);
        glBegin(GL_POINTS);
        glVertex3f(p.position[0], p.position[1], p.position[2]);
        glEnd();
    }

    program.unbind();
}
