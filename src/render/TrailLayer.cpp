// The particle pass through the trail layer; see TrailLayer.h.
#include "render/TrailLayer.h"

#include "render/ParticleSystem.h"

namespace {

void drawParticles(ParticleSystem& particles, bool colored) {
    if (colored) {
        particles.drawPointColors();
    } else {
        particles.draw();
    }
}

}  // namespace

void TrailLayer::draw(const TrailFrame& frame, ParticleSystem& particles, bool colored) {
    if (frame.frames <= 0) {
        drawParticles(particles, colored);
        return;
    }
    const bool changed = !drawn_ || frame.cameraRevision != cameraRevision_ ||
                         frame.width != width_ || frame.height != height_;
    drawn_ = true;
    cameraRevision_ = frame.cameraRevision;
    width_ = frame.width;
    height_ = frame.height;
    // Checked at start (prepare): no problem here.
    if (layer_.resize(frame.width, frame.height)) {
        drawParticles(particles, colored);
        return;
    }
    if (restart_ || changed || (fresh_ && frame.paused)) {
        // The frame as without trails, and the layer starts from the same particles.
        restart_ = false;
        fresh_ = true;
        drawParticles(particles, colored);
        layer_.begin();
        layer_.clear();
        drawParticles(particles, colored);
        layer_.end();
        return;
    }
    // Paused, the layer stays as it is.
    if (!frame.paused) {
        fresh_ = false;
        layer_.begin();
        layer_.fade(trailFade(frame.frames));
        drawParticles(particles, colored);
        layer_.end();
    }
    layer_.composite();
}

std::optional<Problem> TrailLayer::prepare(int32_t width, int32_t height) {
    return layer_.resize(width, height);
}

void TrailLayer::release() {
    layer_.release();
    restart_ = true;
    drawn_ = false;
}

void TrailLayer::abandon() {
    layer_.abandon();
    restart_ = true;
    drawn_ = false;
}
