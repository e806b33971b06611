// Reader of GSLIB-style vector-field files.
//
// Speed: the file is read in large blocks into one reused buffer and parsed by pointer
// scanning, with no per-line strings and no stream per token; numbers go through an exact
// fast path (GslibTokens.h). The transposition from file order (x slowest) to memory order
// (x fastest) goes through a staging block of a few x-slabs, so that the samples are written
// in whole cache lines instead of one scattered store per row.
//
// Two faults of the line-buffer design are avoided: lines of any length are read whole, and
// at the end of the file reading stops, so rows the file does not hold are left at 0.0
// without walking through them.
#include "field/GslibReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "field/Console.h"
#include "field/GslibTokens.h"

namespace {

const char* const inputFileError = "Input file error";
const char* const sizeLineError =
    "Cannot read (U,V,W) sizes. First line of input file must be \"U V W\", where U, V and W "
    "are integers.";
const char* const countLineError =
    "Cannot read the component count. Second line of input file must begin with an integer "
    "of 0 or more.";

// The largest U*V*W*components: the array's size in bytes then fits in 32 bits and every
// 32-bit signed index computed from it stays inside the array.
constexpr int64_t maxValues = 1073741823;

// Bytes asked of each read; the buffer grows beyond this only for a longer line.
constexpr size_t readBlockSize = size_t{1} << 20;

// Upper bound of the staging block used for the transposition, in floats (32 MB).
constexpr int64_t maxStagingFloats = int64_t{8} << 20;

// Hands out the lines of a file one at a time, as [begin, stop) without the line feed,
// reading the file in blocks. A line may be any length: the buffer grows to hold it.
class LineSource {
public:
    enum class Status { ok, cannotRead, noMemory };

    explicit LineSource(const std::string& path) {
        // Only a regular file is a field file. A directory opens fine on Linux and only its
        // reads fail; a device such as /dev/zero is one endless line; a FIFO would block the
        // open itself until a writer came, hence O_NONBLOCK, which regular files ignore.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            state = Status::cannotRead;
            return;
        }
        buffer.reset(new (std::nothrow) char[capacity]);
        if (!buffer) {
            state = Status::noMemory;
            return;
        }
        p = end = buffer.get();
    }
    ~LineSource() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    Status status() const { return state; }

    // Number of the line last taken (1-based).
    int64_t lineNumber() const { return line; }

    // Takes the next line; false at the end of the file (and after a read error, which
    // status() then reports). Past the end there are no lines: callers read them as blank.
    bool next(const char*& begin, const char*& stop) {
        for (;;) {
            const void* feed = std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (feed) {
                begin = p;
                stop = static_cast<const char*>(feed);
                p = stop + 1;
                ++line;
                return true;
            }
            if (atEnd) {
                if (p == end) {
                    return false;
                }
                begin = p;  // a last line without a line feed
                stop = p = end;
                ++line;
                return true;
            }
            refill();
        }
    }

private:
    // Moves the unfinished line to the front and appends the next block of the file.
    void refill() {
        const size_t kept = static_cast<size_t>(end - p);
        if (kept + readBlockSize > capacity) {
            // One line longer than the buffer: make room for it and another block.
            const size_t larger = std::max(capacity * 2, kept + readBlockSize);
            std::unique_ptr<char[]> grown(new (std::nothrow) char[larger]);
            if (!grown) {
                fail(Status::noMemory);
                return;
            }
            std::memcpy(grown.get(), p, kept);
            buffer = std::move(grown);
            capacity = larger;
        } else {
            std::memmove(buffer.get(), p, kept);
        }
        p = buffer.get();
        end = p + kept;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.get() + kept, readBlockSize);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                fail(Status::cannotRead);
            } else if (got == 0) {
                atEnd = true;
            } else {
                end += got;
            }
            return;
        }
    }

    void fail(Status failure) {
        state = failure;
        atEnd = true;
        p = end;  // drop the unfinished line: the read is void anyway
    }

    int fd = -1;
    Status state = Status::ok;
    size_t capacity = 2 * readBlockSize;
    std::unique_ptr<char[]> buffer;
    const char* p = nullptr;    // start of the first line not yet taken
    const char* end = nullptr;  // end of the bytes read so far
    bool atEnd = false;
    int64_t line = 0;
};

// Start of the next token in [p, stop), or stop when the line has no more tokens.
inline const char* skipSpace(const char* p, const char* stop) {
    while (p != stop && isFieldSpace(*p)) {
        ++p;
    }
    return p;
}

// [begin, end) as a report shows it (printableText).
std::string shown(const char* begin, const char* end) {
    return printableText(std::string_view(begin, static_cast<size_t>(end - begin)));
}

std::string tokenText(const char* begin, const char* stop) {
    return shown(begin, tokenEnd(begin, stop));
}

// Counts a note; its text is only composed for the first few, which are kept.
template <class MakeDetail>
void note(GslibLineNotes& notes, int64_t line, MakeDetail makeDetail) {
    if (notes.first.size() < GslibLineNotes::kept) {
        notes.add(line, makeDetail());
    } else {
        ++notes.count;
    }
}

// Prints the rejection and records it when a report is wanted.
std::unique_ptr<float[]> reject(const std::string& message, int64_t line,
                                GslibReadReport* report) {
    printLine(message);
    if (report) {
        report->rejected = true;
        report->rejectedLine = line;
        report->rejection = message;
    }
    return nullptr;
}

// Parses one data row [begin, stop) into row[0 .. components-1]; values the row does not
// supply are 0.0. With `observe` it also notes what it tolerated.
template <bool observe>
inline void parseRow(const char* begin, const char* stop, int32_t components, float* row,
                     int64_t line, GslibReadReport* report) {
    const char* p = begin;
    int32_t t = 0;
    for (; t < components; ++t) {
        p = skipSpace(p, stop);
        if (p == stop) {
            break;  // short or blank row
        }
        float value = 0.0f;
        const char* prefixEnd = parseNumberPrefix(p, stop, value);
        row[t] = value;  // stays 0.0 when the token supplies no value
        const char* wholeEnd = tokenEnd(prefixEnd ? prefixEnd : p, stop);
        if constexpr (observe) {
            auto detail = [&] {
                return "value " + std::to_string(t + 1) + " \"" + shown(p, wholeEnd) + "\"";
            };
            if (!prefixEnd) {
                note(report->noValueTokens, line, detail);
                ++report->missingValues;
            } else {
                if (prefixEnd != wholeEnd) {
                    note(report->partialTokens, line, [&] {
                        return detail() + " read as \"" + shown(p, prefixEnd) + "\"";
                    });
                }
                if (std::isinf(value)) {
                    note(report->infiniteValues, line, detail);
                }
            }
        }
        p = wholeEnd;
    }
    if constexpr (observe) {
        if (t < components) {
            note(report->shortRows, line, [&] {
                return std::to_string(t) + " of " + std::to_string(components) + " values";
            });
            report->missingValues += components - t;
        } else {
            const char* extra = skipSpace(p, stop);
            if (extra != stop) {
                note(report->extraTokenRows, line,
                     [&] { return "ignored from \"" + tokenText(extra, stop) + "\" on"; });
            }
        }
    }
    for (; t < components; ++t) {
        row[t] = 0.0f;
    }
}

// Copies `count` nodes of `components` floats, read `stride` floats apart, to consecutive
// nodes of `out`. The usual small component counts get fixed-size copies; a generic loop
// would become a library call per node.
template <int64_t fixed>
inline void copyNodesOf(const float* in, int64_t stride, float* out, int64_t count) {
    for (int64_t s = 0; s < count; ++s, in += stride, out += fixed) {
        for (int64_t c = 0; c < fixed; ++c) {
            out[c] = in[c];
        }
    }
}

inline void copyNodes(const float* in, int64_t stride, float* out, int64_t count,
                      int64_t components) {
    switch (components) {
        case 1: copyNodesOf<1>(in, stride, out, count); return;
        case 2: copyNodesOf<2>(in, stride, out, count); return;
        case 3: copyNodesOf<3>(in, stride, out, count); return;
        case 4: copyNodesOf<4>(in, stride, out, count); return;
        default:
            for (int64_t s = 0; s < count; ++s, in += stride, out += components) {
                std::copy(in, in + components, out);
            }
    }
}

// Reads the data rows, x slowest and z fastest, into `samples` (already all 0.0), stopping
// at the end of the file. Rows are parsed in file order into `staging`, a block of whole
// x-slabs (V*W rows each); each filled block is then copied so that every node (j, k)
// writes its consecutive i as one contiguous run. Without `staging` (one slab would not fit
// in it) each row is parsed straight into its node. Returns the number of rows the file held.
template <bool observe>
int64_t readDataRows(LineSource& source, const VectorField& field, float* samples,
                     float* staging, int64_t slabsPerBlock, GslibReadReport* report) {
    const int64_t U = field.U, V = field.V, W = field.W;
    const int64_t C = field.components;
    const int64_t slabRows = V * W;
    const int64_t firstLine = source.lineNumber() + 1;
    const char* begin = nullptr;
    const char* stop = nullptr;
    int64_t row = 0;
    if (C == 0) {  // nothing to store, but the rows are consumed all the same
        const int64_t nodes = U * V * W;
        while (row < nodes && source.next(begin, stop)) {
            if constexpr (observe) {
                parseRow<true>(begin, stop, 0, nullptr, firstLine + row, report);
            }
            ++row;
        }
        return row;
    }
    if (!staging) {
        const int64_t nodes = U * V * W;
        while (row < nodes && source.next(begin, stop)) {
            const int64_t i = row / slabRows, j = (row / W) % V, k = row % W;
            parseRow<observe>(begin, stop, static_cast<int32_t>(C),
                              samples + (i + U * (j + V * k)) * C, firstLine + row, report);
            ++row;
        }
        return row;
    }
    for (int64_t i0 = 0; i0 < U; i0 += slabsPerBlock) {
        const int64_t slabs = std::min(slabsPerBlock, U - i0);
        const int64_t blockRows = slabs * slabRows;
        int64_t filled = 0;
        while (filled < blockRows && source.next(begin, stop)) {
            parseRow<observe>(begin, stop, static_cast<int32_t>(C), staging + filled * C,
                              firstLine + row + filled, report);
            ++filled;
        }
        // The file ended inside this block: the rest of the block reads as 0.0.
        std::fill(staging + filled * C, staging + blockRows * C, 0.0f);
        for (int64_t k = 0; k < W; ++k) {
            for (int64_t j = 0; j < V; ++j) {
                float* out = samples + (i0 + U * (j + V * k)) * C;
                const float* in = staging + (j * W + k) * C;
                copyNodes(in, slabRows * C, out, slabs, C);
            }
        }
        row += filled;
        if (filled < blockRows) {
            break;
        }
    }
    return row;
}

std::unique_ptr<float[]> readField(const std::string& path, VectorField& field,
                                   std::vector<std::string>& variableNames,
                                   GslibReadReport* report) {
    LineSource source(path);
    if (source.status() == LineSource::Status::cannotRead) {
        return reject(inputFileError, 0, report);
    }
    if (source.status() == LineSource::Status::noMemory) {
        return reject("Not enough memory to read the input file.", 0, report);
    }
    const char* begin = nullptr;
    const char* stop = nullptr;
    // Past the end of the file every line reads as blank; a read error voids the file.
    auto nextLine = [&] {
        const bool present = source.next(begin, stop);
        if (!present) {
            begin = stop = nullptr;
        }
        return present;
    };
    auto sourceFailed = [&]() -> std::unique_ptr<float[]> {
        if (source.status() == LineSource::Status::noMemory) {
            return reject("Not enough memory to read the input file.", source.lineNumber() + 1,
                          report);
        }
        return reject(inputFileError, 0, report);
    };

    // Line 1: the first three tokens as integers. An empty file has a blank line 1.
    nextLine();
    if (source.status() != LineSource::Status::ok) {
        return sourceFailed();
    }
    int32_t sizes[3] = {0, 0, 0};
    const char* p = begin;
    for (int32_t& size : sizes) {
        p = skipSpace(p, stop);
        const char* prefixEnd = p == stop ? nullptr : parseIntegerPrefix(p, stop, size);
        if (!prefixEnd) {
            return reject(sizeLineError, 1, report);
        }
        if (report && prefixEnd != tokenEnd(p, stop)) {
            note(report->partialTokens, 1, [&] {
                return "size \"" + tokenText(p, stop) + "\" read as \"" +
                       shown(p, prefixEnd) + "\"";
            });
        }
        p = tokenEnd(prefixEnd, stop);
    }
    if (sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1) {
        return reject("Grid sizes U, V and W on the first line must each be at least 1.", 1,
                      report);
    }

    // Line 2: the component count, an integer of 0 or more.
    nextLine();
    if (source.status() != LineSource::Status::ok) {
        return sourceFailed();
    }
    int32_t components = 0;
    p = skipSpace(begin, stop);
    const char* countEnd = p == stop ? nullptr : parseIntegerPrefix(p, stop, components);
    if (!countEnd || components < 0) {
        return reject(countLineError, 2, report);
    }
    if (report && countEnd != tokenEnd(p, stop)) {
        note(report->partialTokens, 2, [&] {
            return "count \"" + tokenText(p, stop) + "\" read as \"" + shown(p, countEnd) +
                   "\"";
        });
    }
    // The node count is capped as well, so that node indices stay within 32 bits even when
    // there are no components. Each factor is below 2^31, so every product is formed only
    // once the partial product is known to be at most 2^30: the three sizes together could
    // reach 2^93, far beyond 64 bits.
    const int64_t uv = int64_t{sizes[0]} * sizes[1];
    const int64_t nodes = uv > maxValues ? maxValues + 1 : uv * sizes[2];
    if (nodes > maxValues || nodes * std::max<int64_t>(components, 1) > maxValues) {
        return reject("Field too large: U*V*W*components must not exceed 1073741823 values.", 2,
                      report);
    }

    // Lines 3 to 2 + components: the first token of each is a name.
    for (int32_t c = 0; c < components; ++c) {
        const bool present = nextLine();
        if (source.status() != LineSource::Status::ok) {
            return sourceFailed();
        }
        p = present ? skipSpace(begin, stop) : stop;
        if (p == stop) {
            const int64_t line = 3 + c;
            return reject("Missing variable name on line " + std::to_string(line) +
                              " of input file.",
                          line, report);
        }
        variableNames.emplace_back(p, tokenEnd(p, stop));
    }

    const int64_t count = nodes * components;
    std::unique_ptr<float[]> samples(new (std::nothrow) float[static_cast<size_t>(count)]());
    // A slab larger than the staging bound is not staged at all: a staging block of one such
    // slab could be as large as the field itself, doubling the memory of a read, and it
    // would gain nothing, since its rows hold a single i each.
    const int64_t slabFloats = int64_t{sizes[1]} * sizes[2] * components;
    const bool staged = slabFloats <= maxStagingFloats;
    const int64_t slabsPerBlock =
        slabFloats == 0 || !staged
            ? 1
            : std::clamp<int64_t>(maxStagingFloats / slabFloats, 1,
                                  std::min<int64_t>(16, sizes[0]));
    std::unique_ptr<float[]> staging;
    if (staged) {
        staging.reset(new (std::nothrow) float[static_cast<size_t>(slabFloats * slabsPerBlock)]);
    }
    if (!samples || (staged && !staging)) {
        return reject("Not enough memory for the " + std::to_string(count) +
                          " values of the field.",
                      0, report);
    }
    VectorField shape;
    shape.U = sizes[0];
    shape.V = sizes[1];
    shape.W = sizes[2];
    shape.components = components;
    // The four integers of the caller's field change only when the read succeeds, so a
    // rejected file leaves them as they were.
    auto accept = [&] {
        field.U = shape.U;
        field.V = shape.V;
        field.W = shape.W;
        field.components = shape.components;
        return std::move(samples);
    };

    if (!report) {
        readDataRows<false>(source, shape, samples.get(), staging.get(), slabsPerBlock, nullptr);
        if (source.status() != LineSource::Status::ok) {
            return sourceFailed();
        }
        return accept();
    }
    report->firstDataLine = source.lineNumber() + 1;
    report->expectedRows = nodes;
    report->presentRows =
        readDataRows<true>(source, shape, samples.get(), staging.get(), slabsPerBlock, report);
    report->missingValues += (nodes - report->presentRows) * components;
    // Lines after the last data row, never read by the program: count them.
    while (nextLine()) {
        if (report->linesAfterData++ == 0) {
            report->firstLineAfterData = source.lineNumber();
        }
    }
    if (source.status() != LineSource::Status::ok) {
        return sourceFailed();
    }
    report->minimum.assign(static_cast<size_t>(components), 0.0f);
    report->maximum.assign(static_cast<size_t>(components), 0.0f);
    for (int64_t n = 0; n < count; n += components) {
        for (int32_t c = 0; c < components; ++c) {
            const float value = samples[n + c];
            float& low = report->minimum[c];
            float& high = report->maximum[c];
            low = n == 0 ? value : std::min(low, value);
            high = n == 0 ? value : std::max(high, value);
        }
    }
    return accept();
}

}  // namespace

std::string printableText(std::string_view text) {
    constexpr size_t shownBytes = 64;
    static const char hex[] = "0123456789abcdef";
    std::string result;
    for (size_t n = 0; n < text.size() && n < shownBytes; ++n) {
        const unsigned char c = static_cast<unsigned char>(text[n]);
        if (c < 0x20 || c == 0x7f || c == '\\') {
            result += "\\x";
            result += hex[c >> 4];
            result += hex[c & 15];
        } else {
            result += static_cast<char>(c);
        }
    }
    if (text.size() > shownBytes) {
        result += "...";
    }
    return result;
}

void GslibLineNotes::add(int64_t line, std::string detail) {
    ++count;
    if (first.size() < kept) {
        first.push_back(Note{line, std::move(detail)});
    }
}

std::unique_ptr<float[]> readGslibField(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames) {
    return readField(path, field, variableNames, nullptr);
}

std::unique_ptr<float[]> readGslibFieldWithReport(const std::string& path, VectorField& field,
                                                  std::vector<std::string>& variableNames,
                                                  GslibReadReport& report) {
    report = GslibReadReport{};
    return readField(path, field, variableNames, &report);
}
