// The layers of a map drawn with the particles, each from AppState's `layers`: the speed
// beneath them, the particle pass itself (straight into the frame, or through the trail
// layer that fades instead of clearing), and the shorelines over them. Each draws under
// the scene's transform, as drawScene calls it, and leaves the GL state as it found it.
#pragma once

// The shown field's speed as an image in the plane z = 0 (--underlay): while a series plays,
// the field of the step about to run; the image is sent to GL only when that field or the
// range changes. Nothing without --underlay or for a field that is not flat.
void drawUnderlay();
// Lets go of the underlay's texture (with the other GL resources, before the context goes);
// forgetUnderlay drops it without a GL call, when the context is gone with it.
void releaseUnderlay();
void forgetUnderlay();
// The particles: as the frame always drew them, or with --trails through the trail layer.
void drawParticlePass();
// GSHHG's shorelines (--coastlines) and a shapefile's lines (--coastlines-file) in the plane
// z = 0; nothing without them.
void drawCoastlines();
