// Where a position lies among a field's nodes along one axis: the one arithmetic every form
// of the step (one at a time, in lanes, the reference) and the speed colours use, written
// once for a double or a vector of doubles (GCC's vector extension broadcasts the scalar
// constants, and its conditional picks lane by lane), so that every form finds the same
// node for the same position. A node stands at the centre of its cell: node i of `size`
// along an axis at -1 + (2i + 1) / size.
#pragma once

// Nearest sampling: the cell of unit coordinate u = float((p + 1) * 0.5) along an axis of
// `size` nodes is u * size, in double, clamped into [0, last] with last = size - 1 (a NaN
// to 0); its truncation is the node read.
template <class D>
inline D nearestPlace(D u, D size, D last) {
    const D t = u * size;
    const D zero{};  // 0.0, or 0.0 in every lane
    const D atLeast0 = t > zero ? t : zero;
    return atLeast0 < last ? atLeast0 : last;
}

// Linear sampling: g = (p + 1) * halfSize - 0.5 (halfSize = size / 2), where coordinate p
// lies among the node centres: g = i at node i, the blend's low node its truncation.
template <class D>
inline D linearPlace(D p, D halfSize) {
    return (p + 1.0) * halfSize - 0.5;
}

// g clamped to the outermost nodes, [0, last] (a NaN to 0): an axis that does not wrap.
template <class D>
inline D clampedPlace(D g, D last) {
    const D zero{};
    const D atLeast0 = g > zero ? g : zero;
    return atLeast0 < last ? atLeast0 : last;
}
