// The particle pass, straight into the frame or through the trail layer; see MapLayers.h
// and TrailLayer.h.
#include "app/TrailLayer.h"

#include <GL/glew.h>

#include <algorithm>

#include "app/AppState.h"
#include "app/Frame.h"
#include "app/MapLayers.h"
#include "render/FadeLayer.h"

namespace {

// The layer and what the frame it was last drawn for looked like: a different camera or
// frame size starts it again.
struct Trails {
    FadeLayer layer;
    bool restart = true;
    // Started and not yet faded: while paused, such a layer is drawn anew each frame, since
    // the step may still place the particles of a new system where their first frame did not.
    bool fresh = true;
    GLint viewport[4] = {};
    GLfloat projection[16] = {};
    GLfloat modelview[16] = {};
};

Trails trails;

// The frame's viewport and matrices taken as the last; true when they differ from them.
bool cameraChanged() {
    GLint viewport[4];
    GLfloat projection[16];
    GLfloat modelview[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    const bool changed = !std::equal(viewport, viewport + 4, trails.viewport) ||
                         !std::equal(projection, projection + 16, trails.projection) ||
                         !std::equal(modelview, modelview + 16, trails.modelview);
    std::copy(viewport, viewport + 4, trails.viewport);
    std::copy(projection, projection + 16, trails.projection);
    std::copy(modelview, modelview + 16, trails.modelview);
    return changed;
}

void drawParticles(bool colored) {
    if (colored) {
        appState.particleSystem->drawPointColors();
    } else {
        appState.particleSystem->draw();
    }
}

}  // namespace

void drawParticlePass() {
    const bool colored = fillParticleColors();
    if (appState.layers.trails <= 0) {
        drawParticles(colored);
        return;
    }
    const bool changed = cameraChanged();
    // Checked at start (trailLayerProblem): no problem here.
    if (trails.layer.resize(trails.viewport[2], trails.viewport[3])) {
        drawParticles(colored);
        return;
    }
    if (trails.restart || changed || (trails.fresh && appState.settings.paused)) {
        // The frame as without trails, and the layer starts from the same particles.
        trails.restart = false;
        trails.fresh = true;
        drawParticles(colored);
        trails.layer.begin();
        trails.layer.clear();
        drawParticles(colored);
        trails.layer.end();
        return;
    }
    // Paused, the layer stays as it is.
    if (!appState.settings.paused) {
        trails.fresh = false;
        trails.layer.begin();
        trails.layer.fade(trailFade(appState.layers.trails));
        drawParticles(colored);
        trails.layer.end();
    }
    trails.layer.composite();
}

void restartTrails() {
    trails.restart = true;
}

std::optional<Problem> trailLayerProblem() {
    if (appState.layers.trails <= 0) {
        return std::nullopt;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::optional<Problem> problem =
        trails.layer.resize(std::max(1, viewport[2]), std::max(1, viewport[3]));
    if (problem) {
        problem->cause =
            "--trails needs an off-screen colour buffer of 16-bit floats, but " + problem->cause;
    }
    return problem;
}

void releaseTrailLayer() {
    trails.layer.release();
    trails.restart = true;
}

void forgetTrailLayer() {
    trails.layer.forget();
    trails.restart = true;
}
