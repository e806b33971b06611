// VTK XML image data (.vti): files written by vtkXMLImageDataWriter and files built here
// in every storage (ascii, inline base64, appended raw or base64, zlib blocks, UInt32 or
// UInt64 headers, either byte order, several pieces) read to their exact values; the
// blocks' base64 decoding; and hostile files refused with their cause before anything is
// made for what they declare.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert_support.h"
#include "readers/VtiBlocks.h"

namespace {

// The test field: 3 x 2 x 2 nodes at WholeExtent "1 3 -1 0 5 6"; component c of node
// (i, j, k) holds the code (c + 1) * 1000 + 100 i + 10 j + k, negative on odd nodes, so
// that a swap of two axes, of two components or a misplaced piece cannot go unnoticed.
constexpr int U = 3, V = 2, W = 2;
// Both ends of an extent count, so this is 3 x 2 x 2 = 12 nodes and 36 values, 144 bytes as
// Float32. None of the three ranges starts at 0 and one starts below it, so a reader that took the
// extent's numbers for indices without subtracting the start would be caught.
const char* const wholeExtent = "1 3 -1 0 5 6";

// The indices count from 0, not from the extent. Node (1, 0, 0) has an odd sum, so its first
// component is -(1000 + 100) = -1100. The largest magnitude is 3000 + 200 + 10 + 1 = 3211: whole
// numbers this small are exact in a float, which lets the tests compare with equality and lets
// asText print them as integers.
float code(int i, int j, int k, int c) {
    const int value = (c + 1) * 1000 + 100 * i + 10 * j + k;
    return static_cast<float>((i + j + k) % 2 == 0 ? value : -value);
}

// The values of component `c` (or all three, interleaved, for c = -1) of the nodes whose
// i runs from i0 to i1, in VTK's point order (x fastest).
std::vector<float> codes(int c = -1, int i0 = 0, int i1 = U - 1) {
    // The loops run k, j, i and component from the outside in. Both i0 and i1 are included, so
    // codes(-1, 0, 1) gives 2 x 2 x 2 nodes and 24 values for a piece, while codes(0) gives the 12
    // values of one component for a scalar array.
    std::vector<float> values;
    for (int k = 0; k < W; ++k) {
        for (int j = 0; j < V; ++j) {
            for (int i = i0; i <= i1; ++i) {
                for (int n = 0; n < 3; ++n) {
                    if (c < 0 || c == n) {
                        values.push_back(code(i, j, k, n));
                    }
                }
            }
        }
    }
    return values;
}

// Every node of the field holds its code.
void expectCodes(const ConvertOutcome& outcome, const std::vector<std::string>& names) {
    // ASSERT in a void helper ends only the helper, so the calling test goes on after a failure
    // here.
    ASSERT_TRUE(outcome.accepted) << outcome.message;
    const ConvertedField& converted = outcome.converted;
    // The sizes have to be right before the loops below ask sampleAt for nodes up to them; a
    // smaller field would otherwise be read past its end.
    ASSERT_EQ(converted.field.U, U);
    ASSERT_EQ(converted.field.V, V);
    ASSERT_EQ(converted.field.W, W);
    ASSERT_EQ(converted.names, names);
    for (int k = 0; k < W; ++k) {
        for (int j = 0; j < V; ++j) {
            for (int i = 0; i < U; ++i) {
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(sampleAt(converted, i, j, k, c), code(i, j, k, c))
                        << "node (" << i << ", " << j << ", " << k << ") component " << c;
                }
            }
        }
    }
}

// A single array of three components yields one name for each component, made from the array's
// name and an axis suffix. Three scalar arrays keep their own names instead, as the case with vx,
// vy and vz shows.
const std::vector<std::string> velocityNames = {"velocity_X", "velocity_Y", "velocity_Z"};

// Written by vtkXMLImageDataWriter (SetDataModeToBinary, zlib, SetBlockSize(64)): three
// zlib blocks, the last one partial; the DataArray holds an InformationKey.
const char* const vtkWrittenZlib =
    "<?xml version=\"1.0\"?>\n"
    "<VTKFile type=\"ImageData\" version=\"0.1\" byte_order=\"LittleEndian\" "
    "header_type=\"UInt32\" compressor=\"vtkZLibDataCompressor\">\n"
    "  <ImageData WholeExtent=\"1 3 -1 0 5 6\" Origin=\"0 0 0\" Spacing=\"1 1 1\" "
    "Direction=\"1 0 0 0 1 0 0 0 1\">\n"
    "  <Piece Extent=\"1 3 -1 0 5 6\">\n"
    "    <PointData Vectors=\"velocity\">\n"
    "      <DataArray type=\"Float32\" Name=\"velocity\" NumberOfComponents=\"3\" "
    "format=\"binary\" RangeMin=\"3741.657386773941\" RangeMax=\"4082.3477313918274\">\n"
    "        AwAAAEAAAAAQAAAARQAAAEYAAAAYAAAAeF5jYKhyYWD45cLQYO3K0NB5hMGB+SjDAcejDAzTgGKcrgwMH"
    "kDxGqD47yMMCjZAuS4XhgfMrgwJTq4MDtOPAABiKhPleF5jUOA6yrDA4yiDQ9URBoVfRxgmWAP5nS4MAcyuD"
    "BccXRkUpgHFOI8yCADVHKhxYUj47cJgYOPK8KDrCMMH5qMAwJ0Wj3heYyhwOsqQMN2FwYDLlWGDhysAJnEEbw==\n"
    "        <InformationKey name=\"L2_NORM_RANGE\" location=\"vtkDataArray\" length=\"2\">\n"
    "          <Value index=\"0\">\n"
    "            3741.6573868\n"
    "          </Value>\n"
    "          <Value index=\"1\">\n"
    "            4082.3477314\n"
    "          </Value>\n"
    "        </InformationKey>\n"
    "      </DataArray>\n"
    "    </PointData>\n"
    "    <CellData>\n"
    "    </CellData>\n"
    "  </Piece>\n"
    "  </ImageData>\n"
    "</VTKFile>\n";

// Written by vtkXMLImageDataWriter (SetDataModeToAppended, SetEncodeAppendedData(true),
// UInt64 headers, no compressor).
const char* const vtkWrittenAppendedBase64 =
    "<?xml version=\"1.0\"?>\n"
    "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" "
    "header_type=\"UInt64\">\n"
    "  <ImageData WholeExtent=\"1 3 -1 0 5 6\" Origin=\"0 0 0\" Spacing=\"1 1 1\" "
    "Direction=\"1 0 0 0 1 0 0 0 1\">\n"
    "    <Piece Extent=\"1 3 -1 0 5 6\"                                                      >\n"
    "      <PointData Vectors=\"velocity\">\n"
    "        <DataArray type=\"Float32\" Name=\"velocity\" NumberOfComponents=\"3\" "
    "format=\"appended\" RangeMin=\"3741.6573868\"         RangeMax=\"4082.3477314\"         "
    "offset=\"0\"                   />\n"
    "      </PointData>\n"
    "      <CellData>\n"
    "      </CellData>\n"
    "    </Piece>\n"
    "  </ImageData>\n"
    "  <AppendedData encoding=\"base64\">\n"
    "   _kAAAAAAAAAAAAHpEAAD6RACAO0UAgInEAEADxQDAQcUAAJZEAIAJRQAASEUAgHzEAED7xAAgPMUAwIpEAOADR"
    "QBgQkUAQJfEACAKxQCgSMUAQHrEACD6xACQO8UAoIlEAFADRQDQQUUAIJbEAJAJxQAQSMUAwHxEAGD7RAAwPEU"
    "A4IrEAPADxQBwQsUAYJdEADAKRQCwSEU=\n"
    "  </AppendedData>\n"
    "</VTKFile>\n";

// --- Files built here

std::string vtkFile(const std::string& attributes, const std::string& whole,
                    const std::string& pieces, const std::string& appended = "") {
    return "<VTKFile type=\"ImageData\" version=\"1.0\"" + attributes +
           ">\n<ImageData WholeExtent=\"" + whole + "\">\n" + pieces + "</ImageData>\n" + appended +
           "</VTKFile>\n";
}

std::string piece(const std::string& extent, const std::string& arrays,
                  const std::string& pointData = "") {
    return "<Piece Extent=\"" + extent + "\"><PointData" + pointData + ">\n" + arrays +
           "</PointData></Piece>\n";
}

// A Float32 point data array; `attributes` gives its format and components.
std::string dataArray(const std::string& name, const std::string& attributes,
                      const std::string& text = "") {
    // An array given no format attribute is read as ascii, which several cases below rely on.
    // `text` is not escaped, so a case can nest elements in the array.
    return "<DataArray type=\"Float32\" Name=\"" + name + "\"" + attributes + ">" + text +
           "</DataArray>\n";
}

std::string appendedData(const std::string& encoding, const std::string& data, bool closed = true) {
    // Offsets count from the byte after the underscore, so the line break and the space before it
    // are of no account. With `closed` false the end tag is left out and the data runs straight
    // into </VTKFile>.
    return "<AppendedData encoding=\"" + encoding + "\">\n _" + data +
           (closed ? "\n</AppendedData>\n" : "");
}

std::string asText(const std::vector<float>& values) {
    std::string text;
    for (const float value : values) {
        // The cast drops any fraction, so this serves whole numbers only, as the codes are. A
        // space follows each number, the last one included.
        text += std::to_string(static_cast<int>(value)) + " ";
    }
    return text;
}

// `size` may be 8 at most, as a shift by 64 bits or more is undefined. Bytes of the value that do
// not fit in `size` are dropped without notice.
std::string unsignedBytes(uint64_t value, int size, bool bigEndian = false) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int n = 0; n < size; ++n) {
        // Byte n of the value, counted from the least significant, goes to place n, or to place n
        // from the end when big-endian: 258 in 4 bytes is 02 01 00 00 or 00 00 01 02.
        bytes[static_cast<size_t>(bigEndian ? size - 1 - n : n)] =
            static_cast<char>(value >> (8 * n));
    }
    return bytes;
}

std::string floatBytes(const std::vector<float>& values, bool bigEndian = false) {
    std::string bytes;
    for (const float value : values) {
        uint32_t bits = 0;
        // memcpy takes the float's bits without breaking the aliasing rules. unsignedBytes then
        // shifts them out by value, so the bytes are the same on a host of either byte order.
        std::memcpy(&bits, &value, 4);
        bytes += unsignedBytes(bits, 4, bigEndian);
    }
    return bytes;
}

// Each call pads its own end. Joining the results of two calls therefore gives two runs, while
// encoding the joined bytes gives one, and the tests need both forms.
std::string base64(const std::string& bytes) {
    static const char* const alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t n = 0; n < bytes.size(); n += 3) {
        // Bytes past the end enter the group as zeros, so that the bits of a short group still sit
        // at the top of the 24, where the shifts below look for them.
        uint32_t group = 0;
        for (size_t b = 0; b < 3; ++b) {
            group =
                group << 8 | (n + b < bytes.size() ? static_cast<unsigned char>(bytes[n + b]) : 0u);
        }
        // One more character than there are bytes left carries bits, and '=' fills the rest of the
        // four: a single last byte gives two characters and two signs, two bytes give three and
        // one.
        const size_t chars = std::min<size_t>(bytes.size() - n, 3) + 1;
        for (size_t c = 0; c < 4; ++c) {
            // Six bits are taken at a time from the top: the bytes 01 02 03 make 0x010203, which
            // splits into 0, 16, 8 and 3 and so reads AQID.
            text += c < chars ? alphabet[(group >> (18 - 6 * c)) & 63] : '=';
        }
    }
    return text;
}

std::string deflated(const std::string& bytes) {
    // compressBound is the most that compress can need, so the buffer is large enough. compress
    // then puts the true length in `size`, and the resize cuts the unused end, which would
    // otherwise pass for bytes after the stream.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(&out[0]), &size,
                       reinterpret_cast<const Bytef*>(bytes.data()),
                       static_cast<uLong>(bytes.size())),
              Z_OK);
    out.resize(size);
    return out;
}

// The data in zlib blocks of `blockSize` bytes behind their header, as VTK stores them.
std::string zlibBlock(const std::string& data, size_t blockSize, int headerSize = 4) {
    std::string sizes;
    std::string blocks;
    size_t count = 0;
    // The counter advances with the offset and so ends as the number of blocks, and substr
    // shortens the last one. The 48 bytes of pressure in blocks of 32 make two, of 32 and 16
    // bytes. `blockSize` must not be 0, or the loop would not advance.
    for (size_t at = 0; at < data.size(); at += blockSize, ++count) {
        const std::string block = deflated(data.substr(at, blockSize));
        sizes += unsignedBytes(block.size(), headerSize);
        blocks += block;
    }
    // In order: the count, the full block size, the size of a partial last block or 0 when that
    // one is full, then each compressed size. The velocity's 144 bytes in blocks of 100 give 2,
    // 100, 44 and two sizes, 20 bytes with 4-byte numbers. This header is little-endian in every
    // call, so it does not suit a big-endian file.
    return unsignedBytes(count, headerSize) + unsignedBytes(blockSize, headerSize) +
           unsignedBytes(data.size() % blockSize, headerSize) + sizes + blocks;
}

// `bigEndian` turns only the byte count round. The data has to come in that order already, as from
// floatBytes(codes(), true), or header and values would disagree.
std::string rawBlock(const std::string& data, int headerSize = 4, bool bigEndian = false) {
    return unsignedBytes(data.size(), headerSize, bigEndian) + data;
}

TEST(VtiReader, FilesOfVtkWriterReadToTheirValues) {
    // Both traces live until the test ends, so a failure in the second file prints both of them.
    SCOPED_TRACE("inline binary, three zlib blocks");
    // The field's 144 bytes in blocks of 64 leave 16 for the third block, so a reader that took
    // the last block for a full one would fail here.
    expectCodes(readBytes(readVtiField, vtkWrittenZlib), velocityNames);
    SCOPED_TRACE("appended base64, UInt64 headers");
    expectCodes(readBytes(readVtiField, vtkWrittenAppendedBase64), velocityNames);
}

TEST(VtiReader, EveryStorageReadsToItsValues) {
    const std::string vectors = " NumberOfComponents=\"3\"";
    const std::string all = floatBytes(codes());
    // An array of one component before the velocity, so that the velocity's offset is not 0.
    const std::string pressure = floatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // One component only, so the reader's own choice of vectors does not fall on this array. Its
    // block comes first in the data, and the velocity's offset is that block's size.
    const std::string pressureArray = dataArray("pressure", " format=\"appended\" offset=\"0\"");
    // `vars` names the wanted arrays; without any the reader picks the vectors itself. In the case
    // of three scalars the file holds vz, vx, vy and marks vz as its Vectors, yet the components
    // must come in the order of `vars`. The elements nested in the ascii array hold a 4 and a 9
    // that must not count as values. The header of a single zlib block is four numbers of 4 bytes,
    // hence the cut at 16 between the separate base64 runs.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> vars;
        std::vector<std::string> names;
    } cases[] = {
        {"ascii, with elements nested in the array",
         vtkFile("", wholeExtent,
                 piece(wholeExtent,
                       dataArray("velocity", vectors + " format=\"ascii\"",
                                 "\n" + asText(codes()) +
                                     "<InformationKey name=\"L2_NORM_RANGE\"><Value index=\"0\">"
                                     "4</Value></InformationKey>\n"
                                     "<Piece Extent=\"0 0 0 0 0 0\"><PointData><DataArray "
                                     "Name=\"x\">9</DataArray></PointData></Piece>\n"))),
         {},
         velocityNames},
        {"inline base64, header and data in one run",
         vtkFile("", wholeExtent,
                 piece(wholeExtent, dataArray("velocity", vectors + " format=\"binary\"",
                                              "\n  " + base64(rawBlock(all)) + "\n  "))),
         {},
         velocityNames},
        {"appended raw, big-endian, UInt64 headers",
         vtkFile(" byte_order=\"BigEndian\" header_type=\"UInt64\"", wholeExtent,
                 piece(wholeExtent,
                       dataArray("velocity", vectors + " format=\"appended\" offset=\"0\"")),
                 appendedData("raw", rawBlock(floatBytes(codes(), true), 8, true))),
         {},
         velocityNames},
        {"appended raw, two zlib blocks, after another array",
         vtkFile(" compressor=\"vtkZLibDataCompressor\"", wholeExtent,
                 piece(wholeExtent,
                       pressureArray +
                           dataArray("velocity",
                                     vectors + " format=\"appended\" offset=\"" +
                                         std::to_string(zlibBlock(pressure, 32).size()) + "\"")),
                 appendedData("raw", zlibBlock(pressure, 32) + zlibBlock(all, 100))),
         {},
         velocityNames},
        {"appended base64, zlib, header and data in separate runs",
         vtkFile(" compressor=\"vtkZLibDataCompressor\"", wholeExtent,
                 piece(wholeExtent,
                       dataArray("velocity", vectors + " format=\"appended\" offset=\"0\"")),
                 appendedData("base64", base64(zlibBlock(all, 1000).substr(0, 16)) +
                                            base64(zlibBlock(all, 1000).substr(16)))),
         {},
         velocityNames},
        {"three scalar arrays named by --vars, in three storages",
         vtkFile("", wholeExtent,
                 piece(wholeExtent,
                       dataArray("vz", " format=\"binary\"",
                                 base64(rawBlock(floatBytes(codes(2))))) +
                           dataArray("vx", " format=\"ascii\"", asText(codes(0))) +
                           dataArray("vy", " format=\"appended\" offset=\"0\""),
                       " Vectors=\"vz\""),
                 appendedData("raw", rawBlock(floatBytes(codes(1))))),
         {"vx", "vy", "vz"},
         {"vx", "vy", "vz"}},
        {"the array the PointData marks as its Vectors, not the first of three components",
         vtkFile("", wholeExtent,
                 piece(wholeExtent,
                       dataArray("other", vectors, asText(std::vector<float>(36, 7.0f))) +
                           dataArray("velocity", vectors, asText(codes())),
                       " Vectors=\"velocity\"")),
         {},
         velocityNames},
        // A compressor only applies to binary data: ascii files written with one keep it.
        {"ascii beside a compressor that is not zlib",
         vtkFile(" compressor=\"vtkLZ4DataCompressor\"", wholeExtent,
                 piece(wholeExtent, dataArray("velocity", vectors, asText(codes())))),
         {},
         velocityNames},
        // VTK's pieces share the nodes of their common faces, with the same values.
        {"two pieces sharing the face i = 1, ascii and inline base64",
         vtkFile("", wholeExtent,
                 piece("1 2 -1 0 5 6", dataArray("velocity", vectors + " format=\"ascii\"",
                                                 asText(codes(-1, 0, 1)))) +
                     piece("2 3 -1 0 5 6",
                           dataArray("velocity", vectors + " format=\"binary\"",
                                     base64(rawBlock(floatBytes(codes(-1, 1, 2))))))),
         {},
         velocityNames},
    };
    for (const Case& c : cases) {
        // Failures inside expectCodes carry the helper's line numbers, so the trace is what tells
        // which row failed.
        SCOPED_TRACE(c.name);
        ConvertOptions options;
        options.vars = c.vars;
        const ConvertOutcome outcome = readBytes(readVtiField, c.bytes, options);
        expectCodes(outcome, c.names);
        // Reading correctly is not enough: a notice about a compressor that does not apply to
        // ascii data, or about nodes that two pieces share, would fail here.
        EXPECT_TRUE(outcome.converted.warnings.empty());
    }
}

// A node two pieces share holds one value in both: a NaN in both is one missing value, read
// as 0 or kept as NaN; a NaN against a value is a conflict when NaNs are kept, and, as ever,
// no conflict with a 0 when they are read as 0.
TEST(VtiReader, PiecesAgreeOnAMissingValueAtASharedNode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Binary, because the ascii form cannot carry the NaN: the reader refuses the word nan there.
    const std::string vectors = " NumberOfComponents=\"3\" format=\"binary\"";
    // Three nodes along x; the pieces share node 1, whose u the second piece gives as `u`.
    const auto file = [&](float u) {
        // The first piece holds nodes 0 and 1, the second nodes 1 and 2. Node 1 is (NaN, 5, 6) in
        // the first and (u, 5, 6) in the second, so `u` alone decides whether the two agree.
        return vtkFile(
            "", "0 2 0 0 0 0",
            piece("0 1 0 0 0 0",
                  dataArray("v", vectors, base64(rawBlock(floatBytes({1, 2, 3, nan, 5, 6}))))) +
                piece("1 2 0 0 0 0",
                      dataArray("v", vectors, base64(rawBlock(floatBytes({u, 5, 6, 7, 8, 9}))))));
    };
    const struct {
        float u;
        bool keepMissing;
        bool accepted;
    } cases[] = {{nan, false, true}, {nan, true, true}, {0.0f, false, true}, {0.0f, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << (c.keepMissing ? " kept" : " as 0"));
        ConvertOptions options;
        options.keepMissing = c.keepMissing;
        const ConvertOutcome outcome = readBytes(readVtiField, file(c.u), options);
        ASSERT_EQ(outcome.accepted, c.accepted) << outcome.message;
        if (!c.accepted) {
            // Pieces are numbered from 0, so piece 1 is the second one: the conflict is reported
            // against the later piece, not the one that set the value first.
            EXPECT_EQ(outcome.message,
                      "piece 1 overlaps an earlier piece with a different value at node (1, 0, 0)");
            // A refused file has no field to look at, so the checks below are for accepted rows.
            continue;
        }
        // One missing value, even when both pieces hold the NaN: it is counted once for the node,
        // not once for each piece. The count is 1 as well when the NaN is kept and nothing has
        // been turned into 0.
        EXPECT_EQ(outcome.converted.zeroedValues, 1);
        // The samples are interleaved, so index 3 x 1 + 0 = 3 is the first component of node 1.
        const float held = outcome.converted.field.samples[3];
        // A NaN is unequal even to itself, so the kept one can be recognised by isnan but not by a
        // comparison.
        EXPECT_TRUE(c.keepMissing ? std::isnan(held) : held == 0.0f) << held;
    }
}

TEST(VtiReader, DirectionOtherThanTheIdentityIsWarnedOf) {
    std::string bytes = vtkWrittenZlib;
    const std::string identity = "Direction=\"1 0 0 0 1 0 0 0 1\"";
    // Were the identity no longer in the sample, find would return npos and replace would throw,
    // so the test cannot run on an unaltered file unnoticed. The new matrix exchanges x and y.
    bytes.replace(bytes.find(identity), identity.size(), "Direction=\"0 1 0 1 0 0 0 0 1\"");
    const ConvertOutcome outcome = readBytes(readVtiField, bytes);
    // The matrix is not applied: each value still has to lie at its own i, j, k, as if the
    // identity stood there. The warning is thus the one sign that the file's orientation was left
    // aside.
    expectCodes(outcome, velocityNames);
    // ASSERT, since the next check reads element 0 and there must be one.
    ASSERT_EQ(outcome.converted.warnings.size(), 1u);
    EXPECT_NE(outcome.converted.warnings[0].find("Direction is not the identity"),
              std::string::npos);
}

TEST(VtiBlocks, Base64RunsDecodeAsOneAndBadTextIsRefused) {
    // Nine bytes fill three groups exactly, so the first text below has no padding. Split as 4 + 5
    // and as 1 + 4 + 4 bytes, the others have '=' in the middle, and the last has white space
    // between its runs as well.
    const std::string bytes = "\x01\x02\x03\x04\x05\x06\x07\xfe\xff";
    // VTK pads the header and the data as separate runs, or encodes both as one.
    for (const std::string& text :
         {base64(bytes), base64(bytes.substr(0, 4)) + base64(bytes.substr(4)),
          base64(bytes.substr(0, 1)) + "\n  " + base64(bytes.substr(1, 4)) + " \t" +
              base64(bytes.substr(5))}) {
        SCOPED_TRACE(text);
        BlockSource source = BlockSource::base64(text);
        std::vector<unsigned char> head;
        std::vector<unsigned char> rest;
        // In the single run, four bytes end one byte into the second group of three. The source
        // has to keep the other two for the next read, or the rest would begin at the wrong byte.
        source.read(4, head, "the head");
        source.read(5, rest, "the rest");
        EXPECT_EQ(std::string(head.begin(), head.end()) + std::string(rest.begin(), rest.end()),
                  bytes);
        // The padding and white space between runs must be used up too, and not count as data left
        // over.
        EXPECT_TRUE(source.atEnd());
    }
    // `count` is how many bytes are asked for. The bad sign in the first row is at index 4,
    // counted from 0. A lone A carries 6 bits, too few for a byte, and AQ=D has a letter where
    // padding has begun. AQIDBA breaks off two characters into its second group, so a fourth byte
    // is not handed out. AQ==AQ== is well formed but holds 1 + 1 bytes where 3 are wanted.
    struct Case {
        const char* text;
        size_t count;
        const char* words;
    } cases[] = {
        {"AQID!AAA", 6, "block is not base64: \"!\" at character 4"},
        {"A===", 1, "block is not base64: \"=\""},
        {"AQ=D", 1, "block is not base64: \"D\""},
        {"AQIDBA", 4, "truncated: the file ends inside block"},
        {"AQID", 4, "truncated: the file ends inside block"},
        {"AQ==AQ==", 3, "truncated: the file ends inside block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BlockSource source = BlockSource::base64(c.text);
        std::vector<unsigned char> out;
        try {
            source.read(c.count, out, "block");
            // Reached only when read did not throw. The failure recorded here is not a
            // ConvertError, so the handler below cannot swallow it.
            ADD_FAILURE() << "accepted";
        } catch (const ConvertError& error) {
            // Only a part of the message is compared. An exception of another type passes this
            // handler by and fails the test.
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
        }
    }
}

TEST(VtiReader, HostileFilesAreRefusedWithTheirCause) {
    const std::string three = "0 2 0 0 0 0";  // three nodes, nine values
    const std::string nine = "1 2 3 4 5 6 7 8 9";
    // Nine floats are 36 bytes, the figure that comes back in the zlib refusals below.
    const std::string values = floatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::string vectors = " NumberOfComponents=\"3\"";
    const std::string zlib = " compressor=\"vtkZLibDataCompressor\"";
    // `components` is text, so that a case can pass a negative count or one far beyond the limit.
    // The Vectors mark names the array, so its choice does not hang on a count of three.
    auto ascii = [&](const std::string& components, const std::string& text,
                     const std::string& whole = "0 2 0 0 0 0") {
        return vtkFile(
            "", whole,
            piece(whole,
                  dataArray("v", " NumberOfComponents=\"" + components + "\" format=\"ascii\"",
                            text),
                  " Vectors=\"v\""));
    };
    // `text` goes into the array as given, so a case can damage, cut or lengthen the base64 first.
    // `attributes` go to the root element, where byte order, header type and compressor are
    // declared.
    auto inlineBinary = [&](const std::string& text, const std::string& attributes = "",
                            const std::string& whole = "0 2 0 0 0 0") {
        return vtkFile(attributes, whole,
                       piece(whole, dataArray("v", vectors + " format=\"binary\"", text)));
    };
    // The array's offset is 0, so the first byte of `data` is the first byte of the block's
    // header, and a case decides each number that the reader finds there.
    auto appended = [&](const std::string& data, const std::string& attributes = "",
                        bool closed = true, const std::string& whole = "0 2 0 0 0 0") {
        return vtkFile(attributes, whole,
                       piece(whole, dataArray("v", vectors + " format=\"appended\" offset=\"0\"")),
                       appendedData("raw", data, closed));
    };
    // Cut at a byte count, as a file that ends early.
    auto cut = [](const std::string& bytes, size_t keep) { return bytes.substr(0, keep); };
    // A 4-byte count and 36 bytes of data, 40 in all. The cuts below are measured against this: 20
    // bytes are fewer than the values alone need and are refused by the declared size, while 38
    // are enough for that check but two short of the block, so the refusal comes from the reading
    // itself.
    const std::string rawFile = appended(rawBlock(values));
    // The data is smaller than the block size, so there is one block, and the header is 16 bytes:
    // 1, 1000, 36 and the compressed size. The cases that cut or replace parts of it count on that
    // 16; a block size below 36 would shift them.
    const std::string zlibData = zlibBlock(values, 1000);
    const std::string zlibFile = appended(zlibData, zlib);
    // The search stops at the first underscore, which is the marker only because these two files
    // have no attribute with an underscore before it. A header_type or byte_order among their
    // attributes would move both positions into the first tag.
    const size_t rawData = rawFile.find('_') + 1;
    const size_t zlibStart = zlibFile.find('_') + 1;
    const std::string u64 = " header_type=\"UInt64\"";
    // Writes a zlib header number by number, in the order of zlibBlock but in UInt64, so that it
    // can declare what zlibBlock never would. 2^62 sizes of 8 bytes are 2^65 bytes, which wraps to
    // 0 in 64 bits, and the compressed sizes 2^64 - 1 and 2 add up to 1: a check of the wrapped
    // totals against the file's size would let both pass.
    auto u64Block = [&](std::initializer_list<uint64_t> numbers) {
        std::string header;
        for (const uint64_t n : numbers) {
            header += unsignedBytes(n, 8);
        }
        return header;
    };
    const std::string compressed = deflated(values);
    // The true length of the stream, used in the handmade headers for the numbers that are not
    // under test, so that a row is refused for the one it is about.
    const uint64_t stored = compressed.size();
    auto withVars = [](std::vector<std::string> vars) {
        ConvertOptions options;
        options.vars = std::move(vars);
        return options;
    };

    // `words` is a part of the message, so a row can stop before a figure that depends on the
    // compressed length. The sizes: 400^3 = 64000000 nodes, times 3 = 192000000 values; the limit,
    // 1073741823, is 2^30 - 1; 4611686018427387904 is 2^62, and at 4 bytes each that makes 2^64,
    // which wraps to 0. An extent from -2147483647 to 2147483647 has 2^32 - 1 nodes: two such axes
    // still fit in 64 bits, three components of them do not.
    struct Case {
        const char* name;
        std::string bytes;
        std::string words;
        // The default lets a row leave the options out; the row that asks for an array by name is
        // the one that sets them.
        ConvertOptions options = {};
    } cases[] = {
        // The XML and the file's attributes.
        {"empty", "", "truncated: the file ends inside the XML"},
        {"no XML", "1 2 3\n", "not valid XML at line 1"},
        {"cut inside the XML", cut(ascii("3", nine), 70),
         "truncated: the file ends inside the XML"},
        {"cut before the AppendedData's marker", cut(rawFile, rawData - 3),
         "truncated: the file ends before the AppendedData's '_'"},
        {"document type with entities",
         "<!DOCTYPE VTKFile [<!ENTITY a \"aaaaaaaa\">]>\n" + ascii("3", nine),
         "document type declaration"},
        {"another root", "<Other/>", "its root element is \"Other\""},
        {"PolyData", "<VTKFile type=\"PolyData\"/>", "of type \"PolyData\"; only ImageData"},
        {"unknown byte order", inlineBinary("", " byte_order=\"Middle\""),
         "unknown byte_order \"Middle\""},
        {"UInt16 headers", inlineBinary("", " header_type=\"UInt16\""),
         "unsupported header_type \"UInt16\""},
        {"LZ4 compressor", inlineBinary("", " compressor=\"vtkLZ4DataCompressor\""),
         "compressor \"vtkLZ4DataCompressor\" is not supported"},
        {"no WholeExtent", "<VTKFile type=\"ImageData\"><ImageData></ImageData></VTKFile>",
         "the ImageData has no WholeExtent"},
        {"no Piece", vtkFile("", three, ""), "the ImageData has no Piece"},
        {"two ImageData", "<VTKFile type=\"ImageData\"><ImageData/><ImageData/></VTKFile>",
         "more than one ImageData"},

        // Extents.
        {"WholeExtent of a word", ascii("3", nine, "0 2 0 0 0 x"),
         "the ImageData's WholeExtent is not six whole numbers: \"0 2 0 0 0 x\""},
        {"WholeExtent of five numbers", ascii("3", nine, "0 2 0 0 0"), "not six whole numbers"},
        {"WholeExtent of seven numbers", ascii("3", nine, "0 2 0 0 0 0 0"),
         "not six whole numbers"},
        {"WholeExtent beyond an int", ascii("3", nine, "0 4294967296 0 0 0 0"),
         "the ImageData's WholeExtent is too large"},
        {"WholeExtent beyond 64 bits", ascii("3", nine, "-99999999999999999999 0 0 0 0 0"),
         "the ImageData's WholeExtent is too large"},
        {"WholeExtent that runs backwards", ascii("3", nine, "0 -5 0 0 0 0"),
         "WholeExtent \"0 -5 0 0 0 0\" is empty along x"},
        {"WholeExtent from the least to the greatest int",
         ascii("3", nine, "-2147483647 2147483647 -2147483647 2147483647 0 0"),
         "the WholeExtent's grid exceeds the program's limit of 1073741823 values"},
        {"Piece outside the WholeExtent",
         vtkFile("", three, piece("0 3 0 0 0 0", dataArray("v", vectors, nine))),
         "the Extent of piece 0 \"0 3 0 0 0 0\" lies outside the WholeExtent \"0 2 0 0 0 0\""},
        {"Piece without an Extent",
         vtkFile("", three,
                 "<Piece><PointData>" + dataArray("v", vectors, nine) + "</PointData></Piece>"),
         "piece 0 has no Extent"},
        // Declared sizes far beyond what the file holds are refused before the field is made.
        {"extents edited to 400^3", ascii("3", nine, "0 399 0 399 0 399"),
         "truncated: array \"v\" declares 192000000 values, but the file holds only 18 bytes"},
        {"only the WholeExtent edited to 400^3",
         vtkFile("", "0 399 0 399 0 399", piece(three, dataArray("v", vectors, nine))),
         "the pieces cover only 3 of the 64000000 nodes of the WholeExtent"},
        {"400^3 in inline base64", inlineBinary(base64(rawBlock(values)), "", "0 399 0 399 0 399"),
         "truncated: array \"v\" declares 192000000 values, but the file holds only 42 bytes"},
        {"400^3 in zlib blocks", appended(zlibData, zlib, true, "0 399 0 399 0 399"),
         "truncated: array \"v\" declares 192000000 values, but the file holds only"},

        // NumberOfComponents and the types and formats of arrays.
        {"2^61 components and three values", ascii("2305843009213693952", "1 2 3"),
         "NumberOfComponents of array \"v\" is too large: \"2305843009213693952\""},
        {"components that wrap the byte count to 0",
         inlineBinary("").replace(inlineBinary("").find("\"3\""), 3, "\"4611686018427387904\""),
         "NumberOfComponents of array \"v\" is too large"},
        {"components beyond the cap", ascii("1073741824", nine), "is too large"},
        {"components within the cap, values beyond it", ascii("1073741823", nine, "0 1 0 0 0 0"),
         "array \"v\" exceeds the program's limit of 1073741823 values"},
        {"negative components", ascii("-3", nine),
         "NumberOfComponents of array \"v\" is not a count: \"-3\""},
        {"no components", ascii("0", nine), "NumberOfComponents of array \"v\" must be at least 1"},
        {"a type with a DEL byte",
         vtkFile("", three,
                 piece(three, "<DataArray type=\"Float\x7f\" Name=\"v\" NumberOfComponents=\"3\">" +
                                  nine + "</DataArray>")),
         "unsupported DataArray type \"Float\\x7f\""},
        {"unknown format", inlineBinary("").replace(inlineBinary("").find("binary"), 6, "hex"),
         "array \"v\" has an unknown format \"hex\""},
        {"no array named by --vars", ascii("3", nine), "no point data array \"q\"",
         withVars({"q"})},
        {"no array of three components",
         vtkFile("", three,
                 piece(three, dataArray("v", " NumberOfComponents=\"2\"", "1 2 3 4 5 6"))),
         "no point vectors and no point data array of three components"},

        // ascii values.
        {"ascii short of the grid", ascii("3", "1 2 3 4 5 6 7 8      "),
         "truncated: array \"v\" holds 8 values, the grid needs 9"},
        {"ascii beyond the grid", ascii("3", nine + " 10"),
         "array \"v\" holds 10 values, the grid needs only 9"},
        {"ascii word, on line 5 of the file", ascii("3", "1 2 3\n4 x 6 7 8 9"),
         "line 5: expected a number (array \"v\"), found \"x\""},
        {"ascii nan", ascii("3", "1 2 3 4 5 nan 7 8 9"), "found \"nan\""},

        // Inline base64.
        {"bad base64", inlineBinary("JAAA!" + std::string(60, 'A')),
         "the header of array \"v\" is not base64: \"!\""},
        {"bad padding", inlineBinary(base64(rawBlock(values)).insert(8, "A===")),
         "array \"v\" is not base64: \"=\""},
        {"base64 cut inside the header", inlineBinary(base64(rawBlock(values)).substr(0, 4)),
         "truncated: array \"v\" declares 9 values, but the file holds only 3 bytes"},
        {"base64 cut inside the data", inlineBinary(base64(rawBlock(values)).substr(0, 48)),
         "truncated: the file ends inside array \"v\""},
        {"base64 with data after its block", inlineBinary(base64(rawBlock(values) + "abc")),
         "array \"v\" holds more data than its header declares"},
        {"header declaring fewer values", inlineBinary(base64(rawBlock(values.substr(4)))),
         "truncated: array \"v\" holds 8 values, the grid needs 9"},
        {"header declaring more values", inlineBinary(base64(rawBlock(values + values))),
         "array \"v\" holds 18 values, the grid needs only 9"},
        {"header declaring part of a value", inlineBinary(base64(rawBlock(values + "x"))),
         "array \"v\" holds 37 bytes, not a whole number of 4-byte values"},

        // Appended data.
        {"appended without AppendedData",
         vtkFile("", three, piece(three, dataArray("v", vectors + " format=\"appended\""))),
         "array \"v\" is appended, but the file has no AppendedData"},
        {"appended without an offset",
         vtkFile("", three, piece(three, dataArray("v", vectors + " format=\"appended\"")),
                 appendedData("raw", rawBlock(values))),
         "array \"v\" is appended, but has no offset"},
        {"offset beyond the data",
         vtkFile("", three,
                 piece(three, dataArray("v", vectors + " format=\"appended\" offset=\"1000\"")),
                 appendedData("raw", rawBlock(values))),
         "truncated: the file ends before array \"v\" (offset 1000 of"},
        {"negative offset",
         vtkFile("", three,
                 piece(three, dataArray("v", vectors + " format=\"appended\" offset=\"-4\"")),
                 appendedData("raw", rawBlock(values))),
         "the offset of array \"v\" is not a count: \"-4\""},
        {"unknown encoding",
         vtkFile("", three,
                 piece(three, dataArray("v", vectors + " format=\"appended\" offset=\"0\"")),
                 appendedData("hex", rawBlock(values))),
         "unknown AppendedData encoding \"hex\""},
        {"cut long before the end of appended raw data", cut(rawFile, rawData + 20),
         "truncated: array \"v\" declares 9 values, but the file holds only 20 bytes"},
        {"cut inside appended raw data", cut(rawFile, rawData + 38),
         "truncated: the file ends inside array \"v\""},
        {"cut before </AppendedData>", appended(rawBlock(values), "", false),
         "truncated: the file ends inside the AppendedData"},
        {"UInt64 header declaring 2^63 bytes",
         appended(unsignedBytes(uint64_t{1} << 63, 8) + values, u64),
         "truncated: the file ends inside array \"v\""},
        {"two pieces on the same bytes",
         vtkFile("", three,
                 piece("0 1 0 0 0 0",
                       dataArray("v", vectors + " format=\"appended\" offset=\"0\"")) +
                     piece("1 2 0 0 0 0",
                           dataArray("v", vectors + " format=\"appended\" offset=\"0\"")),
                 appendedData("raw", rawBlock(floatBytes({1, 2, 3, 4, 5, 6})))),
         "two arrays share the bytes of the AppendedData at offset 0"},

        // zlib blocks.
        {"cut inside a zlib header", cut(zlibFile, zlibStart + 6),
         "truncated: the file ends inside the header of array \"v\""},
        {"cut inside a zlib block", cut(zlibFile, zlibStart + 16 + 5),
         "truncated: the file ends inside zlib block 0 of array \"v\""},
        {"corrupt zlib stream",
         appended(zlibData.substr(0, 16) + std::string(compressed.size(), '\x55'), zlib),
         "zlib block 0 of array \"v\" does not inflate to its 36 bytes (zlib: "},
        {"zlib block declaring more than it inflates to",
         appended(zlibBlock(values.substr(0, 32), 1000).replace(8, 4, unsignedBytes(36, 4)), zlib),
         "zlib block 0 of array \"v\" does not inflate to its 36 bytes"},
        // The zeros of a file extended sparse: refused at the first, not read to the end.
        {"zeros after the XML", ascii("3", nine) + std::string(1 << 20, '\0'),
         "not valid XML at line 8: not well-formed"},
        // A bomb in small form: 36 bytes declared, 16 MiB more behind them in the stream;
        // inflated no further than the 36.
        {"zlib block that inflates beyond its declared bytes",
         appended(
             [&] {
                 // The nine real values come first, so the 36 bytes inflated before the limit are
                 // good ones, and the fault lies only in what follows them.
                 const std::string bomb = deflated(values + std::string(16 << 20, '\0'));
                 // The header gives the stream's true compressed size, so no comparison of sizes
                 // can give the excess away, only the inflating. With room for 36 bytes the output
                 // is full before the stream ends, which zlib reports as a buffer error.
                 return unsignedBytes(1, 4) + unsignedBytes(36, 4) + unsignedBytes(36, 4) +
                        unsignedBytes(bomb.size(), 4) + bomb;
             }(),
             zlib),
         "zlib block 0 of array \"v\" does not inflate to its 36 bytes (zlib: buffer error)"},
        {"zlib block with bytes after its stream",
         appended(unsignedBytes(1, 4) + unsignedBytes(36, 4) + unsignedBytes(36, 4) +
                      unsignedBytes(stored + 2, 4) + compressed + "xx",
                  zlib),
         "bytes after the end of its stream"},
        // Two blocks of 2^63 bytes: their product with the count wraps to 0 in 64 bits.
        {"zlib block size that wraps the total",
         appended(u64Block({2, uint64_t{1} << 63, 0, stored, stored}) + compressed + compressed,
                  zlib + u64),
         "zlib block 0 of array \"v\" declares 9223372036854775808 bytes, more than its"},
        {"zlib block count beyond the file",
         appended(u64Block({uint64_t{1} << 62, 36, 0, stored}) + compressed, zlib + u64),
         "truncated: the file ends inside the header of array \"v\""},
        {"zlib compressed size beyond 64 bits",
         appended(u64Block({2, 36, 0, ~uint64_t{0}, 2}) + compressed, zlib + u64),
         "truncated: the file ends inside zlib block 0 of array \"v\""},

        // Pieces.
        {"pieces of different components",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("2 2 0 0 0 0", dataArray("v", " NumberOfComponents=\"2\"", "7 8"))),
         "array \"v\" has 3 components in piece 0, 2 in piece 1"},
        {"piece without the array",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("2 2 0 0 0 0", dataArray("w", vectors, "7 8 9"))),
         "piece 1 has no point data array \"v\""},
        {"pieces that overlap with different values",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("1 2 0 0 0 0", dataArray("v", vectors, "4 5 7 7 8 9"))),
         "piece 1 overlaps an earlier piece with a different value at node (1, 0, 0)"},
        {"pieces that leave a node uncovered",
         vtkFile("", three,
                 piece("0 0 0 0 0 0", dataArray("v", vectors, "1 2 3")) +
                     piece("2 2 0 0 0 0", dataArray("v", vectors, "7 8 9"))),
         "the pieces cover only 2 of the 3 nodes of the WholeExtent"},
        {"pieces that overlap and leave a node uncovered",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6"))),
         "the pieces cover only 2 of the 3 nodes of the WholeExtent"},
        {"array of piece 1 short of the grid",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("2 2 0 0 0 0", dataArray("v", vectors, "7 8      "))),
         "truncated: array \"v\" of piece 1 holds 2 values, the grid needs 3"},

        // Two point data arrays of one name (VTK reads the last): refused with both lines,
        // and the piece when there are several.
        {"two arrays of one name",
         vtkFile("", three,
                 piece(three, dataArray("v", vectors, nine) + dataArray("w", vectors, nine) +
                                  dataArray("v", vectors, nine))),
         "two arrays named \"v\" (lines 4 and 6)"},
        {"two arrays of one name in the second piece",
         vtkFile("", three,
                 piece("0 1 0 0 0 0", dataArray("v", vectors, "1 2 3 4 5 6")) +
                     piece("2 2 0 0 0 0",
                           dataArray("v", vectors, "7 8 9") + dataArray("v", vectors, "7 8 9"))),
         "two arrays named \"v\" (lines 7 and 8) in piece 1"},
    };
    for (const Case& c : cases) {
        // The check runs in a shared helper, so without the trace a failure would not say which of
        // the rows it belongs to.
        SCOPED_TRACE(c.name);
        // Being refused is not enough, the cause has to match as well. Many of these files could
        // fail more than one check, so the rows also fix the order of the reader's checks: moving
        // one ahead of another can change the cause that is reported here.
        expectRefused(readVtiField, c.bytes, c.words, c.options);
    }
}

}  // namespace
