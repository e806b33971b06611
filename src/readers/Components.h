// What the readers share about a field's components: the velocity names tried when the
// user names none, the choice of arrays and components (both VTK readers), the help a
// refusal gives in finding the file's variables, and the test for coordinates that are not
// evenly spaced (VTK legacy grids and NetCDF coordinates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
// else the first of three components. Throws ConvertError naming what is missing (and the
// array of the same name but for case, if there is one).
ComponentChoice chooseComponents(const std::vector<ArrayInfo>& arrays,
                                 const std::vector<std::string>& vars);

// ---- Helping the user find the file's variables

// True when `a` and `b` are the same name but for the case of ASCII letters.
bool sameButForCase(std::string_view a, std::string_view b);

// What a refusal adds when the name asked for is missing but the file has `present`, the same
// but for case: " (the file has "UWND": names are case-sensitive)".
std::string caseHint(std::string_view present);

// The most entries a listing of a file's variables or arrays shows.
inline constexpr size_t listedAtMost = 50;

// The text of a refusal that lists what the file holds: the cause, then each entry on a line
// of its own (each printable already), then "... and N more" when the file holds `total`
// entries, more than those given. A ConvertError's text is one line, or such a cause and
// listing separated by line feeds; the caller prints the listing's lines indented.
std::string withListing(const std::string& cause, const std::vector<std::string>& entries,
                        size_t total);

// True when the n coordinates are not evenly spaced: some step differs from the mean step
// by more than 1e-4 of it (coordinates are often stored as floats, whose rounding is
// allowed). Fewer than three coordinates are always even.
bool unevenlySpaced(const double* coordinates, size_t n);
