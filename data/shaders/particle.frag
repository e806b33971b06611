#version 110
// Particle fragment stage: a round disc with a soft rim, cut out of the square point by
// the distance from the point's centre, in the particle's colour and alpha.

varying vec4 pointColor;
varying vec2 pointCentre;   // window pixels
varying float pointRadius;  // window pixels

void main() {
    float r = length(gl_FragCoord.xy - pointCentre) / pointRadius;
    if (r > 1.0) {
        discard;
    }
    // Full alpha in the inner half, falling smoothly to nothing at the rim.
    float falloff = 1.0 - smoothstep(0.5, 1.0, r);
    gl_FragColor = vec4(pointColor.rgb, pointColor.a * falloff);
}
