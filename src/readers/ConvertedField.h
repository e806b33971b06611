// The field every format's reader assembles, the options that steer the readers, and the
// error a reader throws.
//
// A reader fills a VectorField in the program's memory order (node (i, j, k) at
// nodeIndex(i, j, k, U, V) * components), so that node (i, j, k) of the source is node
// (i, j, k) of the program; a consumer (the text writer, the program)
// takes it from there.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "field/VectorField.h"

// An input that cannot be converted: unreadable, unsupported or inconsistent. The text is
// the cause, in printable form; the caller prints it after the input's name. Lines after
// the first, separated by '\n', help the user on (the file's variables, one a line).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line's steering of the readers. Each reader refuses the options that do not
// apply to its format before it reads anything (the format table says which it takes).
struct ConvertOptions {
    std::vector<std::string> vars;  // --vars A,B[,C]: variables or arrays by name
    bool timeGiven = false;
    int64_t time = 0;  // --time T: index along a leading time dimension
    // --time all or --time A:B: the times from `time` to `timeLast` (-1: the file's last)
    // played in turn, each for `stepsPerTime` steps (--steps-per-time K).
    bool timeSeries = false;
    int64_t timeLast = -1;
    bool stepsPerTimeGiven = false;
    int64_t stepsPerTime = 10;
    // --time-blend linear (default): a step between two times sees the field blended
    // linearly between them; none: each time's field alone until the next one.
    bool timeBlendGiven = false;
    bool timeBlendLinear = true;
    std::string layout;  // --layout L (NumPy); empty: the format's default
    bool gridGiven = false;
    int64_t grid[3] = {0, 0, 0};  // --grid NX NY NZ (classic GSLIB)
    // A value the file marks missing (a fill value, a missing_value, a NaN) is stored as a
    // quiet NaN instead of 0: the program's loads keep them apart from calm nodes, while
    // flowmote-field convert writes 0.
    bool keepMissing = false;

    bool operator==(const ConvertOptions&) const = default;
};

// What a Progress hands every update to.
using ProgressObserver = std::function<void(const char* what, int64_t done, int64_t total)>;

// Where a reader (and the field writer) reports how far it has come: each update goes to
// the observer, if there is one. A tool draws the updates as a progress line; the program
// makes a Progress without an observer, which shows nothing.
class Progress {
public:
    Progress() = default;
    explicit Progress(ProgressObserver observer) : observer_(std::move(observer)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` units of the phase called `what` ("reading", "writing").
    void update(const char* what, int64_t done, int64_t total) {
        if (observer_) {
            observer_(what, done, total);
        }
    }

private:
    ProgressObserver observer_;
};

// Makes every node whose velocity (components 0 to min(3, components) - 1) has a NaN NaN in
// all its components, so that a look at component 0 tells a missing node; returns how many
// nodes are missing. A field without samples has none.
int64_t markMissingNodes(VectorField& field);

// A variable read for a component, with the units its file states, as the file spells them.
// What the units mean (a speed or not) is told above the readers.
struct StatedUnits {
    std::string variable;
    std::string units;

    bool operator==(const StatedUnits&) const = default;
};

// The converted field: samples, one name per component, and what was changed on the way.
struct ConvertedField {
    VectorField field;
    std::vector<std::string> names;  // one per component, no white space in any
    // The values the file marks missing (fill values, missing values, NaNs), stored as 0, or
    // as a quiet NaN with `keepMissing`.
    int64_t zeroedValues = 0;
    bool keepMissing = false;  // the reader's ConvertOptions::keepMissing
    // The nodes whose velocity is missing, each made NaN in all its components
    // (markMissingNodes); counted by a load that keeps missing values, else 0.
    int64_t missingNodes = 0;
    std::vector<std::string> warnings;  // one line each, printed before the summary
    // The components' variables whose file states their units, in component order (a format
    // without units states none); the loading warns of those that are not a speed.
    std::vector<StatedUnits> statedUnits;
    std::vector<std::string>
        notes;  // informational lines (which time was taken), printed after any warnings

    // Sets the sizes and names and allocates the samples, all 0. Rejects sizes below 1,
    // beyond 32 bits, or a field of more than maxFieldValues values. A reader that stores
    // every value itself asks for them unset (`zeroed` false), sparing a pass over memory.
    void allocate(int64_t U, int64_t V, int64_t W, const std::vector<std::string>& names,
                  bool zeroed = true);

    int64_t nodeCount() const { return int64_t{field.U} * field.V * field.W; }

    // What a missing value is stored as: 0, or a quiet NaN with `keepMissing`.
    float missingValue() const {
        return keepMissing ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
    }

    // Stores `value` as its nearest float at `index` of the samples; a NaN is stored as a
    // missing value and counted.
    void store(int64_t index, double value) {
        if (std::isnan(value)) {
            storeMissing(index);
            return;
        }
        field.samples[index] = static_cast<float>(value);
    }
    void storeMissing(int64_t index) {
        ++zeroedValues;
        field.samples[index] = missingValue();
    }
    // Marks the missing nodes of a field read with `keepMissing` (markMissingNodes) and counts
    // them in `missingNodes`, once: a field with no missing value is not looked through.
    void markMissing() {
        if (keepMissing && zeroedValues > 0 && missingNodes == 0) {
            missingNodes = markMissingNodes(field);
        }
    }
    // Whether the sample at `index` is what store(index, value) stores.
    bool holds(int64_t index, double value) const {
        const float held = field.samples[index];
        return std::isnan(value) ? (keepMissing ? held != held : held == 0.0f)
                                 : held == static_cast<float>(value);
    }
};

// Asks for the whole pages inside [data, data + bytes) to be backed by large pages where the
// system offers them on request, so that filling a large buffer takes a page fault every
// 2 MB instead of every 4 KB (on a virtual machine, faults are most of a read's time).
void preferLargePages(void* data, size_t bytes);

// A component name as the field format can hold it: white space and control characters
// become '_', and an empty name becomes `fallback`.
std::string fieldName(const std::string& name, const std::string& fallback);
