// A field file's bytes opened once by its format's reader and kept open: described (grid,
// components, coordinates, time axis) and then read one time at a time, without opening the
// bytes again for each read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "readers/ConvertedField.h"

// The coordinate variable along one axis of the grid: its name, units, CF standard_name and
// axis attributes ("" where the file gives none) and one value per node. `values` is empty
// when the file has none.
struct AxisCoordinate {
    std::string name;
    std::string units;
    std::string standardName;
    std::string axis;
    std::vector<double> values;

    bool operator==(const AxisCoordinate&) const = default;
};

// The time dimension: how many times, and the coordinate along it, one value per time
// (unpacked; NaN where the file gives none, empty when it has no coordinate variable).
// `count` is 0 for a file without a time dimension.
struct TimeAxis {
    int64_t count = 0;
    std::string name;  // of the dimension
    std::vector<double> values;
    std::string units;
    std::string calendar;

    bool operator==(const TimeAxis&) const = default;
};

// What a file holds, as read once when it is opened.
struct FieldDescription {
    int64_t U = 0, V = 0, W = 0;
    std::vector<std::string> names;  // one per component
    std::vector<std::string> units;  // one per component as the file states them; "" for none
    AxisCoordinate axes[3];          // along x, y, z
    TimeAxis time;

    bool operator==(const FieldDescription&) const = default;
};

// A file's bytes, opened by its reader. Both calls throw ConvertError (std::bad_alloc when
// memory runs out); `options` are those the format takes, `options.time` the time read.
class FieldSource {
public:
    virtual ~FieldSource() = default;
    virtual FieldDescription describe(const ConvertOptions& options) = 0;
    virtual ConvertedField read(const ConvertOptions& options, Progress& progress) = 0;
};

// Opens `bytes` (which must outlive the source) as a NetCDF file; throws ConvertError.
std::unique_ptr<FieldSource> openNetcdfSource(std::string_view bytes);

using FieldReader = ConvertedField (*)(std::string_view bytes, const ConvertOptions& options,
                                       Progress& progress);

// The source of a format without times: the first call reads the whole field with `reader`
// and keeps it until it is read (moved out) by `read` with the same options.
std::unique_ptr<FieldSource> wholeFieldSource(FieldReader reader, std::string_view bytes);

// The description of a field read whole: its sizes and names, no coordinates, no times.
FieldDescription describeField(const ConvertedField& converted);
