/*
 * Reads an array's stored block in two steps: readBlockHeader takes the sizes and checks them
 * against the input, then readBlockData takes the values, inflating them if they are in zlib
 * blocks. Both draw on the same BlockSource, which hides whether the input is raw bytes or base64
 * text and remembers its position. The data step must therefore follow the header step directly,
 * with the same source and format. Failures are thrown as ConvertErrors that name the array or the
 * zlib block.
 */
#include "readers/VtiBlocks.h"

#include <zlib.h>

#include <algorithm>

#include "readers/BinaryValues.h"
#include "readers/Checked.h"
#include "readers/ConvertedField.h"
#include "readers/TextNumbers.h"

namespace {

// Gives the six bits a character stands for, or -1 outside the alphabet. '=' also gives -1, so
// decodeQuartet handles padding itself.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

bool base64Space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

[[noreturn]] void endsInside(const std::string& what) {
    throw ConvertError("truncated: the file ends inside " + what);
}

}  // namespace

// Packs four six-bit values into 24 bits and splits them into three bytes: "TWFu" gives 19, 22, 5,
// 46 and so "Man". It overwrites pending_, so it may be called only once the earlier bytes have
// been taken.
bool BlockSource::decodeQuartet(const std::string& what) {
    int values[4] = {0, 0, 0, 0};
    int filled = 0;
    int padding = 0;
    while (filled < 4) {
        while (at_ < input_.size() && base64Space(input_[at_])) {
            ++at_;
        }
        if (at_ == input_.size()) {
            // Text may end between quartets, which is for the caller to judge; an end within one
            // is a cut file.
            if (filled == 0) {
                return false;
            }
            endsInside(what);
        }
        const char c = input_[at_];
        const int value = c == '=' ? 0 : base64Value(c);
        // Padding fills the end of a quartet that holds at least two characters.
        const bool valid = c == '=' ? filled >= 2 : value >= 0 && padding == 0;
        if (!valid) {
            throw ConvertError(what + " is not base64: " + quoted(std::string_view(&c, 1)) +
                               " at character " + std::to_string(at_));
        }
        padding += c == '=';
        values[filled++] = value;
        ++at_;
    }
    const uint32_t group =
        (static_cast<uint32_t>(values[0]) << 18) | (static_cast<uint32_t>(values[1]) << 12) |
        (static_cast<uint32_t>(values[2]) << 6) | static_cast<uint32_t>(values[3]);
    pending_[0] = static_cast<unsigned char>(group >> 16);
    pending_[1] = static_cast<unsigned char>(group >> 8);
    pending_[2] = static_cast<unsigned char>(group);
    pendingAt_ = 0;
    // Each '=' drops one byte: "TQ==" leaves only "M". Padding is at most 2, so a decoded quartet
    // yields at least one byte. Decoding may go on after a padded quartet, which lets a separately
    // padded header and data follow each other.
    pendingEnd_ = 3 - padding;
    return true;
}

uint64_t BlockSource::bytesLeft() const {
    const uint64_t rest = input_.size() - at_;
    if (!base64_) {
        return rest;
    }
    // White space and padding count as if they held data, so this can be too high: "TQ==" counts
    // as 3 bytes but decodes to 1.
    return static_cast<uint64_t>(pendingEnd_ - pendingAt_) + rest / 4 * 3;
}

void BlockSource::read(uint64_t count, std::vector<unsigned char>& out, const std::string& what) {
    out.clear();
    // Checked before the reserve, so a huge declared count is refused without asking for memory.
    // For base64 the check is only an upper bound, and the loop below can still run out.
    if (count > bytesLeft()) {
        endsInside(what);
    }
    if (!base64_) {
        const unsigned char* start = reinterpret_cast<const unsigned char*>(input_.data()) + at_;
        out.assign(start, start + count);
        at_ += static_cast<size_t>(count);
        return;
    }
    out.reserve(static_cast<size_t>(count));
    while (out.size() < count) {
        // Bytes left from the last quartet are used first. A 4-byte read decodes two quartets, 6
        // bytes, and keeps 2 for the next read.
        if (pendingAt_ == pendingEnd_ && !decodeQuartet(what)) {
            endsInside(what);
        }
        const uint64_t take =
            std::min<uint64_t>(static_cast<uint64_t>(pendingEnd_ - pendingAt_), count - out.size());
        out.insert(out.end(), pending_ + pendingAt_, pending_ + pendingAt_ + take);
        pendingAt_ += static_cast<int>(take);
    }
}

bool BlockSource::atEnd() const {
    if (pendingAt_ != pendingEnd_) {
        return false;
    }
    // In raw data white space is a value like any other, so only the exact end counts.
    if (!base64_) {
        return at_ == input_.size();
    }
    return std::all_of(input_.begin() + static_cast<std::ptrdiff_t>(at_), input_.end(),
                       base64Space);
}

uint64_t BlockHeader::storedDataBytes() const {
    // No sizes means uncompressed data, stored as is, or zlib data of zero blocks, where dataBytes
    // is 0 too.
    if (compressedSizes.empty()) {
        return dataBytes;
    }
    uint64_t stored = 0;
    for (const uint64_t size : compressedSizes) {
        stored += size;  // checked to fit when the header was read
    }
    return stored;
}

BlockHeader readBlockHeader(BlockSource& source, const BlockFormat& format,
                            const std::string& what) {
    const uint64_t h = static_cast<uint64_t>(format.headerSize);
    const std::string inHeader = "the header of " + what;
    std::vector<unsigned char> bytes;
    // Decodes the n-th number of whatever was last read into bytes, so values needed later are
    // copied out before the next read.
    auto number = [&](uint64_t n) {
        return readUnsigned(bytes.data() + n * h, format.headerSize, format.littleEndian);
    };
    BlockHeader header;
    if (!format.zlib) {
        source.read(h, bytes, inHeader);
        header.headerBytes = h;
        header.dataBytes = number(0);
        if (header.dataBytes > source.bytesLeft()) {
            endsInside(what);
        }
        return header;
    }
    // zlib: the number of blocks, the uncompressed size of a block and of the last one (0
    // when it is whole), then the compressed size of each block.
    source.read(3 * h, bytes, inHeader);
    const uint64_t blocks = number(0);
    header.blockSize = number(1);
    header.lastSize = number(2);
    // Dividing avoids an overflow in blocks * h and bounds the table: with 1000 bytes left and
    // 8-byte numbers, at most 125 blocks pass.
    if (blocks > source.bytesLeft() / h) {
        endsInside(inHeader);
    }
    source.read(blocks * h, bytes, inHeader);
    header.headerBytes = (3 + blocks) * h;
    // Sized in full before the loop, because blockBytes recognizes the last block by the size of
    // this vector.
    header.compressedSizes.resize(static_cast<size_t>(blocks));
    const uint64_t available = source.bytesLeft();
    uint64_t stored = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t compressed = number(b);
        header.compressedSizes[static_cast<size_t>(b)] = compressed;
        const std::string block = "zlib block " + std::to_string(b) + " of " + what;
        // The running sum is compared, so blocks that fit singly but not together are refused at
        // the first one that passes the end.
        if (!addFits(stored, compressed, stored) || stored > available) {
            endsInside(block);
        }
        const uint64_t size = header.blockBytes(static_cast<size_t>(b));
        if (size > inflateBound(compressed)) {
            throw ConvertError(block + " declares " + std::to_string(size) +
                               " bytes, more than its " + std::to_string(compressed) +
                               " compressed bytes can hold");
        }
        // Three blocks with blockSize 32768 and lastSize 1000 add up to 66536 bytes; with lastSize
        // 0 they add up to 98304.
        header.dataBytes = checkedAdd(header.dataBytes, size, "the size of " + what);
    }
    return header;
}

std::vector<unsigned char> readBlockData(BlockSource& source, const BlockHeader& header,
                                         const BlockFormat& format, const std::string& what) {
    std::vector<unsigned char> values;
    if (!format.zlib) {
        source.read(header.dataBytes, values, what);
        return values;
    }
    // Bounds the allocation below by what the remaining input could inflate to.
    if (header.dataBytes > inflateBound(source.bytesLeft())) {
        endsInside(what);
    }
    values.resize(static_cast<size_t>(header.dataBytes));
    std::vector<unsigned char> stored;
    uint64_t out = 0;
    for (size_t b = 0; b < header.compressedSizes.size(); ++b) {
        const std::string block = "zlib block " + std::to_string(b) + " of " + what;
        const uint64_t size = header.blockBytes(b);
        // Keeps the output inside values should the header's sizes disagree with its dataBytes;
        // out never exceeds dataBytes, so the subtraction cannot wrap.
        if (size > header.dataBytes - out) {
            throw ConvertError("the size of " + what + " is inconsistent");
        }
        source.read(header.compressedSizes[b], stored, block);
        // uncompress2 takes the room and the input length in these two and returns in them the
        // bytes written and consumed.
        uLongf produced = static_cast<uLongf>(size);
        uLong used = static_cast<uLong>(stored.size());
        const int status = uncompress2(values.data() + out, &produced, stored.data(), &used);
        // Z_OK alone is not enough: zlib also returns it for a stream that ends short of the room
        // given or before the end of the stored bytes.
        if (status != Z_OK || produced != size || used != stored.size()) {
            const std::string cause = status != Z_OK     ? zError(status)
                                      : produced != size ? "it inflates to fewer bytes"
                                                         : "bytes after the end of its stream";
            throw ConvertError(block + " does not inflate to its " + std::to_string(size) +
                               " bytes (zlib: " + cause + ")");
        }
        out += produced;
    }
    return values;
}
