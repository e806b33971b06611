// NetCDF (classic, 64-bit offset, NetCDF-4/HDF5) through the NetCDF C library.
//
// The velocity variables are named by --vars or found by name (u/v/w, U/V/W, vx/vy/vz) or by
// their CF standard names. Their last three dimensions are z, y, x (the CF order, x varying
// fastest: the program's memory order, so values are copied, not transposed); a leading
// fourth dimension, or a leading time dimension of a two-dimensional field, is indexed by
// --time. A (y, x) variable gives W = 1; two variables give two components (vz = 0).
#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <stdexcept>
#include <cmath>
#include <string>
#include <vector>

#include "ConvertedField.h"
#include "Readers.h"
#include "BinaryValues.h"
#include "Components.h"

namespace {

// Turns a library status into a ConvertError. `what` goes in front of the library's own text, so
// callers pass the variable's name or the thing being read.
void check(int status, const std::string& what) {
    if (status != NC_NOERR) {
        throw ConvertError(what + ": " + nc_strerror(status));
    }
}

// Owns one open NetCDF id for the length of a conversion. The library works on the caller's bytes,
// so the memory behind `bytes` must outlive this object. When the constructor throws, the
// destructor does not run, so nc_close gets just ids that were opened.
class NetcdfFile {
public:
    explicit NetcdfFile(std::string_view bytes) {
        if (bytes.empty()) {
            throw ConvertError("empty file");
        }
        // The library reads the bytes in place and never writes them (NC_NOWRITE).
        const int status = nc_open_mem("input", NC_NOWRITE, bytes.size(),
                                       const_cast<char*>(bytes.data()), &id);
        if (status != NC_NOERR) {
            throw ConvertError(std::string("cannot read as NetCDF: ") + nc_strerror(status));
        }
    }
    ~NetcdfFile() { nc_close(id); }
    // A copy would hold the same id and close it a second time.
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;
    int id = -1;
};

// The text of a character attribute. An absent attribute, one of another type and a failed read
// all give an empty string, so callers can compare the result without a separate test for
// presence.
std::string textAttribute(int file, int variable, const char* name) {
    nc_type type;
    size_t length = 0;
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type != NC_CHAR) {
        return "";
    }
    std::string text(length, '\0');
    if (nc_get_att_text(file, variable, name, text.data()) != NC_NOERR) {
        return "";
    }
    // Some writers store the closing NUL or pad with blanks. Without this trimming, a stored
    // "time" followed by a NUL would not equal "time" in the comparisons below.
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The numeric values of an attribute (empty when it is absent or not numeric).
std::vector<double> numberAttribute(int file, int variable, const char* name) {
    nc_type type;
    size_t length = 0;
    // A length of zero counts as absent, so a result that is not empty has an element 0, which
    // unpackingOf takes as the scale or the offset.
    if (nc_inq_att(file, variable, name, &type, &length) != NC_NOERR || type == NC_CHAR ||
        type == NC_STRING || length == 0) {
        return {};
    }
    std::vector<double> values(length);
    if (nc_get_att_double(file, variable, name, values.data()) != NC_NOERR) {
        return {};
    }
    return values;
}

// CF standard names of the velocity along x (east), y (north) and z (up).
const std::vector<std::string> standardNames[3] = {
    {"eastward_sea_water_velocity", "eastward_wind", "sea_water_x_velocity", "x_wind",
     "eastward_air_velocity", "baroclinic_eastward_sea_water_velocity",
     "barotropic_eastward_sea_water_velocity", "surface_eastward_sea_water_velocity"},
    {"northward_sea_water_velocity", "northward_wind", "sea_water_y_velocity", "y_wind",
     "northward_air_velocity", "baroclinic_northward_sea_water_velocity",
     "barotropic_northward_sea_water_velocity", "surface_northward_sea_water_velocity"},
    {"upward_sea_water_velocity", "upward_air_velocity", "upward_wind"}};

// Returns the variable id or -1. Ids start at 0, so callers must test for >= 0 and not for
// non-zero.
int findByName(int file, const std::string& name) {
    int variable = -1;
    return nc_inq_varid(file, name.c_str(), &variable) == NC_NOERR ? variable : -1;
}

// The velocity variables: by --vars, by name, or by standard name. Two or three.
std::vector<int> findVelocity(int file, const std::vector<std::string>& vars) {
    std::vector<int> found;
    if (!vars.empty()) {
        if (vars.size() < 2) {
            throw ConvertError("--vars names one variable; a NetCDF field needs two or three");
        }
        // The order given by the user becomes the component order: the first name is stored as
        // component 0, the second as component 1. A name that is not in the file stops the
        // conversion instead of falling back to the search below.
        for (const std::string& name : vars) {
            const int variable = findByName(file, name);
            if (variable < 0) {
                throw ConvertError("no variable \"" + name + "\"");
            }
            found.push_back(variable);
        }
        return found;
    }
    for (const auto& triple : velocityNameTriples) {
        const int x = findByName(file, triple[0]);
        const int y = findByName(file, triple[1]);
        // A triple counts only when both its x and y names exist. A file with "u" but no "v" moves
        // on to the next triple. The z name is optional, and without it the result has two
        // components.
        if (x >= 0 && y >= 0) {
            found = {x, y};
            const int z = findByName(file, triple[2]);
            if (z >= 0) {
                found.push_back(z);
            }
            return found;
        }
    }
    int count = 0;
    nc_inq_nvars(file, &count);
    // One slot per axis, -1 while unfilled. Variables are visited in id order and a filled slot is
    // kept, so if variables 3 and 7 both carry an eastward name, variable 3 is used.
    int byStandardName[3] = {-1, -1, -1};
    for (int variable = 0; variable < count; ++variable) {
        const std::string standard = textAttribute(file, variable, "standard_name");
        for (int axis = 0; axis < 3; ++axis) {
            const auto& names = standardNames[axis];
            if (byStandardName[axis] < 0 &&
                std::find(names.begin(), names.end(), standard) != names.end()) {
                byStandardName[axis] = variable;
            }
        }
    }
    // As with the plain names, x and y are both required and z is optional; an upward velocity
    // alone is not enough.
    if (byStandardName[0] >= 0 && byStandardName[1] >= 0) {
        found = {byStandardName[0], byStandardName[1]};
        if (byStandardName[2] >= 0) {
            found.push_back(byStandardName[2]);
        }
        return found;
    }
    throw ConvertError(
        "no velocity variables found (u/v/w, U/V/W, vx/vy/vz or the CF standard "
        "names of eastward, northward and upward velocity); name them with "
        "--vars");
}

std::string dimensionName(int file, int dimension) {
    // Starts as an empty string, so a failed lookup returns an empty name and not uninitialised
    // characters.
    char name[NC_MAX_NAME + 1] = "";
    nc_inq_dimname(file, dimension, name);
    return name;
}

// A dimension that counts time: the unlimited one, one named time, or one whose coordinate
// variable says so (axis T, standard name time, or units "... since ...").
bool isTimeDimension(int file, int dimension) {
    int unlimited[NC_MAX_DIMS];
    int unlimitedCount = 0;
    if (nc_inq_unlimdims(file, &unlimitedCount, unlimited) == NC_NOERR) {
        for (int n = 0; n < unlimitedCount; ++n) {
            if (unlimited[n] == dimension) {
                return true;
            }
        }
    }
    std::string name = dimensionName(file, dimension);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte of a UTF-8 name can have.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "time" || name == "t") {
        return true;
    }
    // Looks up the name as stored, not the lowered copy, since NetCDF names are case-sensitive: a
    // dimension "TIME" has its coordinate variable under "TIME".
    const int coordinate = findByName(file, dimensionName(file, dimension));
    if (coordinate < 0) {
        return false;
    }
    const std::string axis = textAttribute(file, coordinate, "axis");
    const std::string standard = textAttribute(file, coordinate, "standard_name");
    const std::string units = textAttribute(file, coordinate, "units");
    return axis == "T" || axis == "t" || standard == "time" ||
           units.find(" since ") != std::string::npos;
}

// True when the dimension's coordinate variable exists, runs over that dimension alone and
// is not evenly spaced.
bool unevenDimension(int file, int dimension, size_t length) {
    const int coordinate = findByName(file, dimensionName(file, dimension));
    int dims = 0;
    int along = -1;
    // The order of these tests matters. `along` has room for one id, so the number of dimensions
    // must be known to be 1 before nc_inq_vardimid writes there. The later match with `dimension`
    // ensures that the whole variable fits the `length` values read below. Fewer than three points
    // have at most one spacing, so they cannot be uneven.
    if (coordinate < 0 || length < 3 || nc_inq_varndims(file, coordinate, &dims) != NC_NOERR ||
        dims != 1 || nc_inq_vardimid(file, coordinate, &along) != NC_NOERR ||
        along != dimension) {
        return false;
    }
    std::vector<double> values(length);
    if (nc_get_var_double(file, coordinate, values.data()) != NC_NOERR) {
        return false;
    }
    return unevenlySpaced(values.data(), length);
}

// The layout of one variable. U, V and W are the lengths along x, y and z, while `dimensions` and
// `lengths` keep the file's order, including a leading time dimension.
struct Shape {
    std::vector<int> dimensions;  // the variable's dimension ids
    std::vector<size_t> lengths;
    bool hasTime = false;  // the first dimension is indexed by --time
    size_t U = 1, V = 1, W = 1;
};

// Splits a variable's dimensions into an optional leading time and the spatial ones, counting from
// the end because x is last. For lengths (12, 30, 180, 360) it gives hasTime, U = 360, V = 180 and
// W = 30.
Shape shapeOf(int file, int variable, const std::string& name) {
    Shape shape;
    int count = 0;
    check(nc_inq_varndims(file, variable, &count), name);
    shape.dimensions.resize(static_cast<size_t>(count));
    check(nc_inq_vardimid(file, variable, shape.dimensions.data()), name);
    for (const int dimension : shape.dimensions) {
        size_t length = 0;
        check(nc_inq_dimlen(file, dimension, &length), name);
        shape.lengths.push_back(length);
    }
    // Four dimensions leave no doubt, so the first is taken as time whatever its name. Three are
    // ambiguous: (time, y, x) and (z, y, x) differ only in what the first dimension says about
    // itself.
    if (count == 4 || (count == 3 && isTimeDimension(file, shape.dimensions[0]))) {
        shape.hasTime = true;
    } else if (count < 2 || count > 4) {
        throw ConvertError("variable " + name + " has " + std::to_string(count) +
                           " dimensions; a field has (y, x), (z, y, x) or (time, z, y, x)");
    }
    const size_t spatial = shape.lengths.size() - (shape.hasTime ? 1 : 0);
    const size_t* last = shape.lengths.data() + shape.lengths.size();
    shape.U = last[-1];
    shape.V = last[-2];
    // A plane, with or without time, has no z dimension to read, so its depth is 1. For (time, y,
    // x), last[-3] would be the number of times.
    shape.W = spatial == 3 ? last[-3] : 1;
    return shape;
}

// How a variable's stored values become velocities.
struct Unpacking {
    bool packed = false;  // scale_factor or add_offset present
    double scale = 1.0;
    double offset = 0.0;
    std::vector<double> missing;  // stored values that mean "no value"
};

// Gathers how to decode one variable. The missing values are kept as stored, before scale and
// offset, so they must be compared with the raw value. With scale 0.01 and offset 5, a stored 200
// means 7, while a stored value equal to the fill is never scaled.
Unpacking unpackingOf(int file, int variable) {
    Unpacking unpacking;
    const std::vector<double> scale = numberAttribute(file, variable, "scale_factor");
    const std::vector<double> offset = numberAttribute(file, variable, "add_offset");
    // Either attribute alone makes the variable packed; the absent one keeps its neutral default,
    // 1 for the scale or 0 for the offset.
    unpacking.packed = !scale.empty() || !offset.empty();
    if (!scale.empty()) {
        unpacking.scale = scale[0];
    }
    if (!offset.empty()) {
        unpacking.offset = offset[0];
    }
    std::vector<double> fill = numberAttribute(file, variable, "_FillValue");
    if (fill.empty()) {
        // Without _FillValue, unwritten values hold the type's default fill; bytes are
        // exempt, since their default fill is an ordinary value.
        nc_type type = NC_NAT;
        // The status is not needed: if the call fails, `type` stays NC_NAT and the switch adds no
        // fill.
        nc_inq_vartype(file, variable, &type);
        switch (type) {
        case NC_SHORT:
            fill = {NC_FILL_SHORT};
            break;
        case NC_USHORT:
            fill = {NC_FILL_USHORT};
            break;
        case NC_INT:
            fill = {NC_FILL_INT};
            break;
        case NC_UINT:
            fill = {NC_FILL_UINT};
            break;
        case NC_FLOAT:
            fill = {NC_FILL_FLOAT};
            break;
        case NC_DOUBLE:
            fill = {NC_FILL_DOUBLE};
            break;
        default:
            break;
        }
    }
    const std::vector<double> missing = numberAttribute(file, variable, "missing_value");
    // missing_value adds to the fill value and does not replace it, so a variable that has both
    // gets zeros for either one.
    unpacking.missing = fill;
    unpacking.missing.insert(unpacking.missing.end(), missing.begin(), missing.end());
    return unpacking;
}

// Classic, 64-bit offset and CDF5 files: the library reads what lies beyond the end of a
// cut file as zeros, so the file's size is checked against the extent of its variables,
// read from the header (all numbers big-endian).
class ClassicHeader {
public:
    explicit ClassicHeader(std::string_view file)
        : p_(reinterpret_cast<const unsigned char*>(file.data())), size_(file.size()) {}

    // The bytes the variables need, or 0 for a file that is not of these formats (the
    // library reads it). A header that cannot be whole is refused here, before the library
    // sizes its tables by counts that the file cannot hold.
    uint64_t requiredSize() {
        // The reading helpers below signal a header that runs past the file with out_of_range. It
        // is turned into the user's message in this one place, so parse needs no checks of its own
        // between fields.
        try {
            return parse();
        } catch (const std::out_of_range&) {
            throw ConvertError("truncated or damaged: the NetCDF header does not fit the file");
        }
    }

private:
    // Walks the header once from front to back: record count, dimensions, global attributes,
    // variables. Nothing is looked up by position, so every field must be consumed in order, even
    // the ones not used, or all later reads would be shifted.
    uint64_t parse() {
        if (size_ < 4 || p_[0] != 'C' || p_[1] != 'D' || p_[2] != 'F') {
            return 0;
        }
        const int version = p_[3];
        // Must be set before the first count(), because it decides whether counts take 4 or 8
        // bytes. Offsets have a width of their own: version 2 has 4-byte counts but 8-byte
        // offsets.
        wide_ = version == 5;
        const int offsetSize = version == 1 ? 4 : 8;
        at_ = 4;
        const uint64_t records = count();
        std::vector<uint64_t> dimensionLengths;
        uint64_t tag = number(4);
        uint64_t n = entries();
        if (tag == 0x0A) {
            for (uint64_t d = 0; d < n; ++d) {
                name();
                dimensionLengths.push_back(count());
            }
        }
        attributes();
        tag = number(4);
        n = entries();
        uint64_t required = 0;
        uint64_t recordSize = 0;
        std::vector<std::pair<uint64_t, uint64_t>> recordVariables;  // begin, vsize
        if (tag == 0x0B) {
            for (uint64_t v = 0; v < n; ++v) {
                name();
                const uint64_t dimensions = entries();
                bool isRecord = false;
                for (uint64_t d = 0; d < dimensions; ++d) {
                    const uint64_t id = count();
                    // A dimension stored with length 0 is the record dimension, and only a
                    // variable's first dimension can make it a record variable. The id comes from
                    // the file, so it is checked against the list before it is used as an index.
                    if (d == 0 && id < dimensionLengths.size() && dimensionLengths[id] == 0) {
                        isRecord = true;
                    }
                }
                attributes();
                number(4);  // type
                const uint64_t vsize = count();
                const uint64_t begin = number(offsetSize);
                if (isRecord) {
                    recordVariables.push_back({begin, vsize});
                    // The sum over the record variables is the distance from one record to the
                    // next, since each record holds a slab of every such variable in turn.
                    recordSize += vsize;
                } else {
                    required = std::max(required, begin + vsize);
                }
            }
        }
        // With no records there is nothing to add, and records - 1 would wrap around. An all-ones
        // count, 4 or 8 bytes wide, gives no usable number of records, so just the fixed-size
        // variables are checked then.
        if (records != 0 && records != 0xffffffff && records != ~uint64_t{0}) {
            for (const auto& [begin, vsize] : recordVariables) {
                // One record variable alone is stored without padding.
                const uint64_t size = recordVariables.size() == 1 ? vsize : recordSize;
                // The end of the variable's last record. With begin 1000, vsize 400, a record size
                // of 800 and 5 records, that is 1000 + 4 * 800 + 400 = 4600 bytes.
                required = std::max(required, begin + (records - 1) * size + vsize);
            }
        }
        return required;
    }
    // Reads the next big-endian number and moves past it. The bound is tested before the bytes are
    // touched.
    uint64_t number(int bytes) {
        if (at_ + static_cast<size_t>(bytes) > size_) {
            throw std::out_of_range("header");
        }
        const uint64_t value = readUnsigned(p_ + at_, bytes, false);
        at_ += static_cast<size_t>(bytes);
        return value;
    }
    uint64_t count() { return number(wide_ ? 8 : 4); }
    // A count of list entries, each of which takes at least four bytes of the header.
    uint64_t entries() {
        const uint64_t n = count();
        // With 100 bytes of header left, at most 25 entries are accepted. This keeps a damaged
        // count from driving the loops in parse and attributes.
        if (n > (size_ - at_) / 4) {
            throw std::out_of_range("header");
        }
        return n;
    }
    // Passes over `bytes` bytes and the padding to the next multiple of four: a name of 5 bytes
    // moves at_ by 8. The unpadded size is tested first, so that adding 3 cannot overflow.
    void skip(uint64_t bytes) {
        if (bytes > size_ - at_) {
            throw std::out_of_range("header");
        }
        const uint64_t padded = (bytes + 3) / 4 * 4;
        if (padded > size_ - at_) {
            throw std::out_of_range("header");
        }
        at_ += static_cast<size_t>(padded);
    }
    void name() { skip(count()); }
    // Passes over an attribute list, global or of one variable. The tag and the count are consumed
    // even when the list is absent, because the header stores both in that case too.
    void attributes() {
        const uint64_t tag = number(4);
        const uint64_t n = entries();
        if (tag != 0x0C) {
            return;
        }
        static const int typeSizes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
        for (uint64_t a = 0; a < n; ++a) {
            name();
            const uint64_t type = number(4);
            const uint64_t values = count();
            // The type must be an index into typeSizes, whose element 0 is only a placeholder.
            // Limiting `values` to the file's size keeps the product with a size of up to 8 from
            // overflowing before skip tests it.
            if (type < 1 || type > 11 || values > size_) {
                throw std::out_of_range("header");
            }
            skip(values * static_cast<uint64_t>(typeSizes[type]));
        }
    }

    const unsigned char* p_;
    size_t size_;
    size_t at_ = 0;
    bool wide_ = false;
};

}  // namespace

ConvertedField readNetcdfField(std::string_view bytes, const ConvertOptions& options,
                               Progress& progress) {
    {
        // This check has to come before the library opens the bytes. A result of 0, as for HDF5 or
        // an empty input, passes, and NetcdfFile then reports what is wrong, if anything.
        const uint64_t required = ClassicHeader(bytes).requiredSize();
        if (required > bytes.size()) {
            throw ConvertError("truncated: the file holds " + std::to_string(bytes.size()) +
                               " bytes, its variables need " + std::to_string(required));
        }
    }
    NetcdfFile file(bytes);
    const std::vector<int> variables = findVelocity(file.id, options.vars);
    std::vector<std::string> names;
    std::vector<Shape> shapes;
    for (const int variable : variables) {
        char name[NC_MAX_NAME + 1] = "";
        check(nc_inq_varname(file.id, variable, name), "variable name");
        names.push_back(name);
        nc_type type = NC_NAT;
        check(nc_inq_vartype(file.id, variable, &type), name);
        // Types numbered above NC_STRING are user-defined ones, such as compounds, which cannot be
        // read as doubles.
        if (type == NC_CHAR || type == NC_STRING || type > NC_STRING) {
            throw ConvertError("variable " + std::string(name) + " is not numeric");
        }
        shapes.push_back(shapeOf(file.id, variable, name));
    }
    const Shape& shape = shapes[0];
    for (size_t n = 1; n < shapes.size(); ++n) {
        // The components share one grid and one time index, so each variable is compared with the
        // first. After this, `shape` stands for them all in the loops below.
        if (shapes[n].U != shape.U || shapes[n].V != shape.V || shapes[n].W != shape.W ||
            shapes[n].hasTime != shape.hasTime ||
            (shape.hasTime && shapes[n].lengths[0] != shape.lengths[0])) {
            throw ConvertError("variables " + names[0] + " and " + names[n] +
                               " differ in their dimensions");
        }
    }
    // Of 12 times, 0 to 11 are accepted. A negative time becomes a very large number in the cast
    // and is refused here as well.
    if (shape.hasTime && static_cast<size_t>(options.time) >= shape.lengths[0]) {
        throw ConvertError("--time " + std::to_string(options.time) + " is beyond the " +
                           std::to_string(shape.lengths[0]) + " times of " + names[0]);
    }
    if (!shape.hasTime && options.time > 0) {
        throw ConvertError("--time given, but " + names[0] + " has no time dimension");
    }

    ConvertedField converted;
    std::vector<std::string> componentNames;
    for (const std::string& name : names) {
        componentNames.push_back(fieldName(name, "v"));
    }
    converted.allocate(static_cast<int64_t>(shape.U), static_cast<int64_t>(shape.V),
                       static_cast<int64_t>(shape.W), componentNames);

    const size_t spatial = shape.lengths.size() - (shape.hasTime ? 1 : 0);
    std::vector<std::string> uneven;
    // Starts after the time dimension, so uneven time steps give no warning.
    for (size_t d = shape.hasTime ? 1 : 0; d < shape.lengths.size(); ++d) {
        if (unevenDimension(file.id, shape.dimensions[d], shape.lengths[d])) {
            uneven.push_back(dimensionName(file.id, shape.dimensions[d]));
        }
    }
    if (!uneven.empty()) {
        std::string list;
        for (const std::string& name : uneven) {
            list += (list.empty() ? "" : ", ") + name;
        }
        converted.warnings.push_back("the coordinates of " + list +
                                     " are not evenly spaced; converted as if they were");
    }

    // One z level of one variable at a time: bounded memory, and a progress step.
    const int64_t components = static_cast<int64_t>(variables.size());
    const size_t plane = shape.U * shape.V;
    std::vector<double> values(plane);
    const int64_t steps = static_cast<int64_t>(shape.W) * components;
    for (int64_t c = 0; c < components; ++c) {
        const Unpacking unpacking = unpackingOf(file.id, variables[c]);
        for (size_t k = 0; k < shape.W; ++k) {
            // Filled from the front for the variable's own number of dimensions. For (time, z, y,
            // x) the start is {time, k, 0, 0} and the counts {1, 1, V, U}; for (y, x) nothing is
            // pushed and the counts are {V, U}. Unused trailing elements are not read by the
            // library.
            size_t start[4] = {0, 0, 0, 0};
            size_t counts[4] = {1, 1, 1, 1};
            size_t d = 0;
            if (shape.hasTime) {
                start[d++] = static_cast<size_t>(options.time);
            }
            if (spatial == 3) {
                start[d++] = k;
            }
            counts[d] = shape.V;
            counts[d + 1] = shape.U;
            const int status =
                nc_get_vara_double(file.id, variables[c], start, counts, values.data());
            // A range error concerns single values and not the read as a whole, so it does not
            // stop the conversion.
            if (status != NC_NOERR && status != NC_ERANGE) {
                throw ConvertError("reading " + names[c] + ": " + nc_strerror(status));
            }
            const int64_t base = static_cast<int64_t>(k * plane);
            for (size_t n = 0; n < plane; ++n) {
                const double stored = values[n];
                // Components are interleaved cell by cell. With U = 4, V = 3 and three components,
                // value n = 5 of level k = 1 for c = 2 goes to (12 + 5) * 3 + 2 = 53.
                const int64_t index = (base + static_cast<int64_t>(n)) * components + c;
                // Compared as stored, before scaling, because the missing values are in stored
                // units. Scaling first would turn a fill value into an ordinary-looking velocity.
                if (std::find(unpacking.missing.begin(), unpacking.missing.end(), stored) !=
                    unpacking.missing.end()) {
                    converted.storeZero(index);
                } else if (unpacking.packed) {
                    converted.store(index, stored * unpacking.scale + unpacking.offset);
                } else {
                    converted.store(index, stored);
                }
            }
            progress.update("reading",
                            c * static_cast<int64_t>(shape.W) + static_cast<int64_t>(k) + 1, steps);
        }
    }
    return converted;
}
