// Where the field reader's bytes come from: a file, read in blocks of a fixed size, or a
// span of memory. The reader asks for one piece at a time and keeps nothing of a piece once
// it has asked for the next, so a read holds one block whatever the file's lines are like.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class GslibByteSource {
public:
    virtual ~GslibByteSource() = default;

    // The next piece as [begin, end), never empty; false at the end of the input or after
    // a failure. The previous piece is invalid from then on.
    virtual bool next(const char*& begin, const char*& end) = 0;

    // True when the input could not be read (not opened, not a regular file, a read error,
    // no memory for the block); outOfMemory() tells the last apart.
    bool failed() const { return failure; }
    bool outOfMemory() const { return noMemory; }

protected:
    bool failure = false;
    bool noMemory = false;
};

// A regular file, read in blocks of at most `blockBytes`. Anything else (a directory, a
// FIFO, a device) counts as a file that cannot be read. The holes of a sparse file (a
// download preallocated and never filled) are handed out as NUL bytes without reading
// them, so that they cost neither disk reads nor page cache.
class GslibFileSource final : public GslibByteSource {
public:
    static constexpr size_t blockBytes = size_t{1} << 20;

    explicit GslibFileSource(const std::string& path);
    ~GslibFileSource() override;
    GslibFileSource(const GslibFileSource&) = delete;
    GslibFileSource& operator=(const GslibFileSource&) = delete;

    bool next(const char*& begin, const char*& end) override;

private:
    // At `offset`: true with the end of the hole there (NUL bytes the file system keeps no
    // blocks for), false with dataEnd updated when there is data to read.
    bool inHole(long long& holeEnd);

    int fd = -1;
    size_t capacity = 0;
    std::unique_ptr<char[]> buffer;
    long long offset = 0;   // of the next byte to hand out
    long long dataEnd = 0;  // end of the data region known to hold `offset`
    bool zeroed = false;    // the buffer holds NUL bytes only
};

// Bytes in memory, handed over whole or, with `pieceBytes` above 0, in pieces of that size
// (the tests cut inputs at every place this way).
class GslibMemorySource final : public GslibByteSource {
public:
    explicit GslibMemorySource(std::string_view bytes, size_t pieceBytes = 0)
        : rest(bytes), piece(pieceBytes) {}

    bool next(const char*& begin, const char*& end) override;

private:
    std::string_view rest;
    size_t piece;
};
