// NumPy's files read from bytes: the .npy array (magic, version, header dictionary, data)
// and the zip archive of .npy members that an .npz is (its directory, and each member's
// bytes, stored or inflated). Every size and offset from the bytes is checked against what
// the bytes hold before it is used; a failure is a ConvertError naming the cause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/BinaryValues.h"

// One array: its element type, order and shape, and a view of its elements.
struct NpyArray {
    std::string what;  // how messages name it: "the array", or "array \"u.npy\""
    std::string name;  // the member's name in an archive, empty for an .npy
    ElementType type = ElementType::Float32;
    bool littleEndian = true;
    bool fortranOrder = false;
    std::vector<int64_t> shape;
    int64_t elements = 0;  // the product of the shape: from 1 to maxFieldValues
    const unsigned char* data = nullptr;
    std::vector<unsigned char> owned;  // the inflated member that `data` points into

    NpyArray() = default;
    NpyArray(NpyArray&&) = default;  // `data` stays valid: the buffer moves with `owned`
    NpyArray& operator=(NpyArray&&) = default;
    NpyArray(const NpyArray&) = delete;
    NpyArray& operator=(const NpyArray&) = delete;

    // Elements between neighbours along each axis, in this array's own order.
    std::vector<int64_t> strides() const;
    // Element `element` (0 to elements - 1, in memory order) as a double.
    double value(int64_t element) const {
        return readElement(data + element * elementSize(type), type, littleEndian);
    }
};

// What the header dictionary of an .npy says.
struct NpyHeader {
    ElementType type = ElementType::Float32;
    bool littleEndian = true;
    bool fortranOrder = false;
    std::vector<int64_t> shape;
    std::string shapeText;  // as the file spells it, for messages
};

// The header dictionary ({'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }),
// `what` naming the array in messages. Refuses anything else: a key missing, twice or
// unknown, brackets that do not balance, a type other than float32 or float64, a shape
// that is not a tuple of whole numbers.
NpyHeader parseNpyHeader(std::string_view text, const std::string& what);

// The array in the `size` bytes at `bytes` (an .npy file, or a member of an .npz). Its shape
// is refused when a size is negative or zero or the product exceeds the program's cap, its
// data when they fall short of the shape or outlast it.
NpyArray parseNpy(const unsigned char* bytes, size_t size, const std::string& what);

// One member of a zip archive, as the central directory describes it.
struct ZipMember {
    std::string name;
    int method = 0;
    int flags = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeader = 0;
};

// The zip archive's members, from its end record (zip64 too) and central directory. The
// directory must lie within the file before its end record, and hold exactly its entries.
struct ZipDirectory {
    std::vector<ZipMember> members;
    uint64_t offset = 0;  // where the directory starts: every member's bytes lie before it
};
ZipDirectory readZipDirectory(std::string_view file);

// The bytes of a member: a view of `file` when stored; inflated into `room` when deflated,
// `room` sized only once the declared size is known to be within what the compressed bytes
// can inflate to, what an array of the program's cap takes and what the member's own .npy
// header needs (a larger size is refused before anything is inflated), and inflated no
// further than that size. The sizes and the CRC are checked.
std::string_view zipMemberBytes(std::string_view file, const ZipDirectory& directory,
                                const ZipMember& member, std::vector<unsigned char>& room);

// What a member holds as a listing of the archive shows it: its shape and the type of its
// values as numpy names them, "(64, 64, 64) float32", in printable form; "" when it is no
// NumPy array that can be read. Only its header is read (a deflated member is inflated no
// further than 64 KiB).
std::string npzMemberSummary(std::string_view file, const ZipDirectory& directory,
                             const ZipMember& member);

// A member read as an .npy array.
NpyArray readNpzMember(std::string_view file, const ZipDirectory& directory,
                       const ZipMember& member);
// A member's array header alone (its type, order and shape; no data), from its head: a
// deflated member is inflated no further than its header. A member whose head cannot be had
// (its stream breaks or ends inside it) is read whole, and refused with the cause.
NpyArray readNpzMemberHeader(std::string_view file, const ZipDirectory& directory,
                             const ZipMember& member);
