// One particle: nine 32-bit fields, 36 bytes, in the order the drawing and the dumps rely on.
#pragma once

#include <cstdint>

struct Particle {
    int32_t lifetime;   // reborn once age exceeds this (50..500)
    float age;          // 10.0 at birth, +0.1f per unpaused step
    float highlight;    // 1.0 at birth, 100.0 once a tracker tinted it
    float color[3];     // grey 0.2 at birth, else the last tracker's colour
    float position[3];  // in the normalised cube, -1..1 on each axis

    bool operator==(const Particle&) const = default;
};
static_assert(sizeof(Particle) == 36, "Particle must be nine packed 32-bit fields");
