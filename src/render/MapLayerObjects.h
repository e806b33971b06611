// The layers of a map drawn with the particles, each the owner of its GL objects: the speed
// beneath them, the trails behind them and the lines over them. Each draws from the inputs
// it is given, under the scene's transform, and leaves the GL state as it found it.
#pragma once

#include "render/CoastlineLayer.h"
#include "render/TrailLayer.h"
#include "render/UnderlayLayer.h"

struct MapLayerObjects {
    UnderlayLayer underlay;
    TrailLayer trails;
    CoastlineLayer coastlines;

    // Every GL object of the layers released while the context lives; each layer starts
    // again on its next draw.
    void release() {
        underlay.release();
        trails.release();
    }
    // The same without a GL call, once the context has gone with its window: the one place
    // where the layers let go of what GL held for them.
    void abandon() {
        underlay.abandon();
        trails.abandon();
    }
};
