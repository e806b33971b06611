// NumPy arrays: .npy (one float32 or float64 array, C or Fortran order) and .npz (a zip
// of .npy members, stored or deflated; NumpyArchive reads the headers, the zip directory
// and the members).
//
// --layout names the array's axes in order: xyzc (the default, array[i, j, k, component]),
// zyxc, cxyz or czyx. In an .npz, --vars names two or three arrays of the same shape, one
// per component, with layout xyz (the default) or zyx, each read in its own order; or one
// array read as an .npy.
#include <string>
#include <string_view>
#include <vector>

#include "Components.h"
#include "ConvertedField.h"
#include "NumpyArchive.h"
#include "Readers.h"
#include "TextNumbers.h"

namespace {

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

// Two or three three-dimensional arrays, one per component, their axes xyz or zyx. Each
// array is read with its own strides: one may be in Fortran order, the next in C order.
ConvertedField convertScalarArrays(const std::vector<NpyArray>& arrays, std::string layout,
                                   Progress& progress) {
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
    converted.allocate(size[0], size[1], size[2], names);
    const int64_t components = static_cast<int64_t>(arrays.size());
    for (int64_t c = 0; c < components; ++c) {
        const NpyArray& array = arrays[static_cast<size_t>(c)];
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

// The members' names for a message, the first few of a long list.
std::string memberList(const std::vector<ZipMember>& members) {
    constexpr size_t shown = 8;
    std::string list;
    for (size_t n = 0; n < members.size() && n < shown; ++n) {
        list += (n > 0 ? ", " : "") + quoted(members[n].name);
    }
    if (members.size() > shown) {
        list += ", ...";
    }
    return list;
}

}  // namespace

ConvertedField readNpyField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const NpyArray array =
        parseNpy(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), "the array");
    return convertVectorArray(array, options.layout, progress);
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
                throw ConvertError("no array " + quoted(name) + " in the archive");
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
            throw ConvertError("holds " + std::to_string(members.size()) + " arrays (" +
                               memberList(members) + "); name the field's with --vars");
        }
    }
    std::vector<NpyArray> arrays;
    for (const ZipMember* member : chosen) {
        arrays.push_back(readNpzMember(bytes, directory, *member));
    }
    if (arrays.size() == 1) {
        return convertVectorArray(arrays[0], options.layout, progress);
    }
    return convertScalarArrays(arrays, options.layout, progress);
}
