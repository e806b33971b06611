// NetCDF (classic, 64-bit offset, NetCDF-4/HDF5) through the NetCDF C library.
//
// The velocity variables are named by --vars or found by name (u/v/w, U/V/W, vx/vy/vz) or by
// their CF standard names. Their last three dimensions are z, y, x (the CF order, x varying
// fastest: the program's memory order, so values are copied, not transposed); a leading
// fourth dimension, or a leading time dimension of a two-dimensional field, is indexed by
// --time. A (y, x) variable gives W = 1; two variables give two components (vz = 0).
//
// A file without velocity variables is refused with a listing of its variables (dimensions,
// long name, units), a name given in the wrong case with the name the file has, and a field
// taken at one time says which (and that time's coordinate value, where there is one).
#include <netcdf.h>
#include <netcdf_filter.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/PrintableText.h"
#include "readers/Checked.h"
#include "readers/Components.h"
#include "readers/ConvertedField.h"
#include "readers/FieldSource.h"
#include "readers/NetcdfClassicHeader.h"
#include "readers/ReaderMemory.h"
#include "readers/Readers.h"
#include "readers/TextNumbers.h"

namespace {

void check(int status, const std::string& what) {
    if (status != NC_NOERR) {
        throw ConvertError(what + ": " + nc_strerror(status));
    }
}

class NetcdfFile {
public:
    NetcdfFile(std::string_view bytes, bool classic) {
        if (bytes.empty()) {
            throw ConvertError("empty file");
        }
        // The library reads the bytes in place and never writes them (NC_NOWRITE). Locked,
        // it also leaves them where they are: without it, a NetCDF-4 file's whole image is
        // first copied into new memory, a page fault every 4 KB (most of a read's time).
        size = bytes.size();
        NC_memio memory{bytes.size(), const_cast<char*>(bytes.data()), NC_MEMIO_LOCKED};
        int status = nc_open_memio("input", NC_NOWRITE, &memory, &id);
        if (status == EPERM && classic) {
            // A classic file without records may end before where its record variables
            // would begin: the library extends its image to there, which it may do only to
            // memory of its own (handed over here, and freed by it as it closes the file).
            void* copy = std::malloc(bytes.size());
            if (copy == nullptr) {
                throw std::bad_alloc();
            }
            std::memcpy(copy, bytes.data(), bytes.size());
            NC_memio own{bytes.size(), copy, 0};
            status = nc_open_memio("input", NC_NOWRITE, &own, &id);
        }
        if (status != NC_NOERR) {
            throw ConvertError(std::string("cannot read as NetCDF: ") + nc_strerror(status));
        }
    }
    ~NetcdfFile() { nc_close(id); }
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;
    int id = -1;
    uint64_t size = 0;  // of the file, in bytes
};

// The bytes of one value of `type` (1 for a type that is not a plain number).
uint64_t typeBytes(int file, nc_type type) {
    size_t bytes = 1;
    if (type >= NC_BYTE && type < NC_STRING && type != NC_CHAR &&
        nc_inq_type(file, type, nullptr, &bytes) == NC_NOERR && bytes > 0) {
        return bytes;
    }
    return 1;
}

std::string variableName(int file, int variable) {
    char name[NC_MAX_NAME + 1] = "";
    nc_inq_varname(file, variable, name);
    return name;
}

// What reading a variable takes in the library beyond the values asked for. A chunk that
// passes a filter (zlib) is inflated whole, even for one value of it, into a buffer that
// grows by doubling, beside the compressed bytes and the library's own blocks (measured with
// HDF5 1.10: about 2.1 times the chunk and 8 MB), and kept in the chunk cache for the next
// read of it; a chunk that passes none is read in part where the cache cannot hold it.
struct ChunkWork {
    uint64_t chunk = 0;  // the bytes of one chunk; 0 when the variable is not chunked
    uint64_t cache = 0;  // the chunk cache it is given
    uint64_t need = 0;   // the memory reading one chunk takes, its cache included
};

ChunkWork chunkWorkOf(int file, int variable, nc_type type) {
    ChunkWork work;
    int count = 0;
    int storage = NC_CONTIGUOUS;
    if (nc_inq_varndims(file, variable, &count) != NC_NOERR || count < 1 ||
        count > NC_MAX_VAR_DIMS) {
        return work;
    }
    std::vector<size_t> sizes(static_cast<size_t>(count));
    if (nc_inq_var_chunking(file, variable, &storage, sizes.data()) != NC_NOERR ||
        storage != NC_CHUNKED) {
        return work;
    }
    uint64_t bytes = typeBytes(file, type);
    for (const size_t size : sizes) {
        if (!multiplyFits(bytes, static_cast<uint64_t>(size), bytes)) {
            bytes = UINT64_MAX;
            break;
        }
    }
    size_t filters = 0;
    const bool filtered =
        nc_inq_var_filter_ids(file, variable, &filters, nullptr) == NC_NOERR && filters > 0;
    work.chunk = bytes;
    if (filtered) {
        work.cache = bytes;
        work.need =
            bytes <= UINT64_MAX / 4 ? 2 * bytes + bytes / 8 + (uint64_t{8} << 20) : UINT64_MAX;
    } else if (bytes <= readerMemoryBudget / 8) {
        work.cache = bytes;
        work.need = bytes;
    }
    return work;
}

// The refusal of a variable whose chunk cannot be read within the reader's budget.
[[noreturn]] void chunkTooLarge(const std::string& name, const ChunkWork& work) {
    throw ConvertError("a chunk of " + quoted(name) + " holds " +
                       std::to_string(megabytes(work.chunk)) + " MB; reading it needs " +
                       std::to_string(megabytes(work.need)) +
                       " MB, more than the reader's limit of " +
                       std::to_string(megabytes(readerMemoryBudget)) + " MB");
}

// The refusal of a read that ran out of the reader's memory.
[[noreturn]] void readOutOfMemory(const std::string& name, const ChunkWork& work) {
    std::string why = "reading " + quoted(name) + " needs more memory than the reader has (";
    if (work.chunk > 0) {
        why += "a chunk of it holds " + std::to_string(megabytes(work.chunk)) + " MB; ";
    }
    throw ConvertError(why + "the reader's limit is " +
                       std::to_string(megabytes(readerMemoryBudget)) + " MB beside the field)");
}

// Whether the values of `variable` can be read within the reader's budget (a coordinate
// whose chunk is too large is read as none).
bool readableWithin(int file, int variable) {
    nc_type type = NC_NAT;
    return nc_inq_vartype(file, variable, &type) == NC_NOERR &&
           chunkWorkOf(file, variable, type).need <= readerMemoryBudget;
}

// Sizes the chunk cache of `variable` to `bytes` (0: lets go of what it holds). Not a
// NetCDF-4 variable: nothing to size.
void setChunkCache(int file, int variable, uint64_t bytes) {
    size_t size = 0;
    size_t slots = 0;
    float preemption = 0.75f;
    if (nc_get_var_chunk_cache(file, variable, &size, &slots, &preemption) == NC_NOERR) {
        nc_set_var_chunk_cache(file, variable, static_cast<size_t>(bytes), slots, preemption);
    }
}

// The type and length of an attribute, or false when it is absent. An attribute that claims
// more values than the file holds is refused before room is made for them.
bool inquireAttribute(const NetcdfFile& file, int variable, const char* name, nc_type& type,
                      size_t& length) {
    if (nc_inq_att(file.id, variable, name, &type, &length) != NC_NOERR) {
        return false;
    }
    requireInputHolds(length, typeBytes(file.id, type), file.size,
                      std::string("attribute ") + quoted(name) + " of " +
                          quoted(variableName(file.id, variable)));
    return true;
}

std::string textAttribute(const NetcdfFile& file, int variable, const char* name) {
    nc_type type = NC_NAT;
    size_t length = 0;
    if (!inquireAttribute(file, variable, name, type, length) || type != NC_CHAR) {
        return "";
    }
    std::string text(length, '\0');
    if (nc_get_att_text(file.id, variable, name, text.data()) != NC_NOERR) {
        return "";
    }
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The numeric values of an attribute (empty when it is absent or not numeric).
std::vector<double> numberAttribute(const NetcdfFile& file, int variable, const char* name) {
    nc_type type = NC_NAT;
    size_t length = 0;
    if (!inquireAttribute(file, variable, name, type, length) || type == NC_CHAR ||
        type >= NC_STRING || length == 0) {
        return {};
    }
    std::vector<double> values(length);
    if (nc_get_att_double(file.id, variable, name, values.data()) != NC_NOERR) {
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

int findByName(int file, const std::string& name) {
    int variable = -1;
    return nc_inq_varid(file, name.c_str(), &variable) == NC_NOERR ? variable : -1;
}

int variableCount(int file) {
    int count = 0;
    return nc_inq_nvars(file, &count) == NC_NOERR && count > 0 ? count : 0;
}

std::string dimensionName(int file, int dimension) {
    char name[NC_MAX_NAME + 1] = "";
    nc_inq_dimname(file, dimension, name);
    return name;
}

// The refusal of a name that no variable has, with the variable of that name but for case.
[[noreturn]] void noVariable(const NetcdfFile& file, const std::string& name) {
    const int count = variableCount(file.id);
    for (int variable = 0; variable < count; ++variable) {
        const std::string present = variableName(file.id, variable);
        if (sameButForCase(present, name)) {
            throw ConvertError("no variable " + quoted(name) + caseHint(present));
        }
    }
    throw ConvertError("no variable " + quoted(name));
}

// A variable as a listing shows it: NAME (DIMENSION, ...) "LONG NAME" UNITS, each part from
// the file in printable form, the long name and units only where the file has them.
std::string variableEntry(const NetcdfFile& file, int variable) {
    // Dimensions shown of one variable; a NetCDF-4 variable may have up to 1024.
    constexpr int dimensionsShown = 8;
    std::string entry = printableText(variableName(file.id, variable)) + " (";
    int count = 0;
    std::vector<int> dimensions;
    if (nc_inq_varndims(file.id, variable, &count) == NC_NOERR && count > 0 &&
        count <= NC_MAX_VAR_DIMS) {
        dimensions.resize(static_cast<size_t>(count));
        if (nc_inq_vardimid(file.id, variable, dimensions.data()) != NC_NOERR) {
            dimensions.clear();
        }
    }
    for (size_t d = 0; d < dimensions.size(); ++d) {
        if (d == dimensionsShown) {
            entry += ", ...";
            break;
        }
        entry += (d > 0 ? ", " : "") + printableText(dimensionName(file.id, dimensions[d]));
    }
    entry += ")";
    const std::string longName = textAttribute(file, variable, "long_name");
    if (!longName.empty()) {
        entry += " " + quoted(longName);
    }
    const std::string units = textAttribute(file, variable, "units");
    if (!units.empty()) {
        entry += " " + printableText(units);
    }
    return entry;
}

// The velocity variables: by --vars, by name, or by standard name. Two or three.
std::vector<int> findVelocity(const NetcdfFile& file, const std::vector<std::string>& vars) {
    std::vector<int> found;
    if (!vars.empty()) {
        if (vars.size() < 2) {
            throw ConvertError("--vars names one variable; a NetCDF field needs two or three");
        }
        for (const std::string& name : vars) {
            const int variable = findByName(file.id, name);
            if (variable < 0) {
                noVariable(file, name);
            }
            found.push_back(variable);
        }
        return found;
    }
    for (const auto& triple : velocityNameTriples) {
        const int x = findByName(file.id, triple[0]);
        const int y = findByName(file.id, triple[1]);
        if (x >= 0 && y >= 0) {
            found = {x, y};
            const int z = findByName(file.id, triple[2]);
            if (z >= 0) {
                found.push_back(z);
            }
            return found;
        }
    }
    const int count = variableCount(file.id);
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
    if (byStandardName[0] >= 0 && byStandardName[1] >= 0) {
        found = {byStandardName[0], byStandardName[1]};
        if (byStandardName[2] >= 0) {
            found.push_back(byStandardName[2]);
        }
        return found;
    }
    std::vector<std::string> listing;
    for (int variable = 0; variable < count && listing.size() < listedAtMost; ++variable) {
        listing.push_back(variableEntry(file, variable));
    }
    throw ConvertError(
        withListing("no velocity variables found (u/v/w, U/V/W, vx/vy/vz or the CF standard "
                    "names of eastward, northward and upward velocity); name them with "
                    "--vars",
                    listing, static_cast<size_t>(count)));
}

// A dimension that counts time: the unlimited one, one named time, or one whose coordinate
// variable says so (axis T, standard name time, or units "... since ...").
bool isTimeDimension(const NetcdfFile& file, int dimension) {
    // A NetCDF-4 file may have any number of unlimited dimensions, each of which takes
    // bytes of the file.
    int unlimitedCount = 0;
    if (nc_inq_unlimdims(file.id, &unlimitedCount, nullptr) == NC_NOERR && unlimitedCount > 0 &&
        static_cast<uint64_t>(unlimitedCount) <= file.size) {
        std::vector<int> unlimited(static_cast<size_t>(unlimitedCount));
        if (nc_inq_unlimdims(file.id, &unlimitedCount, unlimited.data()) == NC_NOERR &&
            std::find(unlimited.begin(), unlimited.end(), dimension) != unlimited.end()) {
            return true;
        }
    }
    std::string name = dimensionName(file.id, dimension);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "time" || name == "t") {
        return true;
    }
    const int coordinate = findByName(file.id, dimensionName(file.id, dimension));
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
    if (coordinate < 0 || length < 3 || nc_inq_varndims(file, coordinate, &dims) != NC_NOERR ||
        dims != 1 || nc_inq_vardimid(file, coordinate, &along) != NC_NOERR || along != dimension ||
        !readableWithin(file, coordinate)) {
        return false;
    }
    std::vector<double> values(length);
    if (nc_get_var_double(file, coordinate, values.data()) != NC_NOERR) {
        return false;
    }
    return unevenlySpaced(values.data(), length);
}

struct Shape {
    std::vector<int> dimensions;  // the variable's dimension ids
    std::vector<size_t> lengths;
    bool hasTime = false;  // the first dimension is indexed by --time
    size_t U = 1, V = 1, W = 1;
};

Shape shapeOf(const NetcdfFile& file, int variable, const std::string& name) {
    Shape shape;
    const std::string what = "variable " + quoted(name);
    int count = 0;
    check(nc_inq_varndims(file.id, variable, &count), what);
    if (count < 2 || count > 4) {
        throw ConvertError(what + " has " + std::to_string(count) +
                           " dimensions; a field has (y, x), (z, y, x) or (time, z, y, x)");
    }
    shape.dimensions.resize(static_cast<size_t>(count));
    check(nc_inq_vardimid(file.id, variable, shape.dimensions.data()), what);
    for (const int dimension : shape.dimensions) {
        size_t length = 0;
        check(nc_inq_dimlen(file.id, dimension, &length), what);
        shape.lengths.push_back(length);
    }
    shape.hasTime = count == 4 || (count == 3 && isTimeDimension(file, shape.dimensions[0]));
    const size_t spatial = shape.lengths.size() - (shape.hasTime ? 1 : 0);
    const size_t* last = shape.lengths.data() + shape.lengths.size();
    shape.U = last[-1];
    shape.V = last[-2];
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

Unpacking unpackingOf(const NetcdfFile& file, int variable) {
    Unpacking unpacking;
    const std::vector<double> scale = numberAttribute(file, variable, "scale_factor");
    const std::vector<double> offset = numberAttribute(file, variable, "add_offset");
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
        nc_inq_vartype(file.id, variable, &type);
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
    unpacking.missing = fill;
    unpacking.missing.insert(unpacking.missing.end(), missing.begin(), missing.end());
    return unpacking;
}

// A number as short as it reads back exactly: 8760, 0.25, 1e+20.
std::string numberText(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The coordinate variable of `dimension`: one dimension, that one, numeric; -1 when there is
// none.
int coordinateOf(const NetcdfFile& file, int dimension) {
    const int coordinate = findByName(file.id, dimensionName(file.id, dimension));
    int dims = 0;
    int along = -1;
    nc_type type = NC_NAT;
    if (coordinate < 0 || nc_inq_varndims(file.id, coordinate, &dims) != NC_NOERR || dims != 1 ||
        nc_inq_vardimid(file.id, coordinate, &along) != NC_NOERR || along != dimension ||
        nc_inq_vartype(file.id, coordinate, &type) != NC_NOERR || type < NC_BYTE ||
        type == NC_CHAR || type >= NC_STRING) {
        return -1;
    }
    return coordinate;
}

// Which time of the dimension was taken, and the value of its coordinate variable there when
// the file has one that reads: "time 0 of 132 (TIME = 8760 hours since 1-1-1 00:00:00)". Only
// that one value of the coordinate is read.
std::string timeNote(const NetcdfFile& file, int dimension, size_t length, size_t index) {
    std::string note = "time " + std::to_string(index) + " of " + std::to_string(length);
    const int coordinate = coordinateOf(file, dimension);
    if (coordinate < 0 || !readableWithin(file.id, coordinate)) {
        return note;
    }
    double value = 0.0;
    const size_t at[1] = {index};
    if (nc_get_var1_double(file.id, coordinate, at, &value) != NC_NOERR) {
        return note;
    }
    const Unpacking unpacking = unpackingOf(file, coordinate);
    if (std::find(unpacking.missing.begin(), unpacking.missing.end(), value) !=
        unpacking.missing.end()) {
        return note;
    }
    if (unpacking.packed) {
        value = value * unpacking.scale + unpacking.offset;
    }
    if (!std::isfinite(value)) {
        return note;
    }
    note += " (" + printableText(dimensionName(file.id, dimension)) + " = " + numberText(value);
    const std::string units = textAttribute(file, coordinate, "units");
    if (!units.empty()) {
        note += " " + printableText(units);
    }
    return note + ")";
}

// The sizes of a shape as a count of field values with `components` components, refused
// beyond the program's cap.
int64_t valueCount(const Shape& shape, size_t components, const std::string& what) {
    for (const size_t length : {shape.U, shape.V, shape.W}) {
        if (length > static_cast<uint64_t>(maxFieldValues)) {
            throw ConvertError(what + " exceeds the program's limit of " +
                               std::to_string(maxFieldValues) + " values");
        }
    }
    const int64_t sizes[4] = {static_cast<int64_t>(shape.U), static_cast<int64_t>(shape.V),
                              static_cast<int64_t>(shape.W), static_cast<int64_t>(components)};
    return checkedValueCount(sizes, 4, what);
}

// The velocity variables of a file for one --vars, with what every read of them shares: their
// shapes, the uneven-coordinates warning and the unpacking of each.
struct Plan {
    std::vector<std::string> vars;  // the --vars it was made for
    std::vector<int> variables;
    std::vector<std::string> names;
    Shape shape;
    std::vector<std::string> warnings;
    std::vector<StatedUnits> statedUnits;
    std::vector<Unpacking> unpacking;
    std::vector<nc_type> types;
    std::vector<ChunkWork> work;
    // Whether every variable's chunk cache stays filled from one read to the next (a series
    // reads each chunk once); otherwise each is let go once its variable has been read.
    bool cachesKept = true;
};

// The values of the coordinate of `dimension`, unpacked, NaN for a missing or non-finite
// one; empty when the dimension has no coordinate variable or it cannot be read.
std::vector<double> coordinateValues(const NetcdfFile& file, int dimension, size_t length) {
    const int coordinate = coordinateOf(file, dimension);
    if (coordinate < 0 || length == 0 || length > static_cast<size_t>(maxFieldValues) ||
        !readableWithin(file.id, coordinate)) {
        return {};
    }
    std::vector<double> values(length);
    if (nc_get_var_double(file.id, coordinate, values.data()) != NC_NOERR) {
        return {};
    }
    const Unpacking unpacking = unpackingOf(file, coordinate);
    for (double& value : values) {
        if (std::find(unpacking.missing.begin(), unpacking.missing.end(), value) !=
            unpacking.missing.end()) {
            value = NAN;
            continue;
        }
        if (unpacking.packed) {
            value = value * unpacking.scale + unpacking.offset;
        }
        if (!std::isfinite(value)) {
            value = NAN;
        }
    }
    return values;
}

class NetcdfSource final : public FieldSource {
public:
    explicit NetcdfSource(std::string_view bytes)
        : classic_((checkClassicNetcdfHeader(bytes), classicNetcdfVersion(bytes) != 0)),
          file_(bytes, classic_) {}

    FieldDescription describe(const ConvertOptions& options) override {
        const Plan& plan = planFor(options);
        const Shape& shape = plan.shape;
        FieldDescription description;
        description.U = static_cast<int64_t>(shape.U);
        description.V = static_cast<int64_t>(shape.V);
        description.W = static_cast<int64_t>(shape.W);
        for (const std::string& name : plan.names) {
            description.names.push_back(fieldName(name, "v"));
        }
        for (const int variable : plan.variables) {
            description.units.push_back(textAttribute(file_, variable, "units"));
        }
        // The spatial dimensions, last first: x, y and (with three) z.
        const size_t first = shape.hasTime ? 1 : 0;
        for (size_t axis = 0; axis < 3 && axis + first < shape.lengths.size(); ++axis) {
            const size_t d = shape.lengths.size() - 1 - axis;
            AxisCoordinate& coordinate = description.axes[axis];
            coordinate.name = dimensionName(file_.id, shape.dimensions[d]);
            coordinate.values = coordinateValues(file_, shape.dimensions[d], shape.lengths[d]);
            const int variable = coordinateOf(file_, shape.dimensions[d]);
            if (variable >= 0) {
                coordinate.units = textAttribute(file_, variable, "units");
                coordinate.standardName = textAttribute(file_, variable, "standard_name");
                coordinate.axis = textAttribute(file_, variable, "axis");
            }
        }
        if (shape.hasTime) {
            TimeAxis& time = description.time;
            time.count = static_cast<int64_t>(shape.lengths[0]);
            time.name = dimensionName(file_.id, shape.dimensions[0]);
            time.values = coordinateValues(file_, shape.dimensions[0], shape.lengths[0]);
            const int variable = coordinateOf(file_, shape.dimensions[0]);
            if (variable >= 0) {
                time.units = textAttribute(file_, variable, "units");
                time.calendar = textAttribute(file_, variable, "calendar");
            }
        }
        return description;
    }

    ConvertedField read(const ConvertOptions& options, Progress& progress) override;

private:
    const Plan& planFor(const ConvertOptions& options);

    bool classic_;
    NetcdfFile file_;
    std::unique_ptr<Plan> plan_;
};

const Plan& NetcdfSource::planFor(const ConvertOptions& options) {
    if (plan_ && plan_->vars == options.vars) {
        return *plan_;
    }
    plan_.reset();
    const NetcdfFile& file = file_;
    auto plan = std::make_unique<Plan>();
    plan->vars = options.vars;
    plan->variables = findVelocity(file, options.vars);
    std::vector<std::string>& names = plan->names;
    std::vector<Shape> shapes;
    for (const int variable : plan->variables) {
        const std::string name = variableName(file.id, variable);
        const std::string what = "variable " + quoted(name);
        names.push_back(name);
        nc_type type = NC_NAT;
        check(nc_inq_vartype(file.id, variable, &type), what);
        if (type < NC_BYTE || type == NC_CHAR || type >= NC_STRING) {
            throw ConvertError(what + " is not numeric");
        }
        shapes.push_back(shapeOf(file, variable, name));
        const int64_t values = valueCount(shapes.back(), 1, what);
        if (!classic_) {
            // Compressed chunks hold at most what zlib's ratio allows; a variable that claims
            // more than that is refused before room is made for it.
            uint64_t stored = 0;
            const uint64_t available = inflateBound(file.size);
            if (!multiplyFits(static_cast<uint64_t>(values), typeBytes(file.id, type), stored) ||
                stored > available) {
                throw ConvertError("truncated: " + what + " declares " + std::to_string(values) +
                                   " values, more than the file's " + std::to_string(file.size) +
                                   " bytes can hold even compressed");
            }
        }
        plan->types.push_back(type);
        const ChunkWork work = chunkWorkOf(file.id, variable, type);
        if (work.need > readerMemoryBudget) {
            chunkTooLarge(name, work);
        }
        plan->work.push_back(work);
    }
    const Shape& shape = shapes[0];
    if (shape.hasTime && shape.lengths[0] == 0) {
        throw ConvertError("has no times");
    }
    for (size_t n = 1; n < shapes.size(); ++n) {
        if (shapes[n].U != shape.U || shapes[n].V != shape.V || shapes[n].W != shape.W ||
            shapes[n].hasTime != shape.hasTime ||
            (shape.hasTime && shapes[n].lengths[0] != shape.lengths[0])) {
            throw ConvertError("variables " + quoted(names[0]) + " and " + quoted(names[n]) +
                               " differ in their dimensions");
        }
    }
    plan->shape = shape;
    std::string uneven;
    for (size_t d = shape.hasTime ? 1 : 0; d < shape.lengths.size(); ++d) {
        if (unevenDimension(file.id, shape.dimensions[d], shape.lengths[d])) {
            // A list of plain names, as in "the coordinates of z, y are ...".
            uneven += (uneven.empty() ? "" : ", ") +
                      printableText(dimensionName(file.id, shape.dimensions[d]));
        }
    }
    if (!uneven.empty()) {
        plan->warnings.push_back("the coordinates of " + uneven +
                                 " are not evenly spaced; converted as if they were");
    }
    // The units as the file states them: whether they are a speed is the loading's to say.
    for (size_t n = 0; n < plan->variables.size(); ++n) {
        std::string units = textAttribute(file, plan->variables[n], "units");
        if (!units.empty()) {
            plan->statedUnits.push_back({names[n], std::move(units)});
        }
    }
    for (const int variable : plan->variables) {
        plan->unpacking.push_back(unpackingOf(file, variable));
    }
    // Each variable's chunk cache holds one chunk (a read of one time, or of a slab of levels,
    // takes it whole once); all stay filled when they fit the budget together, beside the
    // inflating of one more chunk.
    uint64_t caches = 0;
    uint64_t inflating = 0;
    for (const ChunkWork& work : plan->work) {
        caches += work.cache;
        inflating = std::max(inflating, work.need - work.cache);
    }
    plan->cachesKept = caches + inflating <= readerMemoryBudget;
    for (size_t c = 0; c < plan->variables.size(); ++c) {
        setChunkCache(file.id, plan->variables[c], plan->cachesKept ? plan->work[c].cache : 0);
    }
    plan_ = std::move(plan);
    return *plan_;
}

ConvertedField NetcdfSource::read(const ConvertOptions& options, Progress& progress) {
    const NetcdfFile& file = file_;
    const Plan& plan = planFor(options);
    const std::vector<int>& variables = plan.variables;
    const std::vector<std::string>& names = plan.names;
    const Shape& shape = plan.shape;
    if (shape.hasTime &&
        (options.time < 0 || static_cast<uint64_t>(options.time) >= shape.lengths[0])) {
        throw ConvertError("--time " + std::to_string(options.time) + " is beyond the " +
                           std::to_string(shape.lengths[0]) + " times of " + quoted(names[0]));
    }
    if (!shape.hasTime && options.time > 0) {
        throw ConvertError("--time given, but " + quoted(names[0]) + " has no time dimension");
    }

    const int64_t components = static_cast<int64_t>(variables.size());
    const int64_t fieldValues =
        valueCount(shape, variables.size(), "the field of " + quoted(names[0]));
    // The field handed back is the reader's to hold beside its budget.
    allowReaderField(static_cast<uint64_t>(fieldValues) * sizeof(float));
    ConvertedField converted;
    converted.keepMissing = options.keepMissing;
    std::vector<std::string> componentNames;
    for (const std::string& name : names) {
        componentNames.push_back(fieldName(name, "v"));
    }
    // Every value is stored below, plane by plane.
    converted.allocate(static_cast<int64_t>(shape.U), static_cast<int64_t>(shape.V),
                       static_cast<int64_t>(shape.W), componentNames, false);
    if (shape.hasTime) {
        converted.notes.push_back(timeNote(file, shape.dimensions[0], shape.lengths[0],
                                           static_cast<size_t>(options.time)));
    }
    converted.warnings = plan.warnings;
    converted.statedUnits = plan.statedUnits;

    const size_t spatial = shape.lengths.size() - (shape.hasTime ? 1 : 0);
    // A block of one variable at a time, of about a million values at most: z levels, or the
    // rows of one level where a plane is larger, or part of a row where a row is: bounded
    // memory (never more than the field, or the reader's budget), few calls into the library,
    // and a progress step each. Unpacked floats are read as floats, everything else as
    // doubles (a float widened to a double is the same number either way).
    constexpr size_t blockValues = size_t{1} << 20;
    const size_t plane = shape.U * shape.V;
    const size_t blockColumns = std::min(shape.U, blockValues);
    const size_t blockRows =
        blockColumns < shape.U ? 1 : std::max<size_t>(1, std::min(shape.V, blockValues / shape.U));
    const size_t slabLevels =
        spatial == 3 && blockRows == shape.V
            ? std::max<size_t>(1, std::min<size_t>(shape.W, blockValues / plane))
            : 1;
    std::vector<double> values;
    std::vector<float> floats;
    const int64_t steps = static_cast<int64_t>(shape.W) * components;
    // One variable at a time: its chunk cache filled while it is read and, when the caches
    // of all do not fit the budget together, let go of before the next.
    const auto readComponent = [&](int64_t c) {
        const size_t at = static_cast<size_t>(c);
        if (!plan.cachesKept) {
            setChunkCache(file.id, variables[c], plan.work[at].cache);
        }
        const Unpacking& unpacking = plan.unpacking[at];
        const nc_type type = plan.types[at];
        const bool asFloats = type == NC_FLOAT && !unpacking.packed;
        // Nearly always one or two fill values: compared in place, not searched for.
        const std::vector<double>& missing = unpacking.missing;
        const auto isMissing = [&missing](double stored) {
            switch (missing.size()) {
            case 0:
                return false;
            case 1:
                return stored == missing[0];
            case 2:
                return stored == missing[0] || stored == missing[1];
            default:
                return std::find(missing.begin(), missing.end(), stored) != missing.end();
            }
        };
        for (size_t k0 = 0; k0 < shape.W; k0 += slabLevels) {
            const size_t levels = std::min(slabLevels, shape.W - k0);
            for (size_t j0 = 0; j0 < shape.V; j0 += blockRows) {
                const size_t rows = std::min(blockRows, shape.V - j0);
                for (size_t i0 = 0; i0 < shape.U; i0 += blockColumns) {
                    const size_t columns = std::min(blockColumns, shape.U - i0);
                    size_t start[4] = {0, 0, 0, 0};
                    size_t counts[4] = {1, 1, 1, 1};
                    size_t d = 0;
                    if (shape.hasTime) {
                        start[d++] = static_cast<size_t>(options.time);
                    }
                    if (spatial == 3) {
                        start[d] = k0;
                        counts[d++] = levels;
                    }
                    start[d] = j0;
                    counts[d] = rows;
                    start[d + 1] = i0;
                    counts[d + 1] = columns;
                    const size_t block = levels * rows * columns;
                    int status = NC_NOERR;
                    errno = 0;
                    if (asFloats) {
                        floats.resize(block);
                        status =
                            nc_get_vara_float(file.id, variables[c], start, counts, floats.data());
                    } else {
                        values.resize(block);
                        status =
                            nc_get_vara_double(file.id, variables[c], start, counts, values.data());
                    }
                    if (status != NC_NOERR && status != NC_ERANGE) {
                        // HDF5 says only that the read failed (an HDF error); an allocation
                        // that failed in it (the reader's limit reached) left ENOMEM behind.
                        if (status == NC_ENOMEM || errno == ENOMEM) {
                            readOutOfMemory(names[c], plan.work[at]);
                        }
                        throw ConvertError("reading " + quoted(names[c]) + ": " +
                                           nc_strerror(status));
                    }
                    // Row by row: the block's values are in the field's order along x.
                    size_t n = 0;
                    for (size_t k = k0; k < k0 + levels; ++k) {
                        for (size_t j = j0; j < j0 + rows; ++j) {
                            const int64_t row =
                                static_cast<int64_t>((k * shape.V + j) * shape.U + i0);
                            for (size_t i = 0; i < columns; ++i, ++n) {
                                const double stored =
                                    asFloats ? static_cast<double>(floats[n]) : values[n];
                                const int64_t index =
                                    (row + static_cast<int64_t>(i)) * components + c;
                                if (isMissing(stored)) {
                                    converted.storeMissing(index);
                                } else if (unpacking.packed) {
                                    converted.store(index,
                                                    stored * unpacking.scale + unpacking.offset);
                                } else {
                                    converted.store(index, stored);
                                }
                            }
                        }
                    }
                    progress.update("reading",
                                    c * static_cast<int64_t>(shape.W) +
                                        static_cast<int64_t>(k0 + levels),
                                    steps);
                }
            }
        }
        if (!plan.cachesKept) {
            setChunkCache(file.id, variables[c], 0);
        }
    };
    for (int64_t c = 0; c < components; ++c) {
        try {
            readComponent(c);
        } catch (const std::bad_alloc&) {
            readOutOfMemory(names[c], plan.work[static_cast<size_t>(c)]);
        }
    }
    return converted;
}

}  // namespace

std::unique_ptr<FieldSource> openNetcdfSource(std::string_view bytes) {
    return std::make_unique<NetcdfSource>(bytes);
}

ConvertedField readNetcdfField(std::string_view bytes, const ConvertOptions& options,
                               Progress& progress) {
    NetcdfSource source(bytes);
    return source.read(options, progress);
}
