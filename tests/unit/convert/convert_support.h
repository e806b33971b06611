// Helpers of the converter tests: a reader run on bytes built in memory, the field's
// invariants checked on every accepted input, and the one message of a refused one.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "readers/BinaryValues.h"
#include "readers/ConvertedField.h"
#include "readers/Formats.h"
#include "readers/Readers.h"

// What a reader made of some bytes: the field, or the message it was refused with.
struct ConvertOutcome {
    bool accepted = false;
    ConvertedField converted;
    std::string message;  // the ConvertError's text when refused
};

inline ConvertOutcome readBytes(FieldReader reader, std::string_view bytes,
                                const ConvertOptions& options = {}) {
    ConvertOutcome outcome;
    Progress progress;
    try {
        outcome.converted = reader(bytes, options, progress);
        outcome.accepted = true;
        const VectorField& field = outcome.converted.field;
        EXPECT_GE(field.U, 1);
        EXPECT_GE(field.V, 1);
        EXPECT_GE(field.W, 1);
        EXPECT_EQ(outcome.converted.names.size(), static_cast<size_t>(field.components));
        const int64_t values = int64_t{field.U} * field.V * field.W * field.components;
        EXPECT_LE(values, maxFieldValues);
        // A NaN only for each missing value, and only when they are kept.
        int64_t nans = 0;
        for (int64_t n = 0; n < values; ++n) {
            nans += std::isnan(field.samples[n]);
        }
        EXPECT_EQ(nans, options.keepMissing ? outcome.converted.zeroedValues : 0);
        EXPECT_EQ(outcome.converted.keepMissing, options.keepMissing);
    } catch (const ConvertError& error) {
        outcome.message = error.what();
    }
    // Anything else (std::bad_alloc, another exception) escapes and fails the test.
    return outcome;
}

// A refused input: its message holds `words`, and no byte of it is a control character.
inline void expectRefused(FieldReader reader, std::string_view bytes, const std::string& words,
                          const ConvertOptions& options = {}) {
    const ConvertOutcome outcome = readBytes(reader, bytes, options);
    EXPECT_FALSE(outcome.accepted) << "accepted; expected a refusal with: " << words;
    EXPECT_NE(outcome.message.find(words), std::string::npos)
        << "message: " << outcome.message << "\nexpected words: " << words;
    for (const char c : outcome.message) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            ADD_FAILURE() << "control character " << int(u) << " in: " << outcome.message;
            break;
        }
    }
}

// The big-endian bytes of a value stored as T.
template <typename T>
std::string bigEndian(T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::string out;
    for (size_t n = 0; n < sizeof(T); ++n) {
        out += static_cast<char>(bytes[hostIsLittleEndian() ? sizeof(T) - 1 - n : n]);
    }
    return out;
}

// The value of component c of node (i, j, k).
inline float sampleAt(const ConvertedField& converted, int64_t i, int64_t j, int64_t k, int64_t c) {
    const VectorField& field = converted.field;
    return field.samples[nodeIndex(i, j, k, field.U, field.V) * field.components + c];
}

// The lines of a message (a cause, then any listing); each must be printable on its own.
inline std::vector<std::string> linesOf(const std::string& message) {
    std::vector<std::string> lines(1);
    for (const char c : message) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            lines.emplace_back();
        } else {
            EXPECT_TRUE(u >= 0x20 && u != 0x7f) << "control byte " << int(u) << " in: " << message;
            lines.back() += c;
        }
    }
    return lines;
}
