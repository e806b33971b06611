// The recorder's frames for the gl tests: its scene set up as flowmote-record sets it up,
// drawn off screen and read back as 8-bit RGB rows from the top down.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ViewSettings.h"

// The scene as it stands in AppState, drawn off screen at `width` x `height`.
std::vector<uint8_t> drawnFrame(int width, int height);

// The recorder's scene from a fresh particle generator, turned by `orbit` degrees as the
// recorder turns a frame of its orbit, and drawn.
std::vector<uint8_t> recordedFrame(const StartScene& scene, int width, int height,
                                   double orbit = 0.0);
