// libFuzzer target of the field reader: each input is written to a file, which is read by
// readGslibField, by readGslibFieldWithReport and by the check command of flowmote-field.
// Besides crashes, leaks and undefined behaviour, it stops (traps) on any broken promise
// of the reader:
//   - both reads agree: same samples bit for bit, same sizes, names and console output;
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
// of what is tested; the cap itself is tested with real 4 GB reads in the unit tests.
#include <unistd.h>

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

#include "FieldTool.h"
#include "field/GslibReader.h"
#include "field/GslibTokens.h"
#include "field/VectorField.h"

namespace {

constexpr int64_t harnessMaxValues = int64_t{1} << 16;
constexpr int64_t readerMaxValues = 1073741823;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

// The name all inputs go through, one per process. The file is removed after each input,
// since libFuzzer ends the process with _Exit, which runs no exit handlers.
const std::string& scratchPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/flowmote-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern);
        require(fd >= 0, "cannot create the scratch file");
        ::close(fd);
        return std::string(pattern);
    }();
    return path;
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
    return values > harnessMaxValues && values <= readerMaxValues;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    if (declaresTooMuch(text, size)) {
        return -1;  // not added to the corpus
    }
    const std::string& path = scratchPath();
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        require(file != nullptr, "cannot write the scratch file");
        require(size == 0 || std::fwrite(data, 1, size, file) == size, "short write");
        std::fclose(file);
    }

    VectorField plain;
    plain.U = plain.V = plain.W = plain.components = 7;
    std::vector<std::string> plainNames;
    std::unique_ptr<float[]> plainSamples;
    std::string plainOutput;
    {
        Capture capture;
        plainSamples = readGslibField(path, plain, plainNames);
        plainOutput = capture.text.str();
    }

    VectorField reported;
    reported.U = reported.V = reported.W = reported.components = 7;
    std::vector<std::string> reportedNames;
    GslibReadReport report;
    std::unique_ptr<float[]> reportedSamples;
    std::string reportedOutput;
    {
        Capture capture;
        reportedSamples = readGslibFieldWithReport(path, reported, reportedNames, report);
        reportedOutput = capture.text.str();
    }

    require((plainSamples == nullptr) == (reportedSamples == nullptr), "reads disagree");
    require(plainOutput == reportedOutput, "outputs disagree");
    require(report.rejected == (reportedSamples == nullptr), "report.rejected is wrong");
    require(plain.U == reported.U && plain.V == reported.V && plain.W == reported.W &&
                plain.components == reported.components,
            "sizes disagree");
    if (!plainSamples) {
        require(lineCount(plainOutput) == 1, "a rejection prints one line");
        require(plainOutput == report.rejection + "\n", "report.rejection is not the message");
        require(plain.U == 7 && plain.V == 7 && plain.W == 7 && plain.components == 7,
                "a rejection changed the field");
    } else {
        require(plainOutput.empty(), "an accepted file printed something");
        require(plainNames == reportedNames, "names disagree");
        require(plain.U >= 1 && plain.V >= 1 && plain.W >= 1 && plain.components >= 0,
                "sizes out of range");
        const int64_t count = int64_t{plain.U} * plain.V * plain.W * plain.components;
        require(count <= harnessMaxValues, "more values than the header declared");
        require(static_cast<int64_t>(plainNames.size()) == plain.components,
                "one name per component");
        require(std::memcmp(plainSamples.get(), reportedSamples.get(),
                            static_cast<size_t>(count) * sizeof(float)) == 0,
                "samples disagree");
        for (int64_t n = 0; n < count; ++n) {
            require(!std::isnan(plainSamples[n]), "a NaN was stored");
        }
        require(report.minimum.size() == static_cast<size_t>(plain.components) &&
                    report.maximum.size() == static_cast<size_t>(plain.components),
                "one minimum and maximum per component");
        require(report.expectedRows == int64_t{plain.U} * plain.V * plain.W &&
                    report.presentRows <= report.expectedRows,
                "row counts out of range");
        require(report.missingValues >= (report.expectedRows - report.presentRows) *
                                            plain.components,
                "missing rows not counted");
    }

    int status;
    {
        Capture capture;
        status = runCheck({path});
        require(!capture.text.str().empty(), "check printed nothing");
    }
    require(status == (report.rejected ? 2 : report.missingValues > 0 ? 1 : 0),
            "check's exit status does not match the read");
    ::unlink(path.c_str());
    return 0;
}
