// The converted field, its sizes checked, and its one writer in the program's field format.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "Convert.h"
#include "InputSupport.h"

namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The reader reads a value at double precision and then narrows it to float. For every
// float but one magnitude the shortest form that reads back as that float directly also
// reads back through the double (checked over all 2^32 bit patterns): 7.038531e-26 lies
// so close to the midpoint of two floats that its double rounds to the other one. That
// magnitude is written with eight digits, 7.0385307e-26.
constexpr uint32_t doubleRoundingException = 0x15ae43fd;

uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled), start_(nowSeconds()) {}

Progress::~Progress() {
    finish();
}

void Progress::update(const char* what, int64_t done, int64_t total) {
    if (!enabled_) {
        return;
    }
    const double now = nowSeconds();
    if (now - start_ < 1.0 || now - lastShown_ < 0.1) {
        return;
    }
    lastShown_ = now;
    const int percent = total > 0 ? static_cast<int>(100.0 * static_cast<double>(done) /
                                                     static_cast<double>(total))
                                  : 0;
    std::fprintf(stderr, "\r%s %3d%%", what, percent);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::finish() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

void ConvertedField::allocate(int64_t U, int64_t V, int64_t W,
                              const std::vector<std::string>& componentNames) {
    const int64_t components = static_cast<int64_t>(componentNames.size());
    if (U < 1 || V < 1 || W < 1) {
        throw ConvertError("grid of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes: every size must be at least 1");
    }
    // Checked in steps so that no product overflows.
    const bool tooLarge = U > maxFieldValues || V > maxFieldValues || W > maxFieldValues ||
                          U * V > maxFieldValues || U * V * W > maxFieldValues ||
                          U * V * W * components > maxFieldValues;
    if (tooLarge) {
        throw ConvertError("field of " + count(U) + " x " + count(V) + " x " + count(W) +
                           " nodes and " + count(components) +
                           " components exceeds the program's limit of " +
                           count(maxFieldValues) + " values");
    }
    field.U = static_cast<int32_t>(U);
    field.V = static_cast<int32_t>(V);
    field.W = static_cast<int32_t>(W);
    field.components = static_cast<int32_t>(components);
    field.samples.reset(new float[static_cast<size_t>(U * V * W * components)]());
    names = componentNames;
}

std::string fieldName(const std::string& name, const std::string& fallback) {
    std::string result;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        result += (u <= ' ' || u == 0x7f) ? '_' : c;
    }
    return result.empty() ? fallback : result;
}

int64_t writeFieldText(const VectorField& field, const std::vector<std::string>& names,
                       const TextSink& sink, Progress* progress) {
    constexpr size_t blockSize = size_t{1} << 20;
    constexpr size_t valueRoom = 24;  // the shortest form of a float takes at most 15
    std::unique_ptr<char[]> block(new char[blockSize]);
    char* const blockEnd = block.get() + blockSize;
    char* out = block.get();
    int64_t written = 0;
    auto flush = [&] {
        const size_t used = static_cast<size_t>(out - block.get());
        sink(block.get(), used);
        written += static_cast<int64_t>(used);
        out = block.get();
    };

    std::string header = std::to_string(field.U) + " " + std::to_string(field.V) + " " +
                         std::to_string(field.W) + "\n" + std::to_string(field.components) +
                         "\n";
    for (const std::string& name : names) {
        header += name + "\n";
    }
    sink(header.data(), header.size());
    written += static_cast<int64_t>(header.size());

    const int64_t U = field.U;
    const int64_t V = field.V;
    const int64_t W = field.W;
    const int64_t components = field.components;
    const size_t rowRoom = valueRoom * static_cast<size_t>(components) + 1;
    const float* samples = field.samples.get();
    const int64_t planeStride = U * V * components;  // from node (i, j, k) to (i, j, k + 1)
    for (int64_t i = 0; i < U; ++i) {
        for (int64_t j = 0; j < V; ++j) {
            const float* node = samples + nodeIndex(i, j, 0, U, V) * components;
            for (int64_t k = 0; k < W; ++k, node += planeStride) {
                if (static_cast<size_t>(blockEnd - out) < rowRoom) {
                    flush();
                }
                for (int64_t c = 0; c < components; ++c) {
                    if (c > 0) {
                        *out++ = ' ';
                    }
                    const float value = node[c];
                    if (std::isinf(value)) {
                        // "inf" is no number to the reader; 1e39 reads as the infinity.
                        const char* text = value > 0 ? "1e39" : "-1e39";
                        while (*text != '\0') {
                            *out++ = *text++;
                        }
                    } else if ((bitsOf(value) & 0x7fffffffu) == doubleRoundingException) {
                        out = std::to_chars(out, blockEnd, value, std::chars_format::scientific, 7).ptr;
                    } else {
                        out = std::to_chars(out, blockEnd, value).ptr;
                    }
                }
                *out++ = '\n';
            }
        }
        if (progress != nullptr) {
            progress->update("writing", i + 1, U);
        }
    }
    flush();
    return written;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
