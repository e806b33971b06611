// The program's trail layer (--trails; render/TrailLayer.h), held in AppState's `mapLayers`.
#pragma once

#include <optional>

#include "common/Problem.h"

// The next particle pass starts the layer again.
void restartTrails();
// With --trails, the layer at the current viewport's size; why the GL driver cannot hold
// it (status noCapability), or nothing (also without --trails).
std::optional<Problem> trailLayerProblem();
// The layer's GL objects released while the context lives.
void releaseTrailLayer();
