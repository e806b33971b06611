// VTK legacy files (.vtk), ASCII or BINARY (big-endian): STRUCTURED_POINTS, and
// RECTILINEAR_GRID or STRUCTURED_GRID converted as if uniform. Point data: the VECTORS array
// (or the first three-component array), one array named by --vars, or two or three
// one-component arrays (SCALARS or FIELD arrays) named by --vars. Points run x fastest,
// the program's memory order.
//
// Every count of the file is checked before it is used: products through Checked.h, and the
// values a count declares against the bytes left in the file (an ASCII value takes at least
// two bytes, its separator and one character; a BINARY one its element size), so that
// nothing is reserved for values the file cannot hold.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "readers/BinaryValues.h"
#include "readers/Checked.h"
#include "readers/Components.h"
#include "readers/ConvertedField.h"
#include "readers/MappedFile.h"
#include "readers/Readers.h"
#include "readers/TextNumbers.h"

namespace {

bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Counts in a legacy file: any beyond this is refused as it is read.
constexpr int64_t maxCount = int64_t{1} << 62;

// VTK counts the components of an array in an int: a FIELD array or COLOR_SCALARS of more
// cannot come from it.
constexpr int64_t maxComponents = 2147483647;

// The fewest bytes an ASCII value takes: the white space before it and one character.
constexpr uint64_t minTextValueBytes = 2;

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
    throw ConvertError("unsupported data type " + quoted(name));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Names in legacy files encode a space and other bytes as %XX. A decoded name may hold any
// byte: it reaches a message only through quoted().
std::string decodeName(std::string_view name) {
    std::string decoded;
    for (size_t n = 0; n < name.size(); ++n) {
        if (name[n] == '%' && n + 2 < name.size() && hexValue(name[n + 1]) >= 0 &&
            hexValue(name[n + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(name[n + 1]) * 16 + hexValue(name[n + 2]));
            n += 2;
        } else {
            decoded += name[n];
        }
    }
    return decoded;
}

struct DataArray {
    std::string name;
    std::string what;  // how messages name it: `VECTORS "velocity"`
    int64_t line = 0;  // where its name is
    int64_t components = 0;
    int64_t tuples = 0;
    bool vectors = false;  // a VECTORS array
    ElementType type = ElementType::Float32;
    uint64_t count = 0;                     // values held: tuples x components
    const unsigned char* binary = nullptr;  // big-endian values, BINARY files
    std::vector<double> text;               // the values of ASCII files

    // Value `index`, below `count`.
    double value(uint64_t index) const {
        if (binary != nullptr) {
            return readElement(binary + index * static_cast<uint64_t>(elementSize(type)), type,
                               false);
        }
        return text[index];
    }
};

class LegacyParser {
public:
    LegacyParser(TextCursor& cursor, bool binary, Progress& progress)
        : cursor_(cursor), binary_(binary), progress_(progress) {}

    // Reads the `count` values of `array`, of `type` (or only checks and passes over them
    // when `keep` is false). The count is refused before anything is reserved when the rest
    // of the file cannot hold it.
    void values(DataArray& array, uint64_t count, ElementType type, bool keep) {
        array.type = type;
        array.count = count;
        if (binary_) {
            cursor_.toNextLine();
            const uint64_t size = static_cast<uint64_t>(elementSize(type));
            requireInputHolds(count, size, cursor_.remaining(), array.what);
            array.binary = cursor_.bytes(count * size, array.what);
            if (keep) {
                // Its size checked against the file: its pages, in one call.
                populatePages(array.binary, static_cast<size_t>(count * size));
            }
            return;
        }
        requireInputHolds(count, minTextValueBytes, cursor_.remaining(), array.what);
        if (keep) {
            array.text.reserve(static_cast<size_t>(count));
        }
        for (uint64_t n = 0; n < count; ++n) {
            if (cursor_.atEnd()) {
                throw ConvertError("truncated: the file ends inside " + array.what);
            }
            const std::string_view token = cursor_.token();
            double value = 0.0;
            if (!readNumber(token, value)) {
                cursor_.notNumber(array.what, token);
            }
            if (keep) {
                array.text.push_back(value);
            }
            if ((n & 0xfffff) == 0) {
                progress_.update("reading", static_cast<int64_t>(n), static_cast<int64_t>(count));
            }
        }
    }

private:
    TextCursor& cursor_;
    bool binary_;
    Progress& progress_;
};

// A component count from 1 to `maximum` in the token `text` of the array `what`.
int64_t componentCount(std::string_view text, int64_t maximum, const std::string& what) {
    int64_t count = 0;
    if (!readCount(text, maximum, count) || count < 1) {
        throw ConvertError(what + ": expected a component count from 1 to " +
                           std::to_string(maximum) + ", found " + quoted(text));
    }
    return count;
}

// The component count of a FIELD array or COLOR_SCALARS, `what`.
int64_t manyComponents(TextCursor& cursor, const std::string& what) {
    const int64_t count = cursor.count("the component count of " + what, maxCount);
    if (count > maxComponents) {
        throw ConvertError("the component count of " + what +
                           " is too large: " + std::to_string(count) + " (at most " +
                           std::to_string(maxComponents) + ")");
    }
    return count;
}

std::string dimensionsText(const int64_t* dims) {
    return "DIMENSIONS " + std::to_string(dims[0]) + " " + std::to_string(dims[1]) + " " +
           std::to_string(dims[2]);
}

// Adds a point data array; a second of one name is refused (VTK keeps the last, a reader
// of the first would take other values), naming the lines of both.
// `lines` holds the line of each name taken.
void addPointArray(std::vector<DataArray>& arrays, std::unordered_map<std::string, int64_t>& lines,
                   DataArray&& array) {
    const auto [present, fresh] = lines.emplace(array.name, array.line);
    if (!fresh) {
        throw ConvertError("two arrays named " + quoted(array.name) + " (lines " +
                           std::to_string(present->second) + " and " + std::to_string(array.line) +
                           ")");
    }
    arrays.push_back(std::move(array));
}

}  // namespace

ConvertedField readVtkLegacyField(std::string_view bytes, const ConvertOptions& options,
                                  Progress& progress) {
    TextCursor cursor(bytes);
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
        throw ConvertError("expected ASCII or BINARY, found " + quoted(encoding));
    }
    LegacyParser parser(cursor, binary, progress);

    std::string dataset;
    bool dimsGiven = false;
    int64_t dims[3] = {0, 0, 0};
    int64_t gridPoints = 0;  // the product of the DIMENSIONS, within the program's cap
    std::vector<DataArray> pointArrays;
    std::unordered_map<std::string, int64_t> pointLines;  // the line of each array's name
    std::string nonUniform;
    int64_t pointCount = -1;
    int64_t cellCount = -1;
    bool inPointData = false;
    bool anyKeyword = false;
    while (!cursor.atEnd()) {
        const std::string keyword(cursor.token());
        anyKeyword = true;
        DataArray array;
        array.line = cursor.lineNumber();
        // The tuples of each array of the current POINT_DATA or CELL_DATA section.
        auto sectionTuples = [&]() {
            if (pointCount < 0 && cellCount < 0) {
                throw ConvertError(quoted(keyword) + " before POINT_DATA or CELL_DATA");
            }
            return inPointData ? pointCount : cellCount;
        };
        // The values of `array`: its tuples of the current section times `components`.
        auto sectionValues = [&](int64_t components) {
            array.components = components;
            array.tuples = sectionTuples();
            return checkedMultiply(static_cast<uint64_t>(array.tuples),
                                   static_cast<uint64_t>(components), array.what);
        };
        if (sameWord(keyword, "DATASET")) {
            if (!dataset.empty()) {
                throw ConvertError("a second DATASET");
            }
            dataset = cursor.requireToken("the dataset type");
            if (!sameWord(dataset, "STRUCTURED_POINTS") && !sameWord(dataset, "RECTILINEAR_GRID") &&
                !sameWord(dataset, "STRUCTURED_GRID")) {
                throw ConvertError("DATASET " + quoted(dataset) +
                                   " holds no grid; STRUCTURED_POINTS, RECTILINEAR_GRID and "
                                   "STRUCTURED_GRID do");
            }
            continue;
        } else if (sameWord(keyword, "DIMENSIONS")) {
            if (dimsGiven) {
                throw ConvertError("a second DIMENSIONS");
            }
            for (int64_t& d : dims) {
                d = cursor.count("DIMENSIONS", maxCount);
            }
            gridPoints = checkedValueCount(dims, 3, dimensionsText(dims));
            dimsGiven = true;
            continue;
        } else if (sameWord(keyword, "SPACING") || sameWord(keyword, "ASPECT_RATIO") ||
                   sameWord(keyword, "ORIGIN")) {
            for (int n = 0; n < 3; ++n) {
                cursor.number(keyword);
            }
            continue;
        } else if (sameWord(keyword, "X_COORDINATES") || sameWord(keyword, "Y_COORDINATES") ||
                   sameWord(keyword, "Z_COORDINATES")) {
            if (!dimsGiven) {
                throw ConvertError(quoted(keyword) + " before DIMENSIONS");
            }
            const int axis = std::toupper(static_cast<unsigned char>(keyword[0])) - 'X';
            array.what = keyword;
            const int64_t count = cursor.count(keyword, maxCount);
            if (count != dims[axis]) {
                wrongValueCount(keyword, static_cast<uint64_t>(count),
                                static_cast<uint64_t>(dims[axis]));
            }
            parser.values(array, static_cast<uint64_t>(count),
                          elementType(cursor.requireToken("the " + keyword + " type")), true);
            // As doubles, whatever their type: at most one per grid line along the axis.
            std::vector<double> coordinates;
            if (array.binary != nullptr) {
                coordinates.reserve(static_cast<size_t>(count));
                for (uint64_t n = 0; n < array.count; ++n) {
                    coordinates.push_back(array.value(n));
                }
            } else {
                coordinates = std::move(array.text);
            }
            if (unevenlySpaced(coordinates.data(), coordinates.size())) {
                nonUniform += (nonUniform.empty() ? "" : ", ") +
                              std::string(1, static_cast<char>('X' + axis));
            }
            continue;
        } else if (sameWord(keyword, "POINTS")) {
            if (!dimsGiven) {
                throw ConvertError("POINTS before DIMENSIONS");
            }
            array.what = "POINTS";
            const int64_t count = cursor.count("POINTS", maxCount);
            const uint64_t values = checkedMultiply(static_cast<uint64_t>(count), 3, "POINTS");
            if (count != gridPoints) {
                wrongValueCount("POINTS", values, static_cast<uint64_t>(gridPoints) * 3);
            }
            parser.values(array, values, elementType(cursor.requireToken("the POINTS type")),
                          false);
            nonUniform = "curvilinear";
            continue;
        } else if (sameWord(keyword, "POINT_DATA")) {
            if (pointCount >= 0) {
                throw ConvertError("a second POINT_DATA");
            }
            pointCount = cursor.count("POINT_DATA", maxCount);
            // Refused before its data is read: a field has at least two components.
            if (pointCount > maxFieldValues / 2) {
                throw ConvertError("POINT_DATA " + std::to_string(pointCount) +
                                   ": a field of that many points exceeds the program's limit "
                                   "of " +
                                   std::to_string(maxFieldValues) + " values");
            }
            if (dimsGiven && gridPoints != pointCount) {
                throw ConvertError(dimensionsText(dims) + " do not match POINT_DATA " +
                                   std::to_string(pointCount));
            }
            inPointData = true;
            continue;
        } else if (sameWord(keyword, "CELL_DATA")) {
            if (cellCount >= 0) {
                throw ConvertError("a second CELL_DATA");
            }
            cellCount = cursor.count("CELL_DATA", maxCount);
            inPointData = false;
            continue;
        } else if (sameWord(keyword, "SCALARS")) {
            array.name = decodeName(cursor.requireToken("the SCALARS name"));
            array.what = "SCALARS " + quoted(array.name);
            const ElementType type = elementType(cursor.requireToken("the SCALARS type"));
            std::string_view next = cursor.requireToken("LOOKUP_TABLE");
            int64_t components = 1;
            if (!sameWord(next, "LOOKUP_TABLE")) {
                components = componentCount(next, 4, array.what);
                next = cursor.requireToken("LOOKUP_TABLE");
                if (!sameWord(next, "LOOKUP_TABLE")) {
                    throw ConvertError(array.what + ": expected LOOKUP_TABLE, found " +
                                       quoted(next));
                }
            }
            cursor.requireToken("the lookup table name");
            parser.values(array, sectionValues(components), type, inPointData);
        } else if (sameWord(keyword, "VECTORS") || sameWord(keyword, "NORMALS")) {
            array.name = decodeName(cursor.requireToken("the " + keyword + " name"));
            array.what = keyword + " " + quoted(array.name);
            array.vectors = sameWord(keyword, "VECTORS");
            const uint64_t values = sectionValues(3);
            parser.values(array, values,
                          elementType(cursor.requireToken("the " + keyword + " type")),
                          inPointData);
        } else if (sameWord(keyword, "TENSORS")) {
            array.name = decodeName(cursor.requireToken("the TENSORS name"));
            array.what = "TENSORS " + quoted(array.name);
            const uint64_t values = sectionValues(9);
            parser.values(array, values, elementType(cursor.requireToken("the TENSORS type")),
                          inPointData);
        } else if (sameWord(keyword, "TEXTURE_COORDINATES")) {
            array.name = decodeName(cursor.requireToken("the TEXTURE_COORDINATES name"));
            array.what = "TEXTURE_COORDINATES " + quoted(array.name);
            const uint64_t values = sectionValues(componentCount(
                cursor.requireToken("the TEXTURE_COORDINATES components"), 3, array.what));
            parser.values(array, values,
                          elementType(cursor.requireToken("the TEXTURE_COORDINATES type")),
                          inPointData);
        } else if (sameWord(keyword, "COLOR_SCALARS")) {
            array.what = "COLOR_SCALARS " + quoted(cursor.requireToken("the COLOR_SCALARS name"));
            const uint64_t values = sectionValues(manyComponents(cursor, array.what));
            parser.values(array, values, binary ? ElementType::UInt8 : ElementType::Float32, false);
            continue;
        } else if (sameWord(keyword, "LOOKUP_TABLE")) {
            array.what = "LOOKUP_TABLE " + quoted(cursor.requireToken("the LOOKUP_TABLE name"));
            const uint64_t values = checkedMultiply(
                static_cast<uint64_t>(cursor.count("LOOKUP_TABLE", maxCount)), 4, array.what);
            parser.values(array, values, binary ? ElementType::UInt8 : ElementType::Float32, false);
            continue;
        } else if (sameWord(keyword, "FIELD")) {
            cursor.requireToken("the FIELD name");
            const int64_t arrays = cursor.count("FIELD", maxCount);
            for (int64_t a = 0; a < arrays; ++a) {
                DataArray member;
                member.name = decodeName(cursor.requireToken("the name of a FIELD array"));
                member.line = cursor.lineNumber();
                if (sameWord(member.name, "NULL_ARRAY")) {
                    continue;
                }
                member.what = "FIELD array " + quoted(member.name);
                member.components = manyComponents(cursor, member.what);
                member.tuples = cursor.count(member.what + " tuples", maxCount);
                const uint64_t values =
                    checkedMultiply(static_cast<uint64_t>(member.components),
                                    static_cast<uint64_t>(member.tuples), member.what);
                parser.values(member, values,
                              elementType(cursor.requireToken(member.what + " type")), inPointData);
                if (inPointData) {
                    addPointArray(pointArrays, pointLines, std::move(member));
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
            throw ConvertError("unexpected " + quoted(keyword) + " in the file");
        }
        // An array of SCALARS, VECTORS, NORMALS, TENSORS or TEXTURE_COORDINATES.
        if (inPointData) {
            addPointArray(pointArrays, pointLines, std::move(array));
        }
    }

    if (dataset.empty()) {
        throw ConvertError(anyKeyword ? "no DATASET line"
                                      : "truncated: the file ends before DATASET");
    }
    if (pointCount < 0) {
        throw ConvertError(cellCount >= 0
                               ? "no POINT_DATA: the field must be given at the grid's points"
                               : "truncated: the file ends before POINT_DATA");
    }
    if (!dimsGiven) {
        throw ConvertError("no DIMENSIONS line");
    }
    if (gridPoints != pointCount) {  // DIMENSIONS after POINT_DATA
        throw ConvertError(dimensionsText(dims) + " do not match POINT_DATA " +
                           std::to_string(pointCount));
    }
    if (pointArrays.empty()) {
        throw ConvertError(inPointData ? "truncated: the file ends before the POINT_DATA arrays"
                                       : "POINT_DATA holds no arrays");
    }

    // The arrays that become the components.
    std::vector<ArrayInfo> infos;
    infos.reserve(pointArrays.size());
    for (const DataArray& array : pointArrays) {
        infos.push_back({array.name, array.components, array.vectors});
    }
    const ComponentChoice choice = chooseComponents(infos, options.vars);
    for (const ComponentSource& source : choice.sources) {
        const DataArray& array = pointArrays[source.array];
        if (array.tuples != pointCount) {
            wrongValueCount(array.what, array.count,
                            checkedMultiply(static_cast<uint64_t>(pointCount),
                                            static_cast<uint64_t>(array.components), array.what));
        }
    }

    ConvertedField converted;
    converted.keepMissing = options.keepMissing;
    converted.allocate(dims[0], dims[1], dims[2], choice.names);
    const int64_t nodes = converted.nodeCount();
    const int64_t components = static_cast<int64_t>(choice.sources.size());
    for (int64_t c = 0; c < components; ++c) {
        const ComponentSource& source = choice.sources[static_cast<size_t>(c)];
        const DataArray& array = pointArrays[source.array];
        // Every index is below array.count = nodes x array.components, which the file holds.
        const uint64_t stride = static_cast<uint64_t>(array.components);
        for (int64_t n = 0; n < nodes; ++n) {
            converted.store(n * components + c,
                            array.value(static_cast<uint64_t>(n) * stride +
                                        static_cast<uint64_t>(source.component)));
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
