// VTK legacy files (.vtk), ASCII or BINARY (big-endian): STRUCTURED_POINTS, and
// RECTILINEAR_GRID or STRUCTURED_GRID converted as if uniform. Point data: the VECTORS array
// (or the first three-component array), one array named by --vars, or two or three
// one-component arrays (SCALARS or FIELD arrays) named by --vars. Points run x fastest,
// the program's memory order.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "ConvertedField.h"
#include "Readers.h"
#include "BinaryValues.h"
#include "Components.h"
#include "TextNumbers.h"

namespace {

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Counts in a legacy file: any beyond this is refused as it is read.
constexpr int64_t maxCount = int64_t{1} << 62;

ElementType elementType(std::string_view name) {
    static const std::pair<const char*, ElementType> types[] = {
        {"unsigned_char", ElementType::UInt8}, {"char", ElementType::Int8},
        {"signed_char", ElementType::Int8},    {"unsigned_short", ElementType::UInt16},
        {"short", ElementType::Int16},         {"unsigned_int", ElementType::UInt32},
        {"int", ElementType::Int32},           {"unsigned_long", ElementType::UInt64},
        {"long", ElementType::Int64},          {"vtktypeuint64", ElementType::UInt64},
        {"vtktypeint64", ElementType::Int64},  {"vtkidtype", ElementType::Int64},
        {"float", ElementType::Float32},       {"double", ElementType::Float64}};
    for (const auto& [text, type] : types) {
        if (sameWord(name, text)) {
            return type;
        }
    }
    throw ConvertError("unsupported data type \"" + std::string(name) + "\"");
}

// Names in legacy files encode a space and other bytes as %XX.
std::string decodeName(std::string_view name) {
    std::string decoded;
    for (size_t n = 0; n < name.size(); ++n) {
        if (name[n] == '%' && n + 2 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[n + 1])) &&
            std::isxdigit(static_cast<unsigned char>(name[n + 2]))) {
            decoded +=
                static_cast<char>(std::stoi(std::string(name.substr(n + 1, 2)), nullptr, 16));
            n += 2;
        } else {
            decoded += name[n];
        }
    }
    return decoded;
}

struct DataArray {
    std::string name;
    int64_t components = 0;
    int64_t tuples = 0;
    bool vectors = false;  // a VECTORS array
    ElementType type = ElementType::Float32;
    const unsigned char* binary = nullptr;  // big-endian values, BINARY files
    std::vector<double> text;               // the values of ASCII files

    double value(int64_t index) const {
        if (binary != nullptr) {
            return readElement(binary + index * elementSize(type), type, false);
        }
        return text[static_cast<size_t>(index)];
    }
};

class LegacyParser {
public:
    LegacyParser(TextCursor& cursor, bool binary, Progress& progress)
        : cursor_(cursor), binary_(binary), progress_(progress) {}

    // Reads `count` values of `type` into `array` (or only passes over them when `keep` is
    // false).
    void values(DataArray& array, int64_t count, ElementType type, const char* what, bool keep) {
        array.type = type;
        if (binary_) {
            cursor_.toNextLine();
            array.binary = cursor_.bytes(static_cast<size_t>(count) * elementSize(type), what);
            return;
        }
        if (keep) {
            array.text.reserve(static_cast<size_t>(count));
        }
        for (int64_t n = 0; n < count; ++n) {
            const double value = cursor_.number(what);
            if (keep) {
                array.text.push_back(value);
            }
            if ((n & 0xfffff) == 0) {
                progress_.update("reading", n, count);
            }
        }
    }

private:
    TextCursor& cursor_;
    bool binary_;
    Progress& progress_;
};

// True when the coordinates are not evenly spaced.
bool uneven(const DataArray& coordinates) {
    const int64_t n = coordinates.tuples;
    if (n < 3) {
        return false;
    }
    const double first = coordinates.value(0);
    const double step = (coordinates.value(n - 1) - first) / static_cast<double>(n - 1);
    for (int64_t i = 1; i < n; ++i) {
        const double expected = first + step * static_cast<double>(i);
        if (std::fabs(coordinates.value(i) - expected) > 1e-4 * std::fabs(step) + 1e-9) {
            return true;
        }
    }
    return false;
}

}  // namespace

ConvertedField readVtkLegacyField(std::string_view bytes, const ConvertOptions& options,
                                  Progress& progress) {
    const std::string_view file = bytes;
    TextCursor cursor(file.data(), file.data() + file.size());
    const std::string_view version = cursor.line();
    if (version.substr(0, 22) != "# vtk DataFile Version") {
        throw ConvertError("not a VTK legacy file (no \"# vtk DataFile Version\" line)");
    }
    cursor.line();  // the title
    const std::string_view encoding = cursor.requireToken("ASCII or BINARY");
    bool binary = false;
    if (sameWord(encoding, "BINARY")) {
        binary = true;
    } else if (!sameWord(encoding, "ASCII")) {
        throw ConvertError("expected ASCII or BINARY, found \"" + std::string(encoding) + "\"");
    }
    LegacyParser parser(cursor, binary, progress);

    std::string dataset;
    int64_t dims[3] = {0, 0, 0};
    std::vector<DataArray> pointArrays;
    std::string nonUniform;
    int64_t pointCount = -1;
    int64_t cellCount = -1;
    bool inPointData = false;
    int64_t sectionCount = 0;  // tuples per array of the current section
    while (!cursor.atEnd()) {
        const std::string keyword(cursor.token());
        DataArray array;
        auto sectionTuples = [&](const char* what) {
            if (pointCount < 0 && cellCount < 0) {
                throw ConvertError(std::string(what) + " before POINT_DATA or CELL_DATA");
            }
            return sectionCount;
        };
        if (sameWord(keyword, "DATASET")) {
            dataset = cursor.requireToken("the dataset type");
            if (!sameWord(dataset, "STRUCTURED_POINTS") && !sameWord(dataset, "RECTILINEAR_GRID") &&
                !sameWord(dataset, "STRUCTURED_GRID")) {
                throw ConvertError("DATASET " + dataset +
                                   " holds no grid; STRUCTURED_POINTS, RECTILINEAR_GRID and "
                                   "STRUCTURED_GRID do");
            }
        } else if (sameWord(keyword, "DIMENSIONS")) {
            for (int64_t& d : dims) {
                d = cursor.count("DIMENSIONS", maxCount);
            }
        } else if (sameWord(keyword, "SPACING") || sameWord(keyword, "ASPECT_RATIO") ||
                   sameWord(keyword, "ORIGIN")) {
            for (int n = 0; n < 3; ++n) {
                cursor.number(keyword.c_str());
            }
        } else if (sameWord(keyword, "X_COORDINATES") || sameWord(keyword, "Y_COORDINATES") ||
                   sameWord(keyword, "Z_COORDINATES")) {
            array.tuples = cursor.count(keyword, maxCount);
            parser.values(array, array.tuples, elementType(cursor.requireToken("a type")),
                          keyword.c_str(), true);
            if (uneven(array)) {
                nonUniform += (nonUniform.empty() ? "" : ", ") + keyword.substr(0, 1);
            }
        } else if (sameWord(keyword, "POINTS")) {
            const int64_t count = cursor.count("POINTS", maxCount);
            parser.values(array, 3 * count, elementType(cursor.requireToken("a type")), "POINTS",
                          false);
            nonUniform = "curvilinear";
        } else if (sameWord(keyword, "POINT_DATA")) {
            pointCount = sectionCount = cursor.count("POINT_DATA", maxCount);
            // Refused before its data is read: a field has at least two components.
            if (pointCount > maxFieldValues / 2) {
                throw ConvertError("POINT_DATA " + std::to_string(pointCount) +
                                   ": a field of that many points exceeds the program's limit "
                                   "of " + std::to_string(maxFieldValues) + " values");
            }
            inPointData = true;
        } else if (sameWord(keyword, "CELL_DATA")) {
            cellCount = sectionCount = cursor.count("CELL_DATA", maxCount);
            inPointData = false;
        } else if (sameWord(keyword, "SCALARS")) {
            array.name = decodeName(cursor.requireToken("the SCALARS name"));
            const ElementType type = elementType(cursor.requireToken("a type"));
            const std::string_view next = cursor.requireToken("LOOKUP_TABLE");
            array.components = 1;
            if (!sameWord(next, "LOOKUP_TABLE")) {
                int64_t components = 0;
                std::from_chars(next.data(), next.data() + next.size(), components);
                if (components < 1 || components > 4) {
                    throw ConvertError("SCALARS " + array.name + ": bad component count");
                }
                array.components = components;
                if (!sameWord(cursor.requireToken("LOOKUP_TABLE"), "LOOKUP_TABLE")) {
                    throw ConvertError("SCALARS " + array.name + ": no LOOKUP_TABLE line");
                }
            }
            cursor.requireToken("the lookup table name");
            array.tuples = sectionTuples("SCALARS");
            parser.values(array, array.tuples * array.components, type, "SCALARS", inPointData);
        } else if (sameWord(keyword, "VECTORS") || sameWord(keyword, "NORMALS")) {
            array.name = decodeName(cursor.requireToken("the VECTORS name"));
            array.vectors = sameWord(keyword, "VECTORS");
            array.components = 3;
            array.tuples = sectionTuples("VECTORS");
            parser.values(array, array.tuples * 3, elementType(cursor.requireToken("a type")),
                          keyword.c_str(), inPointData);
        } else if (sameWord(keyword, "TENSORS")) {
            array.name = decodeName(cursor.requireToken("the TENSORS name"));
            array.components = 9;
            array.tuples = sectionTuples("TENSORS");
            parser.values(array, array.tuples * 9, elementType(cursor.requireToken("a type")),
                          "TENSORS", false);
        } else if (sameWord(keyword, "TEXTURE_COORDINATES")) {
            array.name = decodeName(cursor.requireToken("a name"));
            array.components = cursor.count("TEXTURE_COORDINATES", maxCount);
            array.tuples = sectionTuples("TEXTURE_COORDINATES");
            parser.values(array, array.tuples * array.components,
                          elementType(cursor.requireToken("a type")), "TEXTURE_COORDINATES", false);
        } else if (sameWord(keyword, "COLOR_SCALARS")) {
            cursor.requireToken("a name");
            const int64_t components = cursor.count("COLOR_SCALARS", maxCount);
            parser.values(array, sectionTuples("COLOR_SCALARS") * components,
                          binary ? ElementType::UInt8 : ElementType::Float32, "COLOR_SCALARS",
                          false);
            continue;
        } else if (sameWord(keyword, "LOOKUP_TABLE")) {
            cursor.requireToken("a name");
            const int64_t size = cursor.count("LOOKUP_TABLE", maxCount);
            parser.values(array, 4 * size, binary ? ElementType::UInt8 : ElementType::Float32,
                          "LOOKUP_TABLE", false);
            continue;
        } else if (sameWord(keyword, "FIELD")) {
            cursor.requireToken("the FIELD name");
            const int64_t arrays = cursor.count("FIELD", maxCount);
            for (int64_t a = 0; a < arrays; ++a) {
                DataArray member;
                member.name = decodeName(cursor.requireToken("a FIELD array"));
                if (sameWord(member.name, "NULL_ARRAY")) {
                    continue;
                }
                member.components = cursor.count("FIELD components", maxCount);
                member.tuples = cursor.count("FIELD tuples", maxCount);
                const std::string_view typeName = cursor.requireToken("a type");
                const bool kept = inPointData && member.tuples == pointCount;
                parser.values(member, member.components * member.tuples, elementType(typeName),
                              "a FIELD array", kept);
                if (kept) {
                    pointArrays.push_back(std::move(member));
                }
            }
            continue;
        } else if (sameWord(keyword, "METADATA")) {
            // Information keys and component names, up to a blank line.
            cursor.toNextLine();
            while (!cursor.atEnd()) {
                const std::string_view text = cursor.line();
                if (text.find_first_not_of(" \t") == std::string_view::npos) {
                    break;
                }
            }
            continue;
        } else {
            throw ConvertError("unexpected \"" + keyword.substr(0, 40) + "\" in the file");
        }
        if (inPointData && array.components > 0) {
            pointArrays.push_back(std::move(array));
        }
    }

    if (dataset.empty()) {
        throw ConvertError("no DATASET line");
    }
    if (pointCount < 0) {
        throw ConvertError("no POINT_DATA: the field must be given at the grid's points");
    }
    if (dims[0] * dims[1] * dims[2] != pointCount) {
        throw ConvertError("DIMENSIONS " + std::to_string(dims[0]) + " " + std::to_string(dims[1]) + " " +
                           std::to_string(dims[2]) + " do not match POINT_DATA " + std::to_string(pointCount));
    }

    // The arrays that become the components.
    std::vector<const DataArray*> chosen;
    auto byName = [&](const std::string& name) -> const DataArray* {
        for (const DataArray& array : pointArrays) {
            if (array.name == name) {
                return &array;
            }
        }
        throw ConvertError("no point data array \"" + name + "\"");
    };
    if (options.vars.size() == 1) {
        chosen.push_back(byName(options.vars[0]));
    } else if (options.vars.size() > 1) {
        for (const std::string& name : options.vars) {
            const DataArray* array = byName(name);
            if (array->components != 1) {
                throw ConvertError("array \"" + name + "\" has " + std::to_string(array->components) +
                                   " components; --vars with several names takes scalar arrays");
            }
            chosen.push_back(array);
        }
    } else {
        for (const DataArray& array : pointArrays) {
            if (array.vectors) {
                chosen.push_back(&array);
                break;
            }
        }
        for (const DataArray& array : pointArrays) {
            if (chosen.empty() && array.components == 3) {
                chosen.push_back(&array);
            }
        }
        if (chosen.empty()) {
            throw ConvertError(
                "no point VECTORS; name the array, or two or three SCALARS "
                "arrays, with --vars");
        }
    }

    ConvertedField converted;
    std::vector<std::string> names;
    std::vector<std::pair<const DataArray*, int64_t>> sources;  // array, component
    if (chosen.size() == 1) {
        const DataArray& array = *chosen[0];
        if (array.components < 2) {
            throw ConvertError("array \"" + array.name + "\" has " + std::to_string(array.components) +
                               " component; a field needs two or three");
        }
        static const char* const suffixes[] = {"_X", "_Y", "_Z"};
        for (int64_t c = 0; c < std::min<int64_t>(array.components, 3); ++c) {
            names.push_back(fieldName(array.name, "v") + suffixes[c]);
            sources.push_back({&array, c});
        }
    } else {
        for (const DataArray* array : chosen) {
            names.push_back(fieldName(array->name, "v"));
            sources.push_back({array, 0});
        }
    }
    converted.allocate(dims[0], dims[1], dims[2], names);
    const int64_t nodes = converted.nodeCount();
    const int64_t components = static_cast<int64_t>(sources.size());
    for (int64_t c = 0; c < components; ++c) {
        const DataArray& array = *sources[c].first;
        for (int64_t n = 0; n < nodes; ++n) {
            converted.store(n * components + c,
                            array.value(n * array.components + sources[c].second));
        }
        progress.update("converting", c + 1, components);
    }
    if (!nonUniform.empty()) {
        converted.warnings.push_back(
            nonUniform == "curvilinear"
                ? "a STRUCTURED_GRID (curvilinear) is converted as if its points were evenly "
                  "spaced"
                : "the " + nonUniform +
                      " coordinates are not evenly spaced; converted as if they were");
    }
    return converted;
}
