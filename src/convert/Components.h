// What the readers share about a field's components: the velocity names tried when the
// user names none, the choice of arrays and components (both VTK readers), and the test
// for coordinates that are not evenly spaced (VTK legacy grids and NetCDF coordinates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Names of the velocity along x, y and z tried in this order when the user names none.
inline constexpr const char* velocityNameTriples[3][3] = {
    {"u", "v", "w"}, {"U", "V", "W"}, {"vx", "vy", "vz"}};

// A point data array as the choice sees it.
struct ArrayInfo {
    std::string name;
    int64_t components = 0;
    bool vectors = false;  // the file marks it as the vectors (VECTORS, PointData Vectors=)
};

// One component of the field: component `component` of array `array`.
struct ComponentSource {
    size_t array = 0;
    int64_t component = 0;
};

struct ComponentChoice {
    std::vector<ComponentSource> sources;  // one per component of the field
    std::vector<std::string> names;        // one per component, in the field format's form
};

// The components of the field among `arrays`: with one name in `vars`, that array (two or
// more components, the first three taken, named NAME_X, NAME_Y, NAME_Z); with two or three
// names, those arrays, each of one component; with none, the first array marked as vectors,
// else the first of three components. Throws ConvertError naming what is missing.
ComponentChoice chooseComponents(const std::vector<ArrayInfo>& arrays,
                                 const std::vector<std::string>& vars);

// True when the n coordinates are not evenly spaced: some step differs from the mean step
// by more than 1e-4 of it (coordinates are often stored as floats, whose rounding is
// allowed). Fewer than three coordinates are always even.
bool unevenlySpaced(const double* coordinates, size_t n);
