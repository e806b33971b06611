// The map's layers as the program draws them; see MapLayers.h.
#include "app/MapLayers.h"

#include "app/AppState.h"

void drawUnderlay(const FrameInputs& frame) {
    appState.mapLayers.underlay.draw(frame.underlay);
}

void drawParticlePass(const FrameInputs& frame) {
    appState.mapLayers.trails.draw(frame.trails, *appState.particleSystem, frame.particlesColored);
}

void drawCoastlines(const FrameInputs& frame) {
    appState.mapLayers.coastlines.draw(frame.lines);
}

void releaseMapLayers() {
    appState.mapLayers.release();
}
