// The particle array and its drawing program. The simulation itself lives in the
// GL-free functions of this folder; draw() and sortByDepth() live in render/.
#pragma once

#include <cstdint>
#include <memory>

#include "render/ShaderProgram.h"
#include "sim/Particle.h"

class ParticleSystem {
public:
    explicit ParticleSystem(int32_t count);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One simulation step through the field; does nothing while paused.
    void update(const float* samples, int32_t components, int32_t U, int32_t V, int32_t W,
                int32_t velocityDivisor, bool paused, const float* trackerCenters,
                const float* trackerHalfSizes, const float* trackerColors);
    // Draws every particle as one point through `program`; leaves no program current.
    void draw();
    // Reorders the particles back to front for the current GL model-view matrix.
    void sortByDepth();

    int32_t count;
    std::unique_ptr<Particle[]> particles;
    float radius;
    float opacity;
    bool highlighting;
    ShaderProgram program;
    int32_t windowWidth;
    int32_t windowHeight;
};
