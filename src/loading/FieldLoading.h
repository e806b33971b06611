// Loading a field file the user names, of any format the program shows, straight into the
// program's field: the program's own reader for its field files, the converters for the
// rest, with no text file in between. The program, the recorder, the bench and
// flowmote-field all load a named file through here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/InputFile.h"
#include "common/PrintableText.h"
#include "common/Problem.h"
#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
#include "readers/Formats.h"

// The converter that reads `path`, or nullptr when the program's own reader does: a file
// whose extension no converter knows, and one with a classic GSLIB extension (.gslib,
// .dat, .out, .txt) when no --grid is given.
const FieldFormat* converterFor(const std::string& path, const ConvertOptions& options);

// Why a field option given fits none of `paths` ("--time applies to NetCDF files only"),
// or "" when each option given is taken by at least one of them. A file takes only the
// options of its format; the others are not handed to it.
std::string unusedFieldOption(const std::vector<std::string>& paths, const ConvertOptions& options);

struct LoadedField {
    VectorField field;  // no samples when the load failed
    // Why the load failed: the file and the cause, with any lines that help (the file's
    // variables); none after a load.
    std::optional<Problem> problem;
    // The program's own reader's line of a file it rejected ("Input file error"), shown
    // before the problem; empty for the other failures.
    std::string readerMessage;
    // What to print, in order. After a load: the warnings, the notes (which time was
    // taken) and the speed line. After a failure: the problem's lines.
    std::vector<std::string> lines;
    // From a converter: the component names, the count of values the file marks missing
    // (fill values, missing values, NaNs) and the nodes they leave without a velocity, NaN in
    // all their components (markMissingNodes).
    std::vector<std::string> names;
    int64_t zeroedValues = 0;
    int64_t missingNodes = 0;
    // What a converter's file says of its grid: the coordinates along x, y and z (no values
    // for a file without them, and for the program's own format).
    AxisCoordinate axes[3];
    // The units of each component as the file states them (none from a file without units).
    std::vector<std::string> units;

    bool loaded() const { return static_cast<bool>(field.samples); }
};

// A grid stored going west or south (longitudes or latitudes descending, as many
// reanalyses store their latitudes) turned round, so that +x is east and +y north: the
// nodes reversed along that axis, and the coordinate's values with them. The velocity keeps
// its components (a northward wind is northward however the rows are stored). True when an
// axis was turned.
bool orientGeographicAxes(VectorField& field, AxisCoordinate (&axes)[3]);

// `options` as the program loads a field by them: with the values a file marks missing kept
// as NaN (keepMissing), so that a particle tells a node without data from a calm one.
ConvertOptions keepingMissing(ConvertOptions options);

// Loads the file at `path` as converterFor says, by keepingMissing(options): a field whose
// every node is missing is refused. Never throws: a file that cannot be read, converted or
// held in memory gives a failed load. Nothing is printed here: the lines say it all, the
// program's own reader's line of a rejected file first.
LoadedField loadFieldFile(const std::string& path, const ConvertOptions& options);

// A field a converter read from `path` (its missing nodes marked, as FieldFile::read marks
// them), with the lines a load prints: its warnings, its notes, the missing nodes' line
// (missingNodesLine) when there are any, and the speed line.
LoadedField loadedField(const std::string& path, ConvertedField converted);

// The warnings of a converted field, in order: the reader's, then one for each variable whose
// stated units are not a speed (its values move the particles all the same).
std::vector<std::string> loadWarnings(const ConvertedField& converted);

// What a load says of `missing` nodes of `nodes` that have no data:
//   "4212 of 10512 nodes have no data (fill values, missing_value or NaN): particles are not
//   born there and are reborn on entering them"
std::string missingNodesLine(int64_t missing, int64_t nodes);

// One line on the speeds of the field's nodes (the length of components 0 to 2, a missing
// one read as 0) and the velocity divisor at which a particle at the median speed crosses
// the cube (2 units) in about 300 steps:
//   "speed 0.02–17.2, median 3.6: --divisor 540 crosses the cube in ~300 steps"
// The median is taken over at most 262144 nodes spread evenly over the field: the first
// node with data in each of as many even runs of nodes. Nodes without data (a NaN in their
// velocity) count nowhere.
std::string speedLine(const VectorField& field);

// The median speed of the field's nodes, as the speed line gives it; 0 without samples.
double medianSpeed(const VectorField& field);

// The step duration to suggest for a field whose coordinates (longitudes and latitudes, or
// lengths) and velocity units (a speed) allow --dt: "--dt 6h crosses the map in ~300 steps
// at the median speed"; "" for any other field.
std::string stepDurationLine(const LoadedField& load);

// The least and greatest speed of the field's nodes, as the speed line gives them; 0 and 0
// for a field without samples or without a node with data.
struct SpeedRange {
    float low;
    float high;
};
SpeedRange fieldSpeedRange(const VectorField& field);

// The divisor of the speed line: 150 times the median speed, to two significant digits,
// between 1 and 2147483647.
int64_t crossingDivisor(double medianSpeed);
