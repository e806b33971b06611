#version 110
// Particle vertex stage: places the point, sizes it in pixels and chooses its colour
// and alpha. Every point is a soft disc; the fragment stage cuts it out of the square
// point by the distance of each fragment from the point's centre in window pixels, so
// it needs no point-sprite state.

uniform vec2 WindowSize;        // window size in pixels (the viewport)
uniform float LocalRadius;      // particle radius, in units of radiusScale pixels at the reference view
uniform float Opacity;          // overall alpha, 0.025 .. 1.0
uniform float TrackersOpacity;  // 1.0: all particles alike; 0.0: only tinted ones stand out

attribute vec3 in_Position;  // normalised cube, -1 .. 1
attribute vec4 in_Color;     // rgb; w is 1.0 untinted, 100.0 tinted by a tracker

varying vec4 pointColor;
varying vec2 pointCentre;   // window pixels
varying float pointRadius;  // window pixels

// Reference view: a 512-pixel-high window with the point 3 units in front of the eye
// (the start view). Nearer points grow, farther ones shrink, as the perspective does.
const float referenceHeight = 512.0;
const float referenceDistance = 3.0;
// Pixels of disc radius per unit of LocalRadius at the reference view: the default radius
// 6.0 then gives discs about four pixels across, which keeps 100,000 particles a
// translucent cloud rather than a solid blob.
const float radiusScale = 0.35;

// Alpha factors while highlighting: untinted particles almost vanish, tinted ones get
// a boost so that a stream stays visible at the low default opacity.
const float untintedHighlightAlpha = 0.02;
const float tintedHighlightAlpha = 4.0;

void main() {
    vec4 clip = gl_ModelViewProjectionMatrix * vec4(in_Position, 1.0);
    gl_Position = clip;

    float w = max(clip.w, 0.001);
    float radius = LocalRadius * radiusScale * (WindowSize.y / referenceHeight) *
                   (referenceDistance / w);
    // Below half a pixel a disc would flicker; keep one pixel and thin it out instead.
    float coverage = min(1.0, radius / 0.5);
    // At most 127 pixels keeps the point within 255 pixels, a size limit common to GL
    // implementations: a point clamped smaller than the disc would cut it square.
    radius = clamp(radius, 0.5, 127.0);
    gl_PointSize = 2.0 * radius + 1.0;  // one pixel of margin for the soft rim
    pointRadius = radius;
    pointCentre = (clip.xy / w * 0.5 + 0.5) * WindowSize;

    float tinted = step(50.0, in_Color.w);
    float highlightAlpha = mix(untintedHighlightAlpha, tintedHighlightAlpha, tinted);
    float alpha = Opacity * mix(highlightAlpha, 1.0, TrackersOpacity) * coverage;
    pointColor = vec4(in_Color.rgb, clamp(alpha, 0.0, 1.0));
}
