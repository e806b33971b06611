// The program's trail layer; see TrailLayer.h.
#include "app/TrailLayer.h"

#include <GL/glew.h>

#include <algorithm>

#include "app/AppState.h"

// Passes calls on to the trail layer in AppState's mapLayers; with trails on, trailLayerProblem
// reads the GL viewport and so needs a current context.
void restartTrails() {
    appState.mapLayers.trails.restart();
}

std::optional<Problem> trailLayerProblem() {
    if (appState.layers.trails <= 0) {
        return std::nullopt;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A viewport side of 0 becomes 1, so prepare gets at least 1 x 1.
    std::optional<Problem> problem =
        appState.mapLayers.trails.prepare(std::max(1, viewport[2]), std::max(1, viewport[3]));
    if (problem) {
        problem->cause =
            "--trails needs an off-screen colour buffer of 16-bit floats, but " + problem->cause;
    }
    return problem;
}

void releaseTrailLayer() {
    appState.mapLayers.trails.release();
}
