// The back-to-front sort on key s: the GL side reads the model-view matrix, the order
// itself is the GL-free one of sim/DepthOrder.
#include <GL/glew.h>

#include "render/ParticleSystem.h"
#include "sim/DepthOrder.h"

void ParticleSystem::sortByDepth() {
    float modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    sortParticlesByDepth(particles.get(), count, modelView);
}
