// The NumPy readers: .npy arrays in every order and layout, .npz archives of stored and
// deflated members built here byte by byte (zlib deflates and checksums), and the inputs
// both must refuse with their words.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "readers/NumpyArchive.h"
#include <utility>

#include "convert_support.h"

namespace {

// The fixture's grid: 3 x 2 x 2 nodes, 3 components; every value differs and is exact.
constexpr int nx = 3;
constexpr int ny = 2;
constexpr int nz = 2;
constexpr int nc = 3;
constexpr int nodeValues = nx * ny * nz * nc;

double valueAt(int64_t i, int64_t j, int64_t k, int64_t c) {
    return 1000.0 * c + 100.0 * k + 10.0 * j + i + 0.5;
}

std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int n = 0; n < bytes; ++n) {
        out += static_cast<char>((value >> (8 * n)) & 0xff);
    }
    return out;
}

// A value's bytes as float32 or float64, in either byte order.
std::string element(double value, bool float64, bool little) {
    uint64_t bits = 0;
    if (float64) {
        std::memcpy(&bits, &value, 8);
    } else {
        const float f = static_cast<float>(value);
        uint32_t b = 0;
        std::memcpy(&b, &f, 4);
        bits = b;
    }
    std::string out = littleEndian(bits, float64 ? 8 : 4);
    return little ? out : std::string(out.rbegin(), out.rend());
}

std::string floats(const std::vector<double>& values) {
    std::string out;
    for (const double v : values) {
        out += element(v, false, true);
    }
    return out;
}

// An .npy file: magic, version, header length and the header dictionary as given.
std::string npy(const std::string& dictionary, const std::string& data, int major = 1) {
    std::string out = "\x93NUMPY";
    out += static_cast<char>(major);
    out += '\0';
    out += littleEndian(dictionary.size(), major == 1 ? 2 : 4);
    return out + dictionary + data;
}

std::string dictionary(const std::string& descr, const std::string& order,
                       const std::string& shape) {
    return "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }";
}

// An array over some of the axes x, y, z and c, in the order `axes` names them, its
// elements laid out in C or Fortran order: the data and the shape text.
struct Layout {
    std::string data;
    std::string shape;
};
Layout layoutOf(const std::string& axes, bool fortran, bool float64 = false, bool little = true,
                int component = 0) {
    const auto extent = [](char axis) {
        return axis == 'x' ? nx : axis == 'y' ? ny : axis == 'z' ? nz : nc;
    };
    const size_t rank = axes.size();
    Layout layout;
    layout.shape = "(";
    int64_t count = 1;
    for (size_t d = 0; d < rank; ++d) {
        layout.shape += std::to_string(extent(axes[d])) + (rank == 1 || d + 1 < rank ? ", " : "");
        count *= extent(axes[d]);
    }
    layout.shape += ")";
    for (int64_t flat = 0; flat < count; ++flat) {
        int64_t index[4] = {0, 0, 0, component};  // i, j, k, c
        int64_t rest = flat;
        for (size_t n = 0; n < rank; ++n) {
            const size_t d = fortran ? n : rank - 1 - n;  // the fastest axis first
            index[std::string("xyzc").find(axes[d])] = rest % extent(axes[d]);
            rest /= extent(axes[d]);
        }
        layout.data += element(valueAt(index[0], index[1], index[2], index[3]), float64, little);
    }
    return layout;
}

std::string npyOf(const std::string& axes, bool fortran, bool float64 = false, bool little = true) {
    const Layout layout = layoutOf(axes, fortran, float64, little);
    const std::string descr = std::string(little ? "<" : ">") + (float64 ? "f8" : "f4");
    return npy(dictionary(descr, fortran ? "True" : "False", layout.shape), layout.data);
}

// Every node and component of a field read from the fixture, or of the components
// `components` of it when only some were written.
void expectFixture(const ConvertOutcome& read, const std::vector<int>& components = {0, 1, 2}) {
    ASSERT_TRUE(read.accepted) << read.message;
    const VectorField& field = read.converted.field;
    ASSERT_EQ(field.U, nx);
    ASSERT_EQ(field.V, ny);
    ASSERT_EQ(field.W, nz);
    ASSERT_EQ(field.components, static_cast<int>(components.size()));
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                for (size_t c = 0; c < components.size(); ++c) {
                    EXPECT_EQ(sampleAt(read.converted, i, j, k, static_cast<int64_t>(c)),
                              static_cast<float>(valueAt(i, j, k, components[c])))
                        << "node " << i << " " << j << " " << k << " component " << c;
                }
            }
        }
    }
}

// --- A zip archive written here: local headers and data, the central directory, the end
// record. The offsets of each part are kept so that a test can damage one field.

struct ZipEntry {
    std::string name;
    std::string content;
    bool deflate = false;
    std::string centralExtra;  // extra field of the directory entry
};

struct Zip {
    std::string bytes;
    std::vector<size_t> local;    // each member's local header
    std::vector<size_t> data;     // each member's (compressed) data
    std::vector<size_t> central;  // each member's directory entry
    size_t directory = 0;
    size_t end = 0;  // the end record
};

// Offsets of the fields within the records.
enum : size_t {
    localCrc = 14,
    localName = 26,
    centralFlags = 8,
    centralMethod = 10,
    centralCrc = 16,
    centralCompressed = 20,
    centralSize = 24,
    centralNameLength = 28,
    centralDisk = 34,
    centralOffset = 42,
    endDisk = 4,
    endEntries = 10,
    endDirectorySize = 12,
    endDirectoryOffset = 16,
};

std::string rawDeflate(const std::string& content) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

uint32_t crcOf(const std::string& content) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                                       static_cast<uInt>(content.size())));
}

Zip makeZip(const std::vector<ZipEntry>& entries) {
    Zip zip;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        const std::string stored = entry.deflate ? rawDeflate(entry.content) : entry.content;
        const std::string fields =
            littleEndian(entry.deflate ? 8 : 0, 2) + littleEndian(0, 4) +  // time, date
            littleEndian(crcOf(entry.content), 4) + littleEndian(stored.size(), 4) +
            littleEndian(entry.content.size(), 4) + littleEndian(entry.name.size(), 2);
        zip.local.push_back(zip.bytes.size());
        zip.bytes += littleEndian(0x04034b50, 4) + littleEndian(20, 2) + littleEndian(0, 2) +
                     fields + littleEndian(0, 2) + entry.name;
        zip.data.push_back(zip.bytes.size());
        zip.bytes += stored;
        zip.central.push_back(directory.size());
        directory += littleEndian(0x02014b50, 4) + littleEndian(20, 2) + littleEndian(20, 2) +
                     littleEndian(0, 2) + fields + littleEndian(entry.centralExtra.size(), 2) +
                     littleEndian(0, 2) +  // comment
                     littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 4) +
                     littleEndian(zip.local.back(), 4) + entry.name + entry.centralExtra;
    }
    zip.directory = zip.bytes.size();
    for (size_t& at : zip.central) {
        at += zip.directory;
    }
    zip.bytes += directory;
    zip.end = zip.bytes.size();
    zip.bytes += littleEndian(0x06054b50, 4) + littleEndian(0, 4) +
                 littleEndian(entries.size(), 2) + littleEndian(entries.size(), 2) +
                 littleEndian(directory.size(), 4) + littleEndian(zip.directory, 4) +
                 littleEndian(0, 2);
    return zip;
}

// `bytes` with `width` bytes at `at` replaced by `value`, little-endian.
std::string with(std::string bytes, size_t at, uint64_t value, int width) {
    bytes.replace(at, static_cast<size_t>(width), littleEndian(value, width));
    return bytes;
}

// The fixture's three components as arrays [i, j, k] (the layout xyz) named u, v and w: v
// in Fortran order, u and w in C order.
std::vector<ZipEntry> velocityMembers(bool deflate, const std::string& axes = "xyz") {
    std::vector<ZipEntry> entries;
    const char* names[] = {"u.npy", "v.npy", "w.npy"};
    for (int c = 0; c < 3; ++c) {
        const bool fortran = c == 1;
        const Layout layout = layoutOf(axes, fortran, false, true, c);
        entries.push_back(
            {names[c],
             npy(dictionary("<f4", fortran ? "True" : "False", layout.shape), layout.data), deflate,
             ""});
    }
    return entries;
}

struct Refusal {
    const char* name;
    std::string bytes;
    std::string words;
    ConvertOptions options = {};
};

void expectRefusals(FieldReader reader, const std::vector<Refusal>& cases) {
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        expectRefused(reader, refusal.bytes, refusal.words, refusal.options);
    }
}

ConvertOptions withVars(std::vector<std::string> vars, std::string layout = "") {
    ConvertOptions options;
    options.vars = std::move(vars);
    options.layout = std::move(layout);
    return options;
}

ConvertOptions withLayout(std::string layout) {
    ConvertOptions options;
    options.layout = std::move(layout);
    return options;
}

}  // namespace

// Each layout and order puts the fixture's values on their own nodes.
TEST(NumpyRead, ArraysInEveryOrderAndLayoutLandOnTheirNodes) {
    const struct {
        const char* axes;
        bool fortran;
        bool float64;
        bool little;
    } cases[] = {
        {"xyzc", false, false, true}, {"xyzc", true, false, true},  {"zyxc", false, false, true},
        {"zyxc", true, false, true},  {"cxyz", false, true, false}, {"czyx", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.axes) + (c.fortran ? " Fortran" : " C") +
                     (c.float64 ? " float64" : " float32") + (c.little ? "" : " big-endian"));
        expectFixture(readBytes(readNpyField, npyOf(c.axes, c.fortran, c.float64, c.little),
                                withLayout(c.axes == std::string("xyzc") ? "" : c.axes)));
    }
}

// Across tiles of the copy (20 nodes along x) each node lands on its place, and a NaN is
// stored as a counted 0, in the machine's own float32 and in the other element types alike.
TEST(NumpyRead, NodesAcrossTilesAndNaNsInEveryElementType) {
    constexpr int wide = 20;
    for (const auto& [float64, little] :
         {std::pair{false, true}, std::pair{false, false}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(float64 ? "float64" : "float32") + (little ? "" : " big-endian"));
        std::string data;
        for (int i = 0; i < wide; ++i) {
            for (int c = 0; c < 3; ++c) {
                data += element(i == 7 && c == 1 ? NAN : 10.0 * i + c, float64, little);
            }
        }
        const std::string descr = std::string(little ? "<" : ">") + (float64 ? "f8" : "f4");
        const ConvertOutcome read =
            readBytes(readNpyField, npy(dictionary(descr, "False", "(20, 1, 1, 3)"), data));
        ASSERT_TRUE(read.accepted) << read.message;
        EXPECT_EQ(read.converted.zeroedValues, 1);
        for (int i = 0; i < wide; ++i) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(read.converted.field.samples[3 * i + c],
                          i == 7 && c == 1 ? 0.0f : static_cast<float>(10.0 * i + c))
                    << "node " << i << " component " << c;
            }
        }
    }
}

// The header as numpy writes it (padding spaces and a line feed, version 2 and 3 lengths,
// Python 2's long sizes) or as Python spells the same dictionary (double quotes, any key
// order, no trailing comma) reads like the plain one.
TEST(NumpyRead, HeaderSpellingsOfNumpyAndPython) {
    const Layout layout = layoutOf("xyzc", false);
    const std::string plain = dictionary("<f4", "False", layout.shape);
    const std::string headers[] = {
        plain + std::string(53, ' ') + "\n",
        "{\"descr\": \"<f4\", \"shape\": (3L, 2L, 2L, 3L), \"fortran_order\": False}",
        "  {'fortran_order':False,'shape':(3,2,2,3),'descr':'<f4'}\n",
    };
    for (const std::string& header : headers) {
        for (const int major : {1, 2, 3}) {
            SCOPED_TRACE(header + " version " + std::to_string(major));
            expectFixture(readBytes(readNpyField, npy(header, layout.data, major)));
        }
    }
}

// Components stored as arrays of their own, each in its own order: u and w in C order, v
// in Fortran order, stored or deflated, [i, j, k] or [k, j, i].
TEST(NumpyRead, ArchiveArraysEachInTheirOwnOrder) {
    for (const bool deflate : {false, true}) {
        for (const char* axes : {"xyz", "zyx"}) {
            SCOPED_TRACE(std::string(deflate ? "deflated " : "stored ") + axes);
            const Zip zip = makeZip(velocityMembers(deflate, axes));
            const ConvertOutcome read = readBytes(
                readNpzField, zip.bytes, withLayout(axes == std::string("xyz") ? "" : axes));
            expectFixture(read);
            EXPECT_EQ(read.converted.names, (std::vector<std::string>{"u", "v", "w"}));
        }
    }
    // Two of them by name, and one four-dimensional member read as an .npy.
    const Zip zip = makeZip(velocityMembers(true));
    expectFixture(readBytes(readNpzField, zip.bytes, withVars({"w", "v.npy"})), {2, 1});
    const Zip one = makeZip({{"field.npy", npyOf("cxyz", true), true, ""}});
    expectFixture(readBytes(readNpzField, one.bytes, withLayout("cxyz")));
}

TEST(NumpyRefuse, DamagedArraysAreRefusedWithTheirCause) {
    const Layout layout = layoutOf("xyzc", false);
    const std::string header = dictionary("<f4", "False", layout.shape);
    const std::string good = npy(header, layout.data);
    const size_t dataStart = good.size() - layout.data.size();
    auto withShape = [&](const std::string& shape) {
        return npy(dictionary("<f4", "False", shape), layout.data);
    };
    auto withHeader = [&](const std::string& text) { return npy(text, layout.data); };
    const std::string v2Header = npy(header, layout.data, 2);
    const std::vector<Refusal> cases = {
        // Truncation at each boundary.
        {"empty", "", "truncated: the file ends before the NumPy magic of the array"},
        {"inside the magic", good.substr(0, 4), "truncated: the file ends inside the NumPy magic"},
        {"inside the version", good.substr(0, 7),
         "truncated: the file ends inside the format version"},
        {"inside the header length", good.substr(0, 9),
         "truncated: the file ends inside the header length"},
        {"inside a version 2 header length", v2Header.substr(0, 10),
         "truncated: the file ends inside the header length"},
        {"inside the header", good.substr(0, 30), "truncated: the file ends inside the header"},
        {"before the data", good.substr(0, dataStart),
         "truncated: the array holds 0 values, the grid needs 36"},
        {"inside the last value", good.substr(0, good.size() - 2),
         "truncated: the array holds 35 values, the grid needs 36"},
        // Data that outlast the shape.
        {"one value more", good + element(1.0, false, true),
         "the array holds 37 values, the grid needs only 36"},
        {"two bytes more", good + "xy",
         "the array holds 36 values and 2 bytes, the grid needs only 36"},
        // Magic and version.
        {"not an array", "PK\x03\x04 not numpy", "is not a NumPy array"},
        {"version 4", with(good, 6, 4, 1), "NumPy format version 4.0 is not supported"},
        {"a header length past the file", with(v2Header, 8, 0xffffffff, 4),
         "truncated: the file ends inside the header of the array (4294967295 bytes declared"},
        // Header dictionaries that are damaged or say something else.
        {"integers", npy(dictionary("<i4", "False", layout.shape), layout.data),
         "holds values of type \"'<i4'\"; only float32 and float64 are converted"},
        {"a record type",
         withHeader("{'descr': [('x', '<f4'), ('y', '<f4')], 'fortran_order': False, "
                    "'shape': (3, 2, 2, 3), }"),
         "only float32 and float64 are converted"},
        {"a control byte in the type",
         npy(dictionary("<f\x01", "False", layout.shape), layout.data),
         "holds values of type \"'<f\\x01'\""},
        {"no descr", withHeader("{'fortran_order': False, 'shape': (3, 2, 2, 3), }"),
         "the header dictionary of the array has no descr"},
        {"no fortran_order", withHeader("{'descr': '<f4', 'shape': (3, 2, 2, 3), }"),
         "the header dictionary of the array has no fortran_order"},
        {"no shape", withHeader("{'descr': '<f4', 'fortran_order': False, }"),
         "the header dictionary of the array has no shape"},
        {"fortran_order not a truth value", npy(dictionary("<f4", "1", layout.shape), layout.data),
         "has fortran_order \"1\", neither True nor False"},
        {"a key twice", withHeader(header.substr(0, header.size() - 1) + "'descr': '<f4'}"),
         "has the key \"descr\" twice"},
        {"an unknown key", withHeader(header.substr(0, header.size() - 1) + "'x\x7f': 1}"),
         "has an unknown key \"x\\x7f\""},
        {"an unclosed tuple",
         withHeader("{'descr': '<f4', 'fortran_order': False, 'shape': (3, 2, 2, 3, }"),
         "the header dictionary of the array is damaged: expected a value, found \"}\""},
        {"a closing bracket alone",
         withHeader("{'descr': '<f4', 'fortran_order': False, 'shape': 3, 2), }"),
         "the header dictionary of the array is damaged"},
        {"an unclosed string", withHeader("{'descr': '<f4, 'fortran_order': False}"),
         "the header dictionary of the array is damaged"},
        {"an unclosed dictionary", withHeader("{'descr': '<f4'"),
         "the header dictionary of the array is damaged: no '}' to close it"},
        {"deep brackets", withHeader("{'descr': " + std::string(5000, '[') + "}"),
         "brackets nested deeper than 8"},
        {"not a dictionary", withHeader("descr = <f4"),
         "the header dictionary of the array is damaged: expected '{' at its start"},
        {"a key without quotes", withHeader("{descr: '<f4'}"),
         "expected a key in quotes, found \"d\""},
        {"text after the dictionary", withHeader(header + " x"), "text after its closing brace"},
        {"binary garbage", withHeader(std::string("\x01\xff\x00\x1b[2J", 7)), "found \"\\x01\""},
        {"an empty header", withHeader(""), "no '{' at its start (it ends first)"},
        // Shapes: not sizes, negative, empty, beyond 64 bits or the program's cap.
        {"a word in the shape", withShape("(3, x, 2, 3)"),
         "has the shape \"(3, x, 2, 3)\", not a tuple of sizes"},
        {"a list for the shape", withShape("[3, 2, 2, 3]"), "not a tuple of sizes"},
        {"a negative size", withShape("(3, -2, 2, 3)"),
         "a size in the shape \"(3, -2, 2, 3)\" of the array is negative"},
        {"an empty axis", withShape("(3, 0, 2, 3)"), "the array has an empty axis"},
        {"sizes past 64 bits", withShape("(4294967296, 4294967296, 4294967296, 3)"),
         "exceeds the program's limit of 1073741823 values"},
        {"a size past 64 bits", withShape("(99999999999999999999999, 1, 1, 3)"),
         "exceeds the program's limit of 1073741823 values"},
        {"a gigabyte in a small file", withShape("(1024, 1024, 1024, 3)"),
         "the shape \"(1024, 1024, 1024, 3)\" of the array exceeds the program's limit"},
        // Shapes that are no field.
        {"three axes", npyOf("xyz", false), "a field is four-dimensional"},
        {"four components", withShape("(3, 1, 3, 4)"), "4 components along c"},
        {"a layout of three axes", good, "does not fit one array", withLayout("zyx")},
    };
    expectRefusals(readNpyField, cases);
}

TEST(NumpyRefuse, DamagedArchivesAreRefusedWithTheirCause) {
    const Zip stored = makeZip(velocityMembers(false));
    const Zip deflated = makeZip(velocityMembers(true));
    const std::string& s = stored.bytes;
    const std::string& d = deflated.bytes;
    const size_t uSize = velocityMembers(false)[0].content.size();
    const uint64_t uCompressed = deflated.data[1] - deflated.data[0] - 30 - 5;  // to v's header

    // A zip64 end record's locator right before a 22-byte end record whose entries defer to it.
    const std::string locatorOnly =
        littleEndian(0x07064b50, 4) + littleEndian(0, 4) + littleEndian(0, 8) + littleEndian(1, 4) +
        littleEndian(0x06054b50, 4) + littleEndian(0, 4) + littleEndian(0xffff, 2) +
        littleEndian(0xffff, 2) + littleEndian(0, 8) + littleEndian(0, 2);
    // The same with a zip64 end record before it that points nowhere.
    const std::string zip64 = littleEndian(0x06064b50, 4) + littleEndian(44, 8) +
                              littleEndian(45, 2) + littleEndian(45, 2) + littleEndian(0, 8) +
                              littleEndian(3, 8) + littleEndian(3, 8) + littleEndian(1000, 8) +
                              littleEndian(0, 8) + locatorOnly;
    // Members whose directory entries carry zip64 extra fields.
    auto zip64Member = [&](const std::string& extra, uint64_t compressed, uint64_t size) {
        std::vector<ZipEntry> entries = velocityMembers(true);
        entries[0].centralExtra = extra;
        const Zip zip = makeZip(entries);
        return with(with(zip.bytes, zip.central[0] + centralCompressed, compressed, 4),
                    zip.central[0] + centralSize, size, 4);
    };
    const uint64_t ones = 0xffffffff;
    // Member contents that are no sound array.
    auto storedU = [&](const std::string& content) {
        std::vector<ZipEntry> entries = velocityMembers(false);
        entries[0].content = content;
        return makeZip(entries).bytes;
    };
    const std::string u = velocityMembers(false)[0].content;
    const Zip mixedShapes =
        makeZip({{"u.npy", u, false, ""}, {"v.npy", npyOf("zyx", false), false, ""}});
    const Zip withVector =
        makeZip({{"u.npy", u, false, ""}, {"v.npy", npyOf("xyzc", false), false, ""}});

    const std::vector<Refusal> cases = {
        // The end record and zip64 end record.
        {"empty", "", "not a zip archive"},
        {"inside the end record", s.substr(0, s.size() - 5),
         "truncated: the file ends inside the end record of the zip directory"},
        {"before the end record", s.substr(0, s.size() - 22),
         "truncated: the file ends before the end record of the zip directory"},
        {"inside the directory", s.substr(0, stored.central[1] + 10),
         "truncated: the file ends before the end record"},
        {"a zip64 locator in 42 bytes", locatorOnly, "damaged zip64 end record"},
        {"a zip64 record without signature", with(zip64, 0, 0, 4),
         "damaged zip64 end record: no signature"},
        {"a zip64 directory beyond its record", zip64,
         "its directory (1000 bytes at 0) runs beyond its end record at 0"},
        {"several disks", with(s, stored.end + endDisk, 1, 2), "spans several disks"},
        // The directory.
        {"a directory past the end", with(s, stored.end + endDirectoryOffset, 0x7fffffff, 4),
         "damaged zip archive: its directory"},
        {"a directory longer than the file", with(s, stored.end + endDirectorySize, 0xffff0000, 4),
         "runs beyond its end record"},
        {"more entries than the directory holds", with(s, stored.end + endEntries, 4, 2),
         "entry 4 of 4 runs beyond the directory"},
        {"fewer entries than the directory holds", with(s, stored.end + endEntries, 2, 2),
         "bytes follow its 2 entries"},
        {"a name beyond the directory", with(s, stored.central[2] + centralNameLength, 9000, 2),
         "entry 3 of 3 runs beyond the directory"},
        {"an entry without signature", with(s, stored.central[1], 0, 4),
         "entry 2 has no signature"},
        {"no members", makeZip({}).bytes, "the archive holds no arrays"},
        // Local headers.
        {"a local header past the file", with(s, stored.central[0] + centralOffset, 0x7fffffff, 4),
         "its local header (at 2147483647) lies beyond the members"},
        {"a local header cut by the directory",
         with(s, stored.central[2] + centralOffset, stored.directory - 10, 4),
         "truncated: the file ends inside the local header of zip member \"w.npy\""},
        {"a local header without signature", with(s, stored.local[1], 0, 4),
         "damaged zip member \"v.npy\": no local header"},
        {"a local header of another name", with(s, stored.local[0] + 30, 'q', 1),
         "its local header names \"q.npy\""},
        {"a member on another disk", with(s, stored.central[0] + centralDisk, 1, 2),
         "lies on another disk"},
        // Sizes and checksums that lie.
        {"data past the directory", with(s, stored.central[2] + centralCompressed, uSize + 1, 4),
         "truncated: the file ends inside the data of zip member \"w.npy\""},
        {"stored sizes that differ", with(s, stored.central[0] + centralSize, uSize - 4, 4),
         "stored, yet it declares"},
        {"a stored checksum that lies", with(s, stored.central[1] + centralCrc, 12345, 4),
         "zip member \"v.npy\" fails its CRC check"},
        {"a deflated checksum that lies", with(d, deflated.central[0] + centralCrc, 12345, 4),
         "zip member \"u.npy\" fails its CRC check"},
        {"a gigabyte from a few bytes", with(d, deflated.central[0] + centralSize, 1u << 30, 4),
         "declares 1073741824 bytes, more than its"},
        {"a deflated member of fewer bytes",
         with(d, deflated.central[0] + centralSize, uSize - 4, 4),
         "inflates to more than the " + std::to_string(uSize - 4) + " bytes it declares"},
        {"a deflated member of more bytes",
         with(d, deflated.central[0] + centralSize, uSize + 4, 4),
         "inflates to " + std::to_string(uSize) + " bytes, it declares"},
        {"a deflate stream cut", with(d, deflated.central[0] + centralCompressed, 20, 4),
         "truncated: the deflate stream of zip member \"u.npy\" ends early"},
        {"bytes after the deflate stream",
         with(d, deflated.central[0] + centralCompressed, uCompressed + 5, 4),
         "5 bytes follow the end of its deflate stream"},
        {"a corrupt deflate stream", with(d, deflated.data[0], 0xff, 1),
         "zip member \"u.npy\" does not inflate"},
        {"another compression method", with(s, stored.central[0] + centralMethod, 12, 2),
         "uses compression method 12"},
        {"an encrypted member", with(s, stored.central[0] + centralFlags, 1, 2), "is encrypted"},
        // Zip64 extra fields that lie.
        {"a zip64 extra block past its field",
         zip64Member(littleEndian(1, 2) + littleEndian(16, 2) + littleEndian(uSize, 8), ones, ones),
         "an extra block of \"u.npy\" runs beyond its extra field"},
        {"a zip64 extra field without the size",
         zip64Member(littleEndian(1, 2) + littleEndian(0, 2), 100, ones),
         "damaged zip64 extra field of \"u.npy\": a value it must hold is missing"},
        {"a zip64 size beyond the program's limit",
         zip64Member(littleEndian(1, 2) + littleEndian(8, 2) + littleEndian(uint64_t{1} << 43, 8),
                     uCompressed, ones),
         "zip member \"u.npy\" (8796093022208 bytes) exceeds the program's limit"},
        {"a zip64 extra field of a few bytes", zip64Member(littleEndian(1, 2) + "x", 100, 100),
         "ends inside a block header"},
        // Sound archives of members that are no sound array.
        {"a member cut short", storedU(u.substr(0, u.size() - 4)),
         "truncated: array \"u.npy\" holds 11 values, the grid needs 12"},
        {"a member that outlasts its shape", storedU(u + element(1.0, false, true)),
         "array \"u.npy\" holds 13 values, the grid needs only 12"},
        {"a member that is no array", storedU("not numpy"), "array \"u.npy\" is not a NumPy array"},
        {"a member of integers",
         storedU(
             npy(dictionary("<i4", "False", "(3, 2, 2)"), floats(std::vector<double>(12, 1.0)))),
         "array \"u.npy\" holds values of type"},
        // The choice of arrays.
        {"an array not there", s, "no array \"q\" in the archive", withVars({"u", "q"})},
        {"arrays of differing shapes", mixedShapes.bytes,
         "array \"v.npy\" has shape (2, 2, 3), array \"u.npy\" has (3, 2, 2)"},
        {"a four-dimensional component", withVector.bytes,
         "each component array is three-dimensional", withVars({"v", "u"})},
        {"a vector layout for components", s, "take --layout xyz or zyx, not \"zyxc\"",
         withLayout("zyxc")},
    };
    expectRefusals(readNpzField, cases);
}

// A member that declares far more than its compressed bytes can inflate to is refused
// before any room is made for it.
TEST(NumpyRefuse, OversizedMemberIsRefusedBeforeAnyRoomIsMade) {
    const Zip zip = makeZip(velocityMembers(true));
    const std::string bytes = with(zip.bytes, zip.central[0] + centralSize, 1u << 30, 4);
    const ZipDirectory directory = readZipDirectory(bytes);
    ASSERT_EQ(directory.members.size(), 3u);
    EXPECT_EQ(directory.members[0].size, 1u << 30);
    std::vector<unsigned char> room;
    EXPECT_THROW(zipMemberBytes(bytes, directory, directory.members[0], room), ConvertError);
    EXPECT_EQ(room.capacity(), 0u);
}

// ---- finding the arrays: archives that numpy writes

namespace {

// The bytes of the file that the Python `script` writes with numpy at the path sys.argv[1].
std::string numpyBytes(const std::string& script) {
    char folder[] = "/tmp/flowmote-numpy-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return "";
    }
    const std::string source = std::string(folder) + "/write.py";
    const std::string output = std::string(folder) + "/arrays.npz";
    std::ofstream(source) << "import sys\nimport zipfile\nimport numpy as np\n" << script;
    const std::string command = "/usr/bin/python3 " + source + " " + output;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream written(output, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    std::remove(source.c_str());
    std::remove(output.c_str());
    ::rmdir(folder);
    return bytes;
}

std::string holds(int arrays) {
    return "holds " + std::to_string(arrays) +
           " arrays, none named u/v/w, U/V/W or vx/vy/vz; name the field's with --vars";
}

}  // namespace

// An archive whose arrays the reader cannot choose is refused with a listing of them: name,
// shape and type from each header alone (stored or deflated), names in printable form, a
// member that is no array said so, and a long list cut.
TEST(NumpyHelp, ArchiveWithoutVelocityArraysListsItsArrays) {
    const std::string arrays =
        "(sys.argv[1], UWND=np.zeros((4, 3, 2), np.float32), VWND=np.zeros((4, 3, 2), '>f8'), "
        "n=np.arange(5, dtype=np.int64), flag=np.array(True), text=np.array(['ab']), "
        "**{'\\x1b[2J': np.zeros(2, np.float32)})\n"
        "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
        "    z.writestr('notes.txt', 'no array')\n";
    const std::vector<std::string> listing = {holds(7),
                                              "UWND (4, 3, 2) float32",
                                              "VWND (4, 3, 2) float64",
                                              "n (5,) int64",
                                              "flag () bool",
                                              "text (1,) <U2",
                                              "\\x1b[2J (2,) float32",
                                              "notes.txt (not a NumPy array that can be read)"};
    for (const char* save : {"np.savez", "np.savez_compressed"}) {
        SCOPED_TRACE(save);
        const ConvertOutcome outcome = readBytes(readNpzField, numpyBytes(save + arrays));
        ASSERT_FALSE(outcome.accepted);
        EXPECT_EQ(linesOf(outcome.message), listing);
    }

    const std::vector<std::string> many = linesOf(
        readBytes(
            readNpzField,
            numpyBytes("np.savez(sys.argv[1], **{'a%d' % n: np.zeros(1) for n in range(53)})\n"))
            .message);
    ASSERT_EQ(many.size(), 52u);
    EXPECT_EQ(many[1], "a0 (1,) float64");
    EXPECT_EQ(many[50], "a49 (1,) float64");
    EXPECT_EQ(many[51], "... and 3 more");

    // Archives written here: names no writer would give, a member whose deflate stream is
    // damaged past its header, one that claims a gigabyte (its header is read, and no more).
    const std::string u = velocityMembers(false)[0].content;
    const Zip crafted = makeZip({{"a\x01.npy", u, false, ""},
                                 {"b\n.npy", u, true, ""},
                                 {"c.npy", u + std::string(4000, 'x'), true, ""}});
    std::string damaged = with(crafted.bytes, crafted.directory - 3, 0xff, 1);
    damaged = with(damaged, crafted.central[1] + centralSize, 1u << 30, 4);
    EXPECT_EQ(linesOf(readBytes(readNpzField, damaged).message),
              (std::vector<std::string>{holds(3), "a\\x01 (3, 2, 2) float32",
                                        "b\\x0a (3, 2, 2) float32", "c (3, 2, 2) float32"}));
}

// A name given in another case than the archive's is refused with the archive's name.
TEST(NumpyHelp, NamesThatDifferInCaseAreShown) {
    const std::string archive = numpyBytes(
        "np.savez(sys.argv[1], UWND=np.zeros((3, 2, 2), np.float32), "
        "VWND=np.zeros((3, 2, 2), np.float32))\n");
    const struct {
        std::vector<std::string> vars;
        std::string message;
    } cases[] = {
        {{"uwnd", "VWND"},
         "no array \"uwnd\" in the archive (the file has \"UWND\": names are case-sensitive)"},
        {{"UWND", "vWnd.npy"},
         "no array \"vWnd.npy\" in the archive (the file has \"VWND.npy\": names are "
         "case-sensitive)"},
        {{"UWND", "q"}, "no array \"q\" in the archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ConvertOutcome outcome = readBytes(readNpzField, archive, withVars(c.vars));
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.message, c.message);
    }
    EXPECT_TRUE(readBytes(readNpzField, archive, withVars({"UWND", "VWND"})).accepted);
}

// Archives that python's zipfile writes and no reader may guess at: two members of one name
// (zipfile adds the second with a warning; NumPy would read the last), and a bomb: a member
// whose array header says 120 values and whose deflated data are 64 MiB of zeros, written
// as it streams. The bomb is refused from its header, before any room is made for it; the
// same member with the zip's size told truthfully loads.
TEST(NumpyRefuse, TwinMembersAndMembersBeyondTheirHeaderFromPython) {
    const std::string twins = numpyBytes(
        "import warnings\nwarnings.simplefilter('ignore')\n"
        "np.savez(sys.argv[1], u=np.zeros((3, 2, 2)), v=np.zeros((3, 2, 2)))\n"
        "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
        "    z.writestr('u.npy', b'')\n");
    expectRefused(readNpzField, twins, "two members named \"u.npy\" (entries 1 and 3)");

    auto bomb = [](int mebibytes) {
        return numpyBytes(
            "import io\nfrom numpy.lib import format as npyformat\n"
            "head = io.BytesIO()\n"
            "npyformat.write_array_header_1_0(head, {'descr': '<f4', 'fortran_order': False, "
            "'shape': (2, 4, 5, 3)})\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    with z.open('u.npy', 'w', force_zip64=True) as member:\n"
            "        member.write(head.getvalue())\n"
            "        member.write(bytes(480))\n"
            "        for _ in range(" +
            std::to_string(mebibytes) + "):\n            member.write(bytes(1 << 20))\n");
    };
    const std::string bytes = bomb(64);
    const ZipDirectory directory = readZipDirectory(bytes);
    ASSERT_EQ(directory.members.size(), 1u);
    EXPECT_EQ(directory.members[0].size, 128u + 480u + (64u << 20));
    EXPECT_LT(bytes.size(), 1u << 20);
    std::vector<unsigned char> room;
    try {
        zipMemberBytes(bytes, directory, directory.members[0], room);
        ADD_FAILURE() << "the bomb was inflated";
    } catch (const ConvertError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "zip member \"u.npy\" declares 67109472 bytes inflated, more than the 608 its "
                  "array header needs (120 values of 4 bytes)");
    }
    EXPECT_EQ(room.capacity(), 0u);
    expectRefused(readNpzField, bytes, "declares 67109472 bytes inflated, more than the 608");
    const ConvertOutcome whole = readBytes(readNpzField, bomb(0));
    ASSERT_TRUE(whole.accepted) << whole.message;
    EXPECT_EQ(whole.converted.nodeCount(), 40);
}
