// Where a position lies among a field's nodes along one axis: the one arithmetic every form
// of the step (one at a time, in lanes, the reference) and the speed colours use, written
// once for a double or a vector of doubles (GCC's vector extension broadcasts the scalar
// constants), so that every form finds the same node for the same position. A node stands
// at the centre of its cell: node i of `size` along an axis at -1 + (2i + 1) / size.
#pragma once

#include <type_traits>

// How a place is held within bounds: by the conditional operator (a double, or lanes by
// GCC's vector conditional), or by a lane form's own instructions (its Rows::atLeast and
// Rows::atMost, the processor's max and min). Either takes a NaN to the bound.
struct PlainBounds {
    template <class D>
    static D atLeast(D v, D low) {
        return v > low ? v : low;
    }
    template <class D>
    static D atMost(D v, D high) {
        return v < high ? v : high;
    }
};

// Nearest sampling: the cell of unit coordinate u = float((p + 1) * 0.5) along an axis of
// `size` nodes is u * size, in double, clamped into [0, last] with last = size - 1 (a NaN
// to 0); its truncation is the node read.
template <class Bounds = PlainBounds, class D>
inline D nearestPlace(D u, D size, D last) {
    const D zero{};  // 0.0, or 0.0 in every lane
    return Bounds::atMost(Bounds::atLeast(u * size, zero), last);
}

// The node of nearestPlace for a unit coordinate u in [0, 1) (a particle inside the cube,
// as the plain step asks), in whole numbers: trunc(u * size), at most `last`. u * size
// reaches size only when u lies within a rounding of 1, so this is nearestPlace's node
// there, with one comparison of integers in place of two of doubles on the plain step's
// path. Outside [0, 1) only nearestPlace holds.
template <class I, class D>
inline I nearestNodeInside(D u, D size, I last) {
    I index;
    if constexpr (std::is_arithmetic_v<D>) {
        index = static_cast<I>(u * size);
    } else {
        index = __builtin_convertvector(u * size, I);
    }
    return index < last ? index : last;
}

// Linear sampling: g = (p + 1) * halfSize - 0.5 (halfSize = size / 2), where coordinate p
// lies among the node centres: g = i at node i, the blend's low node its truncation.
template <class D>
inline D linearPlace(D p, D halfSize) {
    return (p + 1.0) * halfSize - 0.5;
}

// g clamped to the outermost nodes, [0, last] (a NaN to 0): an axis that does not wrap.
template <class Bounds = PlainBounds, class D>
inline D clampedPlace(D g, D last) {
    const D zero{};
    return Bounds::atMost(Bounds::atLeast(g, zero), last);
}
