// The particle generator: the one program-wide random source of particle births, a
// 32-bit linear congruential generator that starts at state 1 and is never reseeded,
// so every run makes the same particles and a replaced system continues the sequence.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/Particle.h"

// The generator's current state (1 before the first draw).
uint32_t particleGeneratorState();
// Puts the generator into `state`; for tests and the bench, which need a fresh start.
void setParticleGeneratorState(uint32_t state);

// One draw: state = state * 214013 + 2531011 (mod 2^32), yielding bits 16..30, 0..32767.
int32_t drawParticleGenerator();

// a + r * (b - a) with r = draw / 32767 in double, stored as a float: a for draw 0, b for 32767.
float randomFloat(float a, float b);
// The same double value truncated toward zero, without narrowing to float first.
int32_t randomInt(float a, float b);

// Where a particle is born: anywhere in the cube, or in the plane z = 0 (for flat fields).
// The draws are the same either way, so the sequence of particles is the same but for z.
enum class Births { Cube, Plane };

// The range of the lifetime draw. A particle is born at age 10 and ages a tenth a step, so
// lifetime L lives about 10 (L - 10) steps: 50..500 (the default) are lives of 400 to 4900
// steps. `low` is at least 11 and `high` at least `low`.
struct Lifetimes {
    int32_t low = 50;
    int32_t high = 500;

    bool operator==(const Lifetimes&) const = default;
};

// Rebirth: grey 0.2, highlight 1.0, lifetime low..high (50..500), age 10.0, position each
// 1 - 2r. Takes four draws, in the order lifetime, x, y, z; in the plane, z is then set to 0.
void respawn(Particle& particle, Births births = Births::Cube, Lifetimes lifetimes = {});
// A new position as respawn draws it (three draws, x, y, z), nothing else changed.
void redrawPosition(Particle& particle, Births births);

// A new array of `count` particles (none for a count of 0 or less), each born by respawn in
// index order, so that particle i takes draws 4i + 1 to 4i + 4 from the generator's state.
std::unique_ptr<Particle[]> spawnParticles(int32_t count, Births births = Births::Cube,
                                           Lifetimes lifetimes = {});
