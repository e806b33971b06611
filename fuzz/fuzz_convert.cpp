// libFuzzer target of one converter, chosen at build time by FLOWMOTE_FUZZ_READER (the
// reader's function): each input is handed to the reader as the bytes of a whole file.
// Besides crashes, leaks, undefined behaviour, timeouts and memory beyond the limit, it
// stops (traps) on a broken promise of the reader:
//   - an input is either refused with a ConvertError whose message is one line of
//     printable text (its cause), possibly followed by a bounded listing of what the file
//     holds, a printable line each; or accepted as a field of sizes at least 1, at most the
//     program's cap of values, one name per component, no NaN among the samples, and
//     warnings and notes of one printable line each; read again keeping missing values, the
//     same field with a NaN for each value counted missing, where the first read has a 0;
//   - nothing else escapes (std::bad_alloc only when the fuzzer's memory limit is hit,
//     which libFuzzer reports as out-of-memory on its own).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/PrintableText.h"
#include "readers/Components.h"
#include "readers/ConvertedField.h"
#include "readers/NetcdfClassicHeader.h"
#include "readers/Readers.h"

#ifndef FLOWMOTE_FUZZ_READER
#error "FLOWMOTE_FUZZ_READER names the reader to fuzz"
#endif

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

// A line as a terminal may show it: printableLine leaves it as it is (no control but tab,
// no invalid UTF-8, no bidirectional control, no line end).
bool printableLineOf(const std::string& line) {
    return line.find('\n') == std::string::npos && printableLine(line) == line;
}

// Options from the input's first byte, so that the paths behind --vars and --layout are
// reached too: the byte is taken off the input only when it is not a plausible first byte
// of a file (below 0x20 but not a tab, line feed or carriage return).
ConvertOptions optionsFrom(std::string_view& bytes) {
    ConvertOptions options;
    // The grid a classic GSLIB file needs; the other readers take no --grid.
    options.grid[0] = 2;
    options.grid[1] = 2;
    options.grid[2] = 1;
    options.gridGiven = true;
    if (bytes.empty()) {
        return options;
    }
    const unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first >= 0x20 || first == '\t' || first == '\n' || first == '\r' || first == 0x00) {
        return options;
    }
    bytes.remove_prefix(1);
    static const char* const names[][3] = {
        {"u", "v", "w"}, {"vx", "vy", "vz"}, {"velocity", "", ""}, {"a", "b", ""}};
    const auto& chosen = names[first & 3];
    for (const char* name : chosen) {
        if (name[0] != '\0') {
            options.vars.push_back(name);
        }
    }
    static const char* const layouts[] = {"", "zyxc", "cxyz", "zyx"};
    options.layout = layouts[(first >> 2) & 3];
    options.time = (first >> 4) & 1;
    options.timeGiven = options.time != 0;
    options.grid[2] = 1 + ((first >> 4) & 1);
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ConvertOptions options = optionsFrom(bytes);
    // NetCDF files other than the classic ones go to HDF5, which cannot be guarded against
    // every damaged file and is read in a child process (readIsolated); here only the
    // classic formats, whose header the reader checks itself, are fuzzed.
    if (&FLOWMOTE_FUZZ_READER == &readNetcdfField && classicNetcdfVersion(bytes) == 0) {
        return 0;
    }
    Progress progress;
    try {
        const ConvertedField converted = FLOWMOTE_FUZZ_READER(bytes, options, progress);
        const VectorField& field = converted.field;
        require(field.U >= 1 && field.V >= 1 && field.W >= 1, "sizes of at least 1");
        require(field.components >= 1 && field.components <= 3, "one to three components");
        require(converted.names.size() == static_cast<size_t>(field.components),
                "one name per component");
        const int64_t values = int64_t{field.U} * field.V * field.W * field.components;
        require(values <= maxFieldValues, "at most the program's cap of values");
        for (int64_t n = 0; n < values; ++n) {
            require(!std::isnan(field.samples[n]), "no NaN among the samples");
        }
        for (const auto* lines : {&converted.warnings, &converted.notes}) {
            for (const std::string& line : *lines) {
                require(printableLineOf(line), "warnings and notes of printable lines");
            }
        }
        // Read again keeping the missing values, as the program loads: the same field, but a
        // NaN for each value counted missing, where the first read has its 0.
        ConvertOptions keeping = options;
        keeping.keepMissing = true;
        const ConvertedField kept = FLOWMOTE_FUZZ_READER(bytes, keeping, progress);
        require(kept.field.U == field.U && kept.field.V == field.V && kept.field.W == field.W &&
                    kept.field.components == field.components &&
                    kept.zeroedValues == converted.zeroedValues,
                "the same field when missing values are kept");
        int64_t nans = 0;
        for (int64_t n = 0; n < values; ++n) {
            const float value = kept.field.samples[n];
            nans += std::isnan(value);
            require(std::isnan(value) ? field.samples[n] == 0.0f
                                      : std::memcmp(&value, &field.samples[n], sizeof value) == 0,
                    "a kept missing value where a 0 was read, every other value the same");
        }
        require(nans == converted.zeroedValues, "a NaN for each missing value kept");
    } catch (const ConvertError& error) {
        const std::string message = error.what();
        require(!message.empty() && message[0] != '\n', "a message with the refusal");
        size_t lines = 0;
        for (size_t start = 0; start <= message.size(); ++lines) {
            const size_t end = std::min(message.find('\n', start), message.size());
            require(printableLineOf(message.substr(start, end - start)),
                    "a message of printable lines");
            start = end + 1;
        }
        // The cause, at most listedAtMost entries and "... and N more".
        require(lines <= listedAtMost + 2, "a bounded listing");
    } catch (const std::bad_alloc&) {
        // Only at the fuzzer's memory limit, which it reports itself.
    }
    return 0;
}
