// What the converters share, and the classic GSLIB reader: the one number grammar of the
// text formats, counts, the component choice of the VTK readers, the spacing check, the
// format table, and classic GSLIB files, hostile ones among them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "convert_support.h"
#include "readers/Components.h"
#include "readers/Formats.h"
#include "readers/TextNumbers.h"

namespace {

// A token counts only if all of it fits the grammar: an optional sign, digits with at most one
// point, and an exponent that has digits of its own. So "1.5abc", "1e" and "1.5.5" are refused
// whole, not read up to the bad character. A number too large for a double is still a number and
// becomes infinity, while the words "inf" and "nan" are refused.
TEST(ConvertTextNumbers, OneGrammarForEveryTextFormat) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* token;
        bool number;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},     {"+1.5", true, 1.5},       {"-1.5", true, -1.5},
        {".5", true, 0.5},      {"5.", true, 5.0},         {"1e3", true, 1000.0},
        {"1E-3", true, 0.001},  {"-2.5e+2", true, -250.0}, {"1e400", true, inf},
        {"-1e400", true, -inf}, {"1e-400", true, 0.0},     {"0.1", true, 0.1},
        {"1.5abc", false, 0},   {"nan", false, 0},         {"inf", false, 0},
        {"-inf", false, 0},     {"0x10", false, 0},        {".", false, 0},
        {"+", false, 0},        {"--1", false, 0},         {"1e", false, 0},
        {"1e+", false, 0},      {"1,5", false, 0},         {"", false, 0},
        {"1.5.5", false, 0},    {"e5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // No row expects -7.0, so a reader that returns true without storing, or stores before
        // refusing, shows up below.
        double value = -7.0;
        EXPECT_EQ(readNumber(c.token, value), c.number);
        if (c.number) {
            // The comparison is exact on purpose: 0.1 has to come out as the very double the
            // compiler makes of the literal, with no last-bit error.
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -7.0) << "a refused token leaves the value alone";
        }
    }
    // Below the double range the sign stays.
    double value = 0.0;
    ASSERT_TRUE(readNumber("-1e-400", value));
    // Negative zero equals 0.0, so the equality check alone would pass with the sign lost; only
    // the sign bit tells the two apart.
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(value, 0.0);
}

// The bound is inclusive: with a maximum of 10, "10" passes and "11" does not. The long tokens
// probe overflow: 9223372036854775807 is the largest int64_t and is accepted, one more is refused
// instead of wrapping to a negative number, and 2305843009213693952 (2^61) fits under a bound of
// 2^62.
TEST(ConvertTextNumbers, CountsAreDigitsWithinTheirBound) {
    struct Case {
        const char* token;
        int64_t maximum;
        bool count;
        int64_t value;
    } cases[] = {
        {"0", 10, true, 0},
        {"+7", 10, true, 7},
        {"10", 10, true, 10},
        {"11", 10, false, 0},
        {"5", 4, false, 0},
        {"4", 4, true, 4},
        {"-1", 10, false, 0},
        {"1.0", 10, false, 0},
        {"3abc", 10, false, 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max(), true,
         std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", std::numeric_limits<int64_t>::max(), false, 0},
        {"2305843009213693952", int64_t{1} << 62, true, int64_t{1} << 61},
        {"99999999999999999999999", int64_t{1} << 62, false, 0},
        {"", 10, false, 0},
        {"+", 10, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        int64_t value = -1;
        EXPECT_EQ(readCount(c.token, c.maximum, value), c.count);
        // A refused count must leave the caller's variable as it was. Since negative counts are
        // refused, -1 can't be mistaken for a result.
        EXPECT_EQ(value, c.count ? c.value : -1);
    }
}

// One cursor runs through the whole text, so each step depends on where the previous one stopped;
// adding, dropping or swapping a read shifts all that follow.
TEST(ConvertTextCursor, TokensLinesBytesAndTheirMessages) {
    TextCursor cursor("  1 +2.5\r\n\tword\n\nBIN\n\x01\x02\x03 7");
    EXPECT_EQ(cursor.number("x"), 1.0);
    EXPECT_EQ(cursor.number("y"), 2.5);
    EXPECT_EQ(cursor.lineNumber(), 1);
    try {
        cursor.number("the value");
        FAIL() << "a word read as a number";
    } catch (const ConvertError& error) {
        EXPECT_STREQ(error.what(), "line 2: expected a number (the value), found \"word\"");
    }
    // The refused "word" was consumed by the failed read, so the next token is the one after it.
    EXPECT_EQ(cursor.token(), "BIN");
    // After "BIN" the cursor still stands before its line break. Without this step the newline
    // would be the first of the three bytes and the last one would be 2, not 3.
    cursor.toNextLine();
    EXPECT_EQ(cursor.bytes(3, "the data")[2], 3);
    // Asking for more bytes than remain throws without moving the cursor, which is why the 7 can
    // still be read as a count next.
    EXPECT_THROW(cursor.bytes(100, "the data"), ConvertError);
    EXPECT_EQ(cursor.count("a count", 10), 7);
    EXPECT_TRUE(cursor.atEnd());
    try {
        cursor.requireToken("the vectors");
        FAIL();
    } catch (const ConvertError& error) {
        EXPECT_STREQ(error.what(), "truncated: the file ends before the vectors");
    }
    // A token from a hostile file reaches a message only in printable form.
    TextCursor hostile("\x1b[2J\x07");
    try {
        hostile.number("v");
        FAIL();
    } catch (const ConvertError& error) {
        // Only the control bytes are rewritten, each as \x and two hex digits; the printable "[2J"
        // between them stays as it is.
        EXPECT_STREQ(error.what(), "line 1: expected a number (v), found \"\\x1b[2J\\x07\"");
    }
}

TEST(ConvertComponents, ChoiceByNamesVectorsOrThreeComponents) {
    // The order matters: "flow" has three components and comes before "wind speed", yet with no
    // names given the array flagged true wins. Its two components give the suffixes _X and _Y, and
    // the blank in its name becomes an underscore. "tensor" has nine components, of which the
    // first three are taken.
    const std::vector<ArrayInfo> arrays = {{"pressure", 1, false},  {"vx", 1, false},
                                           {"vy", 1, false},        {"flow", 3, false},
                                           {"wind speed", 2, true}, {"tensor", 9, false}};
    struct Case {
        std::vector<std::string> vars;
        std::vector<std::string> names;  // empty: refused
        std::string words;
    } cases[] = {
        {{}, {"wind_speed_X", "wind_speed_Y"}, ""},
        {{"flow"}, {"flow_X", "flow_Y", "flow_Z"}, ""},
        {{"tensor"}, {"tensor_X", "tensor_Y", "tensor_Z"}, ""},
        {{"vx", "vy"}, {"vx", "vy"}, ""},
        {{"vx", "vy", "pressure"}, {"vx", "vy", "pressure"}, ""},
        {{"pressure"}, {}, "array \"pressure\" has 1 component; a field needs two or three"},
        {{"vx", "flow"}, {}, "array \"flow\" has 3 components; --vars with several names"},
        {{"vx", "q\x1b"}, {}, "no point data array \"q\\x1b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vars.empty() ? "(none)" : c.vars.back());
        try {
            const ComponentChoice choice = chooseComponents(arrays, c.vars);
            // A row meant to be refused that gets through fails here, because the names it returns
            // are compared with an empty list.
            EXPECT_EQ(choice.names, c.names);
            ASSERT_EQ(choice.sources.size(), c.names.size());
        } catch (const ConvertError& error) {
            // An exception is right only for a row without expected names; for any other row this
            // fails and prints the cause.
            EXPECT_TRUE(c.names.empty()) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
    }
    // Without vectors, the first array of three components; without either, a refusal.
    const ComponentChoice first = chooseComponents({{"p", 1, false}, {"v", 3, false}}, {});
    // Sources count from zero: the third output is component 2 of array 1, which is "v".
    EXPECT_EQ(first.sources[2].array, 1u);
    EXPECT_EQ(first.sources[2].component, 2);
    EXPECT_THROW(chooseComponents({{"p", 1, false}}, {}), ConvertError);
}

TEST(ConvertComponents, SpacingAllowsFloatRoundingOnly) {
    // Widened to double, these floats have slightly unequal steps: 0.2f to 0.3f is about 7e-9
    // longer than 0 to 0.1f. The check has to tolerate that, yet catch steps of 10 and 20.
    const std::vector<double> even = {0.0, 0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<double> uneven = {0.0, 10.0, 30.0};
    const std::vector<double> descending = {5.0, 4.0, 3.0, 2.0};
    // Comparisons with NaN are false, so a check that only looks for a difference above a
    // tolerance would let this one through.
    const std::vector<double> withNan = {0.0, std::nan(""), 2.0};
    const std::vector<double> wide = {1e6, 1e6 + 1, 1e6 + 2, 1e6 + 3};
    EXPECT_FALSE(unevenlySpaced(even.data(), even.size()));
    EXPECT_TRUE(unevenlySpaced(uneven.data(), uneven.size()));
    EXPECT_FALSE(unevenlySpaced(descending.data(), descending.size()));
    EXPECT_TRUE(unevenlySpaced(withNan.data(), withNan.size()));
    EXPECT_FALSE(unevenlySpaced(wide.data(), wide.size()));
    EXPECT_FALSE(unevenlySpaced(uneven.data(), 2)) << "two points are always even";
}

TEST(ConvertFormats, TheTableChoosesTheReaderAndItsOptions) {
    EXPECT_STREQ(formatOfPath("/data/Winds.NC")->name, "NetCDF");
    EXPECT_STREQ(formatOfPath("a.b/field.vti")->name, "VTK XML image data");
    // Only a dot in the last path component counts; the one in the directory name is ignored.
    EXPECT_EQ(formatOfPath("field.vti/noextension"), nullptr);
    EXPECT_EQ(formatOfPath(".npy"), nullptr) << "a hidden file's name is no extension";
    EXPECT_EQ(formatOfPath("field.xyz"), nullptr);

    ConvertOptions time;
    time.timeGiven = true;
    EXPECT_EQ(misplacedOption(*formatOfPath("f.npy"), time), "--time applies to NetCDF files only");
    EXPECT_EQ(misplacedOption(*formatOfPath("f.nc"), time), "");
    ConvertOptions vars;
    vars.vars = {"u", "v"};
    EXPECT_EQ(misplacedOption(*formatOfPath("f.npy"), vars),
              "--vars applies to NetCDF, VTK legacy, VTK XML image data, NumPy archive and "
              "classic GSLIB files only");
    EXPECT_EQ(misplacedOption(*formatOfPath("f.dat"), {}),
              "a classic GSLIB file needs --grid NX NY NZ (its rows run x fastest)");
    // Every extension the table lists leads back to its own format.
    for (size_t f = 0; f < fieldFormatCount; ++f) {
        EXPECT_NE(formatUsage().find(fieldFormats[f].usage), std::string::npos);
        std::string extensions = fieldFormats[f].extensions;
        // Walks the blank-separated list. For ".a .b" it takes positions 0 to 2, then 3 to 5; the
        // last search finds no blank, so the end is cut to the length, and the next start, 6, ends
        // the loop.
        for (size_t at = 0; at < extensions.size();) {
            const size_t end = std::min(extensions.find(' ', at), extensions.size());
            // Comparing addresses, not names, also catches an extension listed under two formats,
            // since a path can lead to only one of them.
            EXPECT_EQ(formatOfPath("x" + extensions.substr(at, end - at)), &fieldFormats[f]);
            at = end + 1;
        }
    }
}

ConvertOptions grid(int64_t U, int64_t V, int64_t W, std::vector<std::string> vars = {}) {
    ConvertOptions options;
    options.grid[0] = U;
    options.grid[1] = V;
    options.grid[2] = W;
    options.gridGiven = true;
    options.vars = std::move(vars);
    return options;
}

TEST(ConvertClassicGslib, RowsRunXFastestThroughTheChosenColumns) {
    const std::string file =
        "simulation\n4\nVx m/s\npressure\nVy\nVz\n"
        "1 100 +2.5 3\n"
        "-1e400 100 5 6\r\n"
        "7\t100  8 9 extra\n"
        "10 100 11 1e-400\n";
    // Without --vars the first three columns are taken in file order, whatever they hold, so
    // "pressure" is among them and "Vz" is not.
    const ConvertOutcome all = readBytes(readClassicGslibField, file, grid(2, 2, 1));
    ASSERT_TRUE(all.accepted) << all.message;
    EXPECT_EQ(all.converted.names, (std::vector<std::string>{"Vx_m/s", "pressure", "Vy"}));
    EXPECT_EQ(sampleAt(all.converted, 0, 0, 0, 2), 2.5f);
    EXPECT_EQ(sampleAt(all.converted, 1, 0, 0, 0), -std::numeric_limits<float>::infinity());

    // The same four rows, now as 2 x 1 x 2. "Vx" finds the column titled "Vx m/s" by its first
    // word, and "pressure" is skipped, so Vy and Vz come from the third and fourth values of each
    // row.
    const ConvertOutcome chosen =
        readBytes(readClassicGslibField, file, grid(2, 1, 2, {"Vx", "Vy", "Vz"}));
    ASSERT_TRUE(chosen.accepted) << chosen.message;
    EXPECT_EQ(chosen.converted.names, (std::vector<std::string>{"Vx_m/s", "Vy", "Vz"}));
    EXPECT_EQ(sampleAt(chosen.converted, 0, 0, 1, 0), 7.0f);  // the third row: i 0, k 1
    // The row is i + 2 * (j + k), so i 1, k 1 is the last one, where Vy is 11 and Vz, 1e-400,
    // becomes zero.
    EXPECT_EQ(sampleAt(chosen.converted, 1, 0, 1, 1), 11.0f);
    EXPECT_EQ(sampleAt(chosen.converted, 1, 0, 1, 2), 0.0f);
}

TEST(ConvertClassicGslib, HostileFilesAreRefusedWithTheirCause) {
    const std::string header = "t\n3\nvx\nvy\nvz\n";
    // The blanks in "rows cut" and "short row" add bytes but no values: these files have to fail
    // on their rows, not on the comparison of grid and file size. In "grid beyond 64 bits" the
    // product is 2^100, which would wrap to 0 in 64 bits and pass as a tiny grid, so the limit
    // must be checked without overflowing. The bytes are a std::string because a C string would
    // end at the first NUL.
    struct Case {
        const char* name;
        std::string bytes;
        ConvertOptions options;
        const char* words;
    } cases[] = {
        {"empty", "", grid(1, 1, 1), "empty file"},
        {"title only", "title\n", grid(1, 1, 1), "ends before the number of variables"},
        {"no count", "t\nthree\n", grid(1, 1, 1),
         "line 2: expected the number of variables (1 to 100000), found \"three\""},
        {"huge count", "t\n99999999999999999999\nvx\n", grid(1, 1, 1),
         "expected the number of variables"},
        {"negative count", "t\n-3\n", grid(1, 1, 1), "expected the number of variables"},
        {"names cut", "t\n3\nvx\nvy", grid(1, 1, 1), "ends inside the variable names"},
        {"one variable", "t\n1\nvx\n1\n", grid(1, 1, 1), "one variable"},
        {"rows cut", header + "1 2 3             \n", grid(2, 1, 1),
         "truncated: 1 rows, the grid 2 x 1 x 1 needs 2"},
        {"short row", header + "1 2 3\n4     5\n", grid(2, 1, 1), "line 7: 2 values, 3 expected"},
        {"word", header + "1 2 3\n4 5 1.5abc\n", grid(2, 1, 1),
         "line 7: expected a number (value 3), found \"1.5abc\""},
        {"nan", header + "nan 2 3\n", grid(1, 1, 1), "found \"nan\""},
        {"control bytes", header + "1 2 \x1b[2J\n", grid(1, 1, 1), "found \"\\x1b[2J\""},
        {"rows beyond the grid", header + "1 2 3\n4 5 6\n", grid(1, 1, 1),
         "line 7: rows beyond the 1 of the grid 1 x 1 x 1"},
        // 20 bytes do not hold 400^3 rows: refused before the field is made.
        {"grid beyond the file", header + "1 2 3\n", grid(400, 400, 400),
         "truncated: the grid 400 x 400 x 400 declares 192000000 values, but the file holds"},
        {"grid beyond the cap", header + "1 2 3\n", grid(2000, 2000, 2000),
         "exceeds the program's limit of 1073741823 values"},
        {"grid beyond 64 bits", header, grid(int64_t{1} << 40, int64_t{1} << 40, 1 << 20),
         "exceeds the program's limit"},
        {"unknown name", header + "1 2 3\n", grid(1, 1, 1, {"vx", "q\x07"}),
         "no variable \"q\\x07\""},
        {"one name", header + "1 2 3\n", grid(1, 1, 1, {"vx"}), "--vars names one variable"},
        // The zeros of a file extended sparse: refused at the first, not read to the end.
        {"zeros after a row", header + "1 2 3\n" + std::string(1 << 20, '\0'), grid(2, 1, 1),
         "line 7: a NUL byte (not text)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(readClassicGslibField, c.bytes, c.words, c.options);
    }
}

}  // namespace
