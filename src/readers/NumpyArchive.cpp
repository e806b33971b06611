/*
 * Turns .npy bytes and the members of .npz zip archives into NpyArray values, refusing bad input
 * by throwing ConvertError. A lone array goes through parseNpy; an archive goes first through
 * readZipDirectory, and the member functions need its result together with the same file bytes.
 * memberData locates a member's bytes, zipMemberBytes inflates and checksums them, and parseNpy
 * reads the array. Two lighter paths, one for a summary and one for the header alone, normally
 * inflate just the start of a member through memberHead. An array borrows its data from the
 * caller's bytes unless its member was inflated; then it owns the inflated buffer.
 */
#include "readers/NumpyArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <unordered_map>
#include <utility>

#include "common/PrintableText.h"
#include "readers/Checked.h"
#include "readers/ConvertedField.h"
#include "readers/TextNumbers.h"

std::vector<int64_t> NpyArray::strides() const {
    std::vector<int64_t> result(shape.size(), 1);
    // A shape without axes must leave here: shape.size() - 1 in the row-major loop below would
    // wrap around.
    if (shape.empty()) {
        return result;
    }
    // The products stay within `elements`, at most the program's cap.
    if (fortranOrder) {
        // The first axis varies fastest, so each step is the product of the sizes before it. Steps
        // count elements, not bytes: shape (3, 2) gives {1, 3}.
        for (size_t d = 1; d < shape.size(); ++d) {
            result[d] = result[d - 1] * shape[d - 1];
        }
    } else {
        // The last axis varies fastest, so the products build up from the back: shape (3, 2) gives
        // {2, 1}. The decrement sits in the condition because d is unsigned; the body first runs
        // for the last axis but one, and not at all for a single axis.
        for (size_t d = shape.size() - 1; d-- > 0;) {
            result[d] = result[d + 1] * shape[d + 1];
        }
    }
    return result;
}

namespace {

std::string number(uint64_t value) {
    return std::to_string(value);
}

// --- The header dictionary: a Python literal of strings, words and tuples.

class HeaderParser {
public:
    // Neither argument is copied: the text and the string behind `what` must both outlive the
    // parser, so `what` must not be a temporary that dies before entries() is called.
    HeaderParser(std::string_view text, const std::string& what) : text_(text), what_(what) {}

    // The dictionary's entries as key and raw value text, in order.
    std::vector<std::pair<std::string_view, std::string_view>> entries() {
        // The keys and values are views into the parsed text, so they stay usable after the parser
        // is gone but not after the text is.
        std::vector<std::pair<std::string_view, std::string_view>> result;
        skipSpace();
        expect('{', "at its start");
        skipSpace();
        // A comma may be followed directly by the closing brace, as in "{'shape': (3, 2), }": the
        // step past the comma returns here, and the brace ends the loop.
        while (!atEnd() && peek() != '}') {
            const std::string_view key = string("a key");
            skipSpace();
            expect(':', "after the key " + quoted(key));
            skipSpace();
            // value() builds nothing, it just moves at_ forward, so the text between the two
            // positions is the raw value, with its quotes or brackets still on.
            const size_t start = at_;
            value(0);
            result.emplace_back(key, text_.substr(start, at_ - start));
            skipSpace();
            if (atEnd() || peek() != ',') {
                break;
            }
            ++at_;
            skipSpace();
        }
        expect('}', "to close it");
        // White space after the brace is allowed because numpy pads the header with spaces and a
        // newline to align the data.
        skipSpace();
        if (!atEnd()) {
            fail("text after its closing brace");
        }
        return result;
    }

private:
    // Bounds the recursion of value(), so that a header of many opening brackets cannot exhaust
    // the stack. The outermost value has depth 0: eight nested brackets pass, the ninth fails.
    static constexpr int maxDepth = 8;

    bool atEnd() const { return at_ >= text_.size(); }
    // Must not be called at the end of the text; the callers test atEnd() first.
    char peek() const { return text_[at_]; }
    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++at_;
        }
    }
    [[noreturn]] void fail(const std::string& reason) const {
        throw ConvertError("the header dictionary of " + what_ + " is damaged: " + reason);
    }
    void expect(char c, const std::string& where) {
        if (atEnd()) {
            fail(std::string("no '") + c + "' " + where + " (it ends first)");
        }
        if (peek() != c) {
            fail(std::string("expected '") + c + "' " + where + ", found " +
                 quoted(text_.substr(at_, 1)));
        }
        ++at_;
    }
    // A quoted string (its text without the quotes); a backslash escapes the next byte.
    std::string_view string(const std::string& what) {
        if (atEnd() || (peek() != '\'' && peek() != '"')) {
            fail("expected " + what + " in quotes" +
                 (atEnd() ? std::string(" (it ends first)")
                          : ", found " + quoted(text_.substr(at_, 1))));
        }
        const char quote = text_[at_++];
        const size_t start = at_;
        while (!atEnd() && peek() != quote) {
            // A backslash takes the next byte with it, so an escaped quote does not end the
            // string. As the last byte of the text it moves at_ one past the end, which is why
            // atEnd() compares with >= and not ==.
            at_ += peek() == '\\' ? 2 : 1;
        }
        if (atEnd()) {
            fail("a string that does not end");
        }
        // The length is taken from at_ before the increment, which then steps over the closing
        // quote. Escapes are not decoded: the view keeps its backslashes.
        return text_.substr(start, at_++ - start);
    }
    // A string, a word (True, 3, 3L) or a bracketed sequence of values.
    void value(int depth) {
        if (atEnd()) {
            fail("a value is missing (it ends first)");
        }
        const char c = peek();
        if (c == '\'' || c == '"') {
            string("a string");
        } else if (c == '(' || c == '[') {
            if (depth == maxDepth) {
                fail("brackets nested deeper than " + std::to_string(maxDepth));
            }
            // The kind of bracket is remembered, so "(3, 2]" fails at the expect below.
            const char close = c == '(' ? ')' : ']';
            ++at_;
            skipSpace();
            while (!atEnd() && peek() != close) {
                // Elements are checked for form and then dropped; the caller of entries() gets the
                // whole bracketed text as one value.
                value(depth + 1);
                skipSpace();
                if (atEnd() || peek() != ',') {
                    break;
                }
                ++at_;
                skipSpace();
            }
            expect(close, "to close a bracket");
        } else {
            const size_t start = at_;
            // The scan is loose: "1.2.3" passes as a word, and whoever reads the value decides
            // whether it makes sense. The cast is needed because isalnum is undefined for a
            // negative char.
            while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) != 0 ||
                                peek() == '_' || peek() == '-' || peek() == '+' || peek() == '.')) {
                ++at_;
            }
            // An empty word means that a byte no value can start with stands here, as the comma in
            // "(,)" does.
            if (at_ == start) {
                fail("expected a value, found " + quoted(text_.substr(at_, 1)));
            }
        }
    }

    std::string_view text_;
    const std::string& what_;
    // Position of the next unread byte. It moves forward only, and entries() does not reset it, so
    // a parser serves for one call.
    size_t at_ = 0;
};

// The sizes of a shape tuple such as "(3, 2)", "(4,)" or "(2L, 3L)", each within
// [-(cap + 1), cap + 1]: a size beyond the cap is refused as exceeding it, a negative one as
// negative, by the caller.
bool shapeSizes(std::string_view text, std::vector<int64_t>& sizes) {
    // The brackets must be the first and last byte, with no white space outside them. "()" passes
    // and leaves `sizes` empty, the shape of an array without axes.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
        return false;
    }
    text = text.substr(1, text.size() - 2);
    size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
            ++at;
        }
    };
    skipSpace();
    while (at < text.size()) {
        // The sign is kept apart because the digit scan and readCount see digits alone. "-3" is
        // stored as -3, so that the caller can name the fault instead of calling the tuple
        // malformed.
        const bool negative = text[at] == '-';
        at += negative ? 1 : 0;
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        // No digit where a size must start: this refuses "(3,,2)", a lone "-" and a nested
        // bracket. Sizes pushed before that stay in `sizes`, so it is of no use after a false.
        if (at == start) {
            return false;
        }
        int64_t size = 0;
        if (!readCount(text.substr(start, at - start), maxFieldValues, size)) {
            size = maxFieldValues + int64_t{1};  // all digits: beyond the cap
        }
        sizes.push_back(negative ? -size : size);
        // Python 2 wrote long integers with this suffix, as in "(2L, 3L)".
        if (at < text.size() && (text[at] == 'L' || text[at] == 'l')) {
            ++at;
        }
        skipSpace();
        if (at == text.size()) {
            // "(4)" is no tuple in Python, but the size is plain; numpy writes "(4,)".
            break;
        }
        if (text[at] != ',') {
            return false;
        }
        // After a comma the loop condition decides: in "(4,)" nothing is left, so the trailing
        // comma ends the tuple without asking for another size.
        ++at;
        skipSpace();
    }
    return true;
}

// --- The zip archive

uint64_t le(const unsigned char* p, int bytes) {
    // Reads the lowest byte first, the order of the numbers in a zip file and of the header length
    // in an .npy. No length is checked here, so each caller first makes sure that the bytes are
    // there.
    return readUnsigned(p, bytes, true);
}

// Signatures are compared as little-endian numbers, so 0x04034b50 stands in the file as the bytes
// 50 4b 03 04, "PK" followed by 3 and 4.
constexpr uint32_t localSignature = 0x04034b50;
constexpr uint32_t centralSignature = 0x02014b50;
constexpr uint32_t endSignature = 0x06054b50;
constexpr uint32_t zip64EndSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
// The sizes from here on are those of the fixed part of a record. A name, extra field or comment
// of variable length comes after it and is added where the record is read.
constexpr size_t endSize = 22;
constexpr size_t zip64EndSize = 56;
constexpr size_t zip64LocatorSize = 20;
constexpr size_t centralSize = 46;
constexpr size_t localSize = 30;

// The most bytes a member can take: the data of an array of the program's cap of float64
// values, and room for its header (numpy writes headers of a few hundred bytes).
constexpr uint64_t maxMemberBytes = static_cast<uint64_t>(maxFieldValues) * 8 + 65536;

// A raw deflate stream, ended however the inflation ends.
struct Inflater {
    // The braces zero the struct, which zlib requires: null allocator pointers make it use its
    // own.
    z_stream stream{};
    Inflater() {
        // Negative window bits select raw deflate, without the zlib header and trailer, which is
        // how zip stores its data. Such a stream carries no checksum, so zipMemberBytes compares
        // the CRC itself. If this throws, the destructor does not run, and there is no state to
        // end.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            throw ConvertError("zlib cannot start");
        }
    }
    ~Inflater() { inflateEnd(&stream); }
    // A copy would call inflateEnd a second time on the same zlib state.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

std::string memberWhat(const ZipMember& member) {
    return "zip member " + quoted(member.name);
}

// The 64-bit values of a central directory entry's fields that read 0xffffffff (or 0xffff),
// from its zip64 extra field, in the order the format gives them.
void readZip64Extra(const unsigned char* extra, size_t length, ZipMember& member, uint64_t& disk) {
    for (size_t e = 0; e < length;) {
        // The subtraction cannot wrap: the check of blockLength below keeps e at or under length
        // after each step.
        if (length - e < 4) {
            throw ConvertError("damaged zip directory: the extra field of " + quoted(member.name) +
                               " ends inside a block header");
        }
        const uint64_t id = le(extra + e, 2);
        const size_t blockLength = static_cast<size_t>(le(extra + e + 2, 2));
        if (blockLength > length - e - 4) {
            throw ConvertError("damaged zip directory: an extra block of " + quoted(member.name) +
                               " runs beyond its extra field");
        }
        // Blocks with other ids are skipped by their length. Without a zip64 block the caller's
        // values stay as they are, markers included.
        if (id == 0x0001) {
            const unsigned char* field = extra + e + 4;
            size_t left = blockLength;
            // Takes eight bytes from the block only if the directory field holds its marker; a
            // field that fitted there has no place in the block. With a size of 5000 and a
            // compressed size of 0xffffffff, the first eight bytes are therefore the compressed
            // size.
            auto next = [&](uint64_t& value, uint64_t marker) {
                if (value != marker) {
                    return;
                }
                if (left < 8) {
                    throw ConvertError("damaged zip64 extra field of " + quoted(member.name) +
                                       ": a value it must hold is missing");
                }
                value = le(field, 8);
                field += 8;
                left -= 8;
            };
            // The order of these calls is the order of the values in the block; swapping two would
            // assign them wrongly.
            next(member.size, 0xffffffff);
            next(member.compressedSize, 0xffffffff);
            next(member.localHeader, 0xffffffff);
            // The disk number comes last and takes four bytes, not eight. If it is missing, disk
            // keeps 0xffff, and readZipDirectory refuses the member because it is not 0.
            if (disk == 0xffff && left >= 4) {
                disk = le(field, 4);
            }
        }
        e += 4 + blockLength;
    }
}

}  // namespace

NpyHeader parseNpyHeader(std::string_view text, const std::string& what) {
    HeaderParser parser(text, what);
    std::string_view descr;
    std::string_view order;
    std::string_view shape;
    bool haveDescr = false;
    bool haveOrder = false;
    bool haveShape = false;
    // The keys may come in any order, but each of the three must occur exactly once and no other
    // may. The slots keep raw text, which is interpreted only after the loop.
    for (const auto& [key, value] : parser.entries()) {
        std::string_view* slot = nullptr;
        bool* have = nullptr;
        if (key == "descr") {
            slot = &descr;
            have = &haveDescr;
        } else if (key == "fortran_order") {
            slot = &order;
            have = &haveOrder;
        } else if (key == "shape") {
            slot = &shape;
            have = &haveShape;
        } else {
            throw ConvertError("the header dictionary of " + what + " has an unknown key " +
                               quoted(key));
        }
        if (*have) {
            throw ConvertError("the header dictionary of " + what + " has the key " + quoted(key) +
                               " twice");
        }
        *slot = value;
        *have = true;
    }
    const std::pair<bool, const char*> required[] = {
        {haveDescr, "descr"}, {haveOrder, "fortran_order"}, {haveShape, "shape"}};
    for (const auto& [have, key] : required) {
        if (!have) {
            throw ConvertError("the header dictionary of " + what + " has no " + key);
        }
    }
    NpyHeader header;
    std::string_view type = descr;
    // The value still has its quotes. A structured type such as [('x', '<f4')] has none to strip,
    // keeps its brackets and is refused by the length test below.
    if (type.size() >= 2 && (type.front() == '\'' || type.front() == '"') &&
        type.back() == type.front()) {
        type = type.substr(1, type.size() - 2);
    }
    if (type.size() == 3 && (type[0] == '<' || type[0] == '>' || type[0] == '=') &&
        type[1] == 'f' && (type[2] == '4' || type[2] == '8')) {
        // '=' means the byte order of the machine, so it is resolved here and the header records a
        // definite order: '<f4' is little-endian float32 anywhere, '=f4' depends on the host.
        header.littleEndian = type[0] == '=' ? hostIsLittleEndian() : type[0] == '<';
        header.type = type[2] == '4' ? ElementType::Float32 : ElementType::Float64;
    } else {
        throw ConvertError(what + " holds values of type " + quoted(descr) +
                           "; only float32 and float64 are converted");
    }
    // This compares raw text, so a quoted 'True' or the number 1 is refused as well.
    if (order != "True" && order != "False") {
        throw ConvertError("the header dictionary of " + what + " has fortran_order " +
                           quoted(order) + ", neither True nor False");
    }
    header.fortranOrder = order == "True";
    // Copied because the header outlives the text that the view points into.
    header.shapeText = std::string(shape);
    // Only the form of the tuple is settled here. Negative, zero and too large sizes are returned
    // in header.shape, and the caller has to check them, as parseNpyHead does.
    if (!shapeSizes(shape, header.shape)) {
        throw ConvertError("the header dictionary of " + what + " has the shape " + quoted(shape) +
                           ", not a tuple of sizes");
    }
    return header;
}

namespace {

// The magic, version, length and header dictionary of an .npy whose first `size` bytes are
// at `bytes`, into `array` (all but its data); returns where its data start. The shape is
// checked: each size from 1, the product within the program's cap.
size_t parseNpyHead(const unsigned char* bytes, size_t size, const std::string& what,
                    NpyArray& array) {
    static const unsigned char magic[] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
    const size_t magicSize = sizeof magic;
    // Compares just the bytes that are there, so a file cut inside the magic passes and is
    // reported as truncated below, while one that differs is reported as no array at all. An empty
    // file passes too and meets the next check.
    if (!std::equal(bytes, bytes + std::min(size, magicSize), magic)) {
        throw ConvertError(what + " is not a NumPy array (no \\x93NUMPY magic)");
    }
    if (size == 0) {
        throw ConvertError("truncated: the file ends before the NumPy magic of " + what);
    }
    if (size < magicSize) {
        throw ConvertError("truncated: the file ends inside the NumPy magic of " + what);
    }
    if (size < magicSize + 2) {
        throw ConvertError("truncated: the file ends inside the format version of " + what);
    }
    const int major = bytes[6];
    const int minor = bytes[7];
    // Version 1 gives the header length in two bytes, versions 2 and 3 in four, so the dictionary
    // starts at byte 10 or 12.
    size_t lengthBytes = 0;
    if (major == 1) {
        lengthBytes = 2;
    } else if (major == 2 || major == 3) {
        lengthBytes = 4;
    } else {
        throw ConvertError(what + ": NumPy format version " + std::to_string(major) + "." +
                           std::to_string(minor) + " is not supported");
    }
    const size_t headerStart = 8 + lengthBytes;
    if (size < headerStart) {
        throw ConvertError("truncated: the file ends inside the header length of " + what);
    }
    const uint64_t headerLength = le(bytes + 8, static_cast<int>(lengthBytes));
    // Compared with what is left rather than added to headerStart; the check above keeps the
    // subtraction from wrapping.
    if (headerLength > size - headerStart) {
        throw ConvertError("truncated: the file ends inside the header of " + what + " (" +
                           number(headerLength) + " bytes declared, " + number(size - headerStart) +
                           " left)");
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes) + headerStart,
                                static_cast<size_t>(headerLength));
    NpyHeader header = parseNpyHeader(text, what);

    array.what = what;
    array.type = header.type;
    array.littleEndian = header.littleEndian;
    array.fortranOrder = header.fortranOrder;
    array.shape = std::move(header.shape);
    const std::string shapeWhat = "the shape " + quoted(header.shapeText) + " of " + what;
    // Signs are checked before the product is taken, since two negative sizes would multiply to a
    // plausible positive count.
    for (const int64_t length : array.shape) {
        nonNegative(length, "a size in " + shapeWhat);
    }
    array.elements =
        checkedValueCount(array.shape.data(), static_cast<int>(array.shape.size()), shapeWhat);
    // One size of 0 makes the product 0, as in shape (0, 5).
    if (array.elements == 0) {
        throw ConvertError(what + " has an empty axis (shape " + quoted(header.shapeText) + ")");
    }
    return headerStart + static_cast<size_t>(headerLength);
}

// The bytes of the data `array` declares (within the cap, the count cannot overflow).
uint64_t dataBytes(const NpyArray& array) {
    return static_cast<uint64_t>(array.elements) * static_cast<uint64_t>(elementSize(array.type));
}

}  // namespace

// Copies no data: the array points into `bytes`, which must stay alive and in place as long as the
// array is used. The bytes after the header must match the declared shape exactly, neither fewer
// nor more.
NpyArray parseNpy(const unsigned char* bytes, size_t size, const std::string& what) {
    NpyArray array;
    const size_t dataStart = parseNpyHead(bytes, size, what, array);
    const uint64_t each = static_cast<uint64_t>(elementSize(array.type));
    const uint64_t needed = dataBytes(array);
    const uint64_t held = size - dataStart;
    if (held != needed) {
        // Left-over bytes are mentioned only when there is too much data. Six float64 values need
        // 48 bytes: with 51 held, the count is 51 / 8 = 6 as declared, and just the 3 spare bytes
        // explain the refusal. With 45 held, the count of 5 says enough.
        const uint64_t spare = held % each;
        wrongValueCount(what, held / each, static_cast<uint64_t>(array.elements),
                        spare != 0 && held > needed ? " and " + number(spare) + " bytes" : "");
    }
    array.data = bytes + dataStart;
    return array;
}

// Reads the directory from the end of the file, as zip requires, and returns the members in
// directory order with their names copied. The local headers are not looked at here; memberData
// checks them when a member is read.
ZipDirectory readZipDirectory(std::string_view file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const size_t size = file.size();
    // The end record: 22 bytes and a comment of at most 65535, at the end of the file. The
    // last signature wins; one too close to the end for its record is a cut record.
    size_t end = std::string_view::npos;
    // The earliest place at which a complete record with the longest comment can start: 34443 in a
    // file of 100000 bytes.
    const size_t lowest = size > endSize + 65535 ? size - endSize - 65535 : 0;
    for (size_t at = size >= 4 ? size - 4 : 0; size >= 4 && at + 1 > lowest; --at) {
        if (le(bytes + at, 4) == endSignature) {
            end = at;
            break;
        }
        // Stops before --at would wrap around; with lowest at 0 the loop condition is true for
        // whatever at holds.
        if (at == 0) {
            break;
        }
    }
    if (end == std::string_view::npos) {
        if (size >= 4 && le(bytes, 4) == localSignature) {
            throw ConvertError(
                "truncated: the file ends before the end record of the zip directory");
        }
        throw ConvertError("not a zip archive (no end record of a zip directory)");
    }
    if (size - end < endSize) {
        throw ConvertError("truncated: the file ends inside the end record of the zip directory");
    }
    // The number of this disk and that of the disk on which the directory starts; both are 0 in an
    // archive of one file.
    if (le(bytes + end + 4, 2) != 0 || le(bytes + end + 6, 2) != 0) {
        throw ConvertError("the zip archive spans several disks; only a single file is read");
    }
    uint64_t entries = le(bytes + end + 10, 2);
    uint64_t directorySize = le(bytes + end + 12, 4);
    uint64_t directoryOffset = le(bytes + end + 16, 4);
    uint64_t limit = end;  // the directory lies before this
    // A marker value alone does not prove zip64, as an archive may really hold 65535 entries. The
    // larger record is used only if its locator stands directly before the end record; otherwise
    // the values are taken as they are.
    if ((entries == 0xffff || directoryOffset == 0xffffffff || directorySize == 0xffffffff) &&
        end >= zip64LocatorSize && le(bytes + end - zip64LocatorSize, 4) == zip64LocatorSignature) {
        const size_t locator = end - zip64LocatorSize;
        const uint64_t record = le(bytes + locator + 8, 8);
        // The first test keeps the subtraction in the second from wrapping. Together they make
        // sure that the whole 56-byte record lies before the locator, so the reads below stay
        // inside the file.
        if (locator < zip64EndSize || record > locator - zip64EndSize) {
            throw ConvertError("damaged zip64 end record: it would lie beyond its locator (at " +
                               number(record) + ")");
        }
        const size_t at = static_cast<size_t>(record);
        if (le(bytes + at, 4) != zip64EndSignature) {
            throw ConvertError("damaged zip64 end record: no signature at " + number(record));
        }
        entries = le(bytes + at + 32, 8);
        directorySize = le(bytes + at + 40, 8);
        directoryOffset = le(bytes + at + 48, 8);
        // The zip64 record now comes first after the directory, so the directory has to end before
        // it.
        limit = record;
    }
    uint64_t directoryEnd = 0;
    // A sum that does not fit 64 bits is refused along with one beyond the limit. After this check
    // both ends lie within the file, so the casts to size_t below lose nothing.
    if (!addFits(directoryOffset, directorySize, directoryEnd) || directoryEnd > limit) {
        throw ConvertError("damaged zip archive: its directory (" + number(directorySize) +
                           " bytes at " + number(directoryOffset) +
                           ") runs beyond its end record at " + number(limit));
    }
    ZipDirectory directory;
    directory.offset = directoryOffset;
    size_t at = static_cast<size_t>(directoryOffset);
    const size_t stop = static_cast<size_t>(directoryEnd);
    // Each entry takes at least 46 bytes, so the loop ends with the directory's bytes.
    for (uint64_t n = 0; n < entries; ++n) {
        // at never passes stop, because the second check below runs before at moves on, so the
        // difference cannot wrap. The fixed part must be present before the lengths inside it are
        // read.
        if (stop - at < centralSize) {
            throw ConvertError("damaged zip directory: entry " + number(n + 1) + " of " +
                               number(entries) + " runs beyond the directory");
        }
        if (le(bytes + at, 4) != centralSignature) {
            throw ConvertError("damaged zip directory: entry " + number(n + 1) +
                               " has no signature");
        }
        ZipMember member;
        member.flags = static_cast<int>(le(bytes + at + 8, 2));
        member.method = static_cast<int>(le(bytes + at + 10, 2));
        member.crc = static_cast<uint32_t>(le(bytes + at + 16, 4));
        member.compressedSize = le(bytes + at + 20, 4);
        member.size = le(bytes + at + 24, 4);
        const size_t nameLength = static_cast<size_t>(le(bytes + at + 28, 2));
        const size_t extraLength = static_cast<size_t>(le(bytes + at + 30, 2));
        const size_t commentLength = static_cast<size_t>(le(bytes + at + 32, 2));
        uint64_t disk = le(bytes + at + 34, 2);
        member.localHeader = le(bytes + at + 42, 4);
        // Three 16-bit lengths and the fixed part give at most 46 + 3 * 65535 = 196651, so the sum
        // cannot overflow.
        const size_t entrySize = centralSize + nameLength + extraLength + commentLength;
        if (stop - at < entrySize) {
            throw ConvertError("damaged zip directory: entry " + number(n + 1) + " of " +
                               number(entries) + " runs beyond the directory");
        }
        member.name.assign(reinterpret_cast<const char*>(bytes + at + centralSize), nameLength);
        // Must run before disk is tested and the member stored, since it replaces the marker
        // values in both.
        readZip64Extra(bytes + at + centralSize + nameLength, extraLength, member, disk);
        if (disk != 0) {
            throw ConvertError("zip member " + quoted(member.name) +
                               " lies on another disk; only a single file is read");
        }
        directory.members.push_back(std::move(member));
        at += entrySize;
    }
    // The entries must fill the directory exactly; left-over bytes mean that the count and the
    // size contradict each other.
    if (at != stop) {
        throw ConvertError("damaged zip directory: " + number(stop - at) + " bytes follow its " +
                           number(entries) + " entries");
    }
    // Which of two members of one name is meant? NumPy takes the last, zip tools the first:
    // neither is taken.
    std::unordered_map<std::string_view, size_t> seen;
    // The map's keys are views of the names inside directory.members, so this waits until the
    // vector is complete: growing it could move the strings and leave the views dangling.
    for (size_t n = 0; n < directory.members.size(); ++n) {
        // If the name is already there, emplace adds nothing and returns the earlier entry, whose
        // index goes into the message. The messages count entries from 1.
        const auto [first, fresh] = seen.emplace(directory.members[n].name, n);
        if (!fresh) {
            throw ConvertError("two members named " + quoted(directory.members[n].name) +
                               " (entries " + number(first->second + 1) + " and " + number(n + 1) +
                               ")");
        }
    }
    return directory;
}

namespace {

// The first of a member's `compressedSize` stored or deflated bytes in `file`, once its
// method, its local header and the extent of its data are checked.
const unsigned char* memberData(std::string_view file, const ZipDirectory& directory,
                                const ZipMember& member) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const std::string what = memberWhat(member);
    // Every member's bytes lie before the directory.
    const uint64_t region = directory.offset;
    // Bit 0 of the flags marks an encrypted member.
    if ((member.flags & 1) != 0) {
        throw ConvertError(what + " is encrypted");
    }
    if (member.method != 0 && member.method != 8) {
        throw ConvertError(what + " uses compression method " + std::to_string(member.method) +
                           "; only stored and deflated members are read");
    }
    if (member.localHeader >= region) {
        throw ConvertError("damaged " + what + ": its local header (at " +
                           number(member.localHeader) + ") lies beyond the members, which end at " +
                           number(region));
    }
    // The check above makes this difference positive. The whole fixed part must be there before
    // the signature and the lengths are read.
    if (region - member.localHeader < localSize) {
        throw ConvertError("truncated: the file ends inside the local header of " + what);
    }
    const unsigned char* local = bytes + member.localHeader;
    if (le(local, 4) != localSignature) {
        throw ConvertError("damaged " + what + ": no local header at " +
                           number(member.localHeader));
    }
    // The lengths come from the local header itself, not from the directory, because the two extra
    // fields may differ in length and the data start after the local one.
    const uint64_t nameLength = le(local + 26, 2);
    const uint64_t extraLength = le(local + 28, 2);
    const uint64_t dataStart = member.localHeader + localSize + nameLength + extraLength;
    // This must precede the comparison of names, which reads nameLength bytes after the fixed
    // part.
    if (dataStart > region) {
        throw ConvertError("truncated: the file ends inside the local header of " + what);
    }
    if (std::string_view(reinterpret_cast<const char*>(local + localSize),
                         static_cast<size_t>(nameLength)) != member.name) {
        throw ConvertError("damaged " + what + ": its local header names " +
                           quoted(std::string_view(reinterpret_cast<const char*>(local + localSize),
                                                   static_cast<size_t>(nameLength))));
    }
    // The directory's count is the one used; the sizes in the local header are not read.
    if (member.compressedSize > region - dataStart) {
        throw ConvertError("truncated: the file ends inside the data of " + what + " (" +
                           number(member.compressedSize) + " bytes declared, " +
                           number(region - dataStart) + " there)");
    }
    return bytes + dataStart;
}

// The head of a member, as far as an .npy header can reach (the magic, the version, a
// 2-byte length and the longest header it can give): a deflated member is inflated no
// further, whatever its data may inflate to. Shorter when the member is.
constexpr size_t memberHeadBytes = 10 + 65535;
std::string memberHead(std::string_view file, const ZipDirectory& directory,
                       const ZipMember& member) {
    constexpr size_t headBytes = memberHeadBytes;
    std::string head;
    const unsigned char* data = memberData(file, directory, member);
    const size_t compressed = static_cast<size_t>(member.compressedSize);
    // Stored bytes are the member itself, so a slice of them is its head.
    if (member.method == 0) {
        head.assign(reinterpret_cast<const char*>(data), std::min(compressed, headBytes));
        return head;
    }
    // Sized by the declared length when that is smaller, so a short member ends up with avail_out
    // at 0 and not with a buffer that cannot fill.
    head.resize(static_cast<size_t>(std::min<uint64_t>(member.size, headBytes)));
    Inflater inflater;
    z_stream& stream = inflater.stream;
    // The cast is there because next_in may be declared without const; inflate only reads the
    // input.
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(std::min(compressed, size_t{1} << 30));
    stream.next_out = reinterpret_cast<Bytef*>(head.data());
    stream.avail_out = static_cast<uInt>(head.size());
    // Each Z_OK takes input or gives output; anything else ends the head.
    while (stream.avail_out > 0) {
        // The sum falls whenever input is taken or output given, so an unchanged sum means no
        // progress, and the loop ends instead of spinning.
        const uInt before = stream.avail_in + stream.avail_out;
        if (inflate(&stream, Z_NO_FLUSH) != Z_OK || stream.avail_in + stream.avail_out == before) {
            break;
        }
    }
    // Cuts off what was not filled. A damaged or short stream raises no error here: callers find
    // it by comparing the length with the smaller of member.size and memberHeadBytes.
    head.resize(head.size() - stream.avail_out);
    return head;
}

std::string npzArrayWhat(const ZipMember& member) {
    return "array " + quoted(member.name);
}

// The type of an array as numpy names it (float32, int64, bool) from its descr ('<f4'), or
// the descr itself in printable form when it is no plain number type ('<M8[ns]').
std::string dtypeName(std::string_view descr) {
    if (descr.size() >= 2 && (descr.front() == '\'' || descr.front() == '"') &&
        descr.back() == descr.front()) {
        descr = descr.substr(1, descr.size() - 2);
    }
    std::string_view type = descr;
    // The byte order is dropped for the name: '<f4' and '>f4' both become float32.
    if (!type.empty() && (type[0] == '<' || type[0] == '>' || type[0] == '=' || type[0] == '|')) {
        type.remove_prefix(1);
    }
    if (type == "b1") {
        return "bool";
    }
    int64_t bytes = 0;
    // The type counts bytes, the name bits: 'c16' gives 16 * 8, complex128. In 'M8[ns]' the part
    // after the letter is no plain number, so it falls through to the printable form, as does
    // 'U5', whose capital letter is not in the table.
    if (type.size() >= 2 && readCount(type.substr(1), 64, bytes) && bytes > 0) {
        const char* kinds[][2] = {{"f", "float"}, {"i", "int"}, {"u", "uint"}, {"c", "complex"}};
        for (const auto& [letter, kind] : kinds) {
            if (type[0] == letter[0]) {
                return kind + std::to_string(bytes * 8);
            }
        }
    }
    return printableText(descr);
}

}  // namespace

// The result points into `file` for a stored member and into `room` for a deflated one, so
// whichever holds the bytes must outlive it unchanged. `room` is left untouched for a stored
// member.
std::string_view zipMemberBytes(std::string_view file, const ZipDirectory& directory,
                                const ZipMember& member, std::vector<unsigned char>& room) {
    const std::string what = memberWhat(member);
    const unsigned char* data = memberData(file, directory, member);
    const size_t compressed = static_cast<size_t>(member.compressedSize);
    if (member.size > maxMemberBytes) {
        throw ConvertError(what + " (" + number(member.size) +
                           " bytes) exceeds the program's limit of " +
                           std::to_string(maxFieldValues) + " values");
    }
    std::string_view result;
    if (member.method == 0) {
        if (member.size != member.compressedSize) {
            throw ConvertError("damaged " + what + ": stored, yet it declares " +
                               number(member.size) + " bytes in " + number(compressed));
        }
        result = std::string_view(reinterpret_cast<const char*>(data), compressed);
    } else {
        if (member.size > inflateBound(member.compressedSize)) {
            throw ConvertError(what + " declares " + number(member.size) +
                               " bytes, more than its " + number(compressed) +
                               " compressed bytes can inflate to");
        }
        // The array's own header bounds the member: a zip that declares more (a small
        // array whose data inflate to gigabytes) is refused before anything is inflated. A
        // head cut short is a stream that ends or breaks early: the inflation below says so.
        const std::string head = memberHead(file, directory, member);
        // False if the stream gave less than the declared size promises. The header check is then
        // skipped, and the full inflation below finds the exact fault.
        const bool headWhole = head.size() == std::min<uint64_t>(member.size, memberHeadBytes);
        if (headWhole) {
            NpyArray declared;
            // This also refuses a deflated member that is no .npy at all, since parseNpyHead
            // throws on a wrong magic.
            const size_t dataStart =
                parseNpyHead(reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                             npzArrayWhat(member), declared);
            // A head with 128 bytes before its data and a float64 shape of (3, 2) needs 128 + 48 =
            // 176 bytes, so a member declaring 177 is refused here. One declaring fewer passes and
            // is left to parseNpy.
            const uint64_t needed = dataStart + dataBytes(declared);
            if (member.size > needed) {
                throw ConvertError(
                    what + " declares " + number(member.size) + " bytes inflated, more than the " +
                    number(needed) + " its array header needs (" + number(declared.elements) +
                    " values of " + std::to_string(elementSize(declared.type)) + " bytes)");
            }
        }
        const size_t total = static_cast<size_t>(member.size);
        room.clear();
        // Space for the full size is set aside only once the array header has confirmed it.
        // Otherwise room grows by slices as output really arrives.
        if (headWhole) {
            room.reserve(total);
        }
        Inflater inflater;
        z_stream& stream = inflater.stream;
        // zlib counts in 32-bit units: feed in slices, and drain into room that grows by a
        // slice at a time, so that a stream that breaks early has taken little memory. Once
        // the declared bytes are out, one more byte of room shows whether the stream would
        // give more.
        constexpr size_t inSliceBytes = size_t{1} << 30;
        constexpr size_t outSliceBytes = size_t{1} << 26;
        unsigned char beyond = 0;
        size_t in = 0;
        size_t out = 0;
        for (;;) {
            const uInt inSlice = static_cast<uInt>(std::min(compressed - in, inSliceBytes));
            const bool full = out == total;
            // Room grows only when its last byte is used, since inflate may stop earlier for want
            // of input. A member of 100 MiB gets 64 MiB first and 100 MiB on the second growth.
            // The pointer for next_out is taken after this, because resize may move the buffer.
            if (!full && out == room.size()) {
                room.resize(out + std::min(total - out, outSliceBytes));
            }
            // With the declared bytes all out, the one byte of room is `beyond`. A member of size
            // 0 starts in this state.
            const uInt outSlice = full ? 1 : static_cast<uInt>(room.size() - out);
            stream.next_in = const_cast<Bytef*>(data + in);
            stream.avail_in = inSlice;
            stream.next_out = full ? &beyond : room.data() + out;
            stream.avail_out = outSlice;
            const int status = inflate(&stream, Z_NO_FLUSH);
            const size_t consumed = inSlice - stream.avail_in;
            const size_t produced = outSlice - stream.avail_out;
            in += consumed;
            // Tested before the end of the stream, because the call that gives the surplus byte
            // may also be the one that returns Z_STREAM_END.
            if (full && produced > 0) {
                throw ConvertError(what + " inflates to more than the " + number(total) +
                                   " bytes it declares");
            }
            out += produced;
            if (status == Z_STREAM_END) {
                break;
            }
            // Z_BUF_ERROR is not damage, it says that inflate could not go on with this input and
            // room. Whether that is final is decided by the two counts below.
            if (status != Z_OK && status != Z_BUF_ERROR) {
                throw ConvertError(what + " does not inflate (a damaged deflate stream)");
            }
            if (consumed == 0 && produced == 0) {
                // No progress: the input is used up before the stream ends.
                throw ConvertError("truncated: the deflate stream of " + what +
                                   " ends early (after " + number(out) + " of " + number(total) +
                                   " bytes)");
            }
        }
        // The stream ended properly but gave fewer bytes than declared, unlike the case above,
        // where the input ran out.
        if (out != total) {
            throw ConvertError(what + " inflates to " + number(out) + " bytes, it declares " +
                               number(total));
        }
        if (in != compressed) {
            throw ConvertError("damaged " + what + ": " + number(compressed - in) +
                               " bytes follow the end of its deflate stream");
        }
        result = std::string_view(reinterpret_cast<const char*>(room.data()), total);
    }
    // The checksum catches damage that the sizes do not.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* check = reinterpret_cast<const Bytef*>(result.data());
    // crc32 takes a 32-bit length, so the data go in by slices of 1 GiB, each call continuing from
    // the last value.
    for (size_t at = 0; at < result.size(); at += size_t{1} << 30) {
        crc = crc32(crc, check + at,
                    static_cast<uInt>(std::min(result.size() - at, size_t{1} << 30)));
    }
    if (crc != member.crc) {
        throw ConvertError(what + " fails its CRC check (damaged)");
    }
    return result;
}

// Describes an array as its shape and type, for instance "(3, 2) float32", without judging whether
// it can be converted, so int64 or a date type gets a description too. A ConvertError becomes an
// empty string, so one unreadable member does not stop a caller that lists many.
std::string npzMemberSummary(std::string_view file, const ZipDirectory& directory,
                             const ZipMember& member) {
    std::string head;
    try {
        head = memberHead(file, directory, member);
    } catch (const ConvertError&) {
        return "";
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    static const unsigned char magic[] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
    // Ten bytes hold the magic, the version and a 2-byte length; the 4-byte form needs two more
    // and is checked again below.
    if (head.size() < 10 || !std::equal(magic, magic + sizeof magic, bytes) ||
        (bytes[6] != 1 && bytes[6] != 2 && bytes[6] != 3)) {
        return "";
    }
    const size_t lengthBytes = bytes[6] == 1 ? 2 : 4;
    if (head.size() < 8 + lengthBytes) {
        return "";
    }
    const uint64_t length = le(bytes + 8, static_cast<int>(lengthBytes));
    // The dictionary must lie wholly within the head that was inflated; one that does not gets no
    // summary.
    if (length > head.size() - 8 - lengthBytes) {
        return "";
    }
    std::string_view descr;
    std::string_view shape;
    try {
        // A named string and not a temporary, because HeaderParser keeps a reference to it.
        const std::string what = npzArrayWhat(member);
        HeaderParser parser(
            std::string_view(head).substr(8 + lengthBytes, static_cast<size_t>(length)), what);
        // More lenient than parseNpyHeader: unknown keys are passed over, and a repeated key takes
        // its last value.
        for (const auto& [key, value] : parser.entries()) {
            if (key == "descr") {
                descr = value;
            } else if (key == "shape") {
                shape = value;
            }
        }
    } catch (const ConvertError&) {
        return "";
    }
    if (descr.empty() || shape.empty()) {
        return "";
    }
    return printableText(shape) + " " + dtypeName(descr);
}

// Reads a whole member, checksum included. For a stored member the array points into `file`, which
// must then outlive it; for a deflated one it owns its bytes.
NpyArray readNpzMember(std::string_view file, const ZipDirectory& directory,
                       const ZipMember& member) {
    std::vector<unsigned char> room;
    const std::string_view bytes = zipMemberBytes(file, directory, member, room);
    NpyArray array = parseNpy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              npzArrayWhat(member));
    array.name = member.name;
    // Room is filled only for a deflated member, so this tells which buffer array.data points
    // into.
    if (!room.empty()) {
        // The offset must be taken before the move, which empties room. The pointer is then
        // derived again from the buffer that the array now owns.
        const size_t offset = static_cast<size_t>(array.data - room.data());
        array.owned = std::move(room);
        array.data = array.owned.data() + offset;
    }
    return array;
}

// Fills in the name, type, order, shape and element count without reading the data, so on the
// short path neither the length of the data nor the CRC is checked.
NpyArray readNpzMemberHeader(std::string_view file, const ZipDirectory& directory,
                             const ZipMember& member) {
    const std::string head = memberHead(file, directory, member);
    // A head shorter than the member declares means a damaged stream or sizes that disagree. The
    // full read is used then, because its checks report the particular fault.
    if (head.size() != std::min<uint64_t>(member.size, memberHeadBytes)) {
        return readNpzMember(file, directory, member);
    }
    NpyArray array;
    parseNpyHead(reinterpret_cast<const unsigned char*>(head.data()), head.size(),
                 npzArrayWhat(member), array);
    array.name = member.name;
    return array;
}
