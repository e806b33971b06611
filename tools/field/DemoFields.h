// The five demo fields of the catalogue, as flows a person recognises at a glance, and
// their files, written by the one writer of the field format.
//
// Velocities are in sample units: a particle moves by sample / divisor per frame, so with
// the default divisor 100 a speed of 0.5 to 1 crosses the 2-unit cube in 200 to 400 frames.
#pragma once

#include <string>

#include "field/FieldCatalogue.h"
#include "field/VectorField.h"

// The demo fields are the catalogue's entries, in its order.
inline constexpr int demoFieldCount = fieldCatalogueSize;

// Index of the demo field called `name` (the catalogue's names), or -1.
int demoFieldIndex(const std::string& name);

// Velocity of demo field `index` (catalogue order: u_speed, channel, vortex, vortex_spiral,
// producer) at the point (x, y, z) of the normalised cube [-1, 1]^3.
void demoFieldVelocity(int index, double x, double y, double z, double velocity[3]);

// Demo field `index` with size^3 nodes sampled at the cell centres, three components, each
// value the float the reader makes of it at six significant digits (the precision the demo
// files have always had, so that their particles stay the same).
VectorField demoField(int index, int size);

// Writes demoField(index, size) with the names vx vy vz. Prints a line and returns false
// when the file cannot be written.
bool writeDemoField(int index, int size, const std::string& path);

// The largest size per axis whose three-component field stays within the reader's limit
// of maxFieldValues values (709).
constexpr int largestCubeWithin(int64_t values, int components) {
    int size = 1;
    while (int64_t{size + 1} * (size + 1) * (size + 1) * components <= values) {
        ++size;
    }
    return size;
}
inline constexpr int maxDemoFieldSize = largestCubeWithin(maxFieldValues, 3);
