// How a particle system's particles look: the three values the keys R/r, O/o and t change
// and the particle pass sends to the shaders. The particle system holds them; a new
// system keeps radius and opacity and starts without highlighting.
#pragma once

struct ParticleLook {
    float radius = 6.0f;        // pixels; sent as LocalRadius
    float opacity = 0.5f;       // 0.025 to 1 once a key changed it; sent as Opacity
    bool highlighting = false;  // TrackersOpacity 0.0 while true, 1.0 while false

    bool operator==(const ParticleLook&) const = default;
};
