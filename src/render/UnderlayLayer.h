// The speed beneath the particles (--underlay): a flat field's speed as an image in the plane
// z = 0, node (i, j) on texel (i, j) of a texture the layer owns. The image is sent to GL
// only when what it shows (UnderlayImage::Key) differs from what was last sent.
#pragma once

#include <cstdint>
#include <vector>

#include "render/GlObject.h"

// What the frame shows beneath its particles.
struct UnderlayImage {
    bool shown = false;  // --underlay
    // The field: U x V x W nodes of `components` floats (only a flat one, W = 1, is drawn).
    const float* samples = nullptr;
    int32_t U = 0, V = 0, W = 0, components = 0;
    // What tells one image from another: the same key, the same image.
    struct Key {
        int64_t fieldChanges = -1;  // the current field's changes
        // While a series plays: the slice's time, or the step of a blend (each blends its own).
        bool blended = false;
        int64_t moment = 0;
        int32_t U = 0, V = 0, components = 0;
        double low = 0.0;  // the speeds at the colour map's two ends
        double high = 0.0;
        bool wraps = false;  // a longitude that goes all the way round

        bool operator==(const Key&) const = default;
    } key;
};

class UnderlayLayer {
public:
    // The image under the current transforms; nothing when it is not shown, its field is not
    // flat or larger than a texture may be. Leaves the GL state as it found it.
    void draw(const UnderlayImage& image);
    // The texture released while the context lives, or let go of without GL once it is gone;
    // either way the next draw sends the image again.
    void release();
    void abandon();

private:
    void upload(const UnderlayImage& image);

    GlObject texture_{GlObject::Kind::texture};
    int32_t U_ = 0;  // of the texture's storage
    int32_t V_ = 0;
    std::vector<uint8_t> rgba_;  // sized with the texture; refilled in place
    UnderlayImage::Key sent_;
};
