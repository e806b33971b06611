// The binary blocks of VTK XML files: an array's values stored after a header of sizes,
// uncompressed or in zlib blocks, as raw bytes (appended raw data) or as base64 text
// (inline binary arrays, appended base64 data).
//
// A header is read and checked before anything is made for the data it declares: every
// size fits 64 bits and the bytes that are left, and a zlib block may claim no more than
// inflateBound of its compressed bytes, so that the data of a header that passes take no
// more room than the input can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How the file stores its headers: 4 (UInt32) or 8 (UInt64) bytes a number, the byte
// order, and whether the data are in zlib blocks.
struct BlockFormat {
    int headerSize = 4;
    bool littleEndian = true;
    bool zlib = false;
};

// The stored bytes of one array's block, read in order: the file's bytes as they are, or
// base64 text decoded only as far as it is read. Base64 is decoded quartet by quartet,
// white space skipped: VTK encodes the header and the data as separate padded runs, or as
// one, and either reads the same.
class BlockSource {
public:
    static BlockSource raw(std::string_view bytes) { return BlockSource(bytes, false); }
    static BlockSource base64(std::string_view text) { return BlockSource(text, true); }

    // Replaces `out` with the next `count` bytes. Throws "truncated: the file ends inside
    // WHAT" when fewer are left, and a ConvertError naming WHAT on text that is no base64.
    void read(uint64_t count, std::vector<unsigned char>& out, const std::string& what);
    // The most bytes that can be left: exact for raw bytes, 3 for every 4 characters of text.
    uint64_t bytesLeft() const;
    // Bytes or characters of the input passed so far.
    size_t consumed() const { return at_; }
    // True when nothing is left but white space (and no decoded byte is left over).
    bool atEnd() const;

private:
    BlockSource(std::string_view input, bool base64) : input_(input), base64_(base64) {}
    // Decodes the next quartet into pending_; false at the end of the text.
    bool decodeQuartet(const std::string& what);

    std::string_view input_;
    bool base64_;
    size_t at_ = 0;
    unsigned char pending_[3] = {0, 0, 0};  // decoded bytes of a quartet not yet read
    int pendingAt_ = 0;
    int pendingEnd_ = 0;
};

// What a block's header declares.
struct BlockHeader {
    uint64_t headerBytes = 0;  // the header's own bytes
    uint64_t dataBytes = 0;    // the values' bytes, uncompressed
    // zlib: the uncompressed bytes of each block but the last, of the last, and the stored
    // bytes of each block.
    uint64_t blockSize = 0;
    uint64_t lastSize = 0;
    std::vector<uint64_t> compressedSizes;

    // The bytes stored after the header.
    uint64_t storedDataBytes() const;
    // The uncompressed bytes of zlib block `b`.
    uint64_t blockBytes(size_t b) const {
        return b + 1 == compressedSizes.size() && lastSize != 0 ? lastSize : blockSize;
    }
};

// Reads and checks the header at the source's position. WHAT names the array in messages.
BlockHeader readBlockHeader(BlockSource& source, const BlockFormat& format,
                            const std::string& what);

// Reads the data that `header` declares from the source (at the end of the header),
// inflating zlib blocks: each must inflate to exactly its declared bytes from exactly its
// stored bytes.
std::vector<unsigned char> readBlockData(BlockSource& source, const BlockHeader& header,
                                         const BlockFormat& format, const std::string& what);
