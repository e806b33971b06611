// Where the shown field lies, from its coordinates and units, and what the step takes of it
// (StepEarth): the wrap of a longitude that goes all the way round and the polar cells
// always, and with a step of a given duration (--dt) the metric that turns a velocity in the
// file's units into a move over the grid's longitudes and latitudes, or metres. The Earth's
// terms go through the grid's projection (Projection.h); the lines drawn over a map are read
// here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Problem.h"
#include "field/VectorField.h"
#include "geo/GridGeometry.h"
#include "geo/Projection.h"
#include "geo/Shorelines.h"
#include "geo/StepEarth.h"

// What the shown field's file says of its grid and its velocity: its geometry and the units
// of its components (both empty for a field without them: a demo field, a NumPy file).
struct FieldPlace {
    GridGeometry geometry;
    std::vector<std::string> units;
    int32_t U = 0, V = 0, W = 0, components = 0;

    bool operator==(const FieldPlace&) const = default;
};

// The place of a field loaded with coordinates `axes` and component units `units`.
FieldPlace fieldPlaceOf(const AxisCoordinate (&axes)[3], const std::vector<std::string>& units,
                        const VectorField& field);

// The projection of `place`'s grid into the scene (meaningful when its x and y are longitude
// and latitude).
Projection projectionOf(const FieldPlace& place);

// Whether any node of `field` is missing (its first component a NaN).
bool holdsMissingNodes(const VectorField& field);

// The wrap and the polar cells of `place` (no metric).
StepEarth stepEarthOf(const FieldPlace& place);

// Why a step of a given duration cannot move particles through `place`, named after the
// file `name` (a misuse): its velocity is in no speed unit (or in several), or its x and y
// are neither a longitude and a latitude nor lengths. None when it can.
std::optional<Problem> stepDurationProblem(const FieldPlace& place, const std::string& name);

// Whether a step of a given duration can move particles through `place` (what
// stepDurationProblem asks, without words).
bool takesStepDuration(const FieldPlace& place);

// What the step takes of `place` each frame: stepEarthOf, with the metric of a step of
// `stepSeconds` when given and the field takes it (else the divisor moves the particles).
StepEarth stepEarthFor(const FieldPlace& place, const std::optional<double>& stepSeconds);

// The warning of what a step of a given duration leaves out of `place`, named after the file
// `name`: the vertical component of a 3-D field whose z coordinate is no length (pressure
// levels, say), which then does not move. A line to print, not a refusal; empty when nothing
// is left out.
std::string stepDurationNote(const FieldPlace& place, const std::string& name);

// `earth` (from stepEarthOf) with the metric of a step of `seconds` through `place`, which
// stepDurationProblem accepts; along z, a coordinate that is no length does not move.
void addStepMetric(StepEarth& earth, const FieldPlace& place, double seconds);

// The lines a map is asked to draw over its field.
struct MapLineRequest {
    bool gshhg = false;     // GSHHG's shorelines (--coastlines)
    std::string shapefile;  // a shapefile's lines (--coastlines-file FILE.shp); empty: none

    bool operator==(const MapLineRequest&) const = default;
};

// The lines of `request` into `lines`, read before any window opens. A problem ends the
// start: the shapefile cannot be opened (exit 2), the field `name` (empty: a demo field) has
// no longitudes and latitudes to place them on (a misuse), GSHHG's files are missing (naming
// the package that holds them) or either file does not hold what it should (exit 2).
std::optional<Problem> readMapLines(const MapLineRequest& request, const FieldPlace& place,
                                    const std::string& name, MapLines& lines);
