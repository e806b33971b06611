// The particle pass, straight into the frame or through the trail layer; see MapLayers.h.
#include "app/MapLayers.h"

#include "app/AppState.h"
#include "app/Frame.h"

void drawParticlePass() {
    if (fillParticleColors()) {
        appState.particleSystem->drawPointColors();
    } else {
        appState.particleSystem->draw();
    }
}
