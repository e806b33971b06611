// The VTK legacy reader: fields read from ASCII and BINARY files built here byte by byte,
// the arrays that can be chosen, and the inputs it must refuse with their words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert_support.h"

namespace {

// The tests below reach the reader through this one constant, either with readBytes, which returns
// an outcome to inspect, or with expectRefused, which takes the words of the refusal.
const FieldReader reader = readVtkLegacyField;

const std::string version = "# vtk DataFile Version 3.0\nflow\n";

// An ASCII STRUCTURED_POINTS file of the given sizes; `data` follows the POINT_DATA line.
std::string asciiPoints(int U, int V, int W, const std::string& data) {
    const std::string sizes = std::to_string(U) + " " + std::to_string(V) + " " + std::to_string(W);
    return version + "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + sizes +
           "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA " + std::to_string(U * V * W) + "\n" + data;
}

// The text before the first `marker`, or up to and including it when `after` is true.
std::string cut(const std::string& text, const std::string& marker, bool after = false) {
    const size_t at = text.find(marker);
    // The function returns a value, so the fatal ASSERT form cannot be used here. A marker that is
    // missing records a failure, with the marker as its text, and the function still goes on to
    // return a string.
    EXPECT_NE(at, std::string::npos) << marker;
    // The first occurrence counts, so a marker must not appear earlier in the header. For example,
    // "flow" is found in the title line, and "u" is found first as the name of the FIELD array
    // because no lower case u comes before it.
    return text.substr(0, at + (after ? marker.size() : 0));
}

// The value of component c of node n in the fields below: different at every node and
// component, exact in every type used.
int valueAt(int n, int c) {
    // Components differ by 1 and nodes by 10, so with three components no two values are equal:
    // node 0 holds -7, -6, -5 and node 1 holds 3, 4, 5. The largest value in the four-node binary
    // grid is 10 * 3 + 2 - 7 = 25, which fits even an 8-bit char. A larger grid there could break
    // that.
    return 10 * n + c - 7;
}

// An empty choice leaves the reader to its default selection of arrays. Giving it a name keeps the
// rows of the refusal table readable.
const std::vector<std::string> noVars;

}  // namespace

// A 3 x 2 x 2 grid whose points run x fastest; the VECTORS land in the program's node order.
TEST(VtkLegacyRead, AsciiVectorsLandOnTheirNodes) {
    std::string values;
    for (int n = 0; n < 12; ++n) {
        for (int c = 0; c < 3; ++c) {
            // One line of text per node, with its three components separated by spaces: the first
            // line is "-7 -6 -5".
            values += std::to_string(valueAt(n, c)) + (c == 2 ? "\n" : " ");
        }
    }
    const ConvertOutcome read =
        readBytes(reader, asciiPoints(3, 2, 2, "VECTORS velocity float\n" + values));
    // The fatal form stops the test here, because the checks below read the converted field, which
    // means nothing after a refusal. The streamed message then shows why the file was refused.
    ASSERT_TRUE(read.accepted) << read.message;
    const VectorField& field = read.converted.field;
    EXPECT_EQ(field.U, 3);
    EXPECT_EQ(field.V, 2);
    EXPECT_EQ(field.W, 2);
    // One array of three components gives three names, made from the array's name with _X, _Y and
    // _Z added.
    EXPECT_EQ(read.converted.names,
              (std::vector<std::string>{"velocity_X", "velocity_Y", "velocity_Z"}));
    // Evenly spaced STRUCTURED_POINTS give the reader nothing to warn of, so even one warning
    // fails the test.
    EXPECT_TRUE(read.converted.warnings.empty());
    // The nodes include single steps in x, y and z as well as the first and the last node, so
    // swapped axes or a wrong stride show up as a wrong value.
    const struct {
        int i, j, k;
    } nodes[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 1, 0}, {0, 0, 1}, {2, 1, 1}};
    for (const auto& node : nodes) {
        // The position of the node in the file, with x fastest, for sizes 3 and 2 in x and y. Node
        // (2, 1, 1) gives 2 + 3 * (1 + 2 * 1) = 11, the last of the twelve, whose components are
        // 103, 104 and 105.
        const int n = node.i + 3 * (node.j + 2 * node.k);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(sampleAt(read.converted, node.i, node.j, node.k, c), valueAt(n, c))
                << "node " << node.i << " " << node.j << " " << node.k << " component " << c;
        }
    }
}

// BINARY files hold big-endian values of the declared type.
TEST(VtkLegacyRead, BinaryVectorsOfEachTypeLandOnTheirNodes) {
    struct Type {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // casts the int to the C++ type whose width matches the declared name, and that cast
        // selects how many bytes bigEndian writes.
        std::string (*encode)(int);
    };
    // The name goes into the VECTORS line as it stands, so it must be the spelling the file format
    // uses. The name and the cast must agree in width: "short" with a four-byte encoder would
    // shift every value after the first.
    const Type types[] = {
        {"float", [](int v) { return bigEndian(static_cast<float>(v)); }},
        {"double", [](int v) { return bigEndian(static_cast<double>(v)); }},
        {"int", [](int v) { return bigEndian(static_cast<int32_t>(v)); }},
        {"short", [](int v) { return bigEndian(static_cast<int16_t>(v)); }},
        {"char", [](int v) { return bigEndian(static_cast<int8_t>(v)); }},
        {"vtktypeint64", [](int v) { return bigEndian(static_cast<int64_t>(v)); }},
    };
    for (const Type& type : types) {
        // Adds the type's name to a failure message, since the same checks run for every row.
        SCOPED_TRACE(type.name);
        std::string data;
        for (int n = 0; n < 4; ++n) {
            for (int c = 0; c < 3; ++c) {
                // Values follow one another with no separators, x fastest and the three components
                // of a node together. The string may contain zero bytes, which std::string keeps
                // when it appends another std::string.
                data += type.encode(valueAt(n, c));
            }
        }
        // The data must start right after the one newline that ends the VECTORS line, since in a
        // BINARY file further white space would be read as data. SPACING comes before ORIGIN here,
        // the reverse of the ASCII helper, so both orders are accepted.
        const std::string file = version +
                                 "BINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 1\n"
                                 "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nVECTORS v " +
                                 type.name + "\n" + data + "\n";
        const ConvertOutcome read = readBytes(reader, file);
        // A refusal leaves the whole test, so the types later in the table are not tried after it.
        ASSERT_TRUE(read.accepted) << read.message;
        EXPECT_EQ(read.converted.field.U, 2);
        EXPECT_EQ(read.converted.field.V, 2);
        EXPECT_EQ(read.converted.field.W, 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(sampleAt(read.converted, 1, 0, 0, c), valueAt(1, c));
            // With two points in x, node (0, 1, 0) is the third in the file, number 0 + 2 * 1 = 2,
            // so its values start at 13. Reading y fastest would give node 1's values here
            // instead.
            EXPECT_EQ(sampleAt(read.converted, 0, 1, 0, c), valueAt(2, c));
            EXPECT_EQ(sampleAt(read.converted, 1, 1, 0, c), valueAt(3, c));
        }
    }
}

// The arrays that become the components: by --vars, or the file's vectors by default.
// Every kind of point data array holds values that can be chosen.
TEST(VtkLegacyRead, ChosenArraysGiveTheComponents) {
    struct Case {
        const char* name;
        std::string data;  // after POINT_DATA 2
        // An empty list asks for the default selection. Otherwise the order of the names sets the
        // order of the components.
        std::vector<std::string> vars;
        std::vector<std::string> names;
        // The length of this list also sets how many components are compared. Node 1 is used
        // because its values lie behind those of node 0, so a wrong tuple size or offset shows.
        std::vector<float> second;  // node 1's components
    };
    // Three spellings of a one-component array: the count left out, the count given as 1, and an
    // integer type. Node 1 holds 2, 4 and 6.
    const std::string scalars =
        "SCALARS ux float\nLOOKUP_TABLE default\n1 2\n"
        "SCALARS uy double 1\nLOOKUP_TABLE default\n3 4\n"
        "SCALARS uz int\nLOOKUP_TABLE default\n5 6\n";
    // In the first FIELD case the declared count of 3 includes NULL_ARRAY, which has no sizes or
    // values; "speed" must then be stepped over to reach "u", whose second tuple is 4 5 6. A
    // tensor has nine values a node, of which the first three are taken. With no names given,
    // VECTORS win even over an earlier three-component array; without VECTORS the first
    // three-component array is taken, here the NORMALS after the scalar "p". The encoded name is
    // matched in its decoded form "my flow", and its space becomes an underscore in the component
    // names.
    const Case cases[] = {
        {"three SCALARS by name", scalars, {"ux", "uy", "uz"}, {"ux", "uy", "uz"}, {2, 4, 6}},
        {"two SCALARS in the order named", scalars, {"uz", "ux"}, {"uz", "ux"}, {6, 2}},
        {"a FIELD array of three components",
         "FIELD FieldData 3\nNULL_ARRAY\nspeed 1 2 float\n7 8\nu 3 2 double\n1 2 3 4 5 6\n",
         {"u"},
         {"u_X", "u_Y", "u_Z"},
         {4, 5, 6}},
        {"FIELD scalars by name",
         "FIELD FieldData 2\na 1 2 float\n7 8\nb 1 2 float\n9 10\n",
         {"b", "a"},
         {"b", "a"},
         {10, 8}},
        {"the first three of TENSORS",
         "TENSORS t float\n0 0 0 0 0 0 0 0 0\n1 2 3 4 5 6 7 8 9\n",
         {"t"},
         {"t_X", "t_Y", "t_Z"},
         {1, 2, 3}},
        {"NORMALS by name",
         "NORMALS n float\n0 0 1\n0 1 0\n",
         {"n"},
         {"n_X", "n_Y", "n_Z"},
         {0, 1, 0}},
        {"two TEXTURE_COORDINATES",
         "TEXTURE_COORDINATES tc 2 float\n1 2\n3 4\n",
         {"tc"},
         {"tc_X", "tc_Y"},
         {3, 4}},
        {"SCALARS of three components",
         "SCALARS s float 3\nLOOKUP_TABLE default\n1 2 3 4 5 6\n",
         {"s"},
         {"s_X", "s_Y", "s_Z"},
         {4, 5, 6}},
        {"VECTORS before an earlier array of three components",
         "SCALARS s float 3\nLOOKUP_TABLE default\n1 2 3 4 5 6\nVECTORS v float\n7 8 9 10 11 12\n",
         {},
         {"v_X", "v_Y", "v_Z"},
         {10, 11, 12}},
        {"the first array of three components without VECTORS",
         "SCALARS p float\nLOOKUP_TABLE default\n1 2\nNORMALS n float\n0 0 1\n0 1 0\n",
         {},
         {"n_X", "n_Y", "n_Z"},
         {0, 1, 0}},
        {"a name with an encoded space",
         "VECTORS my%20flow float\n1 2 3 4 5 6\n",
         {"my flow"},
         {"my_flow_X", "my_flow_Y", "my_flow_Z"},
         {4, 5, 6}},
        {"cell data passed over",
         "CELL_DATA 1\nVECTORS c float\n9 9 9\nPOINT_DATA 2\nVECTORS v float\n1 2 3 4 5 6\n",
         {},
         {"v_X", "v_Y", "v_Z"},
         {4, 5, 6}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string file = asciiPoints(2, 1, 1, test.data);
        // A search from the end limited to position 0 is a test for a prefix. Such data brings its
        // own POINT_DATA line, so the one written by asciiPoints is cut off first; left in, it
        // would make a second POINT_DATA, which the reader refuses.
        if (test.data.rfind("CELL_DATA", 0) == 0) {
            file = cut(file, "POINT_DATA") + test.data;
        }
        ConvertOptions options;
        options.vars = test.vars;
        const ConvertOutcome read = readBytes(reader, file, options);
        ASSERT_TRUE(read.accepted) << read.message;
        // Comparing the whole list checks the number and the order of the components as well as
        // their names.
        EXPECT_EQ(read.converted.names, test.names);
        for (size_t c = 0; c < test.second.size(); ++c) {
            EXPECT_EQ(sampleAt(read.converted, 1, 0, 0, static_cast<int64_t>(c)), test.second[c]);
        }
    }
}

// ASCII values follow the one number grammar: a plus sign is allowed, a value beyond the
// double range is an infinity of its sign, one below it a zero.
TEST(VtkLegacyRead, AsciiValuesOfTheNumberGrammar) {
    // Each token stands as the third component of node 0. A double ends near 1.8e308, so 1e400
    // lies beyond it and becomes infinity, and 1e-400 is too small for the smallest double and
    // becomes zero. Infinity arises here from digits; the word "inf" is refused in the refusal
    // table below.
    const struct {
        const char* token;
        float value;
    } cases[] = {
        {"+1.5", 1.5f},
        {"-2.25e1", -22.5f},
        {".5", 0.5f},
        {"1e400", std::numeric_limits<float>::infinity()},
        {"-1e400", -std::numeric_limits<float>::infinity()},
        {"1e-400", 0.0f},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.token);
        const ConvertOutcome read = readBytes(
            reader,
            asciiPoints(2, 1, 1, "VECTORS v float\n1 2 " + std::string(test.token) + "\n4 5 6\n"));
        ASSERT_TRUE(read.accepted) << read.message;
        EXPECT_EQ(sampleAt(read.converted, 0, 0, 0, 2), test.value);
        // The value after the token proves that the reader consumed exactly the token: a leftover
        // such as "e1" or "400" would fail to read or would move the 4 away from its place.
        EXPECT_EQ(sampleAt(read.converted, 1, 0, 0, 0), 4.0f);
    }
}

// Grids with coordinates are read in index order; a warning tells when they are not uniform.
TEST(VtkLegacyRead, CoordinatesThatAreNotEvenlySpacedAreWarnedOf) {
    // Shared by the ASCII cases, and the binary case writes the same nine values as ints, so one
    // check on node 2 serves the whole table.
    const std::string vectors = "POINT_DATA 3\nVECTORS v float\n1 2 3 4 5 6 7 8 9\n";
    // Gaps of 0.5 and 0.5 are even, while 0, 1, 4 has gaps of 1 and 3. The y and z axes have one
    // coordinate each, so they have no gap to judge. In the binary case each block of coordinates
    // ends with a newline before the next keyword. The curvilinear points lie at x = 0, 1, 2,
    // evenly spaced, and still bring the warning: it is given for the kind of grid, not for the
    // positions.
    const struct {
        const char* name;
        std::string file;
        const char* warning;  // empty: none
    } cases[] = {
        {"even coordinates",
         version +
             "ASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS 3 1 1\nX_COORDINATES 3 float\n"
             "0 0.5 1\nY_COORDINATES 1 float\n0\nZ_COORDINATES 1 float\n0\n" +
             vectors,
         ""},
        {"uneven x",
         version +
             "ASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS 3 1 1\nX_COORDINATES 3 float\n"
             "0 1 4\nY_COORDINATES 1 float\n0\nZ_COORDINATES 1 float\n0\n" +
             vectors,
         "the X coordinates are not evenly spaced; converted as if they were"},
        {"uneven binary doubles",
         version + "BINARY\nDATASET RECTILINEAR_GRID\nDIMENSIONS 3 1 1\nX_COORDINATES 3 double\n" +
             bigEndian(0.0) + bigEndian(1.0) + bigEndian(4.0) + "\nY_COORDINATES 1 float\n" +
             bigEndian(0.0f) + "\nZ_COORDINATES 1 float\n" + bigEndian(0.0f) +
             "\nPOINT_DATA 3\nVECTORS v int\n" + bigEndian(int32_t{1}) + bigEndian(int32_t{2}) +
             bigEndian(int32_t{3}) + bigEndian(int32_t{4}) + bigEndian(int32_t{5}) +
             bigEndian(int32_t{6}) + bigEndian(int32_t{7}) + bigEndian(int32_t{8}) +
             bigEndian(int32_t{9}) + "\n",
         "the X coordinates are not evenly spaced; converted as if they were"},
        {"curvilinear",
         version +
             "ASCII\nDATASET STRUCTURED_GRID\nDIMENSIONS 3 1 1\nPOINTS 3 float\n"
             "0 0 0 1 0 0 2 0 0\n" +
             vectors,
         "a STRUCTURED_GRID (curvilinear) is converted as if its points were evenly spaced"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const ConvertOutcome read = readBytes(reader, test.file);
        ASSERT_TRUE(read.accepted) << read.message;
        // Node 2 holds 7 8 9, so its component 1 is 8. The values are taken in index order and not
        // resampled, whatever the spacing of the coordinates.
        EXPECT_EQ(sampleAt(read.converted, 2, 0, 0, 1), 8.0f);
        // Both branches build a whole list, so the comparison also fails on an extra warning, on a
        // repeated one, or on a warning for the even grid.
        const std::vector<std::string> expected = test.warning[0] == '\0'
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{test.warning};
        EXPECT_EQ(read.converted.warnings, expected);
    }
}

// Inputs that must be refused, with the words of their messages: truncation at every
// boundary, counts that are too large or negative, products that overflow 64 bits, values
// that are no numbers, arrays of a shape the grid does not have, and bytes of a hostile
// file that must not reach a message raw.
TEST(VtkLegacyRefuse, HostileInputsAreRefusedWithTheirCause) {
    // The six values are distinct so that cut can stop at a chosen one. Cutting after "1.25 2"
    // leaves 7 bytes behind the type, counting the newline. Six ASCII values need about two bytes
    // each, so the count is refused before a value is read. Cutting after "4.25" leaves 20 bytes,
    // which is enough for that check, so the end is met while reading and the message differs.
    const std::string vectors = asciiPoints(2, 1, 1,
                                            "VECTORS velocity float\n"
                                            "1.25 2.25 3.25 4.25 5.25 6.25\n");
    // Six floats of four bytes take 24 bytes, and the newline makes 25. The case that drops the
    // last 6 bytes leaves 19, the number its message must give. The zeros need the count
    // constructor, since a literal would end at the first one.
    const std::string binaryVectors = version +
                                      "BINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 1 1\n"
                                      "POINT_DATA 2\nVECTORS velocity float\n" +
                                      std::string(24, '\0') + "\n";
    // One array of one component: with no names there is nothing to choose as a vector, and chosen
    // by name it is still too few. Cutting after "1.5" leaves 4 bytes for two values, just enough
    // to pass the size check and fail during reading.
    const std::string scalars =
        asciiPoints(2, 1, 1, "SCALARS s float\nLOOKUP_TABLE default\n1.5 2.5\n");
    // The array "u" fits the grid and "w" follows it. Cutting before "w" leaves "u" complete, yet
    // choosing "u" must still be refused, because the FIELD line promised two arrays.
    const std::string field = asciiPoints(2, 1, 1,
                                          "FIELD FieldData 2\nu 3 2 float\n"
                                          "1.5 2.5 3.5 4.5 5.5 6.5\nw 1 2 float\n1 2\n");
    // Ends after DIMENSIONS so that each case adds its own coordinates. The grid needs 2 values in
    // x. More than that is reported as too many, and fewer as truncated.
    const std::string rectilinear = version + "ASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS 2 1 1\n";
    // Ends before POINT_DATA so that a case can add CELL_DATA instead. Cell arrays are not
    // converted, but the reader must know their size to step over them, so their counts have to be
    // checked like those of point arrays.
    const std::string cells = cut(vectors, "POINT_DATA");
    // Three components of it make 13835058055282163712, which still fits an unsigned 64-bit
    // integer and so appears in messages. Four make 2^64, which would wrap to 0 and look like an
    // empty array if the product were not checked.
    const std::string huge62 = "4611686018427387904";  // 2^62, the largest count read
    // Eight of it make exactly 2^64, which would wrap to 0. The nine values of a tensor go past
    // 2^64 as well, and would wrap to a small-looking 2^61.
    const std::string huge61 = "2305843009213693952";  // 2^61
    const std::vector<std::string> u = {"u"};
    struct Case {
        const char* name;
        // A std::string and not a C string, because some inputs contain zero bytes and their full
        // length matters.
        std::string bytes;
        // Ranges from a fragment such as "unexpected" to a clause with line number, array name and
        // counts. Control bytes are written here as visible text: "\\x1b" in the source is a
        // backslash and three characters, not the escape byte itself.
        std::string words;
        // Names as they read after decoding: the array written "a%0Ab" in the file is asked for
        // with a real newline.
        std::vector<std::string> vars;
    };
    // The grid limit is 1073741823 values, one less than 1024 * 1024 * 1024, so that case is the
    // first product refused. 4294967296 squared is 2^64 and would wrap to 0, slipping under the
    // limit if multiplied unchecked. A FIELD of 2147483647 components by 2 tuples does not
    // overflow, but its 4294967294 values cannot fit in 7 bytes. Duplicates are compared after
    // decoding: "a%20b" and "a%20%62" both read "a b". A row that quotes line numbers counts them
    // from the header that asciiPoints writes.
    const Case cases[] = {
        // Truncation at each boundary of the file.
        {"empty", "", "not a VTK legacy file", noVars},
        {"ends after the version line", cut(vectors, "flow"),
         "truncated: the file ends before ASCII or BINARY", noVars},
        {"ends after the title", cut(vectors, "ASCII"),
         "truncated: the file ends before ASCII or BINARY", noVars},
        {"ends after ASCII", cut(vectors, "DATASET"), "truncated: the file ends before DATASET",
         noVars},
        {"ends inside DATASET", cut(vectors, "DATASET", true),
         "truncated: the file ends before the dataset type", noVars},
        {"ends after DATASET", cut(vectors, "DIMENSIONS"),
         "truncated: the file ends before POINT_DATA", noVars},
        {"ends inside DIMENSIONS", cut(vectors, "DIMENSIONS 2 1", true),
         "truncated: the file ends before DIMENSIONS", noVars},
        {"ends after DIMENSIONS", cut(vectors, "ORIGIN"),
         "truncated: the file ends before POINT_DATA", noVars},
        {"ends inside SPACING", cut(vectors, "SPACING 1", true),
         "truncated: the file ends before SPACING", noVars},
        {"ends after POINT_DATA", cut(vectors, "VECTORS"),
         "truncated: the file ends before the POINT_DATA arrays", noVars},
        {"ends before the VECTORS type", cut(vectors, "velocity", true),
         "truncated: the file ends before the VECTORS type", noVars},
        {"ends inside ASCII VECTORS data", cut(vectors, "4.25", true),
         "truncated: the file ends inside VECTORS \"velocity\"", noVars},
        {"ASCII VECTORS data shorter than two bytes a value", cut(vectors, "1.25 2", true),
         "truncated: VECTORS \"velocity\" declares 6 values, but the file holds only 7 bytes",
         noVars},
        {"ends inside BINARY VECTORS data", binaryVectors.substr(0, binaryVectors.size() - 6),
         "truncated: VECTORS \"velocity\" declares 6 values, but the file holds only 19 bytes",
         noVars},
        {"ends before LOOKUP_TABLE", cut(scalars, "LOOKUP_TABLE"),
         "truncated: the file ends before LOOKUP_TABLE", noVars},
        {"ends before the lookup table name", cut(scalars, "LOOKUP_TABLE", true),
         "truncated: the file ends before the lookup table name", noVars},
        {"ends inside SCALARS data", cut(scalars, "1.5", true),
         "truncated: the file ends inside SCALARS \"s\"", noVars},
        {"ends before a FIELD array", cut(field, "w 1"),
         "truncated: the file ends before the name of a FIELD array", u},
        {"ends inside a FIELD array's line", cut(field, "u 3", true),
         "truncated: the file ends before FIELD array \"u\" tuples", u},
        {"ends before a FIELD array's components", cut(field, "u", true),
         "truncated: the file ends before the component count of FIELD array \"u\"", u},
        {"ends inside FIELD array data", cut(field, "4.5", true),
         "truncated: the file ends inside FIELD array \"u\"", u},
        {"ends inside a LOOKUP_TABLE section",
         asciiPoints(2, 1, 1, "LOOKUP_TABLE t 2\n0 0 0 1\n0 0"),
         "truncated: LOOKUP_TABLE \"t\" declares 8 values", noVars},

        // Counts that are negative, too large, or whose products overflow.
        {"negative DIMENSIONS", version + "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS -2 1 1\n",
         "expected DIMENSIONS (a count from 0 to 4611686018427387904), found \"-2\"", noVars},
        {"negative POINT_DATA", cut(vectors, "POINT_DATA") + "POINT_DATA -2\n",
         "expected POINT_DATA (a count from 0 to 4611686018427387904), found \"-2\"", noVars},
        {"POINT_DATA past 64 bits",
         cut(vectors, "POINT_DATA") + "POINT_DATA 99999999999999999999\n", "expected POINT_DATA",
         noVars},
        {"DIMENSIONS beyond the cap",
         version + "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 1024 1024 1024\n"
                   "POINT_DATA 1073741824\nVECTORS v float\n1 2 3\n",
         "DIMENSIONS 1024 1024 1024 exceeds the program's limit of 1073741823 values", noVars},
        {"DIMENSIONS whose product overflows 64 bits",
         version + "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 4294967296 4294967296 16\n",
         "exceeds the program's limit of 1073741823 values", noVars},
        {"POINT_DATA beyond the cap", cut(vectors, "POINT_DATA") + "POINT_DATA 1073741824\n",
         "POINT_DATA 1073741824: a field of that many points exceeds the program's limit", noVars},
        {"POINT_DATA other than the grid's points", cut(vectors, "POINT_DATA") + "POINT_DATA 3\n",
         "DIMENSIONS 2 1 1 do not match POINT_DATA 3", noVars},
        {"a FIELD array of 2^61 components by 8 tuples",
         version +
             "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nPOINT_DATA 8\n"
             "FIELD f 1\nu " +
             huge61 + " 8 float\n1 2 3\n",
         "the component count of FIELD array \"u\" is too large: 2305843009213693952", u},
        {"a FIELD array whose values overflow 64 bits",
         version +
             "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 2 2 2\nPOINT_DATA 8\n"
             "FIELD f 1\nu 2147483647 " +
             huge62 + " float\n1 2 3\n",
         "FIELD array \"u\" is too large", u},
        {"a FIELD array the file cannot hold",
         cut(field, "FIELD") + "FIELD f 1\nu 2147483647 2 float\n1 2 3\n",
         "truncated: FIELD array \"u\" declares 4294967294 values, but the file holds only 7 "
         "bytes",
         u},
        {"X_COORDINATES of 4e18 values",
         rectilinear + "X_COORDINATES 4000000000000000000 float\n0 1\n",
         "X_COORDINATES holds 4000000000000000000 values, the grid needs only 2", noVars},
        {"X_COORDINATES fewer than the grid's", rectilinear + "X_COORDINATES 1 float\n0\n",
         "truncated: X_COORDINATES holds 1 values, the grid needs 2", noVars},
        {"ASCII X_COORDINATES the file cannot hold",
         version + "ASCII\nDATASET RECTILINEAR_GRID\nDIMENSIONS 1000000 1 1\n"
                   "X_COORDINATES 1000000 float\n0 1 2\n",
         "truncated: X_COORDINATES declares 1000000 values, but the file holds only 7 bytes",
         noVars},
        {"BINARY X_COORDINATES the file cannot hold",
         version +
             "BINARY\nDATASET RECTILINEAR_GRID\nDIMENSIONS 1000 1 1\n"
             "X_COORDINATES 1000 double\n" +
             std::string(800, '\0'),
         "truncated: X_COORDINATES declares 1000 values, but the file holds only 800 bytes",
         noVars},
        {"X_COORDINATES before DIMENSIONS",
         version + "ASCII\nDATASET RECTILINEAR_GRID\nX_COORDINATES 2 float\n0 1\n",
         "\"X_COORDINATES\" before DIMENSIONS", noVars},
        {"POINTS of 2^62 points",
         version + "ASCII\nDATASET STRUCTURED_GRID\nDIMENSIONS 2 1 1\nPOINTS " + huge62 +
             " float\n",
         "POINTS holds 13835058055282163712 values, the grid needs only 6", noVars},
        {"POINTS fewer than the grid's",
         version + "ASCII\nDATASET STRUCTURED_GRID\nDIMENSIONS 2 1 1\nPOINTS 1 float\n0 0 0\n",
         "truncated: POINTS holds 3 values, the grid needs 6", noVars},
        {"cell VECTORS of 2^62 tuples",
         cells + "CELL_DATA " + huge62 + "\nVECTORS c float\n1 2 3\n",
         "truncated: VECTORS \"c\" declares 13835058055282163712 values, but the file holds only "
         "7 bytes",
         noVars},
        {"cell TENSORS whose values overflow 64 bits",
         cells + "CELL_DATA " + huge61 + "\nTENSORS t float\n1 2 3\n", "TENSORS \"t\" is too large",
         noVars},
        {"COLOR_SCALARS whose values overflow 64 bits",
         cells + "CELL_DATA " + huge62 + "\nCOLOR_SCALARS c 4\n1 2 3\n",
         "COLOR_SCALARS \"c\" is too large", noVars},
        {"COLOR_SCALARS of 2^62 components",
         cells + "CELL_DATA 4\nCOLOR_SCALARS c " + huge62 + "\n1 2 3\n",
         "the component count of COLOR_SCALARS \"c\" is too large", noVars},
        {"a LOOKUP_TABLE whose values overflow 64 bits",
         cells + "CELL_DATA 1\nLOOKUP_TABLE t " + huge62 + "\n1 2 3\n",
         "LOOKUP_TABLE \"t\" is too large", noVars},
        {"cell SCALARS the file cannot hold",
         cells + "CELL_DATA 1000000000\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3\n",
         "truncated: SCALARS \"s\" declares 1000000000 values", noVars},
        {"SCALARS of five components",
         asciiPoints(2, 1, 1, "SCALARS s float 5\nLOOKUP_TABLE default\n1 2\n"),
         "SCALARS \"s\": expected a component count from 1 to 4, found \"5\"", noVars},
        {"SCALARS of no components",
         asciiPoints(2, 1, 1, "SCALARS s float 0\nLOOKUP_TABLE default\n1 2\n"),
         "SCALARS \"s\": expected a component count from 1 to 4, found \"0\"", noVars},
        {"TEXTURE_COORDINATES of four components",
         asciiPoints(2, 1, 1, "TEXTURE_COORDINATES t 4 float\n1 2\n"),
         "TEXTURE_COORDINATES \"t\": expected a component count from 1 to 3, found \"4\"", noVars},
        {"a grid of no points",
         version + "ASCII\nDATASET STRUCTURED_POINTS\nDIMENSIONS 0 1 1\nPOINT_DATA 0\n"
                   "VECTORS v float\n",
         "every size must be at least 1", noVars},

        // Values that are no numbers.
        {"a number with letters after it", cut(vectors, "2.25") + "1.5abc 3 4 5 6\n",
         "line 10: expected a number (VECTORS \"velocity\"), found \"1.5abc\"", noVars},
        {"nan", cut(vectors, "2.25") + "nan 3 4 5 6\n",
         "line 10: expected a number (VECTORS \"velocity\"), found \"nan\"", noVars},
        {"inf", cut(vectors, "2.25") + "-inf 3 4 5 6\n",
         "line 10: expected a number (VECTORS \"velocity\"), found \"-inf\"", noVars},
        {"hexadecimal", cut(vectors, "2.25") + "0x10 3 4 5 6\n",
         "line 10: expected a number (VECTORS \"velocity\"), found \"0x10\"", noVars},
        {"a number in a coordinate", rectilinear + "X_COORDINATES 2 float\n0 1e\n",
         "expected a number (X_COORDINATES), found \"1e\"", noVars},

        // Arrays and sections that do not fit the grid.
        {"a second POINT_DATA",
         vectors + "POINT_DATA 4\nSCALARS s float\nLOOKUP_TABLE default\n1 2 3 4\n",
         "a second POINT_DATA", noVars},
        {"a FIELD array of fewer tuples than points",
         cut(field, "FIELD") + "FIELD f 1\nu 3 1 float\n1 2 3\n",
         "truncated: FIELD array \"u\" holds 3 values, the grid needs 6", u},
        {"a FIELD array of more tuples than points",
         cut(field, "FIELD") + "FIELD f 1\nu 3 3 float\n1 2 3 4 5 6 7 8 9\n",
         "FIELD array \"u\" holds 9 values, the grid needs only 6", u},
        {"a FIELD scalar of fewer tuples named with another",
         cut(field, "FIELD") + "FIELD f 2\na 1 2 float\n1 2\nb 1 1 float\n3\n",
         "truncated: FIELD array \"b\" holds 1 values, the grid needs 2",
         {"a", "b"}},
        {"an array before POINT_DATA", cut(vectors, "POINT_DATA") + "VECTORS v float\n1 2 3\n",
         "\"VECTORS\" before POINT_DATA or CELL_DATA", noVars},
        {"cell data only", cells + "CELL_DATA 1\nVECTORS v float\n1 2 3\n", "no POINT_DATA",
         noVars},
        {"no DIMENSIONS",
         version + "ASCII\nDATASET STRUCTURED_POINTS\nPOINT_DATA 2\nVECTORS v float\n1 2 3 4 5 6\n",
         "no DIMENSIONS line", noVars},
        {"DIMENSIONS after POINT_DATA that differ from it",
         version + "ASCII\nDATASET STRUCTURED_POINTS\nPOINT_DATA 2\nVECTORS v float\n"
                   "1 2 3 4 5 6\nDIMENSIONS 2 2 1\n",
         "DIMENSIONS 2 2 1 do not match POINT_DATA 2", noVars},
        {"a stray SPACING among the point data with nothing to choose",
         asciiPoints(2, 1, 1, "SPACING 1 1 1\n"),
         "truncated: the file ends before the POINT_DATA arrays", noVars},
        {"a second DIMENSIONS", cut(vectors, "ORIGIN") + "DIMENSIONS 2 1 1\n",
         "a second DIMENSIONS", noVars},
        {"no vectors and no names", scalars, "no point vectors", noVars},
        {"a name not in the file", vectors, "no point data array \"w\"", {"w"}},
        {"a scalar array alone", scalars, "array \"s\" has 1 component", {"s"}},

        // Words of the file that are not the format's.
        {"another encoding", version + "UTF8\n", "expected ASCII or BINARY, found \"UTF8\"",
         noVars},
        {"a dataset without a grid", version + "ASCII\nDATASET POLYDATA\n",
         "DATASET \"POLYDATA\" holds no grid", noVars},
        {"an unsupported type", cut(vectors, "float") + "bit\n1 0 1 0 1 0\n",
         "unsupported data type \"bit\"", noVars},
        {"control bytes in a type", cut(vectors, "float") + "fl\x01oat\x1b[2J\n1 2 3 4 5 6\n",
         "unsupported data type \"fl\\x01oat\\x1b[2J\"", noVars},
        {"control bytes in a keyword", vectors + "\x7f\x1b]0;x\x07\n", "unexpected", noVars},
        // The zeros of a file extended sparse: refused at the first, not read to the end.
        {"zeros after the data", vectors + std::string(1 << 20, '\0'),
         "unexpected \"\\x00\" in the file", noVars},
        {"control bytes decoded from a name",
         asciiPoints(2, 1, 1, "SCALARS a%0Ab%1B float 9\nLOOKUP_TABLE default\n1 2\n"),
         "SCALARS \"a\\x0ab\\x1b\": expected a component count", noVars},
        {"a decoded name chosen alone",
         asciiPoints(2, 1, 1, "SCALARS a%0Ab float\nLOOKUP_TABLE default\n1 2\n"),
         "array \"a\\x0ab\" has 1 component",
         {"a\nb"}},

        // Two point data arrays of one name: VTK keeps the last, so neither is taken, chosen
        // or not, whatever their kinds; both lines are named.
        {"two VECTORS of one name",
         asciiPoints(2, 1, 1, "VECTORS v float\n1 2 3 4 5 6\nVECTORS v float\n6 5 4 3 2 1\n"),
         "two arrays named \"v\" (lines 9 and 11)", noVars},
        {"a FIELD array named as the SCALARS",
         asciiPoints(2, 1, 1,
                     "SCALARS u float\nLOOKUP_TABLE default\n1 2\nFIELD f 2\nw 1 2 float\n1 2\n"
                     "u 1 2 float\n3 4\n"),
         "two arrays named \"u\" (lines 9 and 15)",
         {"u", "w"}},
        {"names that decode to one",
         asciiPoints(2, 1, 1,
                     "SCALARS a%20b float\nLOOKUP_TABLE default\n1 2\nSCALARS a%20%62 float\n"
                     "LOOKUP_TABLE default\n3 4\nVECTORS v float\n1 2 3 4 5 6\n"),
         "two arrays named \"a b\" (lines 9 and 12)", noVars},
    };
    for (const Case& test : cases) {
        // Names the failing row, which the shared check below could not tell by itself.
        SCOPED_TRACE(test.name);
        ConvertOptions options;
        // Set for every row: an empty list means the default selection, so a row whose fault lies
        // in one array names that array where the default might not reach it.
        options.vars = test.vars;
        // The words are checked as well as the refusal, so an input turned away for some other
        // cause does not pass as a success.
        expectRefused(reader, test.bytes, test.words, options);
    }
}
