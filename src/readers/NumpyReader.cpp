// NumPy arrays: .npy (one float32 or float64 array, C or Fortran order) and .npz (a zip
// of .npy members, stored or deflated; NumpyArchive reads the headers, the zip directory
// and the members).
//
// --layout names the array's axes in order: xyzc (the default, array[i, j, k, component]),
// zyxc, cxyz or czyx. In an .npz, --vars names two or three arrays of the same shape, one
// per component, with layout xyz (the default) or zyx, each read in its own order; or one
// array read as an .npy. An archive whose arrays the reader cannot choose is refused with a
// listing of them (shape and type), and a name given in the wrong case with the name it has.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/PrintableText.h"
#include "readers/Components.h"
#include "readers/ConvertedField.h"
#include "readers/MappedFile.h"
#include "readers/NumpyArchive.h"
#include "readers/Readers.h"
#include "readers/TextNumbers.h"

namespace {

std::string shapeText(const std::vector<int64_t>& shape) {
    std::string text = "(";
    for (size_t d = 0; d < shape.size(); ++d) {
        text += (d > 0 ? ", " : "") + std::to_string(shape[d]);
    }
    return text + ")";
}

// One four-dimensional array, its axes named by a layout of x, y, z and c.
bool hostIsLittleEndian() {
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Stores every node of an array of sizes `size` (x, y, z, components) and element strides
// `stride` into the field, `read` giving element e. For each y, in tiles of 16 nodes along
// x: every z, and in it the tile's 16 nodes. The field (x fastest) is then written 16 nodes
// at a time, and a source whose fastest spatial axis is z is read from 16 rows whose pages
// stay in the TLB, instead of a new page for nearly every value. A float `read` (the
// machine's own float32) is stored as it is, a NaN as a counted missing value; a double one
// through store().
template <typename Read>
void copyBlocked(ConvertedField& converted, const int64_t (&size)[4], const int64_t (&stride)[4],
                 Progress& progress, Read read) {
    constexpr int64_t tile = 16;
    const int64_t components = size[3];
    const int64_t fieldStepZ = size[0] * size[1] * components;  // values between z neighbours
    float* samples = converted.field.samples.get();
    const float missing = converted.missingValue();
    int64_t zeroed = 0;
    for (int64_t j = 0; j < size[1]; ++j) {
        for (int64_t i0 = 0; i0 < size[0]; i0 += tile) {
            const int64_t width = std::min(size[0], i0 + tile) - i0;
            int64_t outZ = nodeIndex(i0, j, 0, size[0], size[1]) * components;
            int64_t inZ = i0 * stride[0] + j * stride[1];
            for (int64_t k = 0; k < size[2]; ++k, outZ += fieldStepZ, inZ += stride[2]) {
                int64_t out = outZ;
                int64_t in = inZ;
                for (int64_t i = 0; i < width; ++i, out += components, in += stride[0]) {
                    for (int64_t c = 0; c < components; ++c) {
                        const auto value = read(in + c * stride[3]);
                        if constexpr (std::is_same_v<decltype(value), const float>) {
                            const bool nan = value != value;
                            zeroed += nan;
                            samples[out + c] = nan ? missing : value;
                        } else {
                            converted.store(out + c, value);
                        }
                    }
                }
            }
        }
        progress.update("reading", j + 1, size[1]);
    }
    converted.zeroedValues += zeroed;
}

ConvertedField convertVectorArray(const NpyArray& array, std::string layout, bool keepMissing,
                                  Progress& progress) {
    if (layout.empty()) {
        layout = "xyzc";
    }
    if (layout != "xyzc" && layout != "zyxc" && layout != "cxyz" && layout != "czyx") {
        throw ConvertError("--layout " + quoted(layout) +
                           " does not fit one array; it takes xyzc, zyxc, cxyz or czyx");
    }
    if (array.shape.size() != 4) {
        throw ConvertError(array.what + " has shape " + shapeText(array.shape) +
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
        throw ConvertError(array.what + " has shape " + shapeText(array.shape) + ": " +
                           std::to_string(size[3]) + " components along c (--layout " + layout +
                           "); a field has two or three");
    }
    std::vector<std::string> names = {"vx", "vy", "vz"};
    names.resize(static_cast<size_t>(size[3]));
    ConvertedField converted;
    converted.keepMissing = keepMissing;
    converted.allocate(size[0], size[1], size[2], names, false);  // every value is stored below
    if (array.type == ElementType::Float32 && array.littleEndian == hostIsLittleEndian()) {
        copyBlocked(converted, size, stride, progress, [&array](int64_t element) {
            float value;
            std::memcpy(&value, array.data + element * 4, sizeof value);
            return value;
        });
    } else {
        copyBlocked(converted, size, stride, progress,
                    [&array](int64_t element) { return array.value(element); });
    }
    return converted;
}

// Two or three three-dimensional arrays, one per component, their axes xyz or zyx. Each
// array is read with its own strides: one may be in Fortran order, the next in C order.
// `arrays` are their headers (no data); `load(c)` reads array c whole, one at a time, so
// that only one array's data are held beside the field.
ConvertedField convertScalarArrays(const std::vector<NpyArray>& arrays, std::string layout,
                                   bool keepMissing, Progress& progress,
                                   const std::function<NpyArray(size_t)>& load) {
    if (layout.empty()) {
        layout = "xyz";
    }
    if (layout != "xyz" && layout != "zyx") {
        throw ConvertError("arrays named by --vars take --layout xyz or zyx, not " +
                           quoted(layout));
    }
    const NpyArray& first = arrays[0];
    for (const NpyArray& array : arrays) {
        if (array.shape.size() != 3) {
            throw ConvertError(array.what + " has shape " + shapeText(array.shape) +
                               "; each component array is three-dimensional");
        }
        if (array.shape != first.shape) {
            throw ConvertError(array.what + " has shape " + shapeText(array.shape) + ", " +
                               first.what + " has " + shapeText(first.shape));
        }
    }
    const bool reversed = layout == "zyx";
    const int64_t size[3] = {first.shape[reversed ? 2 : 0], first.shape[1],
                             first.shape[reversed ? 0 : 2]};
    std::vector<std::string> names;
    for (const NpyArray& array : arrays) {
        std::string name = array.name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".npy") == 0) {
            name.resize(name.size() - 4);
        }
        names.push_back(fieldName(name, "v"));
    }
    ConvertedField converted;
    converted.keepMissing = keepMissing;
    converted.allocate(size[0], size[1], size[2], names);
    const int64_t components = static_cast<int64_t>(arrays.size());
    for (int64_t c = 0; c < components; ++c) {
        const NpyArray array = load(static_cast<size_t>(c));
        const std::vector<int64_t> strides = array.strides();
        const int64_t stride[3] = {strides[reversed ? 2 : 0], strides[1],
                                   strides[reversed ? 0 : 2]};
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

// A member's name as --vars names it: without ".npy".
std::string_view arrayName(const ZipMember& member) {
    std::string_view name = member.name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".npy") {
        name.remove_suffix(4);
    }
    return name;
}

// The archive's arrays as a listing shows them: "u (64, 64, 64) float32", at most
// listedAtMost of them.
std::vector<std::string> memberListing(std::string_view bytes, const ZipDirectory& directory) {
    std::vector<std::string> listing;
    for (const ZipMember& member : directory.members) {
        if (listing.size() == listedAtMost) {
            break;
        }
        const std::string summary = npzMemberSummary(bytes, directory, member);
        listing.push_back(
            printableText(arrayName(member)) +
            (summary.empty() ? " (not a NumPy array that can be read)" : " " + summary));
    }
    return listing;
}

}  // namespace

ConvertedField readNpyField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const NpyArray array =
        parseNpy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "the array");
    // Only now, its size checked against the header: the pages of the data, in one call.
    populatePages(array.data, static_cast<size_t>(array.elements) *
                                  static_cast<size_t>(elementSize(array.type)));
    return convertVectorArray(array, options.layout, options.keepMissing, progress);
}

ConvertedField readNpzField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const ZipDirectory directory = readZipDirectory(bytes);
    const std::vector<ZipMember>& members = directory.members;
    auto find = [&](const std::string& name) -> const ZipMember* {
        for (const ZipMember& member : members) {
            if (member.name == name + ".npy" || member.name == name) {
                return &member;
            }
        }
        return nullptr;
    };
    std::vector<const ZipMember*> chosen;
    if (options.vars.size() > 3) {
        throw ConvertError("--vars names one, two or three arrays of an archive");
    }
    if (!options.vars.empty()) {
        for (const std::string& name : options.vars) {
            const ZipMember* member = find(name);
            if (member == nullptr) {
                std::string hint;
                for (const ZipMember& present : members) {
                    // "U" for "u", and "U.npy" for "u.npy".
                    const std::string_view shown =
                        sameButForCase(present.name, name) ? present.name : arrayName(present);
                    if (sameButForCase(shown, name)) {
                        hint = caseHint(shown);
                        break;
                    }
                }
                throw ConvertError("no array " + quoted(name) + " in the archive" + hint);
            }
            chosen.push_back(member);
        }
    } else if (members.empty()) {
        throw ConvertError("the archive holds no arrays");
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
            throw ConvertError(withListing(
                "holds " + std::to_string(members.size()) +
                    " arrays, none named u/v/w, U/V/W or vx/vy/vz; name the field's with --vars",
                memberListing(bytes, directory), members.size()));
        }
    }
    if (chosen.size() == 1) {
        return convertVectorArray(readNpzMember(bytes, directory, *chosen[0]), options.layout,
                                  options.keepMissing, progress);
    }
    std::vector<NpyArray> headers;
    for (const ZipMember* member : chosen) {
        headers.push_back(readNpzMemberHeader(bytes, directory, *member));
    }
    return convertScalarArrays(headers, options.layout, options.keepMissing, progress,
                               [&](size_t c) {
                                   return readNpzMember(bytes, directory, *chosen[c]);
                               });
}
