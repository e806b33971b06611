// The trail layer of --trails: the particles drawn into a layer of their own that fades
// instead of clearing, laid over the frame (drawParticlePass, MapLayers.h). It starts again,
// empty, on a new particle system, a new field, and any change of the camera or the frame's
// size; the frame it starts on is the frame without trails.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "common/Problem.h"

// The fade of each frame for streaks of about `frames` frames: what a particle left that
// many frames ago is down to 5 % of its opacity, which the eye reads as gone against the
// fresh particles (smaller ends would keep faint tails on for twice as long).
inline float trailFade(int32_t frames) {
    return static_cast<float>(std::pow(0.05, 1.0 / frames));
}

// The next particle pass starts the layer again.
void restartTrails();
// With --trails, the layer at the current viewport's size; why the GL driver cannot hold
// it (status noCapability), or nothing (also without --trails).
std::optional<Problem> trailLayerProblem();
// The layer's GL objects released while the context lives, or let go of without GL once
// it is gone.
void releaseTrailLayer();
void forgetTrailLayer();
