// flowmote-field convert: the field every format's reader assembles, the options that steer
// the readers, and the one writer of the program's field format.
//
// A reader fills a VectorField in the program's memory order (node (i, j, k) at
// nodeIndex(i, j, k, U, V) * components), so that node (i, j, k) of the source is node
// (i, j, k) of the program; the writer then writes the rows x slowest, z fastest.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "field/VectorField.h"

// An input that cannot be converted: unreadable, unsupported or inconsistent. The text is
// the cause; the command prints it after the input's name and exits with status 2.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line's steering of the readers. Each reader refuses the options that do not
// apply to its format before it reads anything (see optionsFor in ConvertCommand.cpp).
struct ConvertOptions {
    std::vector<std::string> vars;  // --vars A,B[,C]: variables or arrays by name
    bool timeGiven = false;
    int64_t time = 0;    // --time T: index along a leading time dimension
    std::string layout;  // --layout L (NumPy); empty: the format's default
    bool gridGiven = false;
    int64_t grid[3] = {0, 0, 0};  // --grid NX NY NZ (classic GSLIB)
};

// A line on standard error that shows how far a long conversion has come: only on a
// terminal, only once the conversion has run for a second, at most ten times a second.
class Progress {
public:
    explicit Progress(bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` units of the phase called `what` ("reading", "writing").
    void update(const char* what, int64_t done, int64_t total);
    // Clears the line, if one was shown.
    void finish();

private:
    bool enabled_;
    bool shown_ = false;
    double start_;
    double lastShown_ = 0.0;
};

// The converted field: samples, one name per component, and what was changed on the way.
struct ConvertedField {
    VectorField field;
    std::vector<std::string> names;     // one per component, no white space in any
    int64_t zeroedValues = 0;           // fill values, missing values and NaNs, written as 0
    std::vector<std::string> warnings;  // one line each, printed before the summary

    // Sets the sizes and names and allocates the samples, all 0. Rejects sizes below 1,
    // beyond 32 bits, or a field of more than maxFieldValues values.
    void allocate(int64_t U, int64_t V, int64_t W, const std::vector<std::string>& names);

    int64_t nodeCount() const { return int64_t{field.U} * field.V * field.W; }

    // Stores `value` as its nearest float at `index` of the samples; a NaN is stored as 0
    // and counted.
    void store(int64_t index, double value) {
        if (std::isnan(value)) {
            ++zeroedValues;
            value = 0.0;
        }
        field.samples[index] = static_cast<float>(value);
    }
    void storeZero(int64_t index) {
        ++zeroedValues;
        field.samples[index] = 0.0f;
    }
};

// A component name as the field format can hold it: white space and control characters
// become '_', and an empty name becomes `fallback`.
std::string fieldName(const std::string& name, const std::string& fallback);

// Writes the field in the program's format: "U V W", the component count, the names, then
// one row per node, x slowest and z fastest, each value in the shortest form that reads
// back as the same float (an infinity as +-1e39, which the reader reads as that infinity).
// The text goes to `sink` in blocks; returns the number of bytes written.
using TextSink = std::function<void(const char* data, size_t size)>;
int64_t writeFieldText(const VectorField& field, const std::vector<std::string>& names,
                       const TextSink& sink, Progress* progress = nullptr);

// The readers, one per format. Each throws ConvertError with the cause.
ConvertedField readNetcdfField(const std::string& path, const ConvertOptions& options,
                               Progress& progress);
ConvertedField readVtkLegacyField(const std::string& path, const ConvertOptions& options,
                                  Progress& progress);
ConvertedField readVtiField(const std::string& path, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readNpyField(const std::string& path, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readNpzField(const std::string& path, const ConvertOptions& options,
                            Progress& progress);
ConvertedField readClassicGslibField(const std::string& path, const ConvertOptions& options,
                                     Progress& progress);

// convert INPUT OUTPUT [options]: the command as flowmote-field runs it. Returns the exit
// status: 0 converted, 2 the input cannot be converted (or the output not written), 3 a
// command line that is not understood.
int runConvert(const std::vector<std::string>& arguments);
