// The trail layer of --trails: the particles drawn into a layer of their own that fades
// instead of clearing (FadeLayer), laid over the frame. It starts again, empty, when told to
// (a new particle system, a new field), and on any change of the camera or the frame's size;
// the frame it starts on is the frame without trails.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/Problem.h"
#include "render/FadeLayer.h"

class ParticleSystem;

// The fade of each frame for streaks of about `frames` frames: what a particle left that
// many frames ago is down to 5 % of its opacity, which the eye reads as gone against the
// fresh particles (smaller ends would keep faint tails on for twice as long).
inline float trailFade(int32_t frames) {
    return static_cast<float>(std::pow(0.05, 1.0 / frames));
}

// What the frame asks of the trails.
struct TrailFrame {
    int32_t frames = 0;           // --trails: the streaks' length; 0: no trails
    uint64_t cameraRevision = 0;  // the camera's changes so far (GlutExamine::revision)
    int32_t width = 0;            // the frame's size in pixels
    int32_t height = 0;
    bool paused = false;  // no step follows: the layer neither fades nor takes more
};

class TrailLayer {
public:
    // The particle pass: straight into the frame without trails, else through the layer.
    // `colored` draws the particles' point colours (ParticleSystem::drawPointColors).
    void draw(const TrailFrame& frame, ParticleSystem& particles, bool colored);
    // The next pass starts the layer again.
    void restart() { restart_ = true; }
    // The layer made at `width` x `height` pixels; why the GL driver cannot hold it (status
    // noCapability).
    std::optional<Problem> prepare(int32_t width, int32_t height);
    // The layer's GL objects released while the context lives, or let go of without GL once
    // it is gone; either way the next pass starts again.
    void release();
    void abandon();

private:
    FadeLayer layer_;
    bool restart_ = true;
    // Started and not yet faded: while paused, such a layer is drawn anew each frame, since
    // the step may still place the particles of a new system where their first frame did not.
    bool fresh_ = true;
    // The camera and size of the frame last drawn: a different one starts the layer again.
    bool drawn_ = false;
    uint64_t cameraRevision_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};
