// The particle generator, the two random draws built on it, and particle rebirth.
#include "sim/ParticleGenerator.h"

namespace {
// Plain shared state with no lock: draws from two threads at once would race, and any extra draw
// shifts all later ones.
uint32_t generatorState = 1;  // program-wide; never reseeded by the program itself

// r in [0, 1], both ends reachable.
double drawUnit() {
    return static_cast<double>(drawParticleGenerator()) / 32767.0;
}
}  // namespace

uint32_t particleGeneratorState() {
    return generatorState;
}

void setParticleGeneratorState(uint32_t state) {
    generatorState = state;
}

int32_t drawParticleGenerator() {
    // From state 1 the new state is 2745024, whose bits 16 to 30 give 41 as the first draw.
    generatorState = generatorState * 214013u + 2531011u;  // unsigned: wraps mod 2^32
    return static_cast<int32_t>((generatorState >> 16) & 0x7FFFu);
}

float randomFloat(float a, float b) {
    const double r = drawUnit();
    return static_cast<float>(static_cast<double>(a) +
                              r * (static_cast<double>(b) - static_cast<double>(a)));
}

int32_t randomInt(float a, float b) {
    const double r = drawUnit();
    // Truncation leaves b itself to draw 32767 alone when a < b are whole and not negative; for 50
    // to 500, draw 41 gives 50.56, so 50.
    return static_cast<int32_t>(static_cast<double>(a) +
                                r * (static_cast<double>(b) - static_cast<double>(a)));
}

void respawn(Particle& particle, Births births, Lifetimes lifetimes) {
    particle.color[0] = 0.2f;
    particle.color[1] = 0.2f;
    particle.color[2] = 0.2f;
    particle.highlight = 1.0f;
    // Must stay ahead of redrawPosition: swapping them would hand each draw to a different field.
    particle.lifetime =
        randomInt(static_cast<float>(lifetimes.low), static_cast<float>(lifetimes.high));
    particle.age = 10.0f;
    redrawPosition(particle, births);
}

void redrawPosition(Particle& particle, Births births) {
    // With the bounds reversed, draw 0 lands on +1 and draw 32767 on -1.
    particle.position[0] = randomFloat(1.0f, -1.0f);
    particle.position[1] = randomFloat(1.0f, -1.0f);
    const float z = randomFloat(1.0f, -1.0f);  // drawn in the plane too
    particle.position[2] = births == Births::Plane ? 0.0f : z;
}

std::unique_ptr<Particle[]> spawnParticles(int32_t count, Births births, Lifetimes lifetimes) {
    // The new array holds indeterminate values, so respawn has to set every field of Particle.
    std::unique_ptr<Particle[]> particles(new Particle[count > 0 ? count : 0]);
    for (int32_t i = 0; i < count; ++i) {
        respawn(particles[i], births, lifetimes);
    }
    return particles;
}
