// What the binary readers share: numbers of a given type and byte order read from raw bytes.
#pragma once

#include <cstdint>
#include <cstring>

// A numeric element type of the binary formats.
enum class ElementType {
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float32,
    Float64
};

inline int elementSize(ElementType type) {
    switch (type) {
    case ElementType::Int8:
    case ElementType::UInt8:
        return 1;
    case ElementType::Int16:
    case ElementType::UInt16:
        return 2;
    case ElementType::Int32:
    case ElementType::UInt32:
    case ElementType::Float32:
        return 4;
    default:
        return 8;
    }
}

inline bool hostIsLittleEndian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The element of `type` at `bytes`, stored little-endian or big-endian, as a double
// (exact for every type but 64-bit integers beyond 2^53).
inline double readElement(const unsigned char* bytes, ElementType type, bool littleEndian) {
    unsigned char b[8];
    const int size = elementSize(type);
    if (littleEndian == hostIsLittleEndian()) {
        std::memcpy(b, bytes, size);
    } else {
        for (int n = 0; n < size; ++n) {
            b[n] = bytes[size - 1 - n];
        }
    }
    switch (type) {
    case ElementType::Int8: {
        int8_t v;
        std::memcpy(&v, b, 1);
        return v;
    }
    case ElementType::UInt8:
        return b[0];
    case ElementType::Int16: {
        int16_t v;
        std::memcpy(&v, b, 2);
        return v;
    }
    case ElementType::UInt16: {
        uint16_t v;
        std::memcpy(&v, b, 2);
        return v;
    }
    case ElementType::Int32: {
        int32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }
    case ElementType::UInt32: {
        uint32_t v;
        std::memcpy(&v, b, 4);
        return v;
    }
    case ElementType::Int64: {
        int64_t v;
        std::memcpy(&v, b, 8);
        return static_cast<double>(v);
    }
    case ElementType::UInt64: {
        uint64_t v;
        std::memcpy(&v, b, 8);
        return static_cast<double>(v);
    }
    case ElementType::Float32: {
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
    case ElementType::Float64: {
        double v;
        std::memcpy(&v, b, 8);
        return v;
    }
    }
    return 0.0;
}

// An unsigned integer of `size` bytes (4 or 8) at `bytes` in the given byte order.
inline uint64_t readUnsigned(const unsigned char* bytes, int size, bool littleEndian) {
    uint64_t value = 0;
    for (int n = 0; n < size; ++n) {
        const int at = littleEndian ? size - 1 - n : n;
        value = (value << 8) | bytes[at];
    }
    return value;
}
