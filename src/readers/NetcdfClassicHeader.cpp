/*
 * Walks the header of a classic NetCDF file held in memory and throws ConvertError at the first
 * thing that is inconsistent or runs past the end of the file. A single position, `at_`, moves
 * forward through the header as fields are taken, so the parts must be read in file order: record
 * count, dimensions, global attributes, variables. Variables refer to dimensions by index and need
 * that list complete. When the walk ends, the position is the header's end, against which the
 * extents of the variables' data are checked. The data itself is not read, and success is simply a
 * return without an exception.
 */
#include "readers/NetcdfClassicHeader.h"

#include <string>
#include <vector>

#include "readers/BinaryValues.h"
#include "readers/Checked.h"
#include "readers/ConvertedField.h"
#include "readers/TextNumbers.h"

namespace {

// List tags of the header.
constexpr uint64_t dimensionTag = 0x0A;
constexpr uint64_t variableTag = 0x0B;
constexpr uint64_t attributeTag = 0x0C;

// The longest name the NetCDF library hands back into a caller's buffer (NC_MAX_NAME).
constexpr uint64_t longestName = 256;

[[noreturn]] void damaged(const std::string& why) {
    throw ConvertError("the NetCDF header is damaged: " + why);
}

struct Variable {
    std::string name;
    uint64_t bytes = 0;   // one record's bytes for a record variable, else all its bytes
    uint64_t padded = 0;  // bytes rounded up to a multiple of 4, as the library lays them out
    uint64_t begin = 0;
    bool isRecord = false;
};

// Good for one `check()`: the lists it gathers are appended to and not cleared, so a second call
// would find the first one's dimensions. It keeps pointers into the file's bytes, which must stay
// valid meanwhile.
class ClassicHeader {
public:
    // The version fixes the field widths: counts and offsets take 4 and 4 bytes in version 1, 4
    // and 8 in version 2, 8 and 8 in version 5. Type codes run to 6, or to 11 in version 5.
    ClassicHeader(std::string_view file, int version)
        : p_(reinterpret_cast<const unsigned char*>(file.data())),
          size_(file.size()),
          countBytes_(version == 5 ? 8 : 4),
          offsetBytes_(version == 1 ? 4 : 8),
          lastType_(version == 5 ? 11 : 6) {}

    void check() {
        // Skips "CDF" and the version byte. `classicNetcdfVersion` has found those 4 bytes
        // present, so `remaining()` starts without wrapping below zero.
        at_ = 4;
        // The record count. A writer to a stream leaves all its bits set for the reader to
        // count the records by the file's size, but the library takes it as it stands, so
        // it is checked as it stands.
        const uint64_t records = count();
        readDimensions();
        attributes();
        readVariables();
        checkExtent(records);
    }

private:
    void readDimensions() {
        // The smallest entry is a name length, a name padded to 4 bytes and a dimension length: 12
        // bytes with 4-byte counts.
        const uint64_t n = listLength(dimensionTag, "dimensions", 2 * countBytes_ + 4);
        for (uint64_t d = 0; d < n; ++d) {
            const std::string name = readName("dimension");
            const uint64_t length = count();
            if (length == 0) {
                if (recordDimension_ >= 0) {
                    damaged("dimensions " +
                            quoted(dimensionNames_[static_cast<size_t>(recordDimension_)]) +
                            " and " + quoted(name) +
                            " are both of length 0 (the record dimension)");
                }
                // Length 0 marks the record dimension, whose real length is the record count. At
                // most one may exist; its 0 is stored to keep the indexes aligned but is not
                // multiplied into a variable's size.
                recordDimension_ = static_cast<int64_t>(d);
            }
            dimensionNames_.push_back(name);
            dimensionLengths_.push_back(length);
        }
    }

    void readVariables() {
        // Bytes per value, indexed by type code. Entry 0 is a filler, as codes below 1 are refused
        // before the lookup; entries 7 to 11 are reached only in version 5.
        static const uint64_t typeBytes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
        // name, dimension count, attribute list (8 bytes at least), type, size, begin
        const uint64_t n =
            listLength(variableTag, "variables", 3 * countBytes_ + 4 + 8 + 4 + offsetBytes_);
        for (uint64_t v = 0; v < n; ++v) {
            Variable variable;
            variable.name = readName("variable");
            const std::string what = "variable " + quoted(variable.name);
            const uint64_t dimensions = count();
            // Dividing the bytes left, instead of multiplying the count, cannot overflow, and an
            // absurd count is refused before the loop starts.
            if (dimensions > remaining() / countBytes_) {
                throw ConvertError("truncated: the file ends before the " +
                                   std::to_string(dimensions) + " dimensions of " + what);
            }
            // Starts at 1 so that a variable without dimensions holds one value.
            uint64_t values = 1;
            for (uint64_t d = 0; d < dimensions; ++d) {
                const uint64_t id = count();
                if (id >= dimensionLengths_.size()) {
                    damaged(what + " names dimension " + std::to_string(id) + " of " +
                            std::to_string(dimensionLengths_.size()));
                }
                // The cast cannot produce the -1 that stands for no record dimension, since `id`
                // is already below the number of dimensions. A variable naming the record
                // dimension twice is refused too, as the second use has d > 0.
                if (static_cast<int64_t>(id) == recordDimension_) {
                    if (d != 0) {
                        damaged("the record dimension " + quoted(dimensionNames_[id]) +
                                " is not the first of " + what);
                    }
                    // The record dimension is left out of the product, so `values` counts a single
                    // record.
                    variable.isRecord = true;
                } else {
                    values = checkedMultiply(values, dimensionLengths_[id], what);
                }
            }
            attributes();
            const uint64_t type = number(4);
            if (type < 1 || type > lastType_) {
                damaged(what + " has the unknown type " + std::to_string(type));
            }
            count();  // its size as the writer saw it; the library computes its own
            variable.begin = number(offsetBytes_);
            // Offsets are signed in the format, so the top bit means negative: the shift is by 31
            // for 4-byte offsets and by 63 for 8-byte ones.
            if (variable.begin >> (offsetBytes_ * 8 - 1) != 0) {
                damaged(what + " begins at a negative offset");
            }
            variable.bytes = checkedMultiply(values, typeBytes[type], what);
            // Rounds up to a multiple of 4: three 2-byte values take 6 bytes, and (6 + 3) / 4 * 4
            // gives 8. The checked addition keeps the + 3 from wrapping.
            variable.padded = checkedAdd(variable.bytes, 3, what) / 4 * 4;
            variables_.push_back(variable);
        }
    }

    // Every variable's data lies within the file, after the header.
    void checkExtent(uint64_t records) {
        // This holds only after `readVariables` has consumed the last entry.
        const uint64_t headerEnd = at_;
        uint64_t recordBytes = 0;  // the bytes of one record of all record variables
        const Variable* firstRecord = nullptr;
        for (const Variable& variable : variables_) {
            if (variable.begin < headerEnd) {
                damaged("the data of variable " + quoted(variable.name) +
                        " begins inside the header");
            }
            if (variable.isRecord) {
                recordBytes = checkedAdd(recordBytes, variable.padded, "a record");
                firstRecord = firstRecord == nullptr ? &variable : firstRecord;
            }
        }
        // A lone record variable is stored without padding between its records.
        if (firstRecord != nullptr && recordBytes == firstRecord->padded) {
            recordBytes = firstRecord->bytes;
        }
        uint64_t required = headerEnd;
        for (const Variable& variable : variables_) {
            // Stays 0 for a record variable in a file with no records, which then asks for no
            // data.
            uint64_t end = 0;
            if (!variable.isRecord) {
                end =
                    checkedAdd(variable.begin, variable.bytes, "variable " + quoted(variable.name));
            } else if (records > 0) {
                const std::string what = "the record data of variable " + quoted(variable.name);
                // The last record needs its own bytes but not its padding. With begin 200, 10
                // records and two record variables of 6 and 8 bytes, a record takes 8 + 8 = 16
                // bytes, and the first variable ends at 200 + 9 * 16 + 6 = 350.
                end = checkedAdd(checkedAdd(variable.begin,
                                            checkedMultiply(records - 1, recordBytes, what), what),
                                 variable.bytes, what);
            }
            required = std::max(required, end);
        }
        // Only a shortage is refused; extra bytes after the last variable are accepted.
        if (required > size_) {
            throw ConvertError("truncated: the file holds " + std::to_string(size_) +
                               " bytes, its variables need " + std::to_string(required));
        }
    }

    // Does not wrap, because `at_` is advanced only after a check that the bytes are there.
    uint64_t remaining() const { return size_ - at_; }

    uint64_t number(int bytes) {
        if (static_cast<uint64_t>(bytes) > remaining()) {
            throw ConvertError("truncated: the file ends inside the NetCDF header");
        }
        const uint64_t value = readUnsigned(p_ + at_, bytes, false);
        at_ += static_cast<size_t>(bytes);
        return value;
    }
    uint64_t count() { return number(countBytes_); }

    // The tag and length of a list whose entries take at least `entryBytes` bytes each.
    uint64_t listLength(uint64_t tag, const char* what, uint64_t entryBytes) {
        const uint64_t found = number(4);
        const uint64_t n = count();
        // An empty list may carry either the tag 0 or its own tag; a list with entries must carry
        // its own.
        if (n == 0) {
            if (found != 0 && found != tag) {
                damaged(std::string("its empty list of ") + what + " has the tag " +
                        std::to_string(found));
            }
            return 0;
        }
        if (found != tag) {
            damaged(std::string("its list of ") + what + " has the tag " + std::to_string(found));
        }
        // `entryBytes` is a lower bound, so this refuses only counts that cannot fit: with 100
        // bytes left and 12 per entry, 8 pass and 9 do not. It bounds the caller's loop, while
        // each entry is still checked as it is read.
        if (n > remaining() / entryBytes) {
            throw ConvertError("truncated: the file ends before the " + std::to_string(n) + " " +
                               what + " the NetCDF header declares");
        }
        return n;
    }

    // `bytes` bytes and the padding to the next multiple of 4.
    std::string_view take(uint64_t bytes, const std::string& what) {
        // The outer remainder turns 4 into 0 for sizes already aligned: 5 bytes get 3 of padding,
        // 8 get none.
        const uint64_t padding = (4 - bytes % 4) % 4;
        // The size is tested first, so the subtraction in the second test cannot wrap.
        if (bytes > remaining() || padding > remaining() - bytes) {
            throw ConvertError("truncated: the file ends before " + what);
        }
        // A view into the file's bytes, not a copy; `readName` copies it into a string to keep.
        const std::string_view taken(reinterpret_cast<const char*>(p_ + at_),
                                     static_cast<size_t>(bytes));
        at_ += static_cast<size_t>(bytes + padding);
        return taken;
    }

    std::string readName(const char* of) {
        const uint64_t length = count();
        const std::string what = "the " + std::to_string(length) + "-byte name of a " + of;
        if (length == 0 || length > longestName) {
            // Checked before the file's end: the library copies names into buffers of this
            // size, and a name of any length reads as too long rather than as truncated.
            if (length == 0) {
                damaged(std::string("a ") + of + " has an empty name");
            }
            damaged(std::string("a ") + of + " has a name of " + std::to_string(length) +
                    " bytes; at most " + std::to_string(longestName) + " are allowed");
        }
        return std::string(take(length, what));
    }

    // Serves both the global attributes and those of each variable. The values are checked for
    // room and skipped, which leaves `at_` at the field after the list.
    void attributes() {
        static const uint64_t typeBytes[] = {0, 1, 1, 2, 4, 4, 8, 1, 2, 4, 8, 8};
        // name, type, value count
        const uint64_t n = listLength(attributeTag, "attributes", 2 * countBytes_ + 4 + 4);
        for (uint64_t a = 0; a < n; ++a) {
            const std::string name = readName("attribute");
            const std::string what = "attribute " + quoted(name);
            const uint64_t type = number(4);
            if (type < 1 || type > lastType_) {
                damaged(what + " has the unknown type " + std::to_string(type));
            }
            const uint64_t values = count();
            // The type check above rules out the table's 0, so the division is valid. Once this
            // passes, the product below is at most the bytes left and cannot overflow.
            if (values > remaining() / typeBytes[type]) {
                throw ConvertError("truncated: the file ends before the " + std::to_string(values) +
                                   " values of " + what);
            }
            take(values * typeBytes[type], "the values of " + what);
        }
    }

    const unsigned char* p_;
    uint64_t size_;
    size_t at_ = 0;
    int countBytes_;
    int offsetBytes_;
    uint64_t lastType_;
    // Index into the two lists below, or -1 while no dimension of length 0 has been met.
    int64_t recordDimension_ = -1;
    std::vector<std::string> dimensionNames_;
    std::vector<uint64_t> dimensionLengths_;
    std::vector<Variable> variables_;
};

}  // namespace

// The fourth byte is compared as a number, not as a digit: "CDF" followed by the byte 1 is version
// 1, while "CDF1" in text gives 0.
int classicNetcdfVersion(std::string_view bytes) {
    if (bytes.size() < 4 || bytes.substr(0, 3) != "CDF") {
        return 0;
    }
    const int version = static_cast<unsigned char>(bytes[3]);
    return version == 1 || version == 2 || version == 5 ? version : 0;
}

// Bytes that are not a classic header of a known version pass without a check or an exception, so
// returning does not mean that the bytes are classic NetCDF.
void checkClassicNetcdfHeader(std::string_view bytes) {
    const int version = classicNetcdfVersion(bytes);
    if (version != 0) {
        ClassicHeader(bytes, version).check();
    }
}
