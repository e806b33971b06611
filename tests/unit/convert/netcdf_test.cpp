// The NetCDF reader on classic files (CDF1, CDF2, CDF5) written here field by field, the
// header check that runs before the NetCDF library sees the bytes, and the read in a child
// process that a crash or hang of the library cannot take down.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert_support.h"
#include "isolate/Isolated.h"
#include "readers/NetcdfClassicHeader.h"

namespace {

const FieldReader reader = readNetcdfField;

// ---- classic files, field by field

enum Type : uint32_t {
    byteType = 1,
    charType = 2,
    shortType = 3,
    intType = 4,
    floatType = 5,
    doubleType = 6,
    ubyteType = 7,
    uint64Type = 11
};

uint64_t typeBytes(uint32_t type) {
    static const uint64_t bytes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
    return type < 12 ? bytes[type] : 0;
}

template <typename T>
std::string values(const std::vector<double>& list) {
    std::string out;
    for (const double value : list) {
        out += bigEndian(static_cast<T>(value));
    }
    return out;
}

// The value of component c at node n of the fields below: distinct, exact in every type.
double valueAt(int n, int c) {
    return 10 * n + c - 7;
}

std::vector<double> component(int nodes, int c) {
    std::vector<double> list;
    for (int n = 0; n < nodes; ++n) {
        list.push_back(valueAt(n, c));
    }
    return list;
}

struct Attribute {
    std::string name;
    uint32_t type = charType;
    uint64_t count = 0;
    std::string values;  // big-endian
};

Attribute text(const std::string& name, const std::string& value) {
    return {name, charType, value.size(), value};
}

struct Dimension {
    std::string name;
    uint64_t length = 0;  // 0: the record dimension
};

struct Variable {
    Variable(std::string name_, std::vector<uint64_t> dimensions_, uint32_t type_,
             std::string data_, std::vector<Attribute> attributes_ = {})
        : name(std::move(name_)),
          dimensions(std::move(dimensions_)),
          type(type_),
          data(std::move(data_)),
          attributes(std::move(attributes_)) {}
    std::string name;
    std::vector<uint64_t> dimensions;  // ids
    uint32_t type = floatType;
    std::string data;  // big-endian; a record variable's records one after the other
    std::vector<Attribute> attributes;
    std::optional<uint64_t> begin;       // instead of where the layout puts it
    std::optional<uint64_t> nameLength;  // instead of the name's own
};

struct Cdf {
    int version = 1;
    std::vector<Dimension> dimensions;
    std::vector<Attribute> attributes;
    std::vector<Variable> variables;
    std::optional<uint64_t> records;  // instead of the count the record data gives
    // Instead of the lists' own lengths and tags.
    std::optional<uint64_t> dimensionCount, attributeCount, variableCount, dimensionTag;
};

class CdfWriter {
public:
    explicit CdfWriter(const Cdf& file) : f_(file) {}

    std::string bytes() {
        const uint64_t header = head(std::vector<uint64_t>(f_.variables.size(), 0)).size();
        // Fixed-size data first, then the records, variable after variable in each.
        std::vector<uint64_t> begins;
        uint64_t at = header;
        for (const Variable& v : f_.variables) {
            begins.push_back(at);
            if (!isRecord(v)) {
                at += padded(v.data.size());
            }
        }
        std::vector<size_t> recordVariables;
        uint64_t records = 0;
        for (size_t n = 0; n < f_.variables.size(); ++n) {
            const Variable& v = f_.variables[n];
            if (isRecord(v)) {
                begins[n] = at;
                at += recordStride(v);
                recordVariables.push_back(n);
                records = recordBytes(v) == 0 ? 0 : v.data.size() / recordBytes(v);
            }
        }
        for (size_t n = 0; n < f_.variables.size(); ++n) {
            if (f_.variables[n].begin) {
                begins[n] = *f_.variables[n].begin;
            }
        }
        std::string out = head(begins, records);
        for (const Variable& v : f_.variables) {
            if (!isRecord(v)) {
                out += v.data + std::string(padded(v.data.size()) - v.data.size(), '\0');
            }
        }
        for (uint64_t r = 0; r < records; ++r) {
            for (const size_t n : recordVariables) {
                const Variable& v = f_.variables[n];
                const std::string record = v.data.substr(r * recordBytes(v), recordBytes(v));
                out += record + std::string(recordStride(v) - record.size(), '\0');
            }
        }
        return out;
    }

private:
    bool isRecord(const Variable& v) const {
        return !v.dimensions.empty() && v.dimensions[0] < f_.dimensions.size() &&
               f_.dimensions[v.dimensions[0]].length == 0;
    }
    uint64_t recordBytes(const Variable& v) const {
        uint64_t bytes = typeBytes(v.type);
        for (size_t d = 1; d < v.dimensions.size(); ++d) {
            bytes *= f_.dimensions[v.dimensions[d]].length;
        }
        return bytes;
    }
    // A lone record variable's records follow one another unpadded.
    uint64_t recordStride(const Variable& v) const {
        size_t recordVariables = 0;
        for (const Variable& other : f_.variables) {
            recordVariables += isRecord(other) ? 1 : 0;
        }
        return recordVariables == 1 ? recordBytes(v) : padded(recordBytes(v));
    }
    static uint64_t padded(uint64_t n) { return (n + 3) / 4 * 4; }

    void number(std::string& out, uint64_t value, int bytes) const {
        for (int n = bytes - 1; n >= 0; --n) {
            out += static_cast<char>((value >> (8 * n)) & 0xff);
        }
    }
    void count(std::string& out, uint64_t value) const {
        number(out, value, f_.version == 5 ? 8 : 4);
    }
    void name(std::string& out, const std::string& text,
              std::optional<uint64_t> length = {}) const {
        count(out, length.value_or(text.size()));
        out += text + std::string(padded(text.size()) - text.size(), '\0');
    }
    void attributes(std::string& out, const std::vector<Attribute>& list,
                    std::optional<uint64_t> listCount = {}) const {
        number(out, list.empty() && !listCount ? 0 : 0x0C, 4);
        count(out, listCount.value_or(list.size()));
        for (const Attribute& a : list) {
            name(out, a.name);
            number(out, a.type, 4);
            count(out, a.count);
            out += a.values + std::string(padded(a.values.size()) - a.values.size(), '\0');
        }
    }

    std::string head(const std::vector<uint64_t>& begins, uint64_t records = 0) const {
        std::string out = "CDF";
        out += static_cast<char>(f_.version);
        count(out, f_.records.value_or(records));
        number(out, f_.dimensionTag.value_or(f_.dimensions.empty() ? 0 : 0x0A), 4);
        count(out, f_.dimensionCount.value_or(f_.dimensions.size()));
        for (const Dimension& d : f_.dimensions) {
            name(out, d.name);
            count(out, d.length);
        }
        attributes(out, f_.attributes, f_.attributeCount);
        number(out, f_.variables.empty() ? 0 : 0x0B, 4);
        count(out, f_.variableCount.value_or(f_.variables.size()));
        for (size_t n = 0; n < f_.variables.size(); ++n) {
            const Variable& v = f_.variables[n];
            name(out, v.name, v.nameLength);
            count(out, v.dimensions.size());
            for (const uint64_t id : v.dimensions) {
                count(out, id);
            }
            attributes(out, v.attributes);
            number(out, v.type, 4);
            count(out, isRecord(v) ? recordStride(v) : padded(v.data.size()));
            number(out, begins[n], f_.version == 1 ? 4 : 8);
        }
        return out;
    }

    const Cdf& f_;
};

std::string bytesOf(const Cdf& file) {
    return CdfWriter(file).bytes();
}

// A 3 x 2 x 2 field of floats u, v, w over (z, y, x), in the given version.
Cdf uvw(int version = 1) {
    Cdf file;
    file.version = version;
    file.dimensions = {{"x", 3}, {"y", 2}, {"z", 2}};
    for (int c = 0; c < 3; ++c) {
        file.variables.push_back(
            {std::string(1, "uvw"[c]), {2, 1, 0}, floatType, values<float>(component(12, c))});
    }
    return file;
}

ConvertOptions withVars(std::vector<std::string> vars) {
    ConvertOptions options;
    options.vars = std::move(vars);
    return options;
}

void expectField(const ConvertOutcome& outcome, int U, int V, int W, int components) {
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    const VectorField& field = outcome.converted.field;
    ASSERT_EQ(field.U, U);
    ASSERT_EQ(field.V, V);
    ASSERT_EQ(field.W, W);
    ASSERT_EQ(field.components, components);
    for (int n = 0; n < U * V * W; ++n) {
        for (int c = 0; c < components; ++c) {
            EXPECT_EQ(field.samples[n * components + c], valueAt(n, c)) << n << " " << c;
        }
    }
}

}  // namespace

// The same field in each classic format lands on its nodes; the x fastest order of NetCDF is
// the program's node order.
TEST(NetcdfRead, EachClassicVersionGivesTheSameField) {
    for (const int version : {1, 2, 5}) {
        SCOPED_TRACE(version);
        const ConvertOutcome outcome = readBytes(reader, bytesOf(uvw(version)));
        expectField(outcome, 3, 2, 2, 3);
        EXPECT_EQ(outcome.converted.names, (std::vector<std::string>{"u", "v", "w"}));
        EXPECT_EQ(outcome.converted.zeroedValues, 0);
        EXPECT_TRUE(outcome.converted.warnings.empty());
    }
}

// The types and layouts a writer chooses: (y, x) fields, types of CDF5 only, and records,
// padded between two record variables and unpadded for one alone, with --time choosing one.
TEST(NetcdfRead, TypesLayoutsAndRecords) {
    Cdf surface;
    surface.dimensions = {{"x", 3}, {"y", 2}};
    surface.variables = {{"vx", {1, 0}, doubleType, values<double>(component(6, 0))},
                         {"vy", {1, 0}, doubleType, values<double>(component(6, 1))}};
    expectField(readBytes(reader, bytesOf(surface)), 3, 2, 1, 2);

    Cdf wide = surface;
    wide.version = 5;
    wide.variables[0].type = uint64Type;
    wide.variables[0].data = values<uint64_t>({0, 10, 20, 30, 40, uint64_t{1} << 60});
    wide.variables[1].type = 10;  // int64
    wide.variables[1].data = values<int64_t>(component(6, 1));
    const ConvertOutcome widened = readBytes(reader, bytesOf(wide));
    ASSERT_TRUE(widened.accepted) << widened.message;
    EXPECT_EQ(sampleAt(widened.converted, 1, 0, 0, 0), 10.0f);
    EXPECT_EQ(sampleAt(widened.converted, 2, 1, 0, 0), static_cast<float>(uint64_t{1} << 60));
    EXPECT_EQ(sampleAt(widened.converted, 2, 1, 0, 1), valueAt(5, 1));

    // Two records of (y, x) = (1, 3) shorts: 6 bytes each, padded to 8 between variables.
    Cdf records;
    records.dimensions = {{"time", 0}, {"y", 1}, {"x", 3}};
    std::vector<double> u = {-1, -2, -3}, v = {-4, -5, -6};
    for (int n = 0; n < 3; ++n) {
        u.push_back(valueAt(n, 0));
        v.push_back(valueAt(n, 1));
    }
    records.variables = {{"u", {0, 1, 2}, shortType, values<int16_t>(u)},
                         {"v", {0, 1, 2}, shortType, values<int16_t>(v)}};
    ConvertOptions second;
    second.time = 1;
    second.timeGiven = true;
    expectField(readBytes(reader, bytesOf(records), second), 3, 1, 1, 2);
    const std::string paddedRecords = bytesOf(records);
    expectRefused(reader, paddedRecords.substr(0, paddedRecords.size() - 3), "truncated");

    // The same with a third record variable of one byte a record, which no read uses.
    Cdf three = records;
    three.dimensions.push_back({"one", 1});
    three.variables.push_back({"flag", {0, 3}, byteType, std::string("\x01\x02", 2)});
    expectField(readBytes(reader, bytesOf(three), second), 3, 1, 1, 2);
}

// Packed values (scale_factor, add_offset), the fill value and missing values.
TEST(NetcdfRead, PackedValuesFillAndMissingValues) {
    Cdf file;
    file.dimensions = {{"x", 2}, {"y", 2}};
    file.variables = {
        {"u",
         {1, 0},
         shortType,
         values<int16_t>({1, 2, -99, 4}),
         {{"scale_factor", floatType, 1, bigEndian(0.5f)},
          {"add_offset", doubleType, 1, bigEndian(10.0)},
          {"_FillValue", shortType, 1, bigEndian(int16_t{-99}) + std::string(2, '\0')}}},
        {"v",
         {1, 0},
         floatType,
         values<float>({1, 7, 2, 8}),
         {{"missing_value", floatType, 2, values<float>({7, 8})}}}};
    const ConvertOutcome outcome = readBytes(reader, bytesOf(file));
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    EXPECT_EQ(sampleAt(outcome.converted, 0, 0, 0, 0), 10.5f);
    EXPECT_EQ(sampleAt(outcome.converted, 1, 0, 0, 0), 11.0f);
    EXPECT_EQ(sampleAt(outcome.converted, 0, 1, 0, 0), 0.0f);
    EXPECT_EQ(sampleAt(outcome.converted, 1, 1, 0, 0), 12.0f);
    EXPECT_EQ(sampleAt(outcome.converted, 1, 0, 0, 1), 0.0f);
    EXPECT_EQ(sampleAt(outcome.converted, 0, 1, 0, 1), 2.0f);
    EXPECT_EQ(outcome.converted.zeroedValues, 3);
}

// Values are read in blocks of about a million: slabs of levels (three 1024 x 1024 levels
// take three reads per variable), the rows of a level whose plane is larger, and parts of a
// row that is larger still; each value lands on its own node, as floats and, packed, as
// doubles.
TEST(NetcdfRead, LevelsRowsAndColumnsAcrossBlocks) {
    struct Case {
        int U, V, W;
    };
    for (const Case& c : {Case{1024, 1024, 3}, Case{1100, 1000, 2}, Case{(1 << 20) + 3, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.U) + " x " + std::to_string(c.V) + " x " +
                     std::to_string(c.W));
        const int plane = c.U * c.V;
        Cdf file;
        file.dimensions = {{"x", static_cast<uint64_t>(c.U)},
                           {"y", static_cast<uint64_t>(c.V)},
                           {"z", static_cast<uint64_t>(c.W)}};
        std::vector<double> u, v;
        for (int k = 0; k < c.W; ++k) {
            for (int n = 0; n < plane; ++n) {
                u.push_back(k + (n % 7) * 0.25);
                v.push_back(k * 10 + n % 5);
            }
        }
        file.variables = {{"u", {2, 1, 0}, floatType, values<float>(u)},
                          {"v",
                           {2, 1, 0},
                           shortType,
                           values<int16_t>(v),
                           {{"scale_factor", floatType, 1, bigEndian(0.5f)}}}};
        const ConvertOutcome outcome = readBytes(reader, bytesOf(file));
        ASSERT_TRUE(outcome.accepted) << outcome.message;
        for (int k = 0; k < c.W; ++k) {
            for (const int n : {0, 1, c.U - 1, c.U, plane / 2 + 1, plane - 1}) {
                if (n >= plane) {
                    continue;
                }
                SCOPED_TRACE("level " + std::to_string(k) + ", node " + std::to_string(n));
                EXPECT_EQ(sampleAt(outcome.converted, n % c.U, n / c.U, k, 0),
                          static_cast<float>(k + (n % 7) * 0.25));
                EXPECT_EQ(sampleAt(outcome.converted, n % c.U, n / c.U, k, 1),
                          static_cast<float>((k * 10 + n % 5) * 0.5));
            }
        }
    }
}

// Coordinates: uneven ones are warned of; a coordinate that bears a dimension's name but runs
// over a longer dimension is not that dimension's (reading it as such overran its buffer).
TEST(NetcdfRead, CoordinateVariables) {
    Cdf uneven = uvw();
    uneven.variables.push_back(
        {"x", {0}, floatType, values<float>({0, 1, 5}), {text("units", "m")}});
    const ConvertOutcome warned = readBytes(reader, bytesOf(uneven));
    expectField(warned, 3, 2, 2, 3);
    ASSERT_EQ(warned.converted.warnings.size(), 1u);
    EXPECT_NE(warned.converted.warnings[0].find("coordinates of x are not evenly spaced"),
              std::string::npos)
        << warned.converted.warnings[0];

    Cdf longer = uvw();
    longer.dimensions.push_back({"wide", 9});
    longer.variables.push_back(
        {"x", {3}, floatType, values<float>({0, 1, 5, 9, 20, 30, 40, 50, 60})});
    const ConvertOutcome kept = readBytes(reader, bytesOf(longer));
    expectField(kept, 3, 2, 2, 3);
    EXPECT_TRUE(kept.converted.warnings.empty());
}

// The classic formats by their first four bytes; NetCDF-4 (HDF5) and anything else is not.
TEST(NetcdfClassicHeader, VersionByItsMagic) {
    const struct {
        std::string bytes;
        int version;
    } cases[] = {{bytesOf(uvw(1)), 1},
                 {bytesOf(uvw(2)), 2},
                 {bytesOf(uvw(5)), 5},
                 {std::string("CDF\x03", 4) + std::string(40, '\0'), 0},
                 {"\x89HDF\r\n\x1a\n", 0},
                 {"CDF", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(classicNetcdfVersion(c.bytes), c.version) << c.bytes.substr(0, 4);
    }
}

// Headers the library would trust with its tables, its divisions and its reads, refused
// before it sees them; and what the reader refuses of a well-formed file.
TEST(NetcdfRefuse, HostileInputsAreRefusedWithTheirCause) {
    struct Case {
        Case(const char* name_, std::string bytes_, std::string words_,
             ConvertOptions options_ = {})
            : name(name_),
              bytes(std::move(bytes_)),
              words(std::move(words_)),
              options(std::move(options_)) {}
        const char* name;
        std::string bytes;
        std::string words;
        ConvertOptions options;
    };
    std::vector<Case> cases;
    const auto add = [&cases](const char* name, const Cdf& file, const std::string& words) {
        cases.push_back({name, bytesOf(file), words});
    };
    const std::string whole = bytesOf(uvw());

    // Truncations.
    cases.push_back({"empty", "", "empty file"});
    cases.push_back(
        {"magic alone", whole.substr(0, 4), "truncated: the file ends inside the NetCDF header"});
    cases.push_back(
        {"inside the dimensions", whole.substr(0, 21),
         "truncated: the file ends before the 3 dimensions the NetCDF header declares"});
    cases.push_back({"inside the variables", whole.substr(0, 100), "truncated"});
    cases.push_back({"data one byte short", whole.substr(0, whole.size() - 1),
                     "truncated: the file holds " + std::to_string(whole.size() - 1) +
                         " bytes, its variables need " + std::to_string(whole.size())});
    cases.push_back({"data missing", whole.substr(0, whole.size() - 48), "truncated"});

    // Counts the file cannot hold.
    Cdf file = uvw();
    file.dimensionCount = 0x7fffffff;
    add("dimensions", file, "the file ends before the 2147483647 dimensions");
    file = uvw();
    file.attributeCount = 1000000;
    add("attributes", file, "the file ends before the 1000000 attributes");
    file = uvw();
    file.variableCount = 0xffffffff;
    add("variables", file, "the file ends before the 4294967295 variables");
    file = uvw(5);
    file.variableCount = uint64_t{1} << 62;
    add("variables of CDF5", file, "the file ends before the 4611686018427387904 variables");
    Cdf small;
    small.dimensions = {{"x", 2}, {"y", 2}};
    small.variables = {{"u", {1, 0}, floatType, values<float>({1, 2, 3, 4})}};
    file = small;
    file.variables[0].nameLength = 250;
    add("name longer than the file", file, "the file ends before the 250-byte name of a variable");
    file = uvw();
    file.variables[2].nameLength = 0xffffffff;
    add("name of 4 GiB", file, "a name of 4294967295 bytes; at most 256");
    file = uvw();
    file.variables[2].name = std::string(300, 'w');
    add("name beyond the library's buffers", file, "a name of 300 bytes; at most 256");
    file = uvw();
    file.dimensions[0].name = "";
    add("empty name", file, "a dimension has an empty name");
    file = uvw();
    file.variables[0].attributes = {{"units", charType, 1000000, "m/s"}};
    add("attribute values", file, "the file ends before the 1000000 values of attribute \"units\"");
    file = uvw(5);
    file.attributes = {{"huge", doubleType, uint64_t{1} << 61, ""}};
    add("attribute values past 64 bits", file,
        "the file ends before the 2305843009213693952 values");

    // Types: the library divided by zero on the type of strings (12), which a classic file
    // cannot have; the record count of a stream (all bits set) is a count like any other.
    Cdf streamed;
    streamed.dimensions = {{"time", 0}, {"x", 2}, {"y", 2}};
    streamed.variables = {{"u", {0, 2, 1}, floatType, values<float>({1, 2, 3, 4})},
                          {"v", {0, 2, 1}, floatType, values<float>({1, 2, 3, 4})}};
    streamed.records = 0xffffffff;
    for (const uint32_t type : {0u, 12u, 13u, 0x7fffffffu}) {
        for (const bool stream : {false, true}) {
            file = streamed;
            if (!stream) {
                file.records.reset();
            }
            file.variables[0].type = type;
            file.variables[1].type = type;
            cases.push_back({"unknown type", bytesOf(file),
                             "variable \"u\" has the unknown type " + std::to_string(type)});
        }
    }
    // A record dimension without records: no time to read.
    file = streamed;
    file.records.reset();
    file.variables[0].data.clear();
    file.variables[1].data.clear();
    add("no records", file, "has no times");
    file = uvw();
    file.variables[1].type = ubyteType;
    add("a CDF5 type in CDF1", file, "variable \"v\" has the unknown type 7");
    file = uvw(5);
    file.variables[1].type = 12;
    add("type beyond CDF5", file, "variable \"v\" has the unknown type 12");
    file = uvw();
    file.attributes = {{"title", 99, 1, "a"}};
    add("attribute type", file, "attribute \"title\" has the unknown type 99");
    add("records of a stream", streamed, "its variables need");

    // Dimensions.
    file = uvw();
    file.variables[1].dimensions = {2, 1, 5};
    add("dimension id", file, "variable \"v\" names dimension 5 of 3");
    file = uvw(5);
    file.variables[1].dimensions = {2, 1, uint64_t{1} << 63};
    add("dimension id of CDF5", file, "names dimension 9223372036854775808 of 3");
    file = streamed;
    file.variables[0].dimensions = {2, 0, 1};
    file.records.reset();
    add("record dimension not first", file, "the record dimension \"time\" is not the first");
    file = streamed;
    file.dimensions.push_back({"again", 0});
    add("two record dimensions", file, "\"time\" and \"again\" are both of length 0");
    file = uvw();
    file.dimensions = {{"x", 0xffffffff}, {"y", 0xffffffff}, {"z", 0xffffffff}};
    add("huge dimension lengths", file, "variable \"u\" is too large");
    file = uvw(5);
    file.dimensions = {{"x", uint64_t{1} << 40}, {"y", 1}, {"z", 1}};
    add("huge CDF5 dimension", file, "the file holds");
    file = uvw();
    file.dimensions = {{"x", 1100}, {"y", 1100}, {"z", 1100}};
    add("a field the file does not hold", file, "its variables need");

    // Where the data begins.
    file = uvw();
    file.variables[1].begin = 0x80000000;
    add("negative begin", file, "variable \"v\" begins at a negative offset");
    file = uvw(2);
    file.variables[1].begin = uint64_t{1} << 63;
    add("negative 64-bit begin", file, "variable \"v\" begins at a negative offset");
    file = uvw(5);
    file.dimensions = {{"x", (uint64_t{1} << 61) + 4}, {"y", 1}, {"z", 1}};
    file.variables[1].begin = (uint64_t{1} << 63) - 8;
    add("begin and size past 64 bits", file, "variable \"v\" is too large");
    file = uvw(2);
    file.variables[1].begin = uint64_t{1} << 40;
    add("huge begin", file, "its variables need");
    file = uvw();
    file.variables[1].begin = 8;
    add("data inside the header", file, "the data of variable \"v\" begins inside the header");
    file = streamed;
    file.records = 5;
    add("more records than the file holds", file, "its variables need");
    file = streamed;
    file.version = 5;
    file.records = uint64_t{1} << 62;
    add("records past 64 bits", file, "the record data of variable \"u\" is too large");

    // List tags.
    file = uvw();
    file.dimensionTag = 0x0B;
    add("dimension list tag", file, "its list of dimensions has the tag 11");
    file = uvw();
    file.dimensions.clear();
    file.variables.clear();
    file.dimensionTag = 7;
    add("empty list tag", file, "its empty list of dimensions has the tag 7");

    // Well-formed files that do not make a field.
    file = uvw();
    file.variables[2].name = "\x01w\x7f";
    file.variables[2].type = charType;
    file.variables[2].data = std::string(12, 'a');
    cases.push_back(
        {"control bytes in a name", bytesOf(file), "is not numeric", withVars({"u", "\x01w\x7f"})});
    cases.push_back({"--vars names no variable", whole, "no variable \"q\"", withVars({"u", "q"})});
    file = uvw();
    file.variables[1].dimensions = {2, 0, 1};
    add("components of differing shapes", file,
        "variables \"u\" and \"v\" differ in their dimensions");
    file.variables[1].dimensions = {0};
    file.variables[1].data = values<float>({1, 2, 3});
    add("one dimension", file, "variable \"v\" has 1 dimensions");
    ConvertOptions late;
    late.time = 2;
    late.timeGiven = true;
    Cdf oneRecord = streamed;
    oneRecord.records.reset();
    cases.push_back({"--time beyond the records", bytesOf(oneRecord),
                     "--time 2 is beyond the 1 times of \"u\"", late});
    cases.push_back({"--time without time", whole, "has no time dimension", late});
    // A file without velocity variables: see NetcdfHelp, whose refusal lists the variables.

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(reader, c.bytes, c.words, c.options);
    }
}

// ---- the read in a child process

namespace {

[[noreturn]] ConvertedField crashes(std::string_view, const ConvertOptions&, Progress&) {
    std::signal(SIGSEGV, SIG_DFL);  // past a sanitizer's handler, as an unguarded library
    std::raise(SIGSEGV);
    std::abort();
}

[[noreturn]] ConvertedField hangs(std::string_view, const ConvertOptions&, Progress&) {
    while (true) {
        ::pause();
    }
}

// Busy, to look at: progress records that say nothing new (no name, nothing of nothing, the
// same record again) as fast as they are sent.
[[noreturn]] ConvertedField saysOnlyItIsBusy(std::string_view, const ConvertOptions&,
                                             Progress& progress) {
    while (true) {
        progress.update("", 0, 0);
        progress.update("reading", 0, 0);
        progress.update("reading", 3, 7);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Progress all along that never ends.
[[noreturn]] ConvertedField neverFinishes(std::string_view, const ConvertOptions&,
                                          Progress& progress) {
    for (int64_t step = 0;; ++step) {
        progress.update("reading", step, int64_t{1} << 62);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
}

[[noreturn]] ConvertedField exitsQuietly(std::string_view, const ConvertOptions&, Progress&) {
    ::_exit(7);
}

[[noreturn]] ConvertedField refuses(std::string_view, const ConvertOptions&, Progress&) {
    throw ConvertError("variable \"u\" is not numeric");
}

[[noreturn]] ConvertedField refusesWithListing(std::string_view, const ConvertOptions&, Progress&) {
    throw ConvertError("no velocity variables found\np (x) \"pressure\" hPa\nq (x)");
}

[[noreturn]] ConvertedField runsOutOfMemory(std::string_view, const ConvertOptions&, Progress&) {
    throw std::bad_alloc();
}

// A field of 2 x 1 x 1 nodes from the first bytes of the input, with a warning and a note,
// after text on standard output that must not reach the caller's.
ConvertedField returnsField(std::string_view bytes, const ConvertOptions& options, Progress&) {
    std::printf("from the child\n");
    std::fflush(stdout);
    ConvertedField converted;
    converted.allocate(2, 1, 1, {"a", options.vars.empty() ? "b" : options.vars[0]});
    for (int n = 0; n < 4; ++n) {
        converted.store(n, static_cast<unsigned char>(bytes[static_cast<size_t>(n)]));
    }
    converted.storeMissing(3);
    converted.warnings.push_back("one warning");
    converted.notes = {"time 0 of 2", "another note"};
    return converted;
}

// Slower in all than the stall limit, but making progress all along.
ConvertedField progressesSlowly(std::string_view bytes, const ConvertOptions& options,
                                Progress& progress) {
    for (int step = 0; step < 25; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        progress.update("reading", step, 25);
    }
    return returnsField(bytes, options, progress);
}

// No child of this process is left: every one was reaped.
void expectNoChildLeft() {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

ConvertOutcome readIsolatedBytes(FieldReader child, std::string_view bytes, double stall,
                                 const ConvertOptions& options = {}) {
    ConvertOutcome outcome;
    Progress progress;
    try {
        outcome.converted =
            readIsolated(child, bytes, options, progress, "the NetCDF library", stall);
        outcome.accepted = true;
    } catch (const ConvertError& error) {
        outcome.message = error.what();
    }
    return outcome;
}

}  // namespace

// A crash, a hang, an abnormal exit and a refusal of the reader in the child are each one
// ConvertError of the parent, which reaps the child every time.
TEST(NetcdfIsolated, FailuresOfTheChildAreOneError) {
    const struct {
        const char* name;
        FieldReader child;
        std::string words;
    } cases[] = {
        {"crash", crashes, "cannot read: the NetCDF library crashed on this file (signal 11)"},
        {"hang", hangs, "cannot read: the NetCDF library made no progress for 1 s"},
        {"busy, saying nothing new", saysOnlyItIsBusy,
         "cannot read: the NetCDF library made no progress for 1 s"},
        {"progress without an end", neverFinishes,
         "cannot read: the NetCDF library did not finish within 3 s, the limit for a file of its "
         "size"},
        {"abnormal exit", exitsQuietly,
         "cannot read: the NetCDF library crashed on this file (exit status 7)"},
        {"refusal", refuses, "variable \"u\" is not numeric"},
        {"refusal with a listing", refusesWithListing,
         "no velocity variables found\np (x) \"pressure\" hPa\nq (x)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertOutcome outcome = readIsolatedBytes(c.child, "bytes", 1.0);
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.message, c.words);
        expectNoChildLeft();
    }
    Progress progress;
    EXPECT_THROW(readIsolated(runsOutOfMemory, "bytes", {}, progress), std::bad_alloc);
    expectNoChildLeft();
}

// The field comes back whole; the child's standard output goes nowhere, and what the caller
// had buffered is written once.
TEST(NetcdfIsolated, FieldComesBackWhole) {
    ConvertOptions options;
    options.vars = {"vy"};
    testing::internal::CaptureStdout();
    std::printf("before ");
    const ConvertOutcome outcome =
        readIsolatedBytes(returnsField, "\x01\x02\x03\x04", 1.0, options);
    std::printf("after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before after");
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    const ConvertedField& converted = outcome.converted;
    EXPECT_EQ(converted.field.U, 2);
    EXPECT_EQ(converted.field.components, 2);
    EXPECT_EQ(converted.names, (std::vector<std::string>{"a", "vy"}));
    EXPECT_EQ(std::vector<float>(converted.field.samples.get(), converted.field.samples.get() + 4),
              (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(converted.zeroedValues, 1);
    EXPECT_EQ(converted.warnings, std::vector<std::string>{"one warning"});
    EXPECT_EQ(converted.notes, (std::vector<std::string>{"time 0 of 2", "another note"}));
    expectNoChildLeft();

    // The reader itself, through the child, on a real file.
    const ConvertOutcome netcdf = readIsolatedBytes(readNetcdfField, bytesOf(uvw(2)), 10.0);
    expectField(netcdf, 3, 2, 2, 3);
    expectNoChildLeft();
}

// The stall limit counts time without progress, not the time of the whole read.
TEST(NetcdfIsolated, ProgressKeepsASlowReadAlive) {
    const ConvertOutcome outcome = readIsolatedBytes(progressesSlowly, "\x01\x02\x03\x04", 1.5);
    EXPECT_TRUE(outcome.accepted) << outcome.message;
    expectNoChildLeft();
}

// The child's progress reaches the caller's Progress as the reader reported it.
TEST(NetcdfIsolated, TheChildsProgressReachesTheCaller) {
    std::vector<std::pair<std::string, int64_t>> seen;
    Progress progress([&seen](const char* what, int64_t done, int64_t total) {
        EXPECT_EQ(std::string(what) == "opening" ? 1 : 25, total);
        seen.emplace_back(what, done);
    });
    const ConvertedField converted =
        readIsolated(progressesSlowly, "\x01\x02\x03\x04", {}, progress, "the test", 1.5);
    EXPECT_EQ(converted.field.U, 2);
    ASSERT_GE(seen.size(), 20u) << "one record for each step of 100 ms, and one at the start";
    EXPECT_EQ(seen.front(), std::make_pair(std::string("opening"), int64_t{0}));
    for (size_t n = 2; n < seen.size(); ++n) {
        EXPECT_EQ(seen[n].first, "reading");
        EXPECT_GT(seen[n].second, seen[n - 1].second);
    }
    expectNoChildLeft();
}

// The parent trusts no number of the hand-back: damaged ones are the crash's error, and sizes
// are checked against the cap and the bytes received before anything is allocated.
TEST(NetcdfIsolated, DamagedHandBacksAreRefused) {
    ConvertedField small;
    small.allocate(2, 1, 1, {"a", "b"});
    const std::string head = fieldHandBackHead(small);
    ConvertedField noted;
    noted.allocate(2, 1, 1, {"a", "b"});
    noted.notes = {"time 0 of 1", "a\nb"};
    // The head ends with the count of notes, then the count of stated units (none here).
    std::string manyNotes = head;
    const uint32_t notes = 0x40000000;
    std::memcpy(&manyNotes[manyNotes.size() - 2 * sizeof notes], &notes, sizeof notes);
    const std::string samples(16, '\0');
    ASSERT_NO_THROW(fieldFromHandBack(head + samples, "the NetCDF library", false));
    // Stated units come back as the file spells them, bytes and all; one a component at most.
    ConvertedField stated;
    stated.allocate(2, 1, 1, {"a", "b"});
    stated.statedUnits = {{"u wind", "m s\xe2\x81\xbb\xc2\xb9"}, {"b", "degC"}};
    const ConvertedField statedBack =
        fieldFromHandBack(fieldHandBackHead(stated) + samples, "the NetCDF library", false);
    EXPECT_EQ(statedBack.statedUnits, stated.statedUnits);
    ConvertedField overStated;
    overStated.allocate(2, 1, 1, {"a", "b"});
    overStated.statedUnits = {{"a", "K"}, {"b", "K"}, {"c", "K"}};

    // The head's sizes at their offsets: mark (4), kind (1), U, V, W, components (4 each).
    const auto withSize = [](std::string changed, size_t which, int32_t value) {
        std::memcpy(&changed[5 + 4 * which], &value, sizeof value);
        return changed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nanSamples = samples;
    std::memcpy(&nanSamples[4], &nan, sizeof nan);
    std::string tooManyZeroed = head;
    const int64_t zeroed = 5;
    std::memcpy(&tooManyZeroed[21], &zeroed, sizeof zeroed);
    // A field whose one missing value is kept as NaN (the flag after the count, at 29).
    ConvertedField kept;
    kept.keepMissing = true;
    kept.allocate(2, 1, 1, {"a", "b"});
    kept.storeMissing(1);
    const std::string keptHead = fieldHandBackHead(kept);
    const ConvertedField back =
        fieldFromHandBack(keptHead + nanSamples, "the NetCDF library", true);
    EXPECT_TRUE(back.keepMissing);
    EXPECT_EQ(back.zeroedValues, 1);
    EXPECT_TRUE(std::isnan(back.field.samples[1]));
    std::string flagTwo = keptHead;
    flagTwo[29] = 2;
    std::string keptUncounted = keptHead;
    const int64_t none = 0;
    std::memcpy(&keptUncounted[21], &none, sizeof none);
    const struct {
        const char* name;
        std::string handBack;
        bool keepMissing = false;  // as the reader was asked
    } cases[] = {
        {"nothing", ""},
        {"another mark", "XXXX" + head.substr(4) + samples},
        {"head cut", head.substr(0, 12)},
        {"a sample short", head + samples.substr(0, 12)},
        {"a byte over", head + samples + "x"},
        {"beyond the cap", withSize(withSize(withSize(head, 0, 1024), 1, 1024), 2, 1024)},
        {"sizes past 64 bits",
         withSize(withSize(withSize(head, 0, 0x7fffffff), 1, 0x7fffffff), 2, 0x7fffffff) + samples},
        {"no nodes", withSize(head, 2, 0) + samples},
        {"four components", withSize(head, 3, 4) + samples},
        {"negative size", withSize(head, 0, -2) + samples},
        {"a NaN sample", head + nanSamples},
        {"a NaN sample kept but not counted", keptUncounted + nanSamples, true},
        {"a counted missing value kept without its NaN", keptHead + samples, true},
        {"missing values kept, not asked for", keptHead + nanSamples, false},
        {"missing values asked for, not kept", head + samples, true},
        {"a flag of 2", flagTwo + nanSamples, true},
        {"more zeroed than values", tooManyZeroed + samples},
        {"an unknown kind", std::string("FMHBZ") + std::string(4, '\0')},
        {"an empty refusal", refusalHandBack(Refusal::convertError, "")},
        {"a control byte in a refusal", refusalHandBack(Refusal::convertError, "a\x1b[2Jb")},
        {"a refusal whose first line is empty", refusalHandBack(Refusal::convertError, "\nb")},
        {"a line feed in a note", fieldHandBackHead(noted) + samples},
        {"more notes than bytes", manyNotes + samples},
        {"more stated units than components", fieldHandBackHead(overStated) + samples},
        {"a refusal and more", refusalHandBack(Refusal::convertError, "why") + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            fieldFromHandBack(c.handBack, "the NetCDF library", c.keepMissing);
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError& error) {
            EXPECT_STREQ(error.what(),
                         "cannot read: the NetCDF library crashed on this file (its result is "
                         "damaged)");
        }
    }
}

// ---- finding the variables, and the time taken: files that ncgen writes from CDL

namespace {

// The bytes of the file that ncgen writes from `cdl` as `kind` (nc3 classic, nc4 NetCDF-4).
std::string ncgenBytes(const std::string& cdl, const std::string& kind) {
    char folder[] = "/tmp/flowmote-ncgen-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return "";
    }
    const std::string source = std::string(folder) + "/field.cdl";
    const std::string output = std::string(folder) + "/field.nc";
    std::ofstream(source) << cdl;
    const std::string command = "ncgen -k " + kind + " -o " + output + " " + source;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream written(output, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(written), {}};
    std::remove(source.c_str());
    std::remove(output.c_str());
    ::rmdir(folder);
    return bytes;
}

// Monthly winds as a user's file holds them: variables in capitals over an unlimited TIME
// whose coordinate has units (and no value at time 1), each with a long name and units.
// UWND at time t, node n is 10 t + n; VWND is its negative.
const std::string windsCdl = R"(netcdf winds {
dimensions: TIME = UNLIMITED ; FNOCY = 2 ; FNOCX = 3 ;
variables:
 double TIME(TIME) ; TIME:units = "hours since 1-1-1 00:00:00" ;
 float FNOCY(FNOCY) ;
 float UWND(TIME, FNOCY, FNOCX) ; UWND:long_name = "ZONAL WIND" ; UWND:units = "M/S" ;
 float VWND(TIME, FNOCY, FNOCX) ; VWND:long_name = "MERIDIONAL WIND" ; VWND:units = "M/S" ;
data:
 TIME = 8760, _, 10176 ;
 FNOCY = 0, 1 ;
 UWND = 0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25 ;
 VWND = 0, -1, -2, -3, -4, -5, -10, -11, -12, -13, -14, -15, -20, -21, -22, -23, -24, -25 ;
}
)";

const std::string noVelocity =
    "no velocity variables found (u/v/w, U/V/W, vx/vy/vz or the CF standard names of "
    "eastward, northward and upward velocity); name them with --vars";

ConvertOptions atTime(std::vector<std::string> vars, int64_t time) {
    ConvertOptions options = withVars(std::move(vars));
    options.time = time;
    options.timeGiven = true;
    return options;
}

}  // namespace

// Without velocity variables, the refusal lists the file's variables: dimensions, long name
// and units, read by the reader itself and through the child alike; text from the file in
// printable form, and a long list cut.
TEST(NetcdfHelp, NoVelocityVariablesListsTheFilesVariables) {
    const std::vector<std::string> winds = {noVelocity, "TIME (TIME) hours since 1-1-1 00:00:00",
                                            "FNOCY (FNOCY)",
                                            "UWND (TIME, FNOCY, FNOCX) \"ZONAL WIND\" M/S",
                                            "VWND (TIME, FNOCY, FNOCX) \"MERIDIONAL WIND\" M/S"};
    for (const char* kind : {"nc3", "nc4"}) {
        SCOPED_TRACE(kind);
        const std::string bytes = ncgenBytes(windsCdl, kind);
        const ConvertOutcome direct = readBytes(reader, bytes);
        ASSERT_FALSE(direct.accepted);
        EXPECT_EQ(linesOf(direct.message), winds);
        EXPECT_EQ(readIsolatedBytes(readNetcdfField, bytes, 10.0).message, direct.message);
        expectNoChildLeft();
    }

    const ConvertOutcome hostile = readBytes(reader, ncgenBytes(R"(netcdf hostile {
dimensions: x = 2 ;
variables:
 float p(x) ; p:long_name = "\033]0;owned\007 title" ; p:units = "m\033[2J/s\n" ;
 float back\\slash(x) ;
}
)",
                                                                "nc3"));
    EXPECT_EQ(linesOf(hostile.message),
              (std::vector<std::string>{noVelocity,
                                        "p (x) \"\\x1b]0;owned\\x07 title\" m\\x1b[2J/s\\x0a",
                                        "back\\x5cslash (x)"}));

    std::string many = "netcdf many {\nvariables:\n";
    for (int n = 0; n < 53; ++n) {
        many += " float a" + std::to_string(n) + " ;\n";
    }
    const std::vector<std::string> lines =
        linesOf(readBytes(reader, ncgenBytes(many + "}\n", "nc3")).message);
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[1], "a0 ()");
    EXPECT_EQ(lines[50], "a49 ()");
    EXPECT_EQ(lines[51], "... and 3 more");

    // A name no writer of the library would make, in a file written here.
    Cdf crafted = uvw();
    crafted.variables[0].name = "p";
    crafted.variables[1].name = "\x1b[2Jq";
    EXPECT_EQ(linesOf(readBytes(reader, bytesOf(crafted)).message),
              (std::vector<std::string>{noVelocity, "p (z, y, x)", "\\x1b[2Jq (z, y, x)",
                                        "w (z, y, x)"}));
}

// A name given in another case than the file's is refused with the file's name.
TEST(NetcdfHelp, NamesThatDifferInCaseAreShown) {
    const std::string winds = ncgenBytes(windsCdl, "nc3");
    Cdf crafted = uvw();
    crafted.variables[1].name = "\x1b[2Jq";
    const struct {
        std::vector<std::string> vars;
        std::string bytes;
        std::string message;
    } cases[] = {
        {{"uwnd", "vwnd"},
         winds,
         "no variable \"uwnd\" (the file has \"UWND\": names are case-sensitive)"},
        {{"UWND", "Vwnd"},
         winds,
         "no variable \"Vwnd\" (the file has \"VWND\": names are case-sensitive)"},
        {{"UWND", "wwnd"}, winds, "no variable \"wwnd\""},
        {{"u", "\x1b[2JQ"},
         bytesOf(crafted),
         "no variable \"\\x1b[2JQ\" (the file has \"\\x1b[2Jq\": names are case-sensitive)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ConvertOutcome outcome = readBytes(reader, c.bytes, withVars(c.vars));
        EXPECT_FALSE(outcome.accepted);
        EXPECT_EQ(outcome.message, c.message);
    }
}

// A field with a time dimension says which time was taken, whether or not --time chose it,
// with the coordinate's value (unpacked) and units where it has one; a field without time
// says nothing. The notes come back from the child too.
TEST(NetcdfHelp, TheTimeTakenIsNoted) {
    const std::string packed = R"(netcdf series {
dimensions: t = 2 ; z = 1 ; y = 1 ; x = 2 ;
variables:
 short t(t) ; t:scale_factor = 0.5 ; t:add_offset = 1. ; t:units = "days since 2000-01-01" ;
 float u(t, z, y, x) ; float v(t, z, y, x) ;
data: t = 4, 5 ; u = 0, 1, 10, 11 ; v = 0, -1, -10, -11 ;
}
)";
    const std::string bare = R"(netcdf bare {
dimensions: time = 2 ; y = 1 ; x = 2 ;
variables: float u(time, y, x) ; float v(time, y, x) ;
data: u = 0, 1, 10, 11 ; v = 0, -1, -10, -11 ;
}
)";
    const struct {
        std::string cdl;
        const char* kind;
        ConvertOptions options;
        int64_t time;  // the values' time
        std::vector<std::string> notes;
    } cases[] = {
        {windsCdl,
         "nc3",
         withVars({"UWND", "VWND"}),
         0,
         {"time 0 of 3 (TIME = 8760 hours since 1-1-1 00:00:00)"}},
        {windsCdl,
         "nc4",
         atTime({"UWND", "VWND"}, 2),
         2,
         {"time 2 of 3 (TIME = 10176 hours since 1-1-1 00:00:00)"}},
        {windsCdl, "nc3", atTime({"UWND", "VWND"}, 1), 1, {"time 1 of 3"}},
        {packed, "nc3", atTime({}, 1), 1, {"time 1 of 2 (t = 3.5 days since 2000-01-01)"}},
        {bare, "nc4", {}, 0, {"time 0 of 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes[0]);
        const std::string bytes = ncgenBytes(c.cdl, c.kind);
        for (const bool isolated : {false, true}) {
            const ConvertOutcome outcome =
                isolated ? readIsolatedBytes(readNetcdfField, bytes, 10.0, c.options)
                         : readBytes(reader, bytes, c.options);
            ASSERT_TRUE(outcome.accepted) << outcome.message;
            EXPECT_EQ(outcome.converted.notes, c.notes);
            EXPECT_TRUE(outcome.converted.warnings.empty());
            EXPECT_EQ(sampleAt(outcome.converted, 1, 0, 0, 0), 10 * c.time + 1);
            EXPECT_EQ(sampleAt(outcome.converted, 1, 0, 0, 1), -(10 * c.time + 1));
        }
        expectNoChildLeft();
    }
    EXPECT_TRUE(readBytes(reader, bytesOf(uvw())).converted.notes.empty());
}
