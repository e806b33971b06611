// VTK XML ImageData (.vti) through expat: point data arrays in ascii, inline binary (base64)
// or appended (raw or base64) form, uncompressed or zlib-compressed, with UInt32 or UInt64
// headers, in one or several pieces. The array is chosen as for legacy files: --vars, else
// the PointData's active Vectors, else the first three-component array.
#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ConvertedField.h"
#include "Readers.h"
#include "BinaryValues.h"
#include "TextNumbers.h"

namespace {

struct XmlArray {
    std::string name;
    std::string type;
    std::string format;  // ascii, binary, appended
    int64_t components = 1;
    uint64_t offset = 0;
    std::string text;  // the element's character data (ascii and binary)
};

struct XmlPiece {
    int64_t extent[6] = {0, 0, 0, 0, 0, 0};
    std::vector<XmlArray> arrays;  // point data only
};

struct XmlImage {
    std::string type;
    bool littleEndian = true;
    int headerSize = 4;
    bool zlib = false;
    bool haveWholeExtent = false;
    int64_t wholeExtent[6] = {0, 0, 0, 0, 0, 0};
    std::string direction;
    std::string activeVectors;
    std::string appendedEncoding;
    std::vector<XmlPiece> pieces;

    std::vector<std::string> path;  // open elements
    bool inArray = false;
    std::string error;
};

const char* attribute(const XML_Char** attributes, const char* name) {
    for (int n = 0; attributes[n] != nullptr; n += 2) {
        if (std::strcmp(attributes[n], name) == 0) {
            return attributes[n + 1];
        }
    }
    return nullptr;
}

bool parseExtent(const char* text, int64_t extent[6]) {
    std::istringstream in(text != nullptr ? text : "");
    for (int n = 0; n < 6; ++n) {
        if (!(in >> extent[n])) {
            return false;
        }
    }
    return true;
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    const std::string element = name;
    const std::string parent = image.path.empty() ? "" : image.path.back();
    image.path.push_back(element);
    if (element == "VTKFile") {
        const char* type = attribute(attributes, "type");
        const char* order = attribute(attributes, "byte_order");
        const char* header = attribute(attributes, "header_type");
        const char* compressor = attribute(attributes, "compressor");
        image.type = type != nullptr ? type : "";
        image.littleEndian = order == nullptr || std::strcmp(order, "BigEndian") != 0;
        if (header != nullptr && std::strcmp(header, "UInt64") == 0) {
            image.headerSize = 8;
        } else if (header != nullptr && std::strcmp(header, "UInt32") != 0) {
            image.error = std::string("unsupported header_type ") + header;
        }
        if (compressor != nullptr && compressor[0] != '\0') {
            if (std::strcmp(compressor, "vtkZLibDataCompressor") == 0) {
                image.zlib = true;
            } else {
                image.error = std::string("compressor ") + compressor +
                              " is not supported (only vtkZLibDataCompressor, zlib)";
            }
        }
    } else if (element == "ImageData") {
        image.haveWholeExtent =
            parseExtent(attribute(attributes, "WholeExtent"), image.wholeExtent);
        const char* direction = attribute(attributes, "Direction");
        image.direction = direction != nullptr ? direction : "";
    } else if (element == "Piece" && parent == "ImageData") {
        XmlPiece piece;
        if (!parseExtent(attribute(attributes, "Extent"), piece.extent)) {
            image.error = "a Piece without a valid Extent";
        }
        image.pieces.push_back(piece);
    } else if (element == "PointData" && !image.pieces.empty()) {
        const char* vectors = attribute(attributes, "Vectors");
        if (vectors != nullptr && image.activeVectors.empty()) {
            image.activeVectors = vectors;
        }
    } else if (element == "DataArray" && parent == "PointData" && !image.pieces.empty()) {
        XmlArray array;
        const char* arrayName = attribute(attributes, "Name");
        const char* type = attribute(attributes, "type");
        const char* components = attribute(attributes, "NumberOfComponents");
        const char* format = attribute(attributes, "format");
        const char* offset = attribute(attributes, "offset");
        array.name = arrayName != nullptr ? arrayName : "";
        array.type = type != nullptr ? type : "";
        array.format = format != nullptr ? format : "ascii";
        if (components != nullptr) {
            array.components = std::atoll(components);
        }
        if (offset != nullptr) {
            array.offset = std::strtoull(offset, nullptr, 10);
        }
        image.pieces.back().arrays.push_back(array);
        image.inArray = true;
    } else if (element == "AppendedData") {
        const char* encoding = attribute(attributes, "encoding");
        image.appendedEncoding = encoding != nullptr ? encoding : "raw";
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    if (!image.path.empty() && image.path.back() == "DataArray") {
        image.inArray = false;
    }
    image.path.pop_back();
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    // Only the array's own text: VTK nests InformationKey elements in a DataArray.
    if (image.inArray && image.path.back() == "DataArray") {
        image.pieces.back().arrays.back().text.append(text, static_cast<size_t>(length));
    }
}

ElementType elementType(const std::string& name) {
    static const std::map<std::string, ElementType> types = {
        {"Int8", ElementType::Int8},       {"UInt8", ElementType::UInt8},
        {"Int16", ElementType::Int16},     {"UInt16", ElementType::UInt16},
        {"Int32", ElementType::Int32},     {"UInt32", ElementType::UInt32},
        {"Int64", ElementType::Int64},     {"UInt64", ElementType::UInt64},
        {"Float32", ElementType::Float32}, {"Float64", ElementType::Float64},
        {"Char", ElementType::Int8},       {"UChar", ElementType::UInt8}};
    const auto found = types.find(name);
    if (found == types.end()) {
        throw ConvertError("unsupported DataArray type \"" + name + "\"");
    }
    return found->second;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Decodes base64 from `text` until a character that belongs to no quartet. VTK encodes
// the header and the data as separate runs, each padded, so every quartet is decoded on
// its own: a padded quartet yields one or two bytes and decoding goes on after it.
std::vector<unsigned char> decodeBase64(const char* text, const char* end) {
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<size_t>(end - text) / 4 * 3);
    int quartet[4];
    int filled = 0;
    int padding = 0;
    for (const char* p = text; p != end; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            continue;
        }
        if (c == '=') {
            quartet[filled++] = 0;
            ++padding;
        } else {
            const int value = base64Value(c);
            if (value < 0 || padding > 0) {
                break;
            }
            quartet[filled++] = value;
        }
        if (filled == 4) {
            const uint32_t group = (static_cast<uint32_t>(quartet[0]) << 18) |
                                   (static_cast<uint32_t>(quartet[1]) << 12) |
                                   (static_cast<uint32_t>(quartet[2]) << 6) |
                                   static_cast<uint32_t>(quartet[3]);
            const unsigned char three[3] = {static_cast<unsigned char>(group >> 16),
                                            static_cast<unsigned char>(group >> 8),
                                            static_cast<unsigned char>(group)};
            bytes.insert(bytes.end(), three, three + 3 - std::min(padding, 2));
            filled = 0;
            padding = 0;
        }
    }
    return bytes;
}

// The bytes of one array's values, from its binary block (header and data, the data
// perhaps in zlib blocks) at `block`, of which `available` bytes exist.
std::vector<unsigned char> unpackBlock(const unsigned char* block, size_t available,
                                       const XmlImage& image, const std::string& name,
                                       uint64_t expected) {
    const size_t h = static_cast<size_t>(image.headerSize);
    auto need = [&](size_t bytes) {
        if (bytes > available) {
            throw ConvertError("truncated: array \"" + name + "\" ends early");
        }
    };
    std::vector<unsigned char> values;
    if (!image.zlib) {
        need(h);
        const uint64_t size = readUnsigned(block, image.headerSize, image.littleEndian);
        if (size != expected) {
            throw ConvertError("array \"" + name + "\" holds " + std::to_string(size) +
                               " bytes, its extent needs " + std::to_string(expected));
        }
        need(h + size);
        values.assign(block + h, block + h + size);
        return values;
    }
    need(3 * h);
    const uint64_t blocks = readUnsigned(block, image.headerSize, image.littleEndian);
    const uint64_t blockSize = readUnsigned(block + h, image.headerSize, image.littleEndian);
    const uint64_t lastSize = readUnsigned(block + 2 * h, image.headerSize, image.littleEndian);
    if (blocks > available / h) {
        throw ConvertError("truncated: array \"" + name + "\" ends early");
    }
    need((3 + blocks) * h);
    const uint64_t total =
        blocks == 0 ? 0 : (blocks - 1) * blockSize + (lastSize != 0 ? lastSize : blockSize);
    if (total != expected) {
        throw ConvertError("array \"" + name + "\" holds " + std::to_string(total) +
                           " bytes, its extent needs " + std::to_string(expected));
    }
    values.resize(static_cast<size_t>(total));
    size_t at = (3 + static_cast<size_t>(blocks)) * h;
    size_t out = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t compressed =
            readUnsigned(block + (3 + b) * h, image.headerSize, image.littleEndian);
        need(at + compressed);
        uLongf produced =
            static_cast<uLongf>(b + 1 == blocks && lastSize != 0 ? lastSize : blockSize);
        const uLongf wanted = produced;
        const int status =
            uncompress(values.data() + out, &produced, block + at, static_cast<uLong>(compressed));
        if (status != Z_OK || produced != wanted) {
            throw ConvertError("array \"" + name + "\": zlib block " + std::to_string(b) +
                               " does not inflate (" + (status == Z_OK ? "short" : zError(status)) +
                               ")");
        }
        at += compressed;
        out += produced;
    }
    return values;
}

// The values of one array, as doubles, in the piece's point order.
class ArrayValues {
public:
    ArrayValues(const XmlArray& array, const XmlImage& image, std::string_view file,
                size_t appendedStart, int64_t tuples)
        : type_(elementType(array.type)), littleEndian_(image.littleEndian) {
        const uint64_t count = static_cast<uint64_t>(tuples * array.components);
        const uint64_t expected = count * static_cast<uint64_t>(elementSize(type_));
        if (array.format == "ascii") {
            TextCursor values(array.text);
            text_.reserve(static_cast<size_t>(count));
            for (std::string_view token = values.token(); !token.empty();
                 token = values.token()) {
                double value = 0.0;
                if (!readNumber(token, value)) {
                    values.notNumber("array " + quoted(array.name), token);
                }
                text_.push_back(value);
            }
            if (text_.size() != count) {
                throw ConvertError("array \"" + array.name + "\" holds " +
                                   std::to_string(text_.size()) + " values, its extent needs " +
                                   std::to_string(count));
            }
        } else if (array.format == "binary") {
            const std::vector<unsigned char> decoded =
                decodeBase64(array.text.data(), array.text.data() + array.text.size());
            bytes_ = unpackBlock(decoded.data(), decoded.size(), image, array.name, expected);
        } else if (array.format == "appended") {
            if (image.appendedEncoding.empty()) {
                throw ConvertError("array \"" + array.name +
                                   "\" is appended, but there is no "
                                   "AppendedData");
            }
            if (array.offset > file.size() - appendedStart) {
                throw ConvertError("truncated: array \"" + array.name + "\" lies beyond the end");
            }
            const char* start = file.data() + appendedStart + array.offset;
            const size_t available = file.size() - appendedStart - array.offset;
            if (image.appendedEncoding == "base64") {
                const std::vector<unsigned char> decoded = decodeBase64(start, start + available);
                bytes_ = unpackBlock(decoded.data(), decoded.size(), image, array.name, expected);
            } else if (image.appendedEncoding == "raw") {
                bytes_ = unpackBlock(reinterpret_cast<const unsigned char*>(start), available,
                                     image, array.name, expected);
            } else {
                throw ConvertError("unknown AppendedData encoding " + image.appendedEncoding);
            }
        } else {
            throw ConvertError("array \"" + array.name + "\": unknown format " + array.format);
        }
    }

    double operator[](int64_t index) const {
        if (!bytes_.empty()) {
            return readElement(bytes_.data() + index * elementSize(type_), type_, littleEndian_);
        }
        return text_[static_cast<size_t>(index)];
    }

private:
    ElementType type_;
    bool littleEndian_;
    std::vector<unsigned char> bytes_;
    std::vector<double> text_;
};

}  // namespace

ConvertedField readVtiField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    const std::string_view file = bytes;
    const std::string_view all = file;
    // Raw appended data is no XML: expat reads up to the '_' that starts it.
    size_t xmlEnd = all.size();
    size_t appendedStart = all.size();
    const size_t appended = all.find("<AppendedData");
    std::string closing;
    if (appended != std::string_view::npos) {
        const size_t tagEnd = all.find('>', appended);
        const size_t underscore = tagEnd == std::string_view::npos ? tagEnd : all.find('_', tagEnd);
        if (underscore == std::string_view::npos) {
            throw ConvertError("truncated: AppendedData without its '_' marker");
        }
        xmlEnd = underscore;
        appendedStart = underscore + 1;
        closing = "</AppendedData></VTKFile>";
    }

    XmlImage image;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &image);
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    // Fed in slices: expat takes an int length.
    constexpr size_t slice = size_t{1} << 26;
    bool parsed = true;
    for (size_t at = 0; parsed && at < xmlEnd; at += slice) {
        const size_t length = std::min(slice, xmlEnd - at);
        const bool last = closing.empty() && at + length == xmlEnd;
        parsed =
            XML_Parse(parser, all.data() + at, static_cast<int>(length), last) == XML_STATUS_OK;
    }
    if (parsed && !closing.empty()) {
        parsed =
            XML_Parse(parser, closing.data(), static_cast<int>(closing.size()), 1) == XML_STATUS_OK;
    }
    std::string xmlError;
    if (!parsed) {
        xmlError = std::string("not valid XML at line ") +
                   std::to_string(XML_GetCurrentLineNumber(parser)) + ": " +
                   XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    if (!parsed) {
        throw ConvertError(xmlError);
    }
    if (image.type.empty()) {
        throw ConvertError("not a VTK XML file (no VTKFile element)");
    }
    if (image.type != "ImageData") {
        throw ConvertError("a VTK XML file of type \"" + image.type + "\"; only ImageData (.vti)");
    }
    if (!image.error.empty()) {
        throw ConvertError(image.error);
    }
    if (!image.haveWholeExtent || image.pieces.empty()) {
        throw ConvertError("no ImageData WholeExtent or no Piece");
    }
    const int64_t* whole = image.wholeExtent;
    const int64_t dims[3] = {whole[1] - whole[0] + 1, whole[3] - whole[2] + 1,
                             whole[5] - whole[4] + 1};

    // Arrays by name across the pieces: every piece must hold the chosen ones.
    const XmlPiece& first = image.pieces[0];
    auto findArray = [](const XmlPiece& piece, const std::string& name) -> const XmlArray* {
        for (const XmlArray& array : piece.arrays) {
            if (array.name == name) {
                return &array;
            }
        }
        return nullptr;
    };
    std::vector<std::string> chosen;
    if (!options.vars.empty()) {
        chosen = options.vars;
    } else if (!image.activeVectors.empty() && findArray(first, image.activeVectors) != nullptr) {
        chosen = {image.activeVectors};
    } else {
        for (const XmlArray& array : first.arrays) {
            if (array.components == 3) {
                chosen = {array.name};
                break;
            }
        }
        if (chosen.empty()) {
            throw ConvertError(
                "no point data array of three components; name the array, or "
                "two or three scalar arrays, with --vars");
        }
    }
    std::vector<std::string> names;
    std::vector<int64_t> sourceComponent;  // the component of the chosen array
    std::vector<size_t> sourceArray;       // index into `chosen`
    for (size_t a = 0; a < chosen.size(); ++a) {
        const XmlArray* array = findArray(first, chosen[a]);
        if (array == nullptr) {
            throw ConvertError("no point data array \"" + chosen[a] + "\"");
        }
        if (chosen.size() == 1) {
            if (array->components < 2) {
                throw ConvertError("array \"" + array->name +
                                   "\" has one component; a field needs two or three");
            }
            static const char* const suffixes[] = {"_X", "_Y", "_Z"};
            for (int64_t c = 0; c < std::min<int64_t>(array->components, 3); ++c) {
                names.push_back(fieldName(array->name, "v") + suffixes[c]);
                sourceComponent.push_back(c);
                sourceArray.push_back(a);
            }
        } else {
            if (array->components != 1) {
                throw ConvertError("array \"" + array->name + "\" has " +
                                   std::to_string(array->components) +
                                   " components; --vars with several names takes scalar arrays");
            }
            names.push_back(fieldName(array->name, "v"));
            sourceComponent.push_back(0);
            sourceArray.push_back(a);
        }
    }

    ConvertedField converted;
    converted.allocate(dims[0], dims[1], dims[2], names);
    const int64_t U = dims[0];
    const int64_t V = dims[1];
    const int64_t components = static_cast<int64_t>(names.size());
    int64_t covered = 0;
    for (size_t p = 0; p < image.pieces.size(); ++p) {
        const XmlPiece& piece = image.pieces[p];
        const int64_t* e = piece.extent;
        const int64_t size[3] = {e[1] - e[0] + 1, e[3] - e[2] + 1, e[5] - e[4] + 1};
        for (int axis = 0; axis < 3; ++axis) {
            if (size[axis] < 1 || e[2 * axis] < whole[2 * axis] ||
                e[2 * axis + 1] > whole[2 * axis + 1]) {
                throw ConvertError("a Piece's Extent lies outside the WholeExtent");
            }
        }
        const int64_t tuples = size[0] * size[1] * size[2];
        std::vector<ArrayValues> values;
        for (const std::string& name : chosen) {
            const XmlArray* array = findArray(piece, name);
            if (array == nullptr) {
                throw ConvertError("piece " + std::to_string(p) + " has no array \"" + name + "\"");
            }
            values.emplace_back(*array, image, file, appendedStart, tuples);
        }
        for (int64_t c = 0; c < components; ++c) {
            const ArrayValues& source = values[sourceArray[c]];
            const int64_t stride = chosen.size() == 1 ? findArray(piece, chosen[0])->components : 1;
            int64_t n = 0;
            for (int64_t k = 0; k < size[2]; ++k) {
                for (int64_t j = 0; j < size[1]; ++j) {
                    for (int64_t i = 0; i < size[0]; ++i, ++n) {
                        const int64_t node = nodeIndex(e[0] - whole[0] + i, e[2] - whole[2] + j,
                                                       e[4] - whole[4] + k, U, V);
                        converted.store(node * components + c,
                                        source[n * stride + sourceComponent[c]]);
                    }
                }
            }
        }
        covered += tuples;
        progress.update("reading", static_cast<int64_t>(p + 1),
                        static_cast<int64_t>(image.pieces.size()));
    }
    if (covered < converted.nodeCount()) {
        converted.warnings.push_back("the pieces cover " + std::to_string(covered) + " of " +
                                     std::to_string(converted.nodeCount()) +
                                     " nodes; the others are written as 0");
    }
    if (!image.direction.empty()) {
        std::istringstream in(image.direction);
        double d[9];
        bool identity = true;
        for (int n = 0; n < 9; ++n) {
            if (!(in >> d[n]) || d[n] != ((n % 4 == 0) ? 1.0 : 0.0)) {
                identity = false;
            }
        }
        if (!identity) {
            converted.warnings.push_back(
                "the grid's Direction is not the identity; converted "
                "in index order, as if it were");
        }
    }
    return converted;
}
