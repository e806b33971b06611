// The field reader on small fixture files: what it stores where, what it prints, and which
// files it rejects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "common/PrintableText.h"
#include "field_test_support.h"

namespace {

using namespace std::string_literals;

const std::string sizeMessage =
    "Cannot read (U,V,W) sizes. First line of input file must be \"U V W\", where U, V and W "
    "are integers.\n";
const std::string countMessage =
    "Cannot read the component count. Second line of input file must begin with an integer "
    "of 0 or more.\n";
const std::string gridMessage =
    "Grid sizes U, V and W on the first line must each be at least 1.\n";
const std::string tooLargeMessage =
    "Field too large: U*V*W*components must not exceed 1073741823 values.\n";

const float inf = std::numeric_limits<float>::infinity();

std::string repeated(const std::string& text, int times) {
    std::string result;
    result.reserve(text.size() * static_cast<size_t>(times));
    for (int n = 0; n < times; ++n) {
        result += text;
    }
    return result;
}

struct LoadCase {
    const char* name;
    std::string content;
    int32_t U, V, W, components;
    std::vector<float> samples;  // the whole array, in memory order
    std::vector<std::string> names;
};

// Files the reader loads, each with the exact array it must produce and no output.
std::vector<LoadCase> loadCases() {
    const std::string keptName(maxVariableNameBytes, 'n');
    return {
        {"size line with extra tokens", "2 1 1 extra\n1\nv\n1\n2\n", 2, 1, 1, 1, {1, 2}, {"v"}},
        {"tabs, several spaces and CRLF",
         "1\t1  2\r\n2 \r\n vx\tm/s\r\nvy\r\n1\t 2\r\n  3   4 \r\n",
         1,
         1,
         2,
         2,
         {1, 2, 3, 4},
         {"vx", "vy"}},
        {"extra tokens and lines ignored",
         "1 1 2\n2\na\nb\n1 2 3 4\n5 6 7\nextra\n9 9\n",
         1,
         1,
         2,
         2,
         {1, 2, 5, 6},
         {"a", "b"}},
        {"integers read as their prefix",
         "1.9 1 2abc\n2xyz\nvx\nvy\n1 2\n3 4\n",
         1,
         1,
         2,
         2,
         {1, 2, 3, 4},
         {"vx", "vy"}},
        {"plus signs", "+1 +1 +1\n+1\nv\n+5\n", 1, 1, 1, 1, {5}, {"v"}},
        {"values stored as read",
         "1 1 1\n3\na\nb\nc\n1 2 3\n",
         1,
         1,
         1,
         3,
         {1, 2, 3},
         {"a", "b", "c"}},
        {"1.5e-2 and infinities",
         "1 1 1\n3\na\nb\nc\n1.5e-2 1e39 -1e39\n",
         1,
         1,
         1,
         3,
         {0.015f, inf, -inf},
         {"a", "b", "c"}},
        {"tokens without a value read 0",
         "1 1 1\n4\na\nb\nc\nd\nabc nan inf 1e400\n",
         1,
         1,
         1,
         4,
         {0, 0, 0, 0},
         {"a", "b", "c", "d"}},
        {"numbers read as their prefix",
         "1 1 1\n4\na\nb\nc\nd\n1,5 2e 0x1p3 .5\n",
         1,
         1,
         1,
         4,
         {1, 2, 0, 0.5f},
         {"a", "b", "c", "d"}},
        {"short, blank and missing rows read 0",
         "1 1 3\n2\na\nb\n1\n\n",
         1,
         1,
         3,
         2,
         {1, 0, 0, 0, 0, 0},
         {"a", "b"}},
        {"one name line too few shifts the rows",
         "1 1 2\n2\nvx\n1 2\n3 4\n",
         1,
         1,
         2,
         2,
         {3, 4, 0, 0},
         {"vx", "1"}},
        {"components 0 consume the rows", "2 2 2\n0\n\n\n1\n", 2, 2, 2, 0, {}, {}},
        {"last line without a line feed", "1 1 2\n1\nv\n7\n8", 1, 1, 2, 1, {7, 8}, {"v"}},
        {"lines longer than 1023 characters read whole, names kept up to their cap",
         "1 1 3\n2\n" + keptName + " unit\n" + std::string(5000, 'm') + "\n" +
             std::string(3000, ' ') + "1\n2\n3\n",
         1,
         1,
         3,
         2,
         {1, 0, 2, 0, 3, 0},
         {keptName, std::string(maxVariableNameBytes, 'm')}},
        {"a row longer than the reader's block of the file",
         "1 1 3\n1\nv\n" + std::string(3 << 20, ' ') + "1\n2\n3\n",
         1,
         1,
         3,
         1,
         {1, 2, 3},
         {"v"}},
        {"a data row of a megabyte: the tokens after the components are skipped",
         "1 1 2\n3\na\nb\nc\n1 2 3 " + repeated("4.25 ", 200000) + "\n5 6 7\n",
         1,
         1,
         2,
         3,
         {1, 2, 3, 5, 6, 7},
         {"a", "b", "c"}},
        {"NUL bytes are ordinary characters of a token",
         "1 1 2\n2\nv\0x m/s\nvy\n1\0002 3\n4 5\0\n"s,
         1,
         1,
         2,
         2,
         {1, 3, 4, 5},
         {"v\0x"s, "vy"}},
        {"binary data rows supply no values",
         "1 1 2\n1\nv\n\xff\xfe\x01\n\x80 7\0\n"s,
         1,
         1,
         2,
         1,
         {0, 0},
         {"v"}},
        {"edges of the number reading",
         "1 1 1\n5\na\nb\nc\nd\ne\n1e-400 -1e-400 5. 1e 1e+\n",
         1,
         1,
         1,
         5,
         {0, -0.0f, 5, 1, 1},
         {"a", "b", "c", "d", "e"}},
    };
}

TEST(FieldReader, LoadsEachFileToTheExpectedArray) {
    const std::vector<LoadCase> cases = loadCases();
    ScratchFolder folder;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome read = readCapturing(folder.write("field.gslib", c.content));
        ASSERT_NE(read.samples, nullptr);
        EXPECT_EQ(read.printed, "");
        EXPECT_EQ(read.field.U, c.U);
        EXPECT_EQ(read.field.V, c.V);
        EXPECT_EQ(read.field.W, c.W);
        EXPECT_EQ(read.field.components, c.components);
        EXPECT_EQ(read.names, c.names);
        const std::vector<float> got(read.samples.get(), read.samples.get() + c.samples.size());
        EXPECT_THAT(got, testing::ElementsAreArray(c.samples));
    }
}

struct RejectCase {
    const char* name;
    std::string content;
    std::string printed;
};

// Files the reader rejects: one line printed, no samples, the field's integers untouched.
std::vector<RejectCase> rejectCases() {
    return {
        {"two sizes", "10 10\n1\nv\n1\n", sizeMessage},
        {"a title line of words", "a GSLIB title line\n1\nv\n", sizeMessage},
        {"empty file", "", sizeMessage},
        {"size beyond 32 bits", "10 10 99999999999\n1\nv\n", sizeMessage},
        {"size with two signs", "10 10 +-5\n1\nv\n", sizeMessage},
        {"no count line", "1 1 1", countMessage},
        {"blank count line", "1 1 1\n\nv\n1\n", countMessage},
        {"count not an integer", "1 1 1\nthree\nv\n1\n", countMessage},
        {"negative count", "1 1 1\n-1\n", countMessage},
        {"size 0", "0 5 5\n1\nv\n", gridMessage},
        {"negative size", "5 -1 5\n1\nv\n", gridMessage},
        {"two negative sizes with a positive product", "-2 -2 1\n1\nv\n1\n", gridMessage},
        {"binary garbage",
         "\x7f"
         "ELF\x02\x01\x01\0\0\n\xff\xfe 1\n\x00"
         "3\n"s,
         sizeMessage},
        {"2^30 nodes of one component", "1024 1024 1024\n1\nv\n", tooLargeMessage},
        {"2^30 values of four components", "512 512 1024\n4\na\nb\nc\nd\n", tooLargeMessage},
        {"2^30 nodes without components", "1073741824 1 1\n0\n", tooLargeMessage},
        {"sizes that multiply past 32 bits", "65536 65536 65536\n3\nvx\nvy\nvz\n", tooLargeMessage},
        {"sizes that multiply past 64 bits", "2147483647 2147483647 2147483647\n1\nv\n1\n",
         tooLargeMessage},
        {"10^9 nodes of three components, three rows",
         "1000 1000 1000\n3\nvx\nvy\nvz\n1 2 3\n4 5 6\n7 8 9\n", tooLargeMessage},
        {"a component count beyond the cap", "1 1 1\n2147483647\nvx\n", tooLargeMessage},
        {"under the cap in nodes, over it in values", "512 512 1366\n3\na\nb\nc\n",
         tooLargeMessage},
        {"8e9 nodes without components", "2000 2000 2000\n0\n", tooLargeMessage},
        {"file ends within the names", "1 1 1\n2\nvx\n",
         "Missing variable name on line 4 of input file.\n"},
        {"blank name line", "1 1 1\n2\nvx\n \t\n1 2\n",
         "Missing variable name on line 4 of input file.\n"},
        {"a huge component count with two name lines", "1 1 1\n1073741823\nvx\nvy\n",
         "Missing variable name on line 5 of input file.\n"},
    };
}

TEST(FieldReader, RejectsEachFileWithItsMessage) {
    const std::vector<RejectCase> cases = rejectCases();
    ScratchFolder folder;
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome read = readCapturing(folder.write("field.gslib", c.content), 7);
        EXPECT_EQ(read.samples, nullptr);
        EXPECT_EQ(read.printed, c.printed);
        EXPECT_EQ(read.field.U, 7);
        EXPECT_EQ(read.field.V, 7);
        EXPECT_EQ(read.field.W, 7);
        EXPECT_EQ(read.field.components, 7);
    }
    // A missing file, a directory, a FIFO without a writer (the read must not block) and an
    // endless device: none is a file that can be read.
    const std::string fifo = (folder.path / "fifo.gslib").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {(folder.path / "absent.gslib").string(), folder.path.string(),
                                    fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        const ReadOutcome read = readCapturing(path, 7);
        EXPECT_EQ(read.samples, nullptr);
        EXPECT_EQ(read.printed, "Input file error\n");
        EXPECT_EQ(read.field.U, 7);
        EXPECT_EQ(read.field.components, 7);
    }
}

// Rows come x slowest, z fastest; memory holds x fastest. Row r is node
// (r / (V*W), (r / W) % V, r % W) and lands at (i + U*(j + V*k)) * components.
TEST(FieldReader, TransposesRowsIntoMemoryOrder) {
    const int U = 2, V = 3, W = 4, C = 3;
    std::string content = "2 3 4\n3\nvx\nvy\nvz\n";
    for (int r = 0; r < U * V * W; ++r) {
        content += std::to_string(100 * r) + " " + std::to_string(100 * r + 1) + " " +
                   std::to_string(100 * r + 2) + "\n";
    }
    ScratchFolder folder;
    const ReadOutcome read = readCapturing(folder.write("field.gslib", content));
    ASSERT_NE(read.samples, nullptr);
    // The example of the format: row 5 is node (0, 1, 1), at indices 24, 25 and 26.
    EXPECT_EQ(read.samples[24], 500.0f);
    EXPECT_EQ(read.samples[25], 501.0f);
    EXPECT_EQ(read.samples[26], 502.0f);
    for (int r = 0; r < U * V * W; ++r) {
        const int i = r / (V * W), j = (r / W) % V, k = r % W;
        const int base = (i + U * (j + V * k)) * C;
        for (int c = 0; c < C; ++c) {
            ASSERT_EQ(read.samples[base + c], static_cast<float>(100 * r + c)) << "row " << r;
        }
    }
}

// Several staging blocks of x-slabs, the last one partial, with the file ending inside a
// later block: every present row lands in its place and the rest is 0.
TEST(FieldReader, TransposesAcrossBlocksAndStopsAtTheEnd) {
    const int U = 37, V = 3, W = 2, C = 2;
    const int present = 30 * V * W + 4;  // the file ends inside slab 30
    std::string content = "37 3 2\n2\na\nb\n";
    for (int r = 0; r < present; ++r) {
        content += std::to_string(r + 1) + " -" + std::to_string(r + 1) + "\n";
    }
    ScratchFolder folder;
    const ReadOutcome read = readCapturing(folder.write("field.gslib", content));
    ASSERT_NE(read.samples, nullptr);
    for (int r = 0; r < U * V * W; ++r) {
        const int i = r / (V * W), j = (r / W) % V, k = r % W;
        const int base = (i + U * (j + V * k)) * C;
        const float expected = r < present ? static_cast<float>(r + 1) : 0.0f;
        ASSERT_EQ(read.samples[base], expected) << "row " << r;
        ASSERT_EQ(read.samples[base + 1], -expected) << "row " << r;
    }
}

// A header that promises 8,000,000 rows followed by three: the read returns at once with
// the three rows in place and zeros everywhere else.
TEST(FieldReader, HeaderPromisingFarMoreRowsStopsAtTheEndOfFile) {
    ScratchFolder folder;
    const ReadOutcome read = readCapturing(
        folder.write("field.gslib", "200 200 200\n3\nvx\nvy\nvz\n1 2 3\n4 5 6\n7 8 9\n"));
    ASSERT_NE(read.samples, nullptr);
    EXPECT_EQ(read.printed, "");
    const size_t count = size_t{200} * 200 * 200 * 3;
    const size_t slab = size_t{200} * 200 * 3;  // rows 0, 1, 2 are nodes (0, 0, k), k = 0, 1, 2
    size_t nonZero = 0;
    for (size_t n = 0; n < count; ++n) {
        nonZero += read.samples[n] != 0.0f;
    }
    EXPECT_EQ(nonZero, 9u);
    for (size_t k = 0; k < 3; ++k) {
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(read.samples[k * slab + c], static_cast<float>(3 * k + c + 1));
        }
    }
}

struct LargeCase {
    const char* name;
    int32_t U, V, W, components;
    int present;  // data rows in the file, row r holding r*components + 1, + 2, ...
};

// Large fields with a few rows: each present row lands on its node and nothing else is
// written. The case has x-slabs larger than the reader's staging block. (The largest field
// the cap allows, a real 4 GB array, is tests/large/, run alone.)
TEST(FieldReader, LargeFieldsKeepEachRowOnItsNode) {
    const LargeCase cases[] = {
        {"x-slabs of 12,000,000 values", 2, 2000, 2000, 3, 2001},
    };
    ScratchFolder folder;
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = std::to_string(c.U) + " " + std::to_string(c.V) + " " +
                              std::to_string(c.W) + "\n" + std::to_string(c.components) + "\n";
        for (int t = 0; t < c.components; ++t) {
            content += "v" + std::to_string(t) + "\n";
        }
        for (int r = 0; r < c.present; ++r) {
            for (int t = 0; t < c.components; ++t) {
                content += std::to_string(r * c.components + t + 1) + " ";
            }
            content += "\n";
        }
        ReadOutcome read = readCapturing(folder.write("field.gslib", content));
        ASSERT_NE(read.samples, nullptr);
        EXPECT_EQ(read.printed, "");
        const int64_t U = c.U, V = c.V, W = c.W, C = c.components;
        for (int64_t r = 0; r < c.present; ++r) {
            const int64_t i = r / (V * W), j = (r / W) % V, k = r % W;
            const int64_t base = (i + U * (j + V * k)) * C;
            for (int64_t t = 0; t < C; ++t) {
                ASSERT_EQ(read.samples[base + t], static_cast<float>(r * C + t + 1)) << "row " << r;
            }
        }
        const int64_t count = U * V * W * C;
        int64_t nonZero = 0;
        for (int64_t n = 0; n < count; ++n) {
            nonZero += read.samples[n] != 0.0f;
        }
        EXPECT_EQ(nonZero, c.present * C);
        read.samples.reset();  // before the next case allocates
    }
}

// The report behind flowmote-field check sees every tolerated fault on its line.
TEST(FieldReader, ReportNamesTheLinesOfEachTolerance) {
    ScratchFolder folder;
    const std::string path = folder.write("field.gslib",
                                          "1 1 6\n"       // 1
                                          "3\n"           // 2
                                          "vx\nvy\nvz\n"  // 3-5
                                          "1 2 3\n"       // 6: whole
                                          "1 2\n"         // 7: short
                                          "1 abc 3\n"     // 8: no value
                                          "1e39 2 3\n"    // 9: infinite
                                          "1,5 2 3 4\n"   // 10: partial, extra token
                                          "1 2 3\n");     // 11: the last row
    VectorField field;
    std::vector<std::string> names;
    CheckReport report;
    StdoutCapture capture;
    const std::unique_ptr<float[]> samples = readWithReport(path, field, names, report);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(capture.text(), "");
    EXPECT_FALSE(report.rejected);
    EXPECT_EQ(report.firstDataLine, 6);
    EXPECT_EQ(report.expectedRows, 6);
    EXPECT_EQ(report.presentRows, 6);
    auto lines = [](const CheckNotes& notes) {
        std::vector<int64_t> result;
        for (const auto& note : notes.first) {
            result.push_back(note.line);
        }
        return result;
    };
    EXPECT_EQ(lines(report.shortRows), std::vector<int64_t>{7});
    EXPECT_EQ(lines(report.noValueTokens), std::vector<int64_t>{8});
    EXPECT_EQ(lines(report.infiniteValues), std::vector<int64_t>{9});
    EXPECT_EQ(lines(report.partialTokens), std::vector<int64_t>{10});
    EXPECT_EQ(lines(report.extraTokenRows), std::vector<int64_t>{10});
    EXPECT_EQ(report.missingValues, 2);  // the short row's vz and the no-value token
    EXPECT_EQ(report.linesAfterData, 0);
    EXPECT_EQ(report.maximum[0], inf);
    EXPECT_EQ(report.minimum[1], 0.0f);
}

TEST(FieldReader, ReportCountsMissingRowsAndLinesAfterTheData) {
    ScratchFolder folder;
    VectorField field;
    std::vector<std::string> names;
    CheckReport report;
    StdoutCapture capture;
    readWithReport(folder.write("short.gslib", "1 1 4\n2\na\nb\n1 2\n"), field, names, report);
    EXPECT_EQ(report.presentRows, 1);
    EXPECT_EQ(report.missingValues, 6);
    readWithReport(folder.write("long.gslib", "1 1 1\n1\na\n1\n\nmore\nlast"), field, names,
                   report);
    EXPECT_EQ(report.missingValues, 0);
    EXPECT_EQ(report.linesAfterData, 3);
    EXPECT_EQ(report.firstLineAfterData, 5);
    readWithReport(folder.write("bad.gslib", "1 1 1\nx\n"), field, names, report);
    EXPECT_TRUE(report.rejected);
    EXPECT_EQ(report.rejectedLine, 2);
}

}  // namespace

namespace {

// Tokens and names of hostile files reach check's report escaped and cut, never raw.
TEST(FieldReader, ReportShowsTokensPrintably) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"vx", "vx"},
        {"v\0x"s, "v\\x00x"},
        {"\x1b[31m", "\\x1b[31m"},
        {"\x7f\t\r", "\\x7f\t\\x0d"},  // a tab is shown as it is
        {"a\\x00", "a\\x5cx00"},       // a backslash in the file cannot pass for an escape
        {"m\xc2\xb5s", "m\xc2\xb5s"},  // UTF-8 stays
        {std::string(64, '9'), std::string(64, '9')},
        {std::string(1 << 20, '9'), std::string(200, '9') + "...(1048576 bytes)"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(printableText(text), shown);
    }
    ScratchFolder folder;
    VectorField field;
    std::vector<std::string> names;
    CheckReport report;
    StdoutCapture capture;
    readWithReport(folder.write("field.gslib",
                                "1 1 1\n1\nv\n\x1b"
                                "1\n"s),
                   field, names, report);
    ASSERT_EQ(report.noValueTokens.first.size(), 1u);
    EXPECT_EQ(report.noValueTokens.first[0].detail, "value 1 \"\\x1b1\"");
}

}  // namespace

namespace {

// The same bytes read from a file, from memory in one piece, and from memory cut into
// pieces of every small size: a token, a line feed or a CRLF split at any place reads the
// same, with the same report, as when it is whole.
TEST(FieldReader, EveryCutOfTheInputReadsTheSame) {
    std::vector<std::string> inputs;
    for (const LoadCase& c : loadCases()) {
        if (c.content.size() < 100000) {  // the megabyte rows are cut in LongTokens below
            inputs.push_back(c.content);
        }
    }
    for (const RejectCase& c : rejectCases()) {
        inputs.push_back(c.content);
    }
    inputs.push_back("1 1 6\n3\nvx\nvy\nvz\n1 2 3\n1 2\n1 abc 3\n1e39 2 3\n1,5 2 3 4\n1 2 3\n");
    inputs.push_back("1 1 1\n1\na\n1\n\nmore\nlast");
    inputs.push_back("2.5 1 1abc\n+1xyz\nv\n-.5e+3x 7\r\n\n");
    inputs.push_back("1 1 2\r\n2\r\nvx\r\nvy\r\n1.25\t-2e-3\r\n3\r\n4 5 6\r\n");
    ScratchFolder folder;
    for (const std::string& input : inputs) {
        SCOPED_TRACE(printableText(input));
        CheckReport fileReport;
        ReadOutcome fromFile;
        {
            StdoutCapture capture;
            fromFile.field.U = fromFile.field.V = fromFile.field.W = fromFile.field.components = 7;
            fromFile.samples = readWithReport(folder.write("field.gslib", input), fromFile.field,
                                              fromFile.names, fileReport);
            fromFile.printed = capture.text();
        }
        const std::string expected = describe(fromFile, &fileReport);
        for (const size_t piece :
             {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{17}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            CheckReport report;
            const ReadOutcome read = readMemoryCapturing(input, piece, 7, &report);
            ASSERT_EQ(describe(read, &report), expected);
            const ReadOutcome plain = readMemoryCapturing(input, piece, 7);
            ASSERT_EQ(describe(plain), describe(fromFile));
        }
    }
}

struct LongTokenCase {
    const char* name;
    std::string token;
    bool supplied;
    float value;
};

// Tokens of megabytes, longer than a block of the file, read by the same rules as short
// ones: leading zeros, trailing zeros and exponents of any length still make a number;
// beyond the double range there is no value, below it a zero of the token's sign.
TEST(FieldReader, LongTokensReadAsShortOnes) {
    const size_t n = size_t{3} << 19;  // one and a half blocks of the file
    const std::string zeros(n, '0');
    const std::string halfway = "1.00000005960464488641292746251565404236316680908203125";
    const LongTokenCase cases[] = {
        {"leading zeros", zeros + "7.25", true, 7.25f},
        {"trailing zeros of a fraction", "-1.5" + zeros + "x", true, -1.5f},
        {"a tiny value written out", "0." + zeros + "1", true, 0.0f},
        {"a negative tiny value", "-0." + zeros + "1", true, -0.0f},
        {"digits far beyond the double range", std::string(n, '9'), false, 0.0f},
        {"many digits brought back by the exponent", "1" + zeros + "e-" + std::to_string(n), true,
         1.0f},
        // 1 + 2^-24 + 2^-53 lies halfway between two doubles, which become two floats.
        {"the rounding decided past the kept digits", halfway + zeros + "1", true, 1.00000012f},
        {"the same exactly halfway", halfway + zeros, true, 1.0f},
        {"an exponent of megabytes", "1e" + zeros + "5", true, 100000.0f},
        {"an exponent beyond the range", "2e" + std::string(n, '9'), false, 0.0f},
        {"a negative exponent beyond the range", "2e-" + std::string(n, '9'), true, 0.0f},
        {"a run of NUL bytes", std::string(n, '\0'), false, 0.0f},
        {"a number ending in a run of NUL bytes", "12" + std::string(n, '\0'), true, 12.0f},
        {"a run of letters", std::string(n, 'x'), false, 0.0f},
    };
    ScratchFolder folder;
    for (const LongTokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A size and a count of megabytes too, then the token as value 1 of the only row.
        const std::string content =
            "1 1 " + zeros + "1\n" + zeros + "2 m/s\nvx\nvy\n" + c.token + " 3\n";
        CheckReport report;
        const ReadOutcome whole = readMemoryCapturing(content, 0, 0, &report);
        ASSERT_NE(whole.samples, nullptr);
        EXPECT_EQ(whole.printed, "");
        EXPECT_EQ(whole.field.components, 2);
        EXPECT_EQ(whole.samples[0], c.value);
        EXPECT_EQ(std::signbit(whole.samples[0]), std::signbit(c.value));
        EXPECT_EQ(whole.samples[1], 3.0f);
        EXPECT_EQ(report.noValueTokens.count, c.supplied ? 0 : 1);
        // A file read meets the token in pieces of a block; pieces of odd sizes cut it
        // everywhere else.
        const std::string expected = describe(whole, &report);
        CheckReport fileReport;
        ReadOutcome fromFile;
        {
            StdoutCapture capture;
            fromFile.samples = readWithReport(folder.write("field.gslib", content), fromFile.field,
                                              fromFile.names, fileReport);
            fromFile.printed = capture.text();
        }
        EXPECT_EQ(describe(fromFile, &fileReport), expected);
        CheckReport pieceReport;
        EXPECT_EQ(describe(readMemoryCapturing(content, 4093, 0, &pieceReport), &pieceReport),
                  expected);
    }
}

}  // namespace
