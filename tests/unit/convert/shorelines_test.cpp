// Lines over a map: GSHHG's binned shorelines, shapefiles (and what a hostile one cannot do),
// and their placement on grids of every range of longitudes.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "geo/Shorelines.h"

namespace {

// Whether a line reader read its lines; when it refused, its cause in `error`.
bool linesRead(const std::optional<Problem>& refused, std::string& error) {
    // On success `error` is left as it was, so a test that reuses one string across reads may look
    // at its words only after a refusal.
    if (refused) {
        error = refused->cause;
    }
    return !refused;
}

// The trailing slash lets tests append a bare file name. FLOWMOTE_FIXTURES has to be a string
// given by the build.
const std::string shapefiles = std::string(FLOWMOTE_FIXTURES) + "/shapefile/";

// A file that cannot be opened gives an empty string and no error, so a caller that relies on the
// contents checks their size first.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Overwrites four bytes in place, lowest first, and never lengthens the string: `at + 3` must
// already lie inside it. Shapefiles keep shape types, counts and part starts in this order, so
// 0x80000000 is stored as 00 00 00 80.
void putLittle32(std::string& bytes, size_t at, uint32_t value) {
    for (int n = 0; n < 4; ++n) {
        bytes[at + n] = static_cast<char>(value >> (8 * n));
    }
}

// The counterpart for the fields a shapefile stores highest byte first: its file code, and the
// lengths and offsets of its headers and index, which count 16-bit words rather than bytes. The
// code 9994, 0x270a, becomes 00 00 27 0a.
void putBig32(std::string& bytes, size_t at, uint32_t value) {
    for (int n = 0; n < 4; ++n) {
        bytes[at + n] = static_cast<char>(value >> (24 - 8 * n));
    }
}

// Also overwrites in place, so eight bytes must already exist from `at`.
void putDouble(std::string& bytes, size_t at, double value) {
    std::memcpy(bytes.data() + at, &value, 8);  // the host is little-endian, as the format
}

// The nearest distance in degrees from (lon, lat) to a point of `lines`, longitudes compared
// the short way round.
double nearest(const GeoLines& lines, double lon, double lat) {
    // With no points at all this value is returned. It fails a "nearer than" check but passes a
    // "farther than" one, so the absence checks mean something only beside presence checks on the
    // same lines.
    double best = 1e9;
    for (const GeoLine& line : lines) {
        for (const GeoPoint& p : line) {
            // The remainder lies within -180 .. 180, so a point at 354.4 compared with -5.6
            // differs by 360 and counts as 0 degrees away.
            const double dlon = std::remainder(p.lon - lon, 360.0);
            // Both axes count as plain degrees, with no shrinking of longitude towards the poles,
            // and only stored points are measured, not the segments between them. The tolerances
            // of the callers have to allow for the spacing of points.
            best = std::min(best, std::hypot(dlon, p.lat - lat));
        }
    }
    return best;
}

// Each call makes a new folder and returns it with a trailing slash, so a test can append names
// directly. Nothing here deletes it: the tests do that at their end.
std::string temporaryFolder() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/flowmote-shorelines-XXXXXX";
    const char* made = ::mkdtemp(name);
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
    // function has to return a string.
    EXPECT_NE(made, nullptr);
    return made != nullptr ? std::string(made) + "/" : std::string("/tmp/");
}

}  // namespace

// --- GSHHG ----------------------------------------------------------------------------------

TEST(GshhgShorelines, WellKnownCoastsAndNotTheGroundingLine) {
    // Reads the GSHHG files installed under this fixed path, whatever FLOWMOTE_GSHHG_DIR says, so
    // the test needs them on the machine.
    for (const char resolution : {'c', 'l'}) {
        const std::string path = gshhgShorelineFile("/usr/share/gmt-gshhg", resolution);
        GeoLines lines;
        std::string error;
        ASSERT_TRUE(linesRead(readGshhgShorelines(path, lines), error)) << path << ": " << error;
        EXPECT_LT(nearest(lines, -5.6, 35.95), 0.2) << resolution << ": Strait of Gibraltar";
        EXPECT_LT(nearest(lines, 18.47, -34.36), 0.2) << resolution << ": Cape of Good Hope";
        // Antarctica can be outlined by its ice front or by its grounding line. This check and the
        // next together pin the choice: the front at 78 south must be there, the grounding line
        // near 84 south must not.
        EXPECT_LT(nearest(lines, 180.0, -78.0), 0.5) << resolution << ": the Ross Ice Shelf front";
        EXPECT_GT(nearest(lines, 180.0, -84.0), 2.0) << resolution << ": its grounding line";
        EXPECT_GT(nearest(lines, -30.0, 30.0), 5.0) << resolution << ": the open Atlantic";
        // Lake shores are left out of the lines, so the nearest point kept has to be well away
        // from this one.
        EXPECT_GT(nearest(lines, 32.5, -2.0), 0.5) << resolution << ": Lake Victoria's shore";
    }
}

namespace {

// A binned file of 4 x 2 bins of 90 degrees, written with the library: one segment of two
// points in the south-west bin (bin 4, rows counted from the north), and one of a lake.
struct BinnedFile {
    // The three sizes have to agree: 5400 minutes are 90 degrees, which makes 4 bins round 360
    // degrees and 2 over 180. A test that changes one on purpose makes a file to be refused.
    int binMinutes = 5400;
    int binsAcross = 4;
    int binsDown = 2;
    // One entry a bin, row by row, so 4 x 2 bins need eight here and eight in `binSegments`. Bin 4
    // starts at segment 0 and holds two; the other bins are empty, and their starts still have to
    // lie in the range 0 .. 2.
    std::vector<int> firstSegment = {0, 0, 0, 0, 0, 2, 2, 2};
    std::vector<short> binSegments = {0, 0, 0, 0, 2, 0, 0, 0};
    // The point count sits from bit 9 up and the level in the bits from 6, with the exit and entry
    // bits below left at zero. The first word is 1024 + 64: two points at level 1, a coast. The
    // second is 1024 + 128: two points at level 2, a lake.
    std::vector<int> segmentWord = {(2 << 9) | (1 << 6), (2 << 9) | (2 << 6)};
    // Segment 0 owns points 0 and 1, segment 1 owns points 2 and 3, so no point is shared and
    // every one is used.
    std::vector<int> firstPoint = {0, 2};
    // Positions are fractions of a bin from its south-west corner, 0 .. 65535, kept in signed
    // shorts. 65535 is therefore stored as -1, which a reader must turn back to unsigned.
    std::vector<short> lon = {0, static_cast<short>(65535), 100, 200};
    // Must be as long as `lon`, whose size alone sets the point dimension in the file.
    std::vector<short> lat = {static_cast<short>(32768), 0, 100, 200};
    // Kept apart from the size of `lon` so that a test can make the file state a count its arrays
    // do not have.
    int pointCount = 4;
    bool withPoints = true;

    // The assertions return from this method alone: after a failed write the calling test still
    // goes on to its read.
    void write(const std::string& path) const {
        int nc = 0;
        ASSERT_EQ(nc_create(path.c_str(), NC_CLOBBER, &nc), NC_NOERR);
        int one = 0, bins = 0, segs = 0, pts = 0;
        nc_def_dim(nc, "Dimension_of_scalar", 1, &one);
        nc_def_dim(nc, "Dimension_of_bin_arrays", firstSegment.size(), &bins);
        nc_def_dim(nc, "Dimension_of_segment_arrays", segmentWord.size(), &segs);
        nc_def_dim(nc, "Dimension_of_point_arrays", lon.size(), &pts);
        // Segment and bin counts are derived, so they follow a test's changes to the arrays and
        // bin sizes. The point count is taken from its field instead.
        const int segmentCount = static_cast<int>(segmentWord.size());
        const int binCount = binsAcross * binsDown;
        // The table holds pointers to members and to the two locals above, and is used twice: once
        // to define the variables, once to fill them.
        const struct {
            const char* name;
            const int* value;
        } scalars[] = {{"Bin_size_in_minutes", &binMinutes},
                       {"N_bins_in_360_longitude_range", &binsAcross},
                       {"N_bins_in_180_degree_latitude_range", &binsDown},
                       {"N_bins_in_file", &binCount},
                       {"N_segments_in_file", &segmentCount},
                       {"N_points_in_file", &pointCount}};
        // `ids[k]` belongs to `scalars[k]`, so the array and both loops over it have to match the
        // six rows of the table.
        int ids[6], firstSegmentId, binSegmentsId, wordId, firstPointId, lonId = 0, latId = 0;
        for (int k = 0; k < 6; ++k) {
            nc_def_var(nc, scalars[k].name, NC_INT, 1, &one, &ids[k]);
        }
        nc_def_var(nc, "Id_of_first_segment_in_a_bin", NC_INT, 1, &bins, &firstSegmentId);
        nc_def_var(nc, "N_segments_in_a_bin", NC_SHORT, 1, &bins, &binSegmentsId);
        nc_def_var(nc, "Embedded_npts_levels_exit_entry_for_a_segment", NC_INT, 1, &segs, &wordId);
        nc_def_var(nc, "Id_of_first_point_in_a_segment", NC_INT, 1, &segs, &firstPointId);
        // Without points both variables are missing while their dimension stays, so a reader finds
        // no such variable rather than an empty one.
        if (withPoints) {
            nc_def_var(nc, "Relative_longitude_from_SW_corner_of_bin", NC_SHORT, 1, &pts, &lonId);
            nc_def_var(nc, "Relative_latitude_from_SW_corner_of_bin", NC_SHORT, 1, &pts, &latId);
        }
        // A file created in the classic format takes data only after its definitions are ended, so
        // every variable has to be defined above this call.
        ASSERT_EQ(nc_enddef(nc), NC_NOERR);
        for (int k = 0; k < 6; ++k) {
            nc_put_var_int(nc, ids[k], scalars[k].value);
        }
        nc_put_var_int(nc, firstSegmentId, firstSegment.data());
        nc_put_var_short(nc, binSegmentsId, binSegments.data());
        nc_put_var_int(nc, wordId, segmentWord.data());
        nc_put_var_int(nc, firstPointId, firstPoint.data());
        if (withPoints) {
            nc_put_var_short(nc, lonId, lon.data());
            nc_put_var_short(nc, latId, lat.data());
        }
        // Closing flushes what the library still holds. The file has to be complete here, as the
        // tests read it by its path straight afterwards.
        ASSERT_EQ(nc_close(nc), NC_NOERR);
    }
};

}  // namespace

TEST(GshhgShorelines, BinsFromTheNorthWestAndUnsignedFractions) {
    const std::string path = temporaryFolder() + "binned.nc";
    BinnedFile().write(path);
    GeoLines lines;
    std::string error;
    ASSERT_TRUE(linesRead(readGshhgShorelines(path, lines), error)) << error;
    ASSERT_EQ(lines.size(), 1u);  // the lake left out
    ASSERT_EQ(lines[0].size(), 2u);
    // Bin 4: the second row from the north, the first column: 0 .. 90 east, 90 .. 0 south.
    EXPECT_NEAR(lines[0][0].lon, 0.0, 1e-9);
    // The fraction is divided by 65535, not 65536: 32768 gives 45.0007 degrees above the bin's
    // south edge, a latitude of about -44.9993. The tolerance of 1e-9 tells the two divisors
    // apart.
    EXPECT_NEAR(lines[0][0].lat, -90.0 + 32768.0 / 65535.0 * 90.0, 1e-9);
    EXPECT_NEAR(lines[0][1].lon, 90.0, 1e-9);  // 65535: the bin's east edge, not -1
    EXPECT_NEAR(lines[0][1].lat, -90.0, 1e-9);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(GshhgShorelines, CorruptFilesRefused) {
    // Each case spoils one thing in a good file and names words its cause must contain. With 5000
    // minutes, 4 bins cover 20000 of the 21600 minutes round the globe. Bin 7 starting at segment
    // 2 with one segment needs a third of two. Segment 1 starting at point 3 with two points needs
    // a fifth of four.
    const struct {
        const char* name;
        std::function<void(BinnedFile&)> spoil;
        const char* words;
    } cases[] = {
        {"bins not covering the globe", [](BinnedFile& f) { f.binMinutes = 5000; }, "globe"},
        {"a bin's segments past the end", [](BinnedFile& f) { f.binSegments[7] = 1; },
         "bin 7 lies outside"},
        {"a negative first segment", [](BinnedFile& f) { f.firstSegment[0] = -1; },
         "bin 0 lies outside"},
        {"a segment's points past the end", [](BinnedFile& f) { f.firstPoint[1] = 3; },
         "segment 1 lies outside"},
        {"a negative segment word", [](BinnedFile& f) { f.segmentWord[0] = -512; },
         "segment 0 lies outside"},
        {"points that do not add up", [](BinnedFile& f) { f.segmentWord[1] = 1 << 9; },
         "hold 3 points"},
        {"more points than the file has bytes", [](BinnedFile& f) { f.pointCount = 1 << 26; },
         "its 67108864 points in 2 segments are more than its"},
        {"a count that is not the array's", [](BinnedFile& f) { f.pointCount = 5; },
         "holds 4 values, not 5"},
        {"no points", [](BinnedFile& f) { f.withPoints = false; },
         "no one-dimensional variable Relative_longitude"},
        // Indices that name one thing twice: each would be built once for every name.
        {"two bins naming one segment",
         [](BinnedFile& f) {
             // Bin 4 already holds segment 0, so bin 5 naming it as well is a second claim, though
             // the index itself is in range.
             f.binSegments[5] = 1;
             f.firstSegment[5] = 0;
         },
         "bin 5 names segment 0, which another bin holds"},
        {"segments sharing points",
         [](BinnedFile& f) {
             // Both segments now start at point 0. Their counts still add up to the 4 points
             // stated, so the sum does not give the overlap away.
             f.firstPoint[1] = 0;
             // Level 1 in place of 2 makes this a coast like segment 0, so the case does not
             // depend on how lakes are handled.
             f.segmentWord[1] = (2 << 9) | (1 << 6);
         },
         "segment 1 shares point 0 with another segment"},
    };
    const std::string folder = temporaryFolder();
    for (const auto& c : cases) {
        // A new good file for each case keeps one case's damage out of the next. They share one
        // path, which the write replaces.
        BinnedFile file;
        c.spoil(file);
        const std::string path = folder + "spoilt.nc";
        file.write(path);
        GeoLines lines;
        std::string error;
        EXPECT_FALSE(linesRead(readGshhgShorelines(path, lines), error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
    }
    GeoLines lines;
    std::string error;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // read below.
    std::ofstream(folder + "text.nc") << "not NetCDF";
    EXPECT_FALSE(linesRead(readGshhgShorelines(folder + "text.nc", lines), error));
    EXPECT_NE(error.find("not a NetCDF file"), std::string::npos) << error;
    EXPECT_FALSE(linesRead(readGshhgShorelines(folder + "none.nc", lines), error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Special files are refused before any reading process opens them (a pipe would never
    // answer).
    ASSERT_EQ(::mkfifo((folder + "pipe.nc").c_str(), 0600), 0);
    std::filesystem::create_directory(folder + "folder.nc");
    for (const char* name : {"pipe.nc", "folder.nc"}) {
        EXPECT_FALSE(linesRead(readGshhgShorelines(folder + name, lines), error)) << name;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << name << ": " << error;
    }
    std::filesystem::remove_all(folder);
}

// Files whose indices would multiply them: a GSHHG file of 4 MB whose every bin names one
// segment of a million points (16 GB of lines once a bin), and a shapefile whose index names
// one record of 100,000 points 100,000 times (160 GB). Both are refused at once, the reading
// process staying within a bound the test measures.
TEST(GshhgShorelines, IndicesThatMultiplyAreRefusedWithinABound) {
    const std::string folder = temporaryFolder();
    constexpr int points = 1 << 20;
    BinnedFile file;
    file.binMinutes = 600;  // 36 x 18 bins of 10 degrees
    file.binsAcross = 36;
    file.binsDown = 18;
    file.firstSegment.assign(648, 0);
    file.binSegments.assign(648, 1);
    // One segment carries every point, so the point total agrees with `pointCount` and only the
    // 648 bins naming it are wrong. The shifted count is 2^29, which still fits an int.
    file.segmentWord = {(points << 9) | (1 << 6)};
    file.firstPoint = {0};
    file.lon.assign(points, 100);
    file.lat.assign(points, 200);
    file.pointCount = points;
    file.write(folder + "multiplied.nc");
    GeoLines lines;
    std::string error;
    EXPECT_FALSE(linesRead(readGshhgShorelines(folder + "multiplied.nc", lines), error));
    // Bin 0 takes segment 0 first, so the refusal comes at the second bin, before any further
    // copy.
    EXPECT_EQ(error, "bin 1 names segment 0, which another bin holds");
    // The peak memory of the read, measured in a process of its own (and its reading
    // process), apart from what this test program has used before.
    int ends[2] = {-1, -1};
    // The child measures itself and sends the figure back through this pipe, as its memory is not
    // visible to the parent otherwise.
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        GeoLines read;
        // The outcome is not looked at here, as the parent has already checked it above. Only the
        // memory used counts.
        readGshhgShorelines(folder + "multiplied.nc", read);
        rusage self{}, children{};
        ::getrusage(RUSAGE_SELF, &self);
        ::getrusage(RUSAGE_CHILDREN, &children);
        // For children the system reports the largest one waited for, not a sum, so this is the
        // greater of the reader and its reading process. Linux gives the value in KB.
        const long peak = std::max(self.ru_maxrss, children.ru_maxrss);
        ::_exit(::write(ends[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
    }
    ::close(ends[1]);
    // Stays 0 if the child ends before writing. The parent closed its own writing end above, so
    // the read then returns instead of waiting for ever.
    long peakKb = 0;
    EXPECT_EQ(::read(ends[0], &peakKb, sizeof peakKb), static_cast<ssize_t>(sizeof peakKb));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(reader, &status, 0);
    // A 0 would pass the upper bound below without anything having been measured.
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 256 * 1024) << "KB at most, where the lines would need 16 GB";

    // One polyline record of 100,000 points, named by every entry of the index.
    constexpr uint32_t count = 100000;
    // The sum is 1,600,048 bytes: 4 of shape type, 32 of box and 8 of counts make the 44, then 4
    // for the one part start and 16 for each point.
    const uint32_t content = 44 + 4 + 16 * count;  // shape type, box, counts, a part, points
    // The file header takes 100 bytes and the record header 8. The points and the part start are
    // left as zero bytes, so all the points lie at 0, 0.
    std::string shp(100 + 8 + content, '\0');
    putBig32(shp, 0, 9994);
    // Lengths count 16-bit words, hence the halves here and below.
    putBig32(shp, 24, static_cast<uint32_t>(shp.size() / 2));
    putLittle32(shp, 28, 1000);
    // Shape type 3 is a polyline. The record repeats it at byte 108, at the start of its content.
    putLittle32(shp, 32, 3);
    putBig32(shp, 100, 1);
    putBig32(shp, 104, content / 2);
    putLittle32(shp, 108, 3);
    putLittle32(shp, 144, 1);
    putLittle32(shp, 148, count);
    std::string shx(100 + 8 * count, '\0');
    // The index has the same header as the main file but for its length, which the next step
    // corrects.
    shx.replace(0, 100, shp.substr(0, 100));
    putBig32(shx, 24, static_cast<uint32_t>(shx.size() / 2));
    for (uint32_t r = 0; r < count; ++r) {
        // Each entry is an offset and a length in words. 50 words are byte 100, where the single
        // record starts, so each entry alone is valid and only the repetition is wrong.
        putBig32(shx, 100 + 8 * r, 50);
        putBig32(shx, 104 + 8 * r, content / 2);
    }
    EXPECT_FALSE(linesRead(readShapefileBytes(shp, shx, lines), error));
    EXPECT_EQ(error, "record 2: its .shx file places it over record 1");
    // The same vector went through the refused GSHHG read above, so this shows that neither
    // refusal left lines in it.
    EXPECT_TRUE(lines.empty());
    std::filesystem::remove_all(folder);
}

// What the reading process hands back is taken only whole: counts checked against the bytes,
// lines of two points or more, points in degrees.
TEST(GshhgShorelines, HandBackTrustedInNothing) {
    // Builds the bytes as the reading process sends them: a line count, then for each line its
    // point count and its points, 16 bytes each. The line count is given separately so that a case
    // can misstate it.
    const auto handBack = [](const std::vector<GeoLine>& lines, uint64_t countSaid) {
        std::string bytes(reinterpret_cast<const char*>(&countSaid), 8);
        for (const GeoLine& line : lines) {
            const uint64_t points = line.size();
            bytes.append(reinterpret_cast<const char*>(&points), 8);
            bytes.append(reinterpret_cast<const char*>(line.data()), line.size() * 16);
        }
        return bytes;
    };
    const GeoLines two = {{{10, 0}, {20, 0}, {20, 10}}, {{-170, 5}, {170, 5}}};
    GeoLines lines;
    std::string error;
    // The 5 is the most points accepted, and these lines have exactly 5, so the limit itself is
    // allowed. The last case below sends 101 against 100.
    ASSERT_TRUE(linesRead(linesOfHandBack(handBack(two, 2), 5, lines), error)) << error;
    EXPECT_EQ(lines, two);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The good bytes are 104 long: 8, then 8 + 48, then 8 + 32. Cutting at 50 ends inside the
    // first line's points. Bytes 8 to 15 are that line's point count, and 2^60 points of 16 bytes
    // are 2^64, which wraps to 0 in 64 bits, so a size check that multiplies would miss it.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"more lines said than sent", handBack(two, 3)},
        {"a line said of 2^60 points",
         handBack(two, 2).replace(8, 8, std::string("\0\0\0\0\0\0\0\x10", 8))},
        {"cut short", handBack(two, 2).substr(0, 50)},
        {"bytes left over", handBack(two, 2) + "x"},
        {"a line of one point", handBack({{{1, 2}}}, 1)},
        {"a point that is no number", handBack({{{1, 2}, {nan, 3}}}, 1)},
        {"a latitude past the pole", handBack({{{1, 2}, {3, 91}}}, 1)},
        {"more points than the file's bytes", handBack({GeoLine(101, {1, 2})}, 1)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(linesRead(linesOfHandBack(c.bytes, 100, lines), error)) << c.name;
        // `lines` still holds the two good lines when the first case starts, so this also shows
        // that a refusal empties what was there.
        EXPECT_TRUE(lines.empty()) << c.name;
        EXPECT_NE(error.find("its result is damaged"), std::string::npos)
            << c.name << ": " << error;
    }
}

TEST(GshhgShorelines, FolderFromTheEnvironment) {
    ::unsetenv("FLOWMOTE_GSHHG_DIR");
    EXPECT_EQ(gshhgShorelineFile(gshhgFolder(), 'c'), "/usr/share/gmt-gshhg/binned_GSHHS_c.nc");
    ::setenv("FLOWMOTE_GSHHG_DIR", "/elsewhere", 1);
    // The second call has to see the new value, so the folder must be looked up each time and not
    // remembered from the first.
    EXPECT_EQ(gshhgShorelineFile(gshhgFolder(), 'l'), "/elsewhere/binned_GSHHS_l.nc");
    ::unsetenv("FLOWMOTE_GSHHG_DIR");
}

// --- Shapefiles -----------------------------------------------------------------------------

TEST(Shapefile, PolylinePartsAndPolygonRings) {
    GeoLines lines;
    std::string error;
    ASSERT_TRUE(linesRead(readShapefileLines(shapefiles + "lines.shp", lines), error)) << error;
    EXPECT_EQ(lines, (GeoLines{{{10, 0}, {20, 0}, {20, 10}}, {{-170, 5}, {170, 5}}}));
    // Emptied so that the next comparison sees the square alone, whether or not a read replaces
    // what it is given.
    lines.clear();
    ASSERT_TRUE(linesRead(readShapefileLines(shapefiles + "square.shp", lines), error)) << error;
    // A ring keeps its closing point: five points for four corners, the last equal to the first.
    EXPECT_EQ(lines, (GeoLines{{{10, 40}, {10, 60}, {30, 60}, {30, 40}, {10, 40}}}));
}

// Bytes of lines.shp, whose one record (from byte 100) holds 2 parts and 5 points: its
// shape type at 108, its part count at 144, its point count at 148, its part starts at 152
// and 156, its points from 160.
TEST(Shapefile, HostileBytesRefusedWithTheirCause) {
    const std::string shp = fileBytes(shapefiles + "lines.shp");
    const std::string shx = fileBytes(shapefiles + "lines.shx");
    // The offsets in the cases hold only for this layout: 100 of file header, 8 of record header,
    // 44 of type, box and counts, 8 of part starts and 80 of points. The check stops the test if
    // the fixture changes or cannot be read.
    ASSERT_EQ(shp.size(), 240u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case alters the main file, the index or both through the two strings. Bytes 36 and 52
    // are the west and east bounds in the header, 160 and 168 the first point's longitude and
    // latitude, and index byte 100 the first entry's offset, followed by its length.
    const struct {
        const char* name;
        std::function<void(std::string&, std::string&)> spoil;
        const char* words;
    } cases[] = {
        {"truncated .shp", [](std::string& s, std::string&) { s.resize(200); },
         "gives a length of 240 bytes, but it holds 200"},
        {"empty .shp", [](std::string& s, std::string&) { s.clear(); },
         "holds 0 bytes, less than a shapefile's header"},
        {"empty .shx", [](std::string&, std::string& x) { x.clear(); }, "its .shx file holds 0"},
        {"not a shapefile", [](std::string& s, std::string&) { s[3] = 'x'; },
         "does not start as a shapefile's"},
        {".shx offset past the end", [](std::string&, std::string& x) { putBig32(x, 100, 1000); },
         "record 1: its .shx file places it outside"},
        {".shx length past the end",
         [](std::string&, std::string& x) { putBig32(x, 104, 0x7fffffff); },
         "record 1: its .shx file places it outside"},
        {".shx of a part record",
         [](std::string&, std::string& x) {
             x.resize(104);
             // 52 words are the 104 bytes now left, so the stated length is right and the half
             // entry is all there is to refuse.
             putBig32(x, 24, 52);
         },
         "whole records"},
        {"2^31 parts", [](std::string& s, std::string&) { putLittle32(s, 144, 0x80000000u); },
         "record 1 cannot be read"},
        {"2^31 - 1 points", [](std::string& s, std::string&) { putLittle32(s, 148, 0x7fffffffu); },
         "record 1 cannot be read"},
        {"parts out of order", [](std::string& s, std::string&) { putLittle32(s, 156, 0); },
         "record 1"},
        {"a part past the points", [](std::string& s, std::string&) { putLittle32(s, 156, 5); },
         "record 1"},
        // An index that names one record twice, or two records over each other: what shapelib
        // builds would otherwise multiply with the index, not the bytes.
        {".shx naming a record twice",
         [](std::string&, std::string& x) {
             x += x.substr(100, 8);
             // The header has to state the longer index, (108 + 8) / 2 = 58 words, or the length
             // check would refuse it before the repeated record is reached.
             putBig32(x, 24, static_cast<uint32_t>(x.size() / 2));
         },
         "record 2: its .shx file places it over record 1"},
        {".shx placing a record inside another",
         [](std::string&, std::string& x) {
             x += x.substr(100, 8);
             // Byte 108 is the start of the second entry. With a length of 0 it claims no content,
             // yet its place within record 1 is enough for a refusal.
             putBig32(x, 108, 52);  // byte 104, within record 1
             putBig32(x, 112, 0);
             putBig32(x, 24, static_cast<uint32_t>(x.size() / 2));
         },
         "record 2: its .shx file places it over record 1"},
        {"points in the header", [](std::string& s, std::string&) { putLittle32(s, 32, 1); },
         "holds points (shape type 1), not polylines or polygons"},
        {"a multipatch record", [](std::string& s, std::string&) { putLittle32(s, 108, 31); },
         "record 1"},
        {"a NaN longitude", [nan](std::string& s, std::string&) { putDouble(s, 160, nan); },
         "record 1 holds a point whose coordinates are not numbers"},
        {"an infinite latitude", [inf](std::string& s, std::string&) { putDouble(s, 168, -inf); },
         "record 1 holds a point whose coordinates are not numbers"},
        {"a latitude past the pole", [](std::string& s, std::string&) { putDouble(s, 168, 95); },
         "record 1 holds a point not in degrees"},
        {"bounds in metres", [](std::string& s, std::string&) { putDouble(s, 52, 500000); },
         "its bounds (x -170 .. 500000, y 0 .. 10) are not in degrees"},
        {"NaN bounds", [nan](std::string& s, std::string&) { putDouble(s, 36, nan); },
         "are not in degrees"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, so damage does not add up.
        std::string s = shp, x = shx;
        c.spoil(s, x);
        GeoLines lines;
        std::string error;
        EXPECT_FALSE(linesRead(readShapefileBytes(s, x, lines), error)) << c.name;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        // A message may quote bytes from the file, and none of them may reach a terminal as
        // control characters. Where char is signed, bytes from 0x80 up are negative and fail here
        // too.
        for (const char ch : error) {
            EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << c.name << ": a control in " << error;
        }
    }
}

TEST(Shapefile, FilesThatAreNotOnesRefused) {
    const std::string folder = temporaryFolder();
    std::filesystem::create_directory(folder + "folder.shp");
    // Opening a pipe that has no writer would block, so the test would hang here if the file type
    // were not checked first.
    ASSERT_EQ(::mkfifo((folder + "pipe.shp").c_str(), 0600), 0);
    std::ofstream(folder + "empty.shp").close();
    std::filesystem::copy_file(shapefiles + "lines.shp", folder + "alone.shp");
    std::filesystem::copy_file(shapefiles + "lines.shp", folder + "index-pipe.shp");
    ASSERT_EQ(::mkfifo((folder + "index-pipe.shx").c_str(), 0600), 0);
    // An upper-case name has to be accepted and its index found under the matching upper-case
    // ending.
    std::filesystem::copy_file(shapefiles + "lines.shp", folder + "UPPER.SHP");
    std::filesystem::copy_file(shapefiles + "lines.shx", folder + "UPPER.SHX");
    // Files whose length is not what they said when opened, as a file changing while it is
    // read: /proc's say 0 and hold more, /sys's say a page and hold less.
    std::filesystem::create_symlink("/proc/self/status", folder + "grows.shp");
    // Not every kernel offers this file. Without it shrinks.shp simply has no index, and its
    // expected words change to match.
    const bool sysFile = std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled");
    std::filesystem::copy_file(shapefiles + "lines.shp", folder + "shrinks.shp");
    if (sysFile) {
        std::filesystem::create_symlink("/sys/kernel/mm/transparent_hugepage/enabled",
                                        folder + "shrinks.shx");
    }
    // A name carrying control text, its index missing: the name in the message is escaped.
    const std::string control = "title\x1b]0;owned\x07.shp";
    std::filesystem::copy_file(shapefiles + "lines.shp", folder + control);
    // grows.shp has no index, yet its growth is the expected cause, so the main file is read
    // before the index is sought. lines.dbf is never created: its name alone has to be enough for
    // the refusal.
    const struct {
        std::string name;
        const char* words;  // empty: read
    } cases[] = {
        {"grows.shp", "changed while read (it grew)"},
        {"shrinks.shp", sysFile ? "changed while read (it became shorter)" : "its index"},
        {control, "\\x1b]0;owned\\x07.shx"},
        {"folder.shp", "not a regular file (a folder)"},
        {"pipe.shp", "not a regular file (a named pipe)"},
        {"missing.shp", "cannot open: No such file or directory"},
        {"empty.shp", "its index"},
        {"alone.shp", "its index"},
        {"index-pipe.shp", "not a regular file (a named pipe)"},
        {"lines.dbf", "a shapefile's name ends in .shp"},
        {"UPPER.SHP", ""},
    };
    for (const auto& c : cases) {
        GeoLines lines;
        std::string error;
        const bool read = linesRead(readShapefileLines(folder + c.name, lines), error);
        EXPECT_EQ(read, *c.words == '\0') << c.name << ": " << error;
        // An empty string is found in any text, so this also passes for the case that is read.
        EXPECT_NE(error.find(c.words), std::string::npos) << c.name << ": " << error;
        for (const char ch : error) {
            EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << c.name << ": a control in " << error;
        }
    }
    // Links are removed themselves and not followed, so the files in /proc and /sys are left
    // alone.
    std::filesystem::remove_all(folder);
}

// --- Placement ------------------------------------------------------------------------------

TEST(PlaceLines, SeamsClippingAndRanges) {
    // The arguments are west edge, longitude span, south edge, latitude span and whether the grid
    // goes all the way round. Only a frame that wraps has a seam; the region without it just
    // clips.
    const Projection from0 = Projection::plateCarree(0, 360, -90, 180, true);
    const Projection from180 = Projection::plateCarree(-180, 360, -90, 180, true);
    const Projection from20 = Projection::plateCarree(20, 360, -90, 180, true);
    const Projection region = Projection::plateCarree(0, 40, 0, 40, false);
    const Projection band = Projection::plateCarree(0, 360, -40, 80, true);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each strip's points in degrees as the projection unrolls them east of its west edge.
    const struct {
        const char* name;
        Projection frame;
        GeoLines lines;
        // At a seam or an edge the line is cut and a point interpolated. From 350, 10 to 10, 20 is
        // 20 degrees the short way, and the seam lies halfway, at latitude 15. One strip ends at
        // 360, 15 and the next starts at 0, 15, the same place on opposite edges.
        GeoLines strips;
    } cases[] = {
        {"one line on 0..360",
         from0,
         {{{10, 0}, {20, 0}, {20, 10}}},
         {{{10, 0}, {20, 0}, {20, 10}}}},
        {"west longitudes on 0..360", from0, {{{-30, 0}, {-20, 0}}}, {{{330, 0}, {340, 0}}}},
        {"across the seam of 0..360",
         from0,
         {{{350, 10}, {10, 20}}},
         {{{350, 10}, {360, 15}}, {{0, 15}, {10, 20}}}},
        {"across 180 on 0..360: no seam", from0, {{{170, 0}, {-170, 0}}}, {{{170, 0}, {190, 0}}}},
        {"across the seam of -180..180",
         from180,
         {{{-170, 0}, {170, 4}}},
         {{{-170, 0}, {-180, 2}}, {{180, 2}, {170, 4}}}},
        {"across 0 on -180..180: no seam", from180, {{{-10, 0}, {10, 0}}}, {{{-10, 0}, {10, 0}}}},
        {"from 20 east: west of it at the far end",
         from20,
         {{{-5, 0}, {0, 0}}},
         {{{355, 0}, {360, 0}}}},
        {"across the seam at 20 east",
         from20,
         {{{15, 0}, {25, 0}}},
         {{{375, 0}, {380, 0}}, {{20, 0}, {25, 0}}}},
        {"clipped at a region's west edge", region, {{{-10, 20}, {20, 20}}}, {{{0, 20}, {20, 20}}}},
        {"out and back in: two strips",
         region,
         {{{10, 10}, {50, 10}, {50, 30}, {10, 30}}},
         {{{10, 10}, {40, 10}}, {{40, 30}, {10, 30}}}},
        {"clipped at both latitudes", band, {{{10, -50}, {10, 50}}}, {{{10, -40}, {10, 40}}}},
        {"wholly outside", region, {{{100, 10}, {120, 10}}}, {}},
        {"a NaN point breaks the line",
         from0,
         {{{10, 0}, {20, 0}, {nan, 0}, {30, 0}, {40, 0}}},
         {{{10, 0}, {20, 0}}, {{30, 0}, {40, 0}}}},
        {"each line its own strip",
         from0,
         {{{10, 0}, {20, 0}}, {{20, 0}, {30, 0}}},
         {{{10, 0}, {20, 0}}, {{20, 0}, {30, 0}}}},
    };
    for (const auto& c : cases) {
        const SceneLines placed = placeLines(c.lines, c.frame);
        // The counts are checked fatally before anything is indexed by them, here for the strips
        // and below for each strip's points.
        ASSERT_EQ(placed.first.size(), c.strips.size()) << c.name;
        ASSERT_EQ(placed.count.size(), c.strips.size()) << c.name;
        for (size_t s = 0; s < c.strips.size(); ++s) {
            ASSERT_EQ(placed.count[s], static_cast<int32_t>(c.strips[s].size()))
                << c.name << ", strip " << s;
            for (size_t p = 0; p < c.strips[s].size(); ++p) {
                // All strips share one flat array with two values a point, and `first` counts
                // points, not values. If a strip starts at point 2, its second point is at 6 and
                // 7.
                const size_t at = 2 * (static_cast<size_t>(placed.first[s]) + p);
                const GeoPoint& want = c.strips[s][p];
                // Positions run from -1 at the west edge to 1 at the east edge. On 0 .. 360 a
                // longitude of 330 lands at -1 + 660 / 360, about 0.833.
                EXPECT_NEAR(placed.xy[at],
                            -1.0 + 2.0 * (want.lon - c.frame.west()) / c.frame.longitudeSpan(),
                            1e-6)
                    << c.name << ", strip " << s << ", point " << p;
                // The same scale from south to north: in the band a latitude of -40 lands at -1
                // and 40 at 1.
                EXPECT_NEAR(placed.xy[at + 1],
                            -1.0 + 2.0 * (want.lat - c.frame.south()) / c.frame.latitudeSpan(),
                            1e-6)
                    << c.name << ", strip " << s << ", point " << p;
            }
        }
    }
}

TEST(PlaceLines, FrameOfAGrid) {
    GridGeometry geometry;
    geometry.longitudeLatitude = true;
    geometry.wraps = true;
    geometry.longitudeStep = 2.5;
    geometry.latitudeStep = 2.5;
    geometry.westEdge = 18.75;
    // The edges lie half a step outside the outermost cell centres: 73 rows centred on -90 .. 90
    // reach 1.25 degrees past each pole. The frame must keep this and not cut it at 90.
    geometry.southEdge = -91.25;
    // The spans come from the cell counts: 144 x 2.5 = 360 and 73 x 2.5 = 182.5. All these numbers
    // are exact in binary, so comparing for equality holds.
    EXPECT_EQ(projectionOf(geometry, 144, 73),
              Projection::plateCarree(18.75, 360.0, -91.25, 182.5, true));
}
