// The layers of a map drawn with the particles, each by its object in AppState's
// `mapLayers` from the inputs of a frame (FrameInputs): the speed beneath them, the particle
// pass itself (straight into the frame, or through the trail layer that fades instead of
// clearing), and the shorelines over them. Each draws under the scene's transform, as
// drawScene calls it, and leaves the GL state as it found it.
#pragma once

#include "app/FrameInputs.h"

// The shown field's speed as an image in the plane z = 0 (--underlay); nothing without
// --underlay or for a field that is not flat.
void drawUnderlay(const FrameInputs& frame);
// The particles: as the frame always drew them, or with --trails through the trail layer.
void drawParticlePass(const FrameInputs& frame);
// GSHHG's shorelines (--coastlines) and a shapefile's lines (--coastlines-file) in the plane
// z = 0; nothing without them.
void drawCoastlines(const FrameInputs& frame);
// Every GL object of the layers released, while the context lives.
void releaseMapLayers();
