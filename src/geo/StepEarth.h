// Where a field lies: on the Earth (longitudes that may go all the way round, latitudes
// that may reach the poles) or in metres, and what a step of a given duration moves a
// particle there. Every form of the step takes its wrap, its polar cells and its metric
// from here, written once for a double or a vector of doubles (GCC's vector extension
// broadcasts the scalar constants), so that every form does the same IEEE operations in
// the same order and gets the same bytes.
//
// A node stands at the centre of its cell: node i of U along an axis at -1 + (2i + 1) / U,
// so a longitude grid lon_0 .. lon_{U-1} spans lon_0 - dlon/2 .. lon_{U-1} + dlon/2 across
// x = -1 .. 1, and likewise the latitudes across y.
#pragma once

#include <cstdint>

struct StepEarth {
    // Longitudes all the way round: x is periodic, [-1, 1) is inside on x, a move that
    // leaves one side comes back at the other, and sampling crosses the seam between the
    // last column and the first.
    bool wrapX = false;
    // The rebirth test in the cell coordinates u = float((c + 1) / 2): a particle is reborn
    // when ux <= westU or ux >= 1, and when uy <= southU or uy >= northU. The defaults are the
    // faces of the cube; wrapX lowers westU below 0, and the polar cells (a latitude within
    // half a latitude cell of a pole) raise southU or lower northU.
    float westU = 0.0f;
    float southU = 0.0f;
    float northU = 1.0f;
    // A step of a given duration (metric) instead of the velocity divisor: a particle moves
    // by velocity * scale[a] cube units on axis a; with `sphere`, x's scale is divided by
    // the cosine of the particle's own latitude (latitudeAt).
    bool metric = false;
    double scale[3] = {0.0, 0.0, 0.0};
    bool sphere = false;
    double latitudeSouth = 0.0;  // radians at y = -1
    double latitudeSpan = 0.0;   // radians from y = -1 to y = 1
    double latitudeLimit = 1.5;  // radians; a latitude beyond it is taken as it

    bool operator==(const StepEarth&) const = default;
};

// The latitude of y in radians, (y + 1) * 0.5 * span + south, clamped to +-latitudeLimit.
template <class T>
inline T latitudeAt(const StepEarth& e, T y) {
    const T limit = T{} + e.latitudeLimit, negativeLimit = T{} - e.latitudeLimit;
    T phi = (y + 1.0) * 0.5 * e.latitudeSpan + e.latitudeSouth;
    phi = phi < limit ? phi : limit;
    return phi > negativeLimit ? phi : negativeLimit;
}

// cos(phi) for |phi| <= pi/2, from its series to phi^22 in Horner's form (an error below
// 2e-16 there): plain multiplications and additions, the same in every lane.
template <class T>
inline T earthCosine(T phi) {
    const T s = phi * phi;
    // 1/(2n)! with alternating signs, n = 11 down to 1.
    T c = s * -8.8967913924505732e-22 + 4.1103176233121648e-19;
    c = c * s + -1.5619206968586225e-16;
    c = c * s + 4.7794773323873853e-14;
    c = c * s + -1.1470745597729725e-11;
    c = c * s + 2.0876756987868099e-09;
    c = c * s + -2.7557319223985893e-07;
    c = c * s + 2.4801587301587302e-05;
    c = c * s + -1.3888888888888889e-03;
    c = c * s + 4.1666666666666664e-02;
    c = c * s + -0.5;
    return c * s + 1.0;
}

// The move along x of velocity u at height y: u * scale / cos(latitude) on a sphere, else
// u * scale.
template <class T>
inline T metricMoveX(const StepEarth& e, T u, T y) {
    const T move = u * e.scale[0];
    return e.sphere ? move / earthCosine(latitudeAt(e, y)) : move;
}

// x wrapped into [-1, 1) when it lies within one turn of it: x - 2 at or above 1, x + 2
// below -1 (both exact). A move of more than a turn is turned once and stays outside, to be
// reborn (as a NaN is).
template <class T>
inline T wrappedX(T x) {
    const T one = T{} + 1.0, minusOne = T{} - 1.0;
    const T up = x >= one ? x - 2.0 : x;
    return up < minusOne ? up + 2.0 : up;
}

// A wrapped x as the float it is stored as: one that rounds up to 1 is -1, the same place.
inline float storedWrappedX(double x) {
    const float f = static_cast<float>(x);
    return f == 1.0f ? -1.0f : f;
}

// A sample v (three components) at height y turned into a move: x by metricMoveX, y and z
// by their scales.
template <class T>
inline void earthMove(const StepEarth& e, T y, T v[3]) {
    v[0] = metricMoveX(e, v[0], y);
    v[1] = v[1] * e.scale[1];
    v[2] = v[2] * e.scale[2];
}
