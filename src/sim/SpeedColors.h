// Colouring particles by the speed of the field where they are: the speed of the velocity
// the step samples at a position, the viridis colour map it is shown through, and the fill
// of every particle's colour that the particle pass then reads. No GL.
#pragma once

#include <array>
#include <cstdint>

#include "sim/Particle.h"
#include "sim/Step.h"

// viridis in 256 sRGB entries, from its darkest (0, #440154) to its brightest (255, #fde725).
inline constexpr int viridisSize = 256;
const std::array<std::array<uint8_t, 3>, viridisSize>& viridisTable();

// The colour of `fraction` along the map, 0 to 1 (below or above clamp to the ends), as
// three 0..1 components of the table entry nearest to it.
void viridisColor(double fraction, float rgb[3]);

// Where `speed` lies between `low` and `high`: 0 at or below low, 1 at or above high. A
// range without width (high not above low) puts every speed at 0.
double speedFraction(double speed, double low, double high);

// The speed (the length of components 0 to 2, a missing one read as 0) of the node the
// step reads for a particle at `position`: index trunc((x + 1) * 0.5 * U) on each axis,
// clamped into the grid (a particle outside the cube, reborn by the next step, takes the
// nearest face's node). `samples` must hold U*V*W*components floats with U, V, W >= 1.
double cellSpeed(const float* samples, int32_t components, int32_t U, int32_t V, int32_t W,
                 const float position[3]);

// The colour of a node without data (NaN) in a speed image: a mid grey, which viridis never
// takes and which stands out on a white background as on a black one.
inline constexpr std::array<uint8_t, 3> noDataGrey = {128, 128, 128};

// The speed of every node of a flat field (W = 1; `samples` holds U*V*components floats)
// as an image of U x V RGBA8 texels, texel (i, j) at rgba[4 (i + U j)] the colour of node
// (i, j): the viridis entry of speedFraction(speed, low, high), where the speed is the
// length of components 0 to 2 (a missing one read as 0), or noDataGrey where any of them is
// NaN; alpha 255. `rgba` must hold 4*U*V bytes; nothing is allocated.
void fillSpeedImage(const float* samples, int32_t components, int32_t U, int32_t V, double low,
                    double high, uint8_t* rgba);

// The colours of particles 0 to count - 1 coloured by speed, into rgb[3i], rgb[3i + 1],
// rgb[3i + 2]: the viridis colour of speedFraction(speed, low, high), where the speed is the
// length of the velocity the step samples at the particle (sampleVelocity by
// field.method.sampling; by Nearest, cellSpeed); with `trackerTint`, a particle a tracker
// tinted (highlight 100, against 1 from birth) takes that tracker's colour instead. A
// particle whose sample reads a node without data (NaN; the step rebirths it) takes the
// map's low end. With `lowEnd` above 0 the speeds take the map from there up (low is at
// lowEnd, high at 1), so that its darkest colours are left out. Of
// `field` only the samples, sizes, components and sampling are read; it must have samples
// and U, V, W >= 1. Allocates nothing and draws nothing from the particle generator.
void fillSpeedColors(const Particle* particles, int32_t count, const StepInputs& field, double low,
                     double high, bool trackerTint, float* rgb, double lowEnd = 0.0);
// The colours of particles 0 to count - 1 all `color`, into rgb as fillSpeedColors fills it:
// with `trackerTint`, a particle a tracker tinted takes that tracker's colour instead.
void fillPlainColors(const Particle* particles, int32_t count, const float color[3],
                     bool trackerTint, float* rgb);
