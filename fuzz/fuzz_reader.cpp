// libFuzzer target of the field reader: each input is read from memory by the plain reader,
// by the reader with check's report, by the plain reader again with the input handed over in
// small pieces (so that tokens, CRLFs and line feeds are cut at every place), and by the
// check command of flowmote-field. Besides crashes, leaks and undefined behaviour, it stops
// (traps) on any broken promise of the reader:
//   - all reads agree: same samples bit for bit, same sizes, names and console output;
//   - a rejected file prints exactly one line and leaves the field's integers as they were;
//   - an accepted file prints nothing, has sizes of at least 1, at most 2^30 - 1 values
//     and no NaN among them, and a report with one minimum and maximum per component;
//   - check exits 2 exactly when the file is rejected, else 1 exactly when values are
//     missing, else 0.
//
// Allocation and time stay bounded: a header that the reader would accept but that declares
// more than 2^16 values (256 KB) is skipped before any read. Every path of the reader is
// reachable below that (a block of a single slab needs only U = 1), and a read of a few
// million values takes most of a second under the sanitizers, which would starve the
// fuzzer. Headers beyond the reader's own cap are still read, since their rejection is part
// of what is tested; the cap itself is tested with a real 4 GB read in tests/large.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CheckReport.h"
#include "FieldTool.h"
#include "field/GslibByteSource.h"
#include "field/GslibReader.h"
#include "field/GslibTokens.h"
#include "field/VectorField.h"

namespace {

constexpr int64_t harnessMaxValues = int64_t{1} << 16;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

// The next line of [p, end) as [begin, stop); false at the end.
bool nextLine(const char*& p, const char* end, const char*& begin, const char*& stop) {
    if (p == end) {
        return false;
    }
    begin = p;
    const void* feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
    stop = feed ? static_cast<const char*>(feed) : end;
    p = feed ? stop + 1 : end;
    return true;
}

// First integer token of [p, stop) after white space, advancing p past the token.
bool integerToken(const char*& p, const char* stop, int32_t& value) {
    while (p != stop && isFieldSpace(*p)) {
        ++p;
    }
    if (p == stop || !parseIntegerPrefix(p, stop, value)) {
        return false;
    }
    p = tokenEnd(p, stop);
    return true;
}

// True when the header would pass the reader's checks and asks for more than the harness
// allows. Anything else (a bad header, or one over the reader's cap) is read.
bool declaresTooMuch(const char* data, size_t size) {
    const char* p = data;
    const char* end = data + size;
    const char *begin, *stop;
    int32_t sizes[3];
    int32_t components = 0;
    if (!nextLine(p, end, begin, stop)) {
        return false;
    }
    for (int32_t& s : sizes) {
        if (!integerToken(begin, stop, s) || s < 1) {
            return false;
        }
    }
    if (!nextLine(p, end, begin, stop) || !integerToken(begin, stop, components) ||
        components < 0) {
        return false;
    }
    // Each factor is below 2^31, so the product of all four fits in 128 bits.
    const __int128 nodes = __int128{sizes[0]} * sizes[1] * sizes[2];
    const __int128 values = nodes * (components > 0 ? components : 1);
    return values > harnessMaxValues && values <= maxFieldValues;
}

// Discards what printLine writes, or keeps it for comparison.
struct Capture {
    Capture() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~Capture() { std::cout.rdbuf(previous); }
    std::ostringstream text;
    std::streambuf* previous;
};

int64_t lineCount(const std::string& text) {
    int64_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

// One read of the input, its result and what it printed.
struct Read {
    VectorField field;
    std::vector<std::string> names;
    std::unique_ptr<float[]> samples;
    std::string output;
};

// Reads from `source` into a field whose integers start at 7; with `report`, as check does.
Read readFrom(GslibByteSource& source, CheckReport* report) {
    Read read;
    read.field.U = read.field.V = read.field.W = read.field.components = 7;
    Capture capture;
    read.samples = report ? readWithReport(source, read.field, read.names, *report)
                          : readGslibFieldFrom(source, read.field, read.names);
    read.output = capture.text.str();
    return read;
}

void requireSameRead(const Read& a, const Read& b, const char* what) {
    require((a.samples == nullptr) == (b.samples == nullptr), what);
    require(a.output == b.output, what);
    require(a.field.U == b.field.U && a.field.V == b.field.V && a.field.W == b.field.W &&
                a.field.components == b.field.components,
            what);
    require(a.names == b.names, what);
    if (a.samples) {
        const int64_t count = int64_t{a.field.U} * a.field.V * a.field.W * a.field.components;
        require(std::memcmp(a.samples.get(), b.samples.get(),
                            static_cast<size_t>(count) * sizeof(float)) == 0,
                what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (declaresTooMuch(text, size)) {
        return -1;  // not added to the corpus
    }
    const std::string_view bytes(text, size);

    GslibMemorySource plainSource(bytes);
    const Read plain = readFrom(plainSource, nullptr);

    CheckReport report;
    GslibMemorySource reportedSource(bytes);
    const Read reported = readFrom(reportedSource, &report);
    requireSameRead(plain, reported, "the reads with and without the report disagree");

    // Pieces of 1 to 16 bytes, chosen by the input itself.
    GslibMemorySource piecesSource(bytes, size % 16 + 1);
    const Read pieces = readFrom(piecesSource, nullptr);
    requireSameRead(plain, pieces, "the read in pieces disagrees with the whole read");

    require(report.rejected == (reported.samples == nullptr), "report.rejected is wrong");
    if (!plain.samples) {
        require(lineCount(plain.output) == 1, "a rejection prints one line");
        require(plain.output == report.rejection + "\n", "report.rejection is not the message");
        require(plain.field.U == 7 && plain.field.V == 7 && plain.field.W == 7 &&
                    plain.field.components == 7,
                "a rejection changed the field");
    } else {
        const VectorField& field = plain.field;
        require(plain.output.empty(), "an accepted file printed something");
        require(field.U >= 1 && field.V >= 1 && field.W >= 1 && field.components >= 0,
                "sizes out of range");
        const int64_t count = int64_t{field.U} * field.V * field.W * field.components;
        require(count <= harnessMaxValues, "more values than the header declared");
        require(static_cast<int64_t>(plain.names.size()) == field.components,
                "one name per component");
        for (const std::string& name : plain.names) {
            require(!name.empty() && name.size() <= maxVariableNameBytes, "a name out of bounds");
        }
        for (int64_t n = 0; n < count; ++n) {
            require(!std::isnan(plain.samples[n]), "a NaN was stored");
        }
        require(report.minimum.size() == static_cast<size_t>(field.components) &&
                    report.maximum.size() == static_cast<size_t>(field.components),
                "one minimum and maximum per component");
        require(report.expectedRows == int64_t{field.U} * field.V * field.W &&
                    report.presentRows <= report.expectedRows,
                "row counts out of range");
        require(report.missingValues >=
                    (report.expectedRows - report.presentRows) * field.components,
                "missing rows not counted");
    }

    int status;
    {
        Capture capture;
        GslibMemorySource checkSource(bytes);
        status = checkField(checkSource, "input");
        require(!capture.text.str().empty(), "check printed nothing");
    }
    require(status == (report.rejected            ? 2
                       : report.missingValues > 0 ? 1
                                                  : 0),
            "check's exit status does not match the read");
    return 0;
}
