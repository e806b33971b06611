// Reader of GSLIB-style vector-field files: one parser over a byte source.
//
// Memory: the parser keeps no line. It walks the pieces the source hands out (a block of the
// file at a time) with a cursor; a token that crosses the end of a piece is read by a
// StreamedToken, which keeps a fixed amount of state whatever the token's length. Tokens past
// the components a row needs are skipped by looking for the line feed alone. So a read holds
// the samples, the names (each cut at maxVariableNameBytes), one block of the file and the
// staging block below, for any line or token.
//
// Speed: numbers are parsed in place by pointer scanning with an exact fast path
// (GslibTokens.h); runs of any kind (white space, a long token, the rest of a row) are
// crossed 16 bytes at a time or by memchr. The transposition from file order (x slowest) to
// memory order (x fastest) goes through a staging block of a few x-slabs, so that the
// samples are written in whole cache lines instead of one scattered store per row.
//
// At the end of the file reading stops: rows the file does not hold are left at 0.0
// without walking through them.
#include "field/GslibReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/Console.h"
#include "field/GslibByteSource.h"
#include "field/GslibReadObserver.h"
#include "field/GslibTokens.h"

namespace {

const char* const inputFileError = "Input file error";
const char* const noMemoryError = "Not enough memory to read the input file.";
const char* const sizeLineError =
    "Cannot read (U,V,W) sizes. First line of input file must be \"U V W\", where U, V and W "
    "are integers.";
const char* const countLineError =
    "Cannot read the component count. Second line of input file must begin with an integer "
    "of 0 or more.";

// Upper bound of the staging block used for the transposition, in floats (4 MB). An x-slab
// larger than this is not staged: its rows are parsed straight into their nodes.
constexpr int64_t maxStagingFloats = int64_t{1} << 20;

static_assert(GslibToken::headBytes == StreamedToken::headBytes);

// Where the cursor stands after skipping blanks.
enum class Next { token, lineEnd, inputEnd };

class Parser {
public:
    Parser(GslibByteSource& source, GslibReadObserver* observer)
        : source(source), observer(observer) {}

    std::unique_ptr<float[]> read(VectorField& field, std::vector<std::string>& variableNames);

private:
    // Moves to the next piece of the input; false at its end (or on a read failure).
    bool refill() {
        if (!exhausted && source.next(p, end)) {
            return true;
        }
        exhausted = true;
        p = end = nullptr;
        return false;
    }

    // Starts the next line; false when the input has ended, so that there is no such line.
    bool startLine() {
        if (p == end && !refill()) {
            return false;
        }
        ++line;
        return true;
    }

    // Moves past the blanks of the current line.
    Next skipBlanks() {
        for (;;) {
            p = findNonBlank(p, end);
            if (p != end) {
                return *p == '\n' ? Next::lineEnd : Next::token;
            }
            if (!refill()) {
                return Next::inputEnd;
            }
        }
    }

    // Moves past the line feed that ends the current line, or to the end of the input.
    void skipRestOfLine() {
        for (;;) {
            const void* feed =
                p == end ? nullptr : std::memchr(p, '\n', static_cast<size_t>(end - p));
            if (feed) {
                p = static_cast<const char*>(feed) + 1;
                return;
            }
            if (!refill()) {
                return;
            }
        }
    }

    // Reads the token at the cursor, in as many pieces as it spans, into `streamed`.
    void readStreamed() {
        streamed.reset();
        for (;;) {
            p = streamed.feed(p, end);
            if (p != end || !refill()) {
                return;
            }
        }
    }

    GslibToken streamedToken() const { return {streamed.head(), streamed.length()}; }

    // Tells the observer about a value token of a data row.
    void noteValue(int32_t component, bool supplied, float value, int64_t prefix,
                   const GslibToken& token) {
        if (!supplied) {
            observer->noValue(line, component, token);
            return;
        }
        if (prefix != token.length) {
            observer->partialToken(line, GslibTokenRole::value, component, token, prefix);
        }
        if (std::isinf(value)) {
            observer->infiniteValue(line, component, token);
        }
    }

    std::unique_ptr<float[]> reject(const std::string& message, int64_t faultLine) {
        // A read failure voids whatever was read before it.
        const bool unreadable = source.failed();
        const std::string printed = !unreadable            ? message
                                    : source.outOfMemory() ? noMemoryError
                                                           : inputFileError;
        // An observer is told and decides what to show; without one, the read is the
        // program's own and shows its one line.
        if (observer) {
            observer->fileRejected(unreadable ? 0 : faultLine, printed);
        } else {
            printLine(printed);
        }
        return nullptr;
    }

    bool readSizeLine(int32_t (&sizes)[3]);
    bool readCount(int32_t& components);
    bool readName(std::string& name);
    bool readRow(float* row, int32_t components);
    int64_t readRows(const VectorField& shape, float* samples, float* staging,
                     int64_t slabsPerBlock);
    void countLinesAfterData();

    GslibByteSource& source;
    GslibReadObserver* const observer;
    const char* p = nullptr;    // the cursor in the current piece
    const char* end = nullptr;  // the end of the current piece
    bool exhausted = false;
    int64_t line = 0;  // number of the current line, from 1
    StreamedToken streamed;
};

// Line 1: the first three tokens as integers; false when they are not.
bool Parser::readSizeLine(int32_t (&sizes)[3]) {
    if (!startLine()) {
        return false;  // an empty file has a blank line 1
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (skipBlanks() != Next::token) {
            return false;
        }
        readStreamed();
        int64_t prefix = 0;
        if (!streamed.integer(sizes[axis], prefix)) {
            return false;
        }
        if (observer && prefix != streamed.length()) {
            observer->partialToken(line, GslibTokenRole::size, axis, streamedToken(), prefix);
        }
    }
    skipRestOfLine();
    return true;
}

// Line 2: the first token as an integer of 0 or more; false when it is not.
bool Parser::readCount(int32_t& components) {
    if (!startLine() || skipBlanks() != Next::token) {
        return false;
    }
    readStreamed();
    int64_t prefix = 0;
    if (!streamed.integer(components, prefix) || components < 0) {
        return false;
    }
    if (observer && prefix != streamed.length()) {
        observer->partialToken(line, GslibTokenRole::count, 0, streamedToken(), prefix);
    }
    skipRestOfLine();
    return true;
}

// A name line: its first token, kept up to maxVariableNameBytes; false for a missing or
// blank line.
bool Parser::readName(std::string& name) {
    if (!startLine() || skipBlanks() != Next::token) {
        return false;
    }
    for (;;) {
        const char* stop = findFieldSpace(p, end);
        const size_t room = maxVariableNameBytes - name.size();
        name.append(p, std::min(room, static_cast<size_t>(stop - p)));
        p = stop;
        if (p != end || !refill()) {
            break;
        }
    }
    skipRestOfLine();
    return true;
}

// Reads the next data row into row[0 .. components-1]; values the row does not supply are
// 0.0. False, with nothing written, when the input has ended before the row.
bool Parser::readRow(float* row, int32_t components) {
    if (!startLine()) {
        return false;
    }
    int32_t t = 0;
    for (; t < components; ++t) {
        if (p == end || isFieldSpace(*p)) {
            if (skipBlanks() != Next::token) {
                break;  // short or blank row
            }
        }
        float value = 0.0f;
        const char* const first = p;
        const char* prefixEnd = parseNumberPrefix(first, end, value);
        const char* stop = prefixEnd && prefixEnd != end && isFieldSpace(*prefixEnd)
                               ? prefixEnd
                               : findFieldSpace(prefixEnd ? prefixEnd : first, end);
        if (stop != end) {
            p = stop;
            row[t] = prefixEnd ? value : 0.0f;
            if (observer) {
                const int64_t length = stop - first;
                noteValue(t, prefixEnd != nullptr, value, prefixEnd ? prefixEnd - first : 0,
                          {std::string_view(first, static_cast<size_t>(std::min<int64_t>(
                                                       length, GslibToken::headBytes))),
                           length});
            }
        } else {
            // The token reaches the end of the piece and may go on in the next one.
            readStreamed();
            int64_t prefix = 0;
            const bool supplied = streamed.number(value, prefix);
            row[t] = supplied ? value : 0.0f;
            if (observer) {
                noteValue(t, supplied, value, prefix, streamedToken());
            }
        }
    }
    if (t == components && p != end && *p == '\n') {
        ++p;  // the usual end of a row: no extra tokens
        return true;
    }
    if (t < components) {
        std::fill(row + t, row + components, 0.0f);
        if (observer) {
            observer->shortRow(line, t, components);
        }
    } else if (observer && skipBlanks() == Next::token) {
        readStreamed();
        observer->extraTokens(line, streamedToken());
    }
    skipRestOfLine();
    return true;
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
    case 1:
        copyNodesOf<1>(in, stride, out, count);
        return;
    case 2:
        copyNodesOf<2>(in, stride, out, count);
        return;
    case 3:
        copyNodesOf<3>(in, stride, out, count);
        return;
    case 4:
        copyNodesOf<4>(in, stride, out, count);
        return;
    default:
        for (int64_t s = 0; s < count; ++s, in += stride, out += components) {
            std::copy(in, in + components, out);
        }
    }
}

// Reads the data rows, x slowest and z fastest, into `samples` (already all 0.0), stopping
// at the end of the input. Rows are parsed in file order into `staging`, a block of whole
// x-slabs (V*W rows each); each filled block is then copied so that every node (j, k)
// writes its consecutive i as one contiguous run. Without `staging` (one slab would not fit
// in it) each row is parsed straight into its node. Returns the number of rows the file held.
int64_t Parser::readRows(const VectorField& shape, float* samples, float* staging,
                         int64_t slabsPerBlock) {
    const int64_t U = shape.U, V = shape.V, W = shape.W;
    const int32_t C = shape.components;
    const int64_t slabRows = V * W;
    const int64_t nodes = U * V * W;
    int64_t row = 0;
    if (C == 0) {  // nothing to store, but the rows are consumed all the same
        while (row < nodes && readRow(nullptr, 0)) {
            ++row;
        }
        return row;
    }
    if (!staging) {
        while (row < nodes) {
            const int64_t i = row / slabRows, j = (row / W) % V, k = row % W;
            if (!readRow(samples + nodeIndex(i, j, k, U, V) * C, C)) {
                break;
            }
            ++row;
        }
        return row;
    }
    for (int64_t i0 = 0; i0 < U; i0 += slabsPerBlock) {
        const int64_t slabs = std::min(slabsPerBlock, U - i0);
        const int64_t blockRows = slabs * slabRows;
        int64_t filled = 0;
        while (filled < blockRows && readRow(staging + filled * C, C)) {
            ++filled;
        }
        // The input ended inside this block: the rest of the block reads as 0.0.
        std::fill(staging + filled * C, staging + blockRows * C, 0.0f);
        for (int64_t k = 0; k < W; ++k) {
            for (int64_t j = 0; j < V; ++j) {
                float* out = samples + nodeIndex(i0, j, k, U, V) * C;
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

// Counts the lines after the last data row, for the observer; the program never reads them.
void Parser::countLinesAfterData() {
    const int64_t firstLine = line + 1;
    int64_t count = 0;
    bool unfinished = false;  // the last line has no line feed
    while (p != end || refill()) {
        count += std::count(p, end, '\n');
        unfinished = end[-1] != '\n';
        p = end;
    }
    count += unfinished ? 1 : 0;
    if (count > 0) {
        observer->trailingLines(firstLine, count);
    }
}

std::unique_ptr<float[]> Parser::read(VectorField& field, std::vector<std::string>& variableNames) {
    if (source.failed()) {
        return reject(inputFileError, 0);
    }
    int32_t sizes[3] = {0, 0, 0};
    if (!readSizeLine(sizes)) {
        return reject(sizeLineError, 1);
    }
    if (sizes[0] < 1 || sizes[1] < 1 || sizes[2] < 1) {
        return reject("Grid sizes U, V and W on the first line must each be at least 1.", 1);
    }
    int32_t components = 0;
    if (!readCount(components)) {
        return reject(countLineError, 2);
    }
    // The node count is capped as well, so that node indices stay within 32 bits even when
    // there are no components. Each factor is below 2^31, so every product is formed only
    // once the partial product is known to be at most 2^30: the three sizes together could
    // reach 2^93, far beyond 64 bits.
    const int64_t uv = int64_t{sizes[0]} * sizes[1];
    const int64_t nodes = uv > maxFieldValues ? maxFieldValues + 1 : uv * sizes[2];
    if (nodes > maxFieldValues || nodes * std::max<int32_t>(components, 1) > maxFieldValues) {
        return reject("Field too large: U*V*W*components must not exceed " +
                          std::to_string(maxFieldValues) + " values.",
                      2);
    }

    // Lines 3 to 2 + components: the first token of each is a name.
    for (int32_t c = 0; c < components; ++c) {
        const int64_t nameLine = 3 + int64_t{c};
        try {
            std::string name;
            if (!readName(name)) {
                return reject("Missing variable name on line " + std::to_string(nameLine) +
                                  " of input file.",
                              nameLine);
            }
            variableNames.push_back(std::move(name));
        } catch (const std::bad_alloc&) {
            return reject(noMemoryError, nameLine);
        }
    }

    const int64_t count = nodes * components;
    std::unique_ptr<float[]> samples(new (std::nothrow) float[static_cast<size_t>(count)]());
    const int64_t slabFloats = int64_t{sizes[1]} * sizes[2] * components;
    const bool staged = slabFloats <= maxStagingFloats;
    const int64_t slabsPerBlock = slabFloats == 0 || !staged
                                      ? 1
                                      : std::clamp<int64_t>(maxStagingFloats / slabFloats, 1,
                                                            std::min<int64_t>(16, sizes[0]));
    std::unique_ptr<float[]> staging;
    if (staged) {
        staging.reset(new (std::nothrow) float[static_cast<size_t>(slabFloats * slabsPerBlock)]);
    }
    if (!samples || (staged && !staging)) {
        return reject(
            "Not enough memory for the " + std::to_string(count) + " values of the field.", 0);
    }
    VectorField shape;
    shape.U = sizes[0];
    shape.V = sizes[1];
    shape.W = sizes[2];
    shape.components = components;

    if (observer) {
        observer->dataRows(line + 1, nodes);
    }
    const int64_t present = readRows(shape, samples.get(), staging.get(), slabsPerBlock);
    if (observer) {
        observer->dataEnd(present);
        countLinesAfterData();
    }
    if (source.failed()) {
        return reject(inputFileError, 0);
    }
    // The four integers of the caller's field change only when the read succeeds, so a
    // rejected file leaves them as they were.
    field.U = shape.U;
    field.V = shape.V;
    field.W = shape.W;
    field.components = shape.components;
    return samples;
}

}  // namespace

std::unique_ptr<float[]> readGslibFieldFrom(GslibByteSource& source, VectorField& field,
                                            std::vector<std::string>& variableNames,
                                            GslibReadObserver* observer) {
    return Parser(source, observer).read(field, variableNames);
}

std::unique_ptr<float[]> readGslibField(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames) {
    GslibFileSource source(path);
    return readGslibFieldFrom(source, field, variableNames);
}
