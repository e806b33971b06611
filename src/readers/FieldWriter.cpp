// The one writer of the program's field format.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "readers/FieldWriter.h"

namespace {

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

namespace {

// Appends one value in the form the reader reads back as the same float.
char* appendValue(char* out, float value) {
    constexpr int room = 32;
    if (std::isinf(value)) {
        // "inf" is no number to the reader; 1e39 reads as the infinity.
        const char* text = value > 0 ? "1e39" : "-1e39";
        while (*text != '\0') {
            *out++ = *text++;
        }
        return out;
    }
    if ((bitsOf(value) & 0x7fffffffu) == doubleRoundingException) {
        return std::to_chars(out, out + room, value, std::chars_format::scientific, 7).ptr;
    }
    return std::to_chars(out, out + room, value).ptr;
}

// Formats `rows` rows of `components` values from `values` (row order) into `text` and
// returns the bytes used. The buffer only grows, so a slab after the first costs no
// clearing of it.
size_t formatRows(const float* values, int64_t rows, int64_t components, std::vector<char>& text) {
    const size_t room = static_cast<size_t>(rows * (components * 32 + 1));
    if (text.size() < room) {
        text.resize(room);
    }
    char* out = text.data();
    for (int64_t r = 0; r < rows; ++r, values += components) {
        for (int64_t c = 0; c < components; ++c) {
            if (c > 0) {
                *out++ = ' ';
            }
            out = appendValue(out, values[c]);
        }
        *out++ = '\n';
    }
    return static_cast<size_t>(out - text.data());
}

}  // namespace

int64_t writeFieldText(const VectorField& field, const std::vector<std::string>& names,
                       const TextSink& sink, Progress* progress) {
    std::string header = std::to_string(field.U) + " " + std::to_string(field.V) + " " +
                         std::to_string(field.W) + "\n" + std::to_string(field.components) + "\n";
    for (const std::string& name : names) {
        header += name + "\n";
    }
    sink(header.data(), header.size());
    int64_t written = static_cast<int64_t>(header.size());

    const int64_t U = field.U;
    const int64_t V = field.V;
    const int64_t W = field.W;
    const int64_t components = field.components;
    const float* samples = field.samples.get();
    if (components == 0) {
        // Rows without values: one empty line per node.
        const std::string empty(static_cast<size_t>(W), '\n');
        for (int64_t row = 0; row < U * V; ++row) {
            sink(empty.data(), empty.size());
            written += W;
        }
        return written;
    }
    // The rows run x slowest and z fastest, the reverse of the memory order. A slab of
    // consecutive i is first gathered into row order, reading memory in its own order, so
    // that formatting then runs through it once; the slab's rows are formatted by the
    // worker threads in parts and written in order.
    const int64_t plane = V * W * components;  // floats of one i
    const int64_t slabWidth = std::max<int64_t>(1, (int64_t{1} << 21) / plane);
    const int workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<float> slab(static_cast<size_t>(std::min(slabWidth, U) * plane));
    std::vector<std::vector<char>> texts(static_cast<size_t>(workers));
    std::vector<size_t> used(static_cast<size_t>(workers));
    for (int64_t i0 = 0; i0 < U; i0 += slabWidth) {
        const int64_t width = std::min(slabWidth, U - i0);
        for (int64_t k = 0; k < W; ++k) {
            for (int64_t j = 0; j < V; ++j) {
                const float* from = samples + nodeIndex(i0, j, k, U, V) * components;
                for (int64_t di = 0; di < width; ++di) {
                    float* to = slab.data() + ((di * V + j) * W + k) * components;
                    for (int64_t c = 0; c < components; ++c) {
                        to[c] = from[di * components + c];
                    }
                }
            }
        }
        const int64_t rows = width * V * W;
        const int64_t part = (rows + workers - 1) / workers;
        std::vector<std::thread> threads;
        for (int w = 1; w < workers && w * part < rows; ++w) {
            threads.emplace_back([&, w] {
                used[w] = formatRows(slab.data() + w * part * components,
                                     std::min(part, rows - w * part), components, texts[w]);
            });
        }
        used[0] = formatRows(slab.data(), std::min(part, rows), components, texts[0]);
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (size_t w = 0; w <= threads.size(); ++w) {
            sink(texts[w].data(), used[w]);
            written += static_cast<int64_t>(used[w]);
        }
        if (progress != nullptr) {
            progress->update("writing", i0 + width, U);
        }
    }
    return written;
}
