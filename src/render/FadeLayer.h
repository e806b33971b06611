// An off-screen layer the size of the frame, of 16-bit floats a channel, that fades instead
// of clearing: what is drawn into it stays, dimmed by a factor at each fade, and is laid
// over the frame as premultiplied colour. Every call leaves the GL state as it found it:
// the framebuffer bindings, viewport, blend and enable state, current colour, textures,
// matrices and program.
#pragma once

#include <optional>
#include <string>

#include "common/Problem.h"
#include "render/GlObject.h"

class FadeLayer {
public:
    // The GL objects are made by `resize` and go with `release` (or the layer) while the
    // context lives; `abandon` lets go of them without GL once it is gone.
    FadeLayer() = default;
    FadeLayer(const FadeLayer&) = delete;
    FadeLayer& operator=(const FadeLayer&) = delete;

    // The layer at width x height pixels, its storage made anew only when the size changes
    // (the old content goes with it). A problem (status noCapability) when the driver offers
    // no such framebuffer.
    std::optional<Problem> resize(int width, int height);
    // Draws into the layer from here to `end()`: colour premultiplied by its alpha (the
    // blend of source over the layer, its alpha accumulated as coverage).
    void begin();
    void end();
    // Between begin and end: the layer emptied, or each of its values times `factor`.
    void clear();
    void fade(float factor);
    // The layer over the bound draw framebuffer, source over (one, one minus source alpha).
    void composite();
    void release();
    void abandon();

private:
    GlObject framebuffer_{GlObject::Kind::framebuffer};
    GlObject texture_{GlObject::Kind::texture};
    int width_ = 0;
    int height_ = 0;
    // What `begin` saved for `end`.
    int savedDrawFramebuffer_ = 0;
    int savedReadFramebuffer_ = 0;
    int savedProgram_ = 0;
};
