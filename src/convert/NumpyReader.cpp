// NumPy arrays: .npy (one float32 or float64 array, C or Fortran order) and .npz (a zip
// of .npy members, stored or deflated; the zip directory is read here, zlib inflates).
//
// --layout names the array's axes in order: xyzc (the default, array[i, j, k, component]),
// zyxc, cxyz or czyx. In an .npz, --vars names two or three arrays of the same shape, one
// per component, with layout xyz (the default) or zyx; or one array read as an .npy.
#include <zlib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ConvertedField.h"
#include "Readers.h"
#include "BinaryValues.h"
#include "Components.h"

namespace {

struct NpyArray {
    std::string name;
    ElementType type = ElementType::Float32;
    bool littleEndian = true;
    bool fortranOrder = false;
    std::vector<int64_t> shape;
    const unsigned char* data = nullptr;
    std::vector<unsigned char> owned;  // the inflated member of an .npz

    // Elements between neighbours along each axis.
    std::vector<int64_t> strides() const {
        std::vector<int64_t> result(shape.size(), 1);
        if (fortranOrder) {
            for (size_t d = 1; d < shape.size(); ++d) {
                result[d] = result[d - 1] * shape[d - 1];
            }
        } else {
            for (size_t d = shape.size() - 1; d-- > 0;) {
                result[d] = result[d + 1] * shape[d + 1];
            }
        }
        return result;
    }
    double value(int64_t element) const {
        return readElement(data + element * elementSize(type), type, littleEndian);
    }
};

// The value of `key` in the header dictionary, up to the next ',' outside brackets.
std::string dictionaryValue(std::string_view header, const std::string& key) {
    size_t at = header.find("'" + key + "'");
    if (at == std::string_view::npos) {
        at = header.find("\"" + key + "\"");
    }
    if (at == std::string_view::npos) {
        return "";
    }
    at = header.find(':', at);
    if (at == std::string_view::npos) {
        return "";
    }
    ++at;
    int depth = 0;
    size_t end = at;
    for (; end < header.size(); ++end) {
        const char c = header[end];
        if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            --depth;
        } else if ((c == ',' || c == '}') && depth == 0) {
            break;
        }
    }
    std::string value(header.substr(at, end - at));
    value.erase(0, value.find_first_not_of(" "));
    value.erase(value.find_last_not_of(" ") + 1);
    return value;
}

NpyArray parseNpy(const unsigned char* bytes, size_t size, const std::string& name) {
    static const unsigned char magic[] = {0x93, 'N', 'U', 'M', 'P', 'Y'};
    if (size < 10 || !std::equal(magic, magic + 6, bytes)) {
        throw ConvertError(name + " is not a NumPy array (no \\x93NUMPY magic)");
    }
    const int major = bytes[6];
    size_t headerLength = 0;
    size_t headerStart = 0;
    if (major == 1) {
        headerLength = static_cast<size_t>(readUnsigned(bytes + 8, 2, true));
        headerStart = 10;
    } else if (major == 2 || major == 3) {
        if (size < 12) {
            throw ConvertError("truncated: " + name + " ends inside its header");
        }
        headerLength = static_cast<size_t>(readUnsigned(bytes + 8, 4, true));
        headerStart = 12;
    } else {
        throw ConvertError(name + ": NumPy format version " + std::to_string(major) +
                           " is not supported");
    }
    if (headerStart + headerLength > size) {
        throw ConvertError("truncated: " + name + " ends inside its header");
    }
    const std::string_view header(reinterpret_cast<const char*>(bytes) + headerStart, headerLength);
    NpyArray array;
    array.name = name;
    std::string descr = dictionaryValue(header, "descr");
    if (descr.size() >= 2 && (descr.front() == '\'' || descr.front() == '"')) {
        descr = descr.substr(1, descr.size() - 2);
    }
    if (descr == "<f4" || descr == "=f4" || descr == ">f4" || descr == "<f8" || descr == "=f8" ||
        descr == ">f8") {
        array.littleEndian =
            descr[0] == '>' ? false : (descr[0] == '<' ? true : hostIsLittleEndian());
        array.type = descr[2] == '4' ? ElementType::Float32 : ElementType::Float64;
    } else {
        throw ConvertError(name + " holds " + (descr.empty() ? "an unknown type" : descr) +
                           " values; only float32 and float64 are converted");
    }
    const std::string order = dictionaryValue(header, "fortran_order");
    if (order != "True" && order != "False") {
        throw ConvertError(name + ": the header has no fortran_order");
    }
    array.fortranOrder = order == "True";
    const std::string shape = dictionaryValue(header, "shape");
    if (shape.empty() || shape.front() != '(') {
        throw ConvertError(name + ": the header has no shape");
    }
    size_t at = 1;
    while (at < shape.size()) {
        while (at < shape.size() && (shape[at] == ' ' || shape[at] == ',')) {
            ++at;
        }
        if (at >= shape.size() || shape[at] == ')') {
            break;
        }
        size_t used = 0;
        try {
            array.shape.push_back(std::stoll(shape.substr(at), &used));
        } catch (const std::exception&) {
            throw ConvertError(name + ": cannot read the shape " + shape);
        }
        at += used;
        while (at < shape.size() && (shape[at] == 'L')) {
            ++at;
        }
    }
    const size_t dataStart = headerStart + headerLength;
    // Sizes are checked against the program's limit before the data, so that the product
    // below cannot overflow.
    int64_t elements = 1;
    for (const int64_t length : array.shape) {
        if (length < 1) {
            throw ConvertError(name + " has an empty axis (shape " + shape + ")");
        }
        if (length > maxFieldValues || elements * length > maxFieldValues) {
            throw ConvertError(name + " has more than the program's limit of " +
                               std::to_string(maxFieldValues) + " values (shape " + shape + ")");
        }
        elements *= length;
    }
    const uint64_t needed = static_cast<uint64_t>(elements) * elementSize(array.type);
    if (size - dataStart < needed) {
        throw ConvertError("truncated: " + name + " holds " + std::to_string(size - dataStart) +
                           " bytes of data, its shape needs " + std::to_string(needed));
    }
    array.data = bytes + dataStart;
    return array;
}

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "(";
    for (size_t d = 0; d < shape.size(); ++d) {
        text += (d > 0 ? ", " : "") + std::to_string(shape[d]);
    }
    return text + ")";
}

// One four-dimensional array, its axes named by a layout of x, y, z and c.
ConvertedField convertVectorArray(const NpyArray& array, std::string layout, Progress& progress) {
    if (layout.empty()) {
        layout = "xyzc";
    }
    if (layout.size() != 4) {
        throw ConvertError("--layout " + layout +
                           " names three axes; one array takes xyzc, "
                           "zyxc, cxyz or czyx");
    }
    if (array.shape.size() != 4) {
        throw ConvertError(array.name + " has shape " + shapeText(array.shape) +
                           "; a field is four-dimensional (--layout " + layout + ")");
    }
    const std::vector<int64_t> strides = array.strides();
    int64_t size[4] = {0, 0, 0, 0};  // x, y, z, c
    int64_t stride[4] = {0, 0, 0, 0};
    for (size_t d = 0; d < 4; ++d) {
        const size_t axis = std::string("xyzc").find(layout[d]);
        size[axis] = array.shape[d];
        stride[axis] = strides[d];
    }
    if (size[3] < 2 || size[3] > 3) {
        throw ConvertError(array.name + " has shape " + shapeText(array.shape) + ": " +
                           std::to_string(size[3]) + " components along c (--layout " + layout +
                           "); a field has two or three");
    }
    std::vector<std::string> names = {"vx", "vy", "vz"};
    names.resize(static_cast<size_t>(size[3]));
    ConvertedField converted;
    converted.allocate(size[0], size[1], size[2], names);
    const int64_t components = size[3];
    for (int64_t k = 0; k < size[2]; ++k) {
        for (int64_t j = 0; j < size[1]; ++j) {
            for (int64_t i = 0; i < size[0]; ++i) {
                const int64_t node = nodeIndex(i, j, k, size[0], size[1]);
                const int64_t element = i * stride[0] + j * stride[1] + k * stride[2];
                for (int64_t c = 0; c < components; ++c) {
                    converted.store(node * components + c, array.value(element + c * stride[3]));
                }
            }
        }
        progress.update("reading", k + 1, size[2]);
    }
    return converted;
}

// Two or three three-dimensional arrays, one per component, their axes xyz or zyx.
ConvertedField convertScalarArrays(const std::vector<const NpyArray*>& arrays, std::string layout,
                                   Progress& progress) {
    if (layout.empty()) {
        layout = "xyz";
    }
    if (layout != "xyz" && layout != "zyx") {
        throw ConvertError("arrays named by --vars take --layout xyz or zyx, not " + layout);
    }
    const NpyArray& first = *arrays[0];
    for (const NpyArray* array : arrays) {
        if (array->shape.size() != 3) {
            throw ConvertError(array->name + " has shape " + shapeText(array->shape) +
                               "; each component array is three-dimensional");
        }
        if (array->shape != first.shape) {
            throw ConvertError(array->name + " has shape " + shapeText(array->shape) + ", " +
                               first.name + " has " + shapeText(first.shape));
        }
    }
    const bool reversed = layout == "zyx";
    const std::vector<int64_t> strides = first.strides();
    const int64_t size[3] = {first.shape[reversed ? 2 : 0], first.shape[1],
                             first.shape[reversed ? 0 : 2]};
    const int64_t stride[3] = {strides[reversed ? 2 : 0], strides[1], strides[reversed ? 0 : 2]};
    std::vector<std::string> names;
    for (const NpyArray* array : arrays) {
        std::string name = array->name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".npy") == 0) {
            name.resize(name.size() - 4);
        }
        names.push_back(fieldName(name, "v"));
    }
    ConvertedField converted;
    converted.allocate(size[0], size[1], size[2], names);
    const int64_t components = static_cast<int64_t>(arrays.size());
    for (int64_t c = 0; c < components; ++c) {
        const NpyArray& array = *arrays[c];
        for (int64_t k = 0; k < size[2]; ++k) {
            for (int64_t j = 0; j < size[1]; ++j) {
                for (int64_t i = 0; i < size[0]; ++i) {
                    converted.store(nodeIndex(i, j, k, size[0], size[1]) * components + c,
                                    array.value(i * stride[0] + j * stride[1] + k * stride[2]));
                }
            }
        }
        progress.update("reading", c + 1, components);
    }
    return converted;
}

// One member of a zip archive, as the central directory describes it.
struct ZipMember {
    std::string name;
    int method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeader = 0;
};

uint64_t le(const unsigned char* p, int bytes) {
    return readUnsigned(p, bytes, true);
}

std::vector<ZipMember> zipDirectory(std::string_view file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const size_t size = file.size();
    // The end record: 22 bytes and a comment of at most 65535, at the end of the file.
    size_t end = std::string_view::npos;
    for (size_t at = size >= 22 ? size - 22 : std::string_view::npos;
         at != std::string_view::npos && size - at <= 22 + 65535; --at) {
        if (le(bytes + at, 4) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == 0) {
            break;
        }
    }
    if (end == std::string_view::npos) {
        throw ConvertError("not a zip archive, or truncated (no end of central directory)");
    }
    uint64_t entries = le(bytes + end + 10, 2);
    uint64_t directorySize = le(bytes + end + 12, 4);
    uint64_t directoryOffset = le(bytes + end + 16, 4);
    if ((entries == 0xffff || directoryOffset == 0xffffffff || directorySize == 0xffffffff) &&
        end >= 20 && le(bytes + end - 20, 4) == 0x07064b50) {
        const uint64_t record = le(bytes + end - 20 + 8, 8);
        if (record > size - 56 || le(bytes + record, 4) != 0x06064b50) {
            throw ConvertError("damaged zip64 end record");
        }
        entries = le(bytes + record + 32, 8);
        directorySize = le(bytes + record + 40, 8);
        directoryOffset = le(bytes + record + 48, 8);
    }
    if (directoryOffset > size || directorySize > size - directoryOffset) {
        throw ConvertError("truncated or damaged zip archive (directory beyond the end)");
    }
    std::vector<ZipMember> members;
    size_t at = static_cast<size_t>(directoryOffset);
    const size_t directoryEnd = static_cast<size_t>(directoryOffset + directorySize);
    for (uint64_t n = 0; n < entries; ++n) {
        if (directoryEnd - at < 46 || le(bytes + at, 4) != 0x02014b50) {
            throw ConvertError("damaged zip directory");
        }
        ZipMember member;
        member.method = static_cast<int>(le(bytes + at + 10, 2));
        member.crc = static_cast<uint32_t>(le(bytes + at + 16, 4));
        member.compressedSize = le(bytes + at + 20, 4);
        member.size = le(bytes + at + 24, 4);
        const size_t nameLength = static_cast<size_t>(le(bytes + at + 28, 2));
        const size_t extraLength = static_cast<size_t>(le(bytes + at + 30, 2));
        const size_t commentLength = static_cast<size_t>(le(bytes + at + 32, 2));
        member.localHeader = le(bytes + at + 42, 4);
        if (directoryEnd - at < 46 + nameLength + extraLength + commentLength) {
            throw ConvertError("damaged zip directory");
        }
        member.name.assign(reinterpret_cast<const char*>(bytes + at + 46), nameLength);
        // A zip64 extra field holds the 64-bit values of the fields that read 0xffffffff.
        const unsigned char* extra = bytes + at + 46 + nameLength;
        for (size_t e = 0; e + 4 <= extraLength;) {
            const uint64_t id = le(extra + e, 2);
            const size_t length = static_cast<size_t>(le(extra + e + 2, 2));
            if (id == 0x0001) {
                size_t field = e + 4;
                auto next = [&](uint64_t& value) {
                    if (value == 0xffffffff && field + 8 <= e + 4 + length) {
                        value = le(extra + field, 8);
                        field += 8;
                    }
                };
                next(member.size);
                next(member.compressedSize);
                next(member.localHeader);
            }
            e += 4 + length;
        }
        members.push_back(member);
        at += 46 + nameLength + extraLength + commentLength;
    }
    return members;
}

// The bytes of a member as an .npy array: mapped when stored, inflated when deflated.
NpyArray readMember(std::string_view file, const ZipMember& member) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    const size_t size = file.size();
    if (member.localHeader > size || size - member.localHeader < 30 ||
        le(bytes + member.localHeader, 4) != 0x04034b50) {
        throw ConvertError("damaged zip member " + member.name);
    }
    const uint64_t dataStart = member.localHeader + 30 + le(bytes + member.localHeader + 26, 2) +
                               le(bytes + member.localHeader + 28, 2);
    if (dataStart > size || size - dataStart < member.compressedSize) {
        throw ConvertError("truncated: zip member " + member.name + " ends beyond the file");
    }
    const unsigned char* data = bytes + dataStart;
    std::vector<unsigned char> inflated;
    if (member.method == 8) {
        if (member.size > static_cast<uint64_t>(maxFieldValues) * 8 + 65536) {
            throw ConvertError(member.name + " is larger than the program's limit allows");
        }
        inflated.resize(static_cast<size_t>(member.size));
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            throw ConvertError("zlib cannot start");
        }
        // zlib counts in 32-bit units: feed and drain in slices.
        uint64_t in = 0;
        uint64_t out = 0;
        int status = Z_OK;
        while (status == Z_OK) {
            const uInt inSlice =
                static_cast<uInt>(std::min<uint64_t>(member.compressedSize - in, 1u << 30));
            const uInt outSlice =
                static_cast<uInt>(std::min<uint64_t>(member.size - out, 1u << 30));
            stream.next_in = const_cast<Bytef*>(data + in);
            stream.avail_in = inSlice;
            stream.next_out = inflated.data() + out;
            stream.avail_out = outSlice;
            status = inflate(&stream, Z_NO_FLUSH);
            in += inSlice - stream.avail_in;
            out += outSlice - stream.avail_out;
            if (status == Z_OK && stream.avail_in == inSlice && stream.avail_out == outSlice) {
                status = Z_BUF_ERROR;  // no progress: the stream is cut short
            }
        }
        inflateEnd(&stream);
        if (status != Z_STREAM_END || out != member.size) {
            throw ConvertError("zip member " + member.name +
                               " does not inflate (damaged or "
                               "truncated)");
        }
        data = inflated.data();
    } else if (member.method != 0) {
        throw ConvertError("zip member " + member.name + " uses compression method " +
                           std::to_string(member.method) + "; only stored and deflated");
    } else if (member.size != member.compressedSize) {
        throw ConvertError("damaged zip member " + member.name);
    }
    // The checksum catches damage that the sizes do not.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t at = 0; at < member.size; at += 1u << 30) {
        crc = crc32(crc, data + at,
                    static_cast<uInt>(std::min<uint64_t>(member.size - at, 1u << 30)));
    }
    if (crc != member.crc) {
        throw ConvertError("zip member " + member.name + " fails its CRC check (damaged)");
    }
    NpyArray array = parseNpy(data, static_cast<size_t>(member.size), member.name);
    if (!inflated.empty()) {
        array.owned = std::move(inflated);
        array.data = array.owned.data() + (array.data - data);
    }
    return array;
}

}  // namespace

ConvertedField readNpyField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const std::string_view file = bytes;
    const NpyArray array =
        parseNpy(reinterpret_cast<const unsigned char*>(file.data()), file.size(), "the array");
    return convertVectorArray(array, options.layout, progress);
}

ConvertedField readNpzField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const std::string_view file = bytes;
    const std::vector<ZipMember> members = zipDirectory(file);
    auto find = [&](const std::string& name) -> const ZipMember* {
        for (const ZipMember& member : members) {
            if (member.name == name + ".npy" || member.name == name) {
                return &member;
            }
        }
        return nullptr;
    };
    std::vector<const ZipMember*> chosen;
    if (!options.vars.empty()) {
        for (const std::string& name : options.vars) {
            const ZipMember* member = find(name);
            if (member == nullptr) {
                throw ConvertError("no array \"" + name + "\" in the archive");
            }
            chosen.push_back(member);
        }
    } else if (members.size() == 1) {
        chosen.push_back(&members[0]);
    } else {
        for (const auto& triple : velocityNameTriples) {
            if (find(triple[0]) != nullptr && find(triple[1]) != nullptr) {
                chosen = {find(triple[0]), find(triple[1])};
                if (find(triple[2]) != nullptr) {
                    chosen.push_back(find(triple[2]));
                }
                break;
            }
        }
        if (chosen.empty()) {
            std::string list;
            for (const ZipMember& member : members) {
                list += (list.empty() ? "" : ", ") + member.name;
            }
            throw ConvertError("holds " + std::to_string(members.size()) + " arrays (" + list +
                               "); name the field's with --vars");
        }
    }
    std::vector<NpyArray> arrays;
    for (const ZipMember* member : chosen) {
        arrays.push_back(readMember(file, *member));
    }
    if (arrays.size() == 1) {
        return convertVectorArray(arrays[0], options.layout, progress);
    }
    std::vector<const NpyArray*> pointers;
    for (const NpyArray& array : arrays) {
        pointers.push_back(&array);
    }
    return convertScalarArrays(pointers, options.layout, progress);
}
