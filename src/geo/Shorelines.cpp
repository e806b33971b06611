// GSHHG's and a shapefile's lines, and their places on a grid; see Shorelines.h.
#include "geo/Shorelines.h"

#include <netcdf.h>
#include <shapefil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "common/InputFile.h"
#include "common/PrintableText.h"
#include "isolate/Isolated.h"
#include "readers/BinaryValues.h"

namespace {

// --- GSHHG's binned files -------------------------------------------------------------------
//
// A binned file cuts the globe into square bins, numbered row by row from the north-west
// corner (bin 0 starts at 0°E, 90°N). Each bin holds segments of polygons, each a run of
// points given as two unsigned 16-bit fractions (of 65535) of the bin's size from its
// south-west corner. A segment's word packs its number of points and its polygon's level:
// (points << 9) | (level << 6) | (exit side << 3) | entry side. Level 1 is the coast of
// land, 2 a lake, 3 an island in a lake and so on; Antarctica's grounding line is level 6,
// its ice front level 1 (those segments carry Embedded_ANT_flag 1), so level 1 alone draws
// the coast a ship would meet.

constexpr size_t gshhgMaxCount = size_t{1} << 26;  // bins, segments or points of a file

struct NetcdfFile {
    int id = -1;
    ~NetcdfFile() {
        if (id >= 0) {
            nc_close(id);
        }
    }
};

// The length of one-dimensional variable `name`, with its id.
std::optional<Problem> variableLength(int nc, const char* name, int& var, size_t& length) {
    int dims = 0;
    int dim = 0;
    if (nc_inq_varid(nc, name, &var) != NC_NOERR || nc_inq_varndims(nc, var, &dims) != NC_NOERR ||
        dims != 1 || nc_inq_vardimid(nc, var, &dim) != NC_NOERR ||
        nc_inq_dimlen(nc, dim, &length) != NC_NOERR) {
        return causeProblem(std::string("no one-dimensional variable ") + name);
    }
    if (length > gshhgMaxCount) {
        return causeProblem(std::string("variable ") + name + " holds " + std::to_string(length) +
                            " values, more than a shoreline file has");
    }
    return std::nullopt;
}

// libnetcdf's reader of a whole variable as `Value`.
int getWholeVariable(int nc, int var, int* values) {
    return nc_get_var_int(nc, var, values);
}
int getWholeVariable(int nc, int var, short* values) {
    return nc_get_var_short(nc, var, values);
}

// The one-dimensional variable `name` of `expected` values, whole.
template <typename Value>
std::optional<Problem> readValues(int nc, const char* name, size_t expected,
                                  std::vector<Value>& values) {
    int var = 0;
    size_t length = 0;
    if (auto refused = variableLength(nc, name, var, length)) {
        return refused;
    }
    if (length != expected) {
        return causeProblem(std::string("variable ") + name + " holds " + std::to_string(length) +
                            " values, not " + std::to_string(expected));
    }
    values.assign(length, 0);
    if (length > 0 && getWholeVariable(nc, var, values.data()) != NC_NOERR) {
        return causeProblem(std::string("cannot read variable ") + name);
    }
    return std::nullopt;
}

std::optional<Problem> readScalar(int nc, const char* name, int& value) {
    std::vector<int> values;
    if (auto refused = readValues(nc, name, 1, values)) {
        return refused;
    }
    value = values[0];
    return std::nullopt;
}

// --- Shapefiles -----------------------------------------------------------------------------
//
// shapelib reads through hooks that take no state of their own, so the two files it opens
// are the bytes of the one read going on in this thread.

struct MemoryFile {
    std::string_view bytes;
    uint64_t at = 0;
};

struct ShapefileBytes {
    std::string_view shp, shx;
    std::string messages;  // what shapelib reported
};

thread_local ShapefileBytes* shapefileBeingRead = nullptr;

bool endsWith(const char* name, const char* lowerSuffix) {
    const size_t length = std::strlen(name);
    const size_t suffix = std::strlen(lowerSuffix);
    if (length < suffix) {
        return false;
    }
    for (size_t i = 0; i < suffix; ++i) {
        const char c = name[length - suffix + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lowerSuffix[i]) {
            return false;
        }
    }
    return true;
}

SAFile memoryOpen(const char* name, const char* access) {
    if (shapefileBeingRead == nullptr || std::strpbrk(access, "wa+") != nullptr) {
        return nullptr;
    }
    std::string_view bytes;
    if (endsWith(name, ".shp")) {
        bytes = shapefileBeingRead->shp;
    } else if (endsWith(name, ".shx")) {
        bytes = shapefileBeingRead->shx;
    } else {
        return nullptr;
    }
    return reinterpret_cast<SAFile>(new MemoryFile{bytes, 0});
}

SAOffset memoryRead(void* to, SAOffset size, SAOffset count, SAFile file) {
    auto* memory = reinterpret_cast<MemoryFile*>(file);
    if (size == 0 || memory->at >= memory->bytes.size()) {
        return 0;
    }
    const SAOffset items = std::min<SAOffset>(count, (memory->bytes.size() - memory->at) / size);
    std::memcpy(to, memory->bytes.data() + memory->at, items * size);
    memory->at += items * size;
    return items;
}

SAOffset memoryWrite(void*, SAOffset, SAOffset, SAFile) {
    return 0;
}

// A seek anywhere succeeds, as with a file; a read past the end reads nothing. A negative
// offset comes as its unsigned form, which the sum wraps back.
SAOffset memorySeek(SAFile file, SAOffset offset, int whence) {
    auto* memory = reinterpret_cast<MemoryFile*>(file);
    const uint64_t base = whence == SEEK_CUR   ? memory->at
                          : whence == SEEK_END ? memory->bytes.size()
                                               : 0;
    memory->at = base + offset;
    return 0;
}

SAOffset memoryTell(SAFile file) {
    return reinterpret_cast<MemoryFile*>(file)->at;
}

int memoryFlush(SAFile) {
    return 0;
}

int memoryClose(SAFile file) {
    delete reinterpret_cast<MemoryFile*>(file);
    return 0;
}

int memoryRemove(const char*) {
    return -1;
}

void memoryError(const char* message) {
    if (shapefileBeingRead != nullptr && shapefileBeingRead->messages.size() < 1000) {
        if (!shapefileBeingRead->messages.empty()) {
            shapefileBeingRead->messages += "; ";
        }
        shapefileBeingRead->messages += message;
    }
}

double memoryAtof(const char* text) {
    return std::strtod(text, nullptr);
}

const unsigned char* bytesAt(std::string_view bytes, size_t at) {
    return reinterpret_cast<const unsigned char*>(bytes.data() + at);
}

uint32_t bigEndian32(std::string_view bytes, size_t at) {
    return static_cast<uint32_t>(readUnsigned(bytesAt(bytes, at), 4, false));
}

int32_t littleEndian32(std::string_view bytes, size_t at) {
    return static_cast<int32_t>(readElement(bytesAt(bytes, at), ElementType::Int32, true));
}

double littleEndian64(std::string_view bytes, size_t at) {
    return readElement(bytesAt(bytes, at), ElementType::Float64, true);
}

constexpr size_t shapefileHeader = 100;

// The header every shapefile's two files start with: its code, and its length in 16-bit
// words, which must be the file's.
std::optional<Problem> checkHeader(std::string_view bytes, const char* which) {
    if (bytes.size() < shapefileHeader) {
        return causeProblem(std::string("its ") + which + " file holds " +
                            std::to_string(bytes.size()) +
                            " bytes, less than a shapefile's header of 100");
    }
    if (bigEndian32(bytes, 0) != 9994) {
        return causeProblem(std::string("its ") + which + " file does not start as a shapefile's");
    }
    const uint64_t length = uint64_t{bigEndian32(bytes, 24)} * 2;
    if (length != bytes.size()) {
        return causeProblem(std::string("its ") + which + " file's header gives a length of " +
                            std::to_string(length) + " bytes, but it holds " +
                            std::to_string(bytes.size()));
    }
    return std::nullopt;
}

bool linesShape(int type) {
    return type == SHPT_ARC || type == SHPT_ARCZ || type == SHPT_ARCM || type == SHPT_POLYGON ||
           type == SHPT_POLYGONZ || type == SHPT_POLYGONM;
}

std::string shapeKind(int type) {
    switch (type) {
    case SHPT_NULL:
        return "null shapes";
    case SHPT_POINT:
    case SHPT_POINTZ:
    case SHPT_POINTM:
        return "points";
    case SHPT_MULTIPOINT:
    case SHPT_MULTIPOINTZ:
    case SHPT_MULTIPOINTM:
        return "multipoints";
    case SHPT_MULTIPATCH:
        return "multipatches";
    default:
        return "shapes of an unknown type";
    }
}

bool degrees(double lon, double lat) {
    return lon >= -360.0 && lon <= 360.0 && lat >= -90.0 && lat <= 90.0;
}

std::string notDegrees(const std::string& what) {
    return what +
           " not in degrees of longitude and latitude (-360 .. 360, -90 .. 90); a "
           "shapefile in projected coordinates cannot be placed on the map";
}

struct ShapeHandle {
    SHPHandle handle = nullptr;
    ~ShapeHandle() {
        if (handle != nullptr) {
            SHPClose(handle);
        }
    }
};

struct ShapeObject {
    SHPObject* object = nullptr;
    ~ShapeObject() {
        if (object != nullptr) {
            SHPDestroyObject(object);
        }
    }
};

// Record `index` (from 0) as a message names it: from 1, as a shapefile's records count.
std::string recordName(int index) {
    return "record " + std::to_string(int64_t{index} + 1);
}

// The parts of `shape`, record `index`, appended to `lines` as lines of two points or more.
std::optional<Problem> takeShape(const SHPObject& shape, int index, GeoLines& lines) {
    if (shape.nSHPType == SHPT_NULL) {
        return std::nullopt;
    }
    if (!linesShape(shape.nSHPType)) {
        return causeProblem(recordName(index) + " holds " + shapeKind(shape.nSHPType) +
                            ", not a polyline or a polygon");
    }
    const int vertices = shape.nVertices;
    const int parts = shape.nParts;
    if (vertices < 0 || parts < 0 ||
        (vertices > 0 && (shape.padfX == nullptr || shape.padfY == nullptr)) ||
        (parts > 0 && shape.panPartStart == nullptr)) {
        return causeProblem(recordName(index) + " gives a negative count of parts or points");
    }
    for (int part = 0; part < parts; ++part) {
        const int start = shape.panPartStart[part];
        if (start < 0 || start >= vertices || (part > 0 && start <= shape.panPartStart[part - 1])) {
            return causeProblem(recordName(index) + ": part " + std::to_string(part + 1) +
                                " starts at point " + std::to_string(start) +
                                ", not after the previous part and within the " +
                                std::to_string(vertices) + " points");
        }
    }
    for (int n = 0; n < vertices; ++n) {
        if (!std::isfinite(shape.padfX[n]) || !std::isfinite(shape.padfY[n])) {
            return causeProblem(recordName(index) +
                                " holds a point whose coordinates are not numbers");
        }
        if (!degrees(shape.padfX[n], shape.padfY[n])) {
            return causeProblem(notDegrees(recordName(index) + " holds a point"));
        }
    }
    const int lineCount = parts == 0 ? (vertices > 0 ? 1 : 0) : parts;
    for (int part = 0; part < lineCount; ++part) {
        const int start = parts == 0 ? 0 : shape.panPartStart[part];
        const int end = part + 1 < parts ? shape.panPartStart[part + 1] : vertices;
        if (end - start < 2) {
            continue;
        }
        GeoLine line;
        line.reserve(static_cast<size_t>(end - start));
        for (int n = start; n < end; ++n) {
            line.push_back({shape.padfX[n], shape.padfY[n]});
        }
        lines.push_back(std::move(line));
    }
    return std::nullopt;
}

constexpr off_t shapefileMaxBytes = off_t{1} << 30;

// The whole of the regular file `path` into `bytes`: no more than it held when opened, and
// refused when it grows or shrinks while read.
std::optional<Problem> readWholeFile(const std::string& path, std::string& bytes) {
    const OpenedFile opened = openRegularFile(path);
    if (opened.fd < 0) {
        return causeProblem(opened.cause);
    }
    const int fd = opened.fd;
    const struct stat& status = opened.status;
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* d) {
        ::close(*d);
        delete d;
    });
    if (status.st_size > shapefileMaxBytes) {
        return causeProblem("larger than a shapefile read here (1 GiB)");
    }
    bytes.assign(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return causeProblem(std::string("cannot read: ") + std::strerror(errno));
        }
        if (got == 0) {
            return causeProblem("changed while read (it became shorter)");
        }
        done += static_cast<size_t>(got);
    }
    char more = 0;
    if (::read(fd, &more, 1) > 0) {
        return causeProblem("changed while read (it grew)");
    }
    return std::nullopt;
}

// --- Placement --------------------------------------------------------------------------------

class LinePlacer {
public:
    LinePlacer(const Projection& projection, SceneLines& out)
        : projection_(projection), out_(out) {}

    void penUp() { down_ = false; }

    // The segment from `p` to `q`, the shorter way round.
    void segment(GeoPoint p, GeoPoint q) {
        if (!std::isfinite(p.lon) || !std::isfinite(p.lat) || !std::isfinite(q.lon) ||
            !std::isfinite(q.lat)) {
            down_ = false;
            return;
        }
        const double west = projection_.seamLongitude();
        const double east = west + 360.0;
        double a = west + std::fmod(p.lon - west, 360.0);
        if (a < west) {
            a += 360.0;
        }
        if (a >= east) {
            a = west;
        }
        const double d = std::remainder(q.lon - p.lon, 360.0);
        const double b = a + d;
        if (b > east || b < west) {
            // Across the seam: up to it, then on from its other side.
            const double seam = b > east ? east : west;
            const double t = (seam - a) / d;
            const double lat = p.lat + t * (q.lat - p.lat);
            const double other = b > east ? west : east;
            const double shift = b > east ? -360.0 : 360.0;
            piece(a, p.lat, seam, lat, true, false);
            piece(other, lat, b + shift, q.lat, false, true);
        } else {
            piece(a, p.lat, b, q.lat, true, true);
        }
    }

private:
    // Cuts the piece x0,y0 .. x1,y1 (degrees, unrolled from the west edge) to the grid.
    void piece(double x0, double y0, double x1, double y1, bool startsSegment, bool endsSegment) {
        double t0 = 0.0;
        double t1 = 1.0;
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        auto within = [&](double p, double q) {
            if (p == 0.0) {
                return q >= 0.0;
            }
            const double r = q / p;
            if (p < 0.0) {
                if (r > t1) {
                    return false;
                }
                t0 = std::max(t0, r);
            } else {
                if (r < t0) {
                    return false;
                }
                t1 = std::min(t1, r);
            }
            return true;
        };
        const double xMin = projection_.west();
        const double xMax = projection_.west() + projection_.longitudeSpan();
        const double yMin = projection_.south();
        const double yMax = projection_.south() + projection_.latitudeSpan();
        if (!within(-dx, x0 - xMin) || !within(dx, xMax - x0) || !within(-dy, y0 - yMin) ||
            !within(dy, yMax - y0)) {
            down_ = false;
            return;
        }
        const bool continues = down_ && startsSegment && t0 == 0.0;
        if (!continues) {
            out_.first.push_back(static_cast<int32_t>(out_.xy.size() / 2));
            out_.count.push_back(0);
            add(x0 + t0 * dx, y0 + t0 * dy);
        }
        add(t1 == 1.0 ? x1 : x0 + t1 * dx, t1 == 1.0 ? y1 : y0 + t1 * dy);
        down_ = endsSegment && t1 == 1.0;
    }

    void add(double lon, double lat) {
        const ScenePoint p = projection_.forward(lon, lat);
        out_.xy.push_back(static_cast<float>(std::clamp(p.x, -1.0, 1.0)));
        out_.xy.push_back(static_cast<float>(std::clamp(p.y, -1.0, 1.0)));
        ++out_.count.back();
    }

    const Projection& projection_;
    SceneLines& out_;
    bool down_ = false;
};

}  // namespace

std::string gshhgFolder() {
    const char* folder = std::getenv("FLOWMOTE_GSHHG_DIR");
    return folder != nullptr && *folder != '\0' ? folder : "/usr/share/gmt-gshhg";
}

std::string gshhgShorelineFile(const std::string& folder, char resolution) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + "binned_GSHHS_" + resolution + ".nc";
}

namespace {

// Nothing when the scalars of `a` describe bins that cover the globe once, and counts that are
// not negative; else why not.
std::optional<Problem> binsCoverTheGlobe(const GshhgArrays& a) {
    if (a.binMinutes <= 0 || a.binsAcross <= 0 || a.binsDown <= 0 ||
        int64_t{a.binsAcross} * a.binMinutes != 360 * 60 ||
        int64_t{a.binsDown} * a.binMinutes != 180 * 60 ||
        int64_t{a.binCount} != int64_t{a.binsAcross} * a.binsDown || a.segmentCount < 0 ||
        a.pointCount < 0) {
        return causeProblem("its bins (" + std::to_string(a.binCount) + " of " +
                            std::to_string(a.binMinutes) + " minutes, " +
                            std::to_string(a.binsAcross) + " x " + std::to_string(a.binsDown) +
                            ") do not cover the globe");
    }
    return std::nullopt;
}

// The shorelines of the GSHHG file `path` of `fileBytes` bytes, read by the NetCDF library in
// this process (the reading process's work).
std::optional<Problem> gshhgShorelines(const std::string& path, int64_t fileBytes,
                                       GeoLines& lines) {
    NetcdfFile file;
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, &file.id); status != NC_NOERR) {
        file.id = -1;
        return causeProblem(std::string("not a NetCDF file (") + nc_strerror(status) + ")");
    }
    const int nc = file.id;
    GshhgArrays a;
    std::optional<Problem> refused;
    if ((refused = readScalar(nc, "Bin_size_in_minutes", a.binMinutes)) ||
        (refused = readScalar(nc, "N_bins_in_360_longitude_range", a.binsAcross)) ||
        (refused = readScalar(nc, "N_bins_in_180_degree_latitude_range", a.binsDown)) ||
        (refused = readScalar(nc, "N_bins_in_file", a.binCount)) ||
        (refused = readScalar(nc, "N_segments_in_file", a.segmentCount)) ||
        (refused = readScalar(nc, "N_points_in_file", a.pointCount))) {
        return refused;
    }
    // The bins first: their count says how much of the rest to read.
    if ((refused = binsCoverTheGlobe(a))) {
        return refused;
    }
    // GSHHG's files hold a point in every 5 bytes or more (its compression of the fractions
    // gains little); a file that declares more points or segments than it has bytes is
    // refused before anything is read by its counts.
    if (a.pointCount > fileBytes || a.segmentCount > fileBytes) {
        return causeProblem("its " + std::to_string(a.pointCount) + " points in " +
                            std::to_string(a.segmentCount) + " segments are more than its " +
                            std::to_string(fileBytes) + " bytes can hold");
    }
    const auto bins = static_cast<size_t>(a.binCount);
    const auto segments = static_cast<size_t>(a.segmentCount);
    const auto points = static_cast<size_t>(a.pointCount);
    if ((refused = readValues(nc, "Id_of_first_segment_in_a_bin", bins, a.firstSegment)) ||
        (refused = readValues(nc, "N_segments_in_a_bin", bins, a.binSegments)) ||
        (refused = readValues(nc, "Embedded_npts_levels_exit_entry_for_a_segment", segments,
                              a.segmentWord)) ||
        (refused = readValues(nc, "Id_of_first_point_in_a_segment", segments, a.firstPoint)) ||
        (refused =
             readValues(nc, "Relative_longitude_from_SW_corner_of_bin", points, a.lonFraction)) ||
        (refused =
             readValues(nc, "Relative_latitude_from_SW_corner_of_bin", points, a.latFraction))) {
        return refused;
    }
    return gshhgLinesOf(a, lines);
}

}  // namespace

std::optional<Problem> gshhgLinesOf(const GshhgArrays& a, GeoLines& lines) {
    if (auto refused = binsCoverTheGlobe(a)) {
        return refused;
    }
    const int64_t pointCount = a.pointCount;
    const int64_t segmentCount = a.segmentCount;
    const auto bins = static_cast<size_t>(a.binCount);
    const auto segments = static_cast<size_t>(segmentCount);
    const auto points = static_cast<size_t>(pointCount);
    if (a.firstSegment.size() != bins || a.binSegments.size() != bins ||
        a.segmentWord.size() != segments || a.firstPoint.size() != segments ||
        a.lonFraction.size() != points || a.latFraction.size() != points) {
        return causeProblem("its arrays are not as long as its counts say");
    }
    const std::vector<int>& firstSegment = a.firstSegment;
    const std::vector<short>& binSegments = a.binSegments;
    const std::vector<int>& segmentWord = a.segmentWord;
    const std::vector<int>& firstPoint = a.firstPoint;
    const std::vector<short>& lonFraction = a.lonFraction;
    const std::vector<short>& latFraction = a.latFraction;
    const int binMinutes = a.binMinutes;
    const int binsAcross = a.binsAcross;
    // Every point belongs to one segment and every segment to one bin: the lines built are
    // then at most the file's own points, however its indices point (a segment named by
    // every bin would otherwise be built once a bin).
    std::vector<bool> taken(points);
    int64_t pointSum = 0;
    for (size_t s = 0; s < segments; ++s) {
        const int64_t count = segmentWord[s] >> 9;
        if (segmentWord[s] < 0 || firstPoint[s] < 0 || firstPoint[s] + count > pointCount) {
            return causeProblem("segment " + std::to_string(s) + " lies outside the file's " +
                                std::to_string(pointCount) + " points");
        }
        for (int64_t k = firstPoint[s]; k < firstPoint[s] + count; ++k) {
            if (taken[static_cast<size_t>(k)]) {
                return causeProblem("segment " + std::to_string(s) + " shares point " +
                                    std::to_string(k) + " with another segment");
            }
            taken[static_cast<size_t>(k)] = true;
        }
        pointSum += count;
    }
    if (pointSum != pointCount) {
        return causeProblem("its segments hold " + std::to_string(pointSum) +
                            " points, not the file's " + std::to_string(pointCount));
    }
    const double binDegrees = binMinutes / 60.0;
    std::vector<bool> binned(segments);
    for (size_t bin = 0; bin < bins; ++bin) {
        const int64_t first = firstSegment[bin];
        const int64_t count = binSegments[bin];
        if (first < 0 || count < 0 || first + count > segmentCount) {
            return causeProblem("bin " + std::to_string(bin) + " lies outside the file's " +
                                std::to_string(segmentCount) + " segments");
        }
        for (int64_t s = first; s < first + count; ++s) {
            if (binned[static_cast<size_t>(s)]) {
                return causeProblem("bin " + std::to_string(bin) + " names segment " +
                                    std::to_string(s) + ", which another bin holds");
            }
            binned[static_cast<size_t>(s)] = true;
        }
        const double west = static_cast<double>(bin % static_cast<size_t>(binsAcross)) * binDegrees;
        const double south =
            90.0 - static_cast<double>(bin / static_cast<size_t>(binsAcross) + 1) * binDegrees;
        for (int64_t s = first; s < first + count; ++s) {
            const int level = (segmentWord[s] >> 6) & 7;
            const int64_t n = segmentWord[s] >> 9;
            if (level != 1 || n < 2) {
                continue;
            }
            GeoLine line;
            line.reserve(static_cast<size_t>(n));
            for (int64_t k = firstPoint[s]; k < firstPoint[s] + n; ++k) {
                const auto u = static_cast<uint16_t>(lonFraction[k]);
                const auto v = static_cast<uint16_t>(latFraction[k]);
                line.push_back({west + u / 65535.0 * binDegrees, south + v / 65535.0 * binDegrees});
            }
            lines.push_back(std::move(line));
        }
    }
    return std::nullopt;
}

namespace {

std::optional<Problem> shapefileBytes(std::string_view shp, std::string_view shx, GeoLines& lines) {
    std::optional<Problem> refused;
    if ((refused = checkHeader(shp, ".shp")) || (refused = checkHeader(shx, ".shx"))) {
        return refused;
    }
    if ((shx.size() - shapefileHeader) % 8 != 0) {
        return causeProblem("its .shx file does not hold whole records of 8 bytes");
    }
    const int32_t type = littleEndian32(shp, 32);
    if (!linesShape(type)) {
        return causeProblem("it holds " + shapeKind(type) + " (shape type " + std::to_string(type) +
                            "), not polylines or polygons");
    }
    const double bounds[4] = {littleEndian64(shp, 36), littleEndian64(shp, 44),
                              littleEndian64(shp, 52), littleEndian64(shp, 60)};
    if (!degrees(bounds[0], bounds[1]) || !degrees(bounds[2], bounds[3])) {
        char text[160];
        std::snprintf(text, sizeof text, "its bounds (x %g .. %g, y %g .. %g) are", bounds[0],
                      bounds[2], bounds[1], bounds[3]);
        return causeProblem(notDegrees(text));
    }
    // Every record where the index puts it, within the .shp file, before shapelib reads any.
    const size_t records = (shx.size() - shapefileHeader) / 8;
    if (records > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return causeProblem("its .shx file indexes more records than can be read");
    }
    // Records that do not overlap: what shapelib builds of them is then bounded by the .shp
    // file's bytes (a point is 16 of them), however many times an index names one record.
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // [offset, end) with its header
    spans.reserve(records);
    for (size_t r = 0; r < records; ++r) {
        const uint64_t offset = uint64_t{bigEndian32(shx, shapefileHeader + 8 * r)} * 2;
        const uint64_t length = uint64_t{bigEndian32(shx, shapefileHeader + 8 * r + 4)} * 2;
        if (offset < shapefileHeader || offset + 8 + length > shp.size()) {
            return causeProblem(recordName(static_cast<int>(r)) +
                                ": its .shx file places it outside the .shp file's " +
                                std::to_string(shp.size()) + " bytes");
        }
        spans.emplace_back(offset, offset + 8 + length);
    }
    std::vector<size_t> order(records);
    for (size_t r = 0; r < records; ++r) {
        order[r] = r;
    }
    // Stable: of records at one place, the first two of the index are the ones named.
    std::stable_sort(order.begin(), order.end(),
                     [&spans](size_t a, size_t b) { return spans[a] < spans[b]; });
    for (size_t n = 1; n < records; ++n) {
        const size_t before = order[n - 1];
        const size_t after = order[n];
        if (spans[after].first < spans[before].second) {
            return causeProblem(recordName(static_cast<int>(std::max(before, after))) +
                                ": its .shx file places it over " +
                                recordName(static_cast<int>(std::min(before, after))));
        }
    }
    ShapefileBytes bytes{shp, shx, {}};
    shapefileBeingRead = &bytes;
    struct Reset {
        ~Reset() { shapefileBeingRead = nullptr; }
    } reset;
    SAHooks hooks{};
    hooks.FOpen = memoryOpen;
    hooks.FRead = memoryRead;
    hooks.FWrite = memoryWrite;
    hooks.FSeek = memorySeek;
    hooks.FTell = memoryTell;
    hooks.FFlush = memoryFlush;
    hooks.FClose = memoryClose;
    hooks.Remove = memoryRemove;
    hooks.Error = memoryError;
    hooks.Atof = memoryAtof;
    auto withMessages = [&bytes](std::string text) {
        return bytes.messages.empty() ? text : text + " (" + printableLine(bytes.messages) + ")";
    };
    ShapeHandle handle;
    handle.handle = SHPOpenLL("memory.shp", "rb", &hooks);
    if (handle.handle == nullptr) {
        return causeProblem(withMessages("shapelib cannot open it"));
    }
    int entities = 0;
    int fileType = 0;
    SHPGetInfo(handle.handle, &entities, &fileType, nullptr, nullptr);
    if (entities < 0 || static_cast<size_t>(entities) != records) {
        return causeProblem("its .shx file indexes " + std::to_string(records) +
                            " records, shapelib sees " + std::to_string(entities));
    }
    for (int r = 0; r < entities; ++r) {
        ShapeObject shape;
        shape.object = SHPReadObject(handle.handle, r);
        if (shape.object == nullptr) {
            return causeProblem(withMessages(recordName(r) + " cannot be read"));
        }
        if ((refused = takeShape(*shape.object, r, lines))) {
            return refused;
        }
    }
    return std::nullopt;
}

std::optional<Problem> shapefileLines(const std::string& path, GeoLines& lines) {
    if (!endsWith(path.c_str(), ".shp")) {
        return causeProblem("a shapefile's name ends in .shp");
    }
    std::string index = path;
    index.back() = index.back() == 'P' ? 'X' : 'x';
    std::string shp, shx;
    if (auto refused = readWholeFile(path, shp)) {
        return refused;
    }
    if (auto refused = readWholeFile(index, shx)) {
        refused->cause = "its index " + printableText(index) + ": " + refused->cause;
        return refused;
    }
    return shapefileBytes(shp, shx, lines);
}

// `read` with an allocation that fails refused as the file's fault, never an abort: what a
// reader builds is bounded by the file, so a file that still needs more than the machine
// gives cannot be shown.
template <typename Read>
std::optional<Problem> withinMemory(GeoLines& lines, Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        lines = GeoLines();
        return causeProblem("not enough memory for its lines");
    }
}

// Lines as the reading process hands them back: their count, then each line's count of
// points and its points (longitude, latitude), in the machine's own order.
std::string linesBytes(const GeoLines& lines) {
    std::string bytes;
    const auto put = [&bytes](uint64_t value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    put(lines.size());
    for (const GeoLine& line : lines) {
        put(line.size());
        bytes.append(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(GeoPoint));
    }
    return bytes;
}

}  // namespace

std::optional<Problem> linesOfHandBack(std::string_view bytes, int64_t maxPoints, GeoLines& lines) {
    int64_t pointsTaken = 0;
    size_t at = 0;
    const auto take = [&](uint64_t& value) {
        if (bytes.size() - at < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return true;
    };
    uint64_t count = 0;
    bool whole = take(count) && count <= (bytes.size() - at) / sizeof(uint64_t);
    lines.clear();
    if (whole) {
        lines.reserve(static_cast<size_t>(count));
    }
    for (uint64_t n = 0; whole && n < count; ++n) {
        uint64_t points = 0;
        whole = take(points) && points >= 2 && points <= (bytes.size() - at) / sizeof(GeoPoint) &&
                points <= static_cast<uint64_t>(maxPoints - pointsTaken);
        pointsTaken += whole ? static_cast<int64_t>(points) : 0;
        if (whole) {
            GeoLine line(static_cast<size_t>(points));
            std::memcpy(line.data(), bytes.data() + at, line.size() * sizeof(GeoPoint));
            at += line.size() * sizeof(GeoPoint);
            for (const GeoPoint& p : line) {
                whole =
                    whole && std::isfinite(p.lon) && std::isfinite(p.lat) && degrees(p.lon, p.lat);
            }
            lines.push_back(std::move(line));
        }
    }
    if (!whole || at != bytes.size()) {
        lines.clear();
        return causeProblem(
            "cannot read: the NetCDF library crashed on this file (its result is damaged)");
    }
    return std::nullopt;
}

std::optional<Problem> readGshhgShorelines(const std::string& path, GeoLines& lines) {
    // A regular file only, and its size as it was opened: what the counts are held to.
    const OpenedFile opened = openRegularFile(path);
    if (opened.fd < 0) {
        return causeProblem(opened.cause);
    }
    ::close(opened.fd);
    const int64_t fileBytes = opened.status.st_size;
    // Read by the NetCDF library in a process of its own, as every NetCDF file is: a damaged
    // file that crashes or hangs it costs one refusal.
    return withinMemory(lines, [&]() -> std::optional<Problem> {
        std::string bytes;
        try {
            Progress quiet;
            bytes = runIsolated(
                [&path, fileBytes](Progress&) {
                    GeoLines read;
                    if (const auto refused = gshhgShorelines(path, fileBytes, read)) {
                        throw ConvertError(refused->cause);
                    }
                    return linesBytes(read);
                },
                fileBytes, quiet, "the NetCDF library");
        } catch (const ConvertError& refused) {
            return causeProblem(refused.what());
        }
        return linesOfHandBack(bytes, fileBytes, lines);
    });
}

std::optional<Problem> readShapefileBytes(std::string_view shp, std::string_view shx,
                                          GeoLines& lines) {
    return withinMemory(lines, [&] { return shapefileBytes(shp, shx, lines); });
}

std::optional<Problem> readShapefileLines(const std::string& path, GeoLines& lines) {
    return withinMemory(lines, [&] { return shapefileLines(path, lines); });
}

SceneLines placeLines(const GeoLines& lines, const Projection& projection) {
    SceneLines out;
    if (!(projection.longitudeSpan() > 0.0) || !(projection.latitudeSpan() > 0.0) ||
        !std::isfinite(projection.west()) || !std::isfinite(projection.south())) {
        return out;
    }
    LinePlacer placer(projection, out);
    for (const GeoLine& line : lines) {
        placer.penUp();
        for (size_t n = 1; n < line.size(); ++n) {
            placer.segment(line[n - 1], line[n]);
        }
    }
    return out;
}
