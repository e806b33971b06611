// VTK XML ImageData (.vti) through expat: point data arrays in ascii, inline binary (base64)
// or appended (raw or base64) form, uncompressed or zlib-compressed, with UInt32 or UInt64
// headers, in one or several pieces. The components are chosen as for legacy files
// (chooseComponents): --vars, else the PointData's Vectors, else the first three-component
// array.
//
// The XML is read first, keeping the attributes as text. Then everything the file declares
// is checked before the field is made: every number is parsed with a bound, the pieces
// lie inside the WholeExtent and hold at least its nodes, every chosen array has the same
// components in every piece, its values fit what its bytes can hold (an element size
// each, 4/3 of that in base64, inflateBound of the compressed bytes for zlib, two bytes for
// an ascii value), the header of its block declares exactly the bytes its piece needs, and
// no two appended arrays share bytes. Only then are the field allocated and the values
// decoded, each array from its own bytes; the pieces must cover every node, and where they
// share one (VTK's pieces share the nodes of their common faces) agree on its value.
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "readers/BinaryValues.h"
#include "readers/Checked.h"
#include "readers/Components.h"
#include "readers/ConvertedField.h"
#include "readers/Readers.h"
#include "readers/TextNumbers.h"
#include "readers/VtiBlocks.h"

namespace {

// VTK's extents are ints.
constexpr int64_t maxExtent = std::numeric_limits<int32_t>::max();

// The fewest bytes an ascii value takes: one character and the white space after it (the
// last value needs none, hence one byte more of room).
constexpr uint64_t minTextValueBytes = 2;

struct XmlArray {
    std::string name;
    std::string type;
    std::string format;
    bool haveComponents = false;
    std::string components;
    bool haveOffset = false;
    std::string offset;
    std::string text;      // the element's own character data (ascii and binary)
    int64_t textLine = 0;  // the line of the file where that text starts
    int64_t line = 0;      // the line of its start tag
};

struct XmlPiece {
    bool haveExtent = false;
    std::string extent;
    std::string vectors;           // the PointData's Vectors attribute
    std::vector<XmlArray> arrays;  // point data only
};

// The file's elements and attributes as text; checked once the XML has been read.
struct XmlImage {
    XML_Parser parser = nullptr;
    std::string root;
    std::string type;
    bool haveByteOrder = false;
    std::string byteOrder;
    std::string headerType;
    bool haveHeaderType = false;
    std::string compressor;
    int images = 0;
    bool haveWholeExtent = false;
    std::string wholeExtent;
    std::string direction;
    bool haveAppended = false;
    std::string appendedEncoding;
    std::vector<XmlPiece> pieces;

    std::vector<std::string> path;  // the open elements
    bool arrayOpen = false;         // a point data DataArray is open (at depth 5)
    bool doctype = false;
};

const char* attribute(const XML_Char** attributes, const char* name) {
    for (int n = 0; attributes[n] != nullptr; n += 2) {
        if (std::strcmp(attributes[n], name) == 0) {
            return attributes[n + 1];
        }
    }
    return nullptr;
}

bool copyAttribute(const XML_Char** attributes, const char* name, std::string& value) {
    const char* text = attribute(attributes, name);
    if (text == nullptr) {
        return false;
    }
    value = text;
    return true;
}

// True when the open elements are exactly `names`.
bool openElementsAre(const std::vector<std::string>& path,
                     std::initializer_list<const char*> names) {
    if (path.size() != names.size()) {
        return false;
    }
    size_t n = 0;
    for (const char* name : names) {
        if (path[n++] != name) {
            return false;
        }
    }
    return true;
}

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    image.path.emplace_back(name);
    const std::vector<std::string>& path = image.path;
    if (path.size() == 1) {
        image.root = name;
        if (image.root == "VTKFile") {
            copyAttribute(attributes, "type", image.type);
            image.haveByteOrder = copyAttribute(attributes, "byte_order", image.byteOrder);
            image.haveHeaderType = copyAttribute(attributes, "header_type", image.headerType);
            copyAttribute(attributes, "compressor", image.compressor);
        }
    } else if (openElementsAre(path, {"VTKFile", "ImageData"})) {
        ++image.images;
        image.haveWholeExtent = copyAttribute(attributes, "WholeExtent", image.wholeExtent);
        copyAttribute(attributes, "Direction", image.direction);
    } else if (openElementsAre(path, {"VTKFile", "ImageData", "Piece"})) {
        XmlPiece piece;
        piece.haveExtent = copyAttribute(attributes, "Extent", piece.extent);
        image.pieces.push_back(std::move(piece));
    } else if (openElementsAre(path, {"VTKFile", "ImageData", "Piece", "PointData"})) {
        XmlPiece& piece = image.pieces.back();
        if (piece.vectors.empty()) {
            copyAttribute(attributes, "Vectors", piece.vectors);
        }
    } else if (openElementsAre(path, {"VTKFile", "ImageData", "Piece", "PointData", "DataArray"})) {
        XmlArray array;
        array.line = static_cast<int64_t>(XML_GetCurrentLineNumber(image.parser));
        copyAttribute(attributes, "Name", array.name);
        copyAttribute(attributes, "type", array.type);
        if (!copyAttribute(attributes, "format", array.format)) {
            array.format = "ascii";
        }
        array.haveComponents = copyAttribute(attributes, "NumberOfComponents", array.components);
        array.haveOffset = copyAttribute(attributes, "offset", array.offset);
        image.pieces.back().arrays.push_back(std::move(array));
        image.arrayOpen = true;
    } else if (openElementsAre(path, {"VTKFile", "AppendedData"})) {
        image.haveAppended = true;
        if (!copyAttribute(attributes, "encoding", image.appendedEncoding)) {
            image.appendedEncoding = "raw";
        }
    }
}

void XMLCALL endElement(void* data, const XML_Char*) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    if (image.path.size() == 5) {
        image.arrayOpen = false;
    }
    image.path.pop_back();
}

void XMLCALL characters(void* data, const XML_Char* text, int length) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    // Only the array's own text: VTK nests InformationKey elements in a DataArray.
    if (image.arrayOpen && image.path.size() == 5) {
        XmlArray& array = image.pieces.back().arrays.back();
        if (array.text.empty()) {
            array.textLine = static_cast<int64_t>(XML_GetCurrentLineNumber(image.parser));
        }
        array.text.append(text, static_cast<size_t>(length));
    }
}

// VTK files declare no document type; one could declare entities that expand without end.
void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    XmlImage& image = *static_cast<XmlImage*>(data);
    image.doctype = true;
    XML_StopParser(image.parser, XML_FALSE);
}

ElementType elementType(const std::string& name) {
    static const std::pair<const char*, ElementType> types[] = {
        {"Int8", ElementType::Int8},       {"UInt8", ElementType::UInt8},
        {"Int16", ElementType::Int16},     {"UInt16", ElementType::UInt16},
        {"Int32", ElementType::Int32},     {"UInt32", ElementType::UInt32},
        {"Int64", ElementType::Int64},     {"UInt64", ElementType::UInt64},
        {"Float32", ElementType::Float32}, {"Float64", ElementType::Float64},
        {"Char", ElementType::Int8},       {"UChar", ElementType::UInt8}};
    for (const auto& [text, type] : types) {
        if (name == text) {
            return type;
        }
    }
    throw ConvertError("unsupported DataArray type " + quoted(name));
}

bool allDigits(std::string_view token) {
    if (!token.empty() && token[0] == '+') {
        token.remove_prefix(1);
    }
    return !token.empty() &&
           std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An attribute that holds one count from `minimum` to `maximum`.
int64_t attributeCount(const std::string& text, int64_t minimum, int64_t maximum,
                       const std::string& what) {
    TextCursor cursor(text);
    const std::string_view token = cursor.token();
    int64_t value = 0;
    if (!cursor.atEnd() || !readCount(token, maximum, value)) {
        if (cursor.atEnd() && allDigits(token)) {
            throw ConvertError(what + " is too large: " + quoted(text));
        }
        throw ConvertError(what + " is not a count: " + quoted(text));
    }
    if (value < minimum) {
        throw ConvertError(what + " must be at least " + std::to_string(minimum) + ": " +
                           quoted(text));
    }
    return value;
}

// An extent: six whole numbers, each of at most maxExtent in magnitude, that give the
// first and last index along x, y and z; every size (last - first + 1) is at least 1.
void parseExtent(const std::string& text, const std::string& what, int64_t extent[6],
                 int64_t sizes[3]) {
    TextCursor cursor(text);
    for (int n = 0; n < 6; ++n) {
        std::string_view token = cursor.token();
        const bool negative = !token.empty() && token[0] == '-';
        if (negative) {
            token.remove_prefix(1);
        }
        int64_t magnitude = 0;
        if (token.empty() || token[0] == '+' || !readCount(token, maxExtent, magnitude)) {
            if (allDigits(token)) {
                throw ConvertError(what + " is too large: " + quoted(text));
            }
            throw ConvertError(what + " is not six whole numbers: " + quoted(text));
        }
        extent[n] = negative ? -magnitude : magnitude;
    }
    if (!cursor.atEnd()) {
        throw ConvertError(what + " is not six whole numbers: " + quoted(text));
    }
    static const char* const axes[] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        sizes[axis] = extent[2 * axis + 1] - extent[2 * axis] + 1;  // no overflow: |e| < 2^31
        if (sizes[axis] < 1) {
            throw ConvertError(what + " " + quoted(text) + " is empty along " + axes[axis]);
        }
    }
}

// One chosen array of one piece, checked, with its values' bytes located.
struct PieceArray {
    const XmlArray* array = nullptr;
    std::string what;  // `array "NAME"` (`of piece P` when there are several)
    ElementType type = ElementType::Float32;
    int64_t components = 0;
    uint64_t values = 0;  // the piece's tuples times the components
    bool binary = false;
    uint64_t offset = 0;  // appended: where its bytes start in the AppendedData
    BlockSource source = BlockSource::raw({});
    BlockHeader header;
};

// Where an appended array lies, for the check that no two share bytes.
struct Span {
    uint64_t begin;
    uint64_t end;
};

struct CheckedPiece {
    int64_t extent[6] = {0, 0, 0, 0, 0, 0};
    int64_t sizes[3] = {0, 0, 0};
    uint64_t tuples = 0;
    std::vector<PieceArray> arrays;  // one per distinct chosen array
};

// The values of an ascii array: exactly `count` numbers.
std::vector<double> textValues(const PieceArray& piece) {
    const XmlArray& array = *piece.array;
    TextCursor cursor(array.text);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(piece.values));  // checked against the text's size
    uint64_t found = 0;
    for (std::string_view token = cursor.token(); !token.empty(); token = cursor.token()) {
        double value = 0.0;
        if (!readNumber(token, value)) {
            throw ConvertError("line " + std::to_string(array.textLine + cursor.lineNumber() - 1) +
                               ": expected a number (" + piece.what + "), found " + quoted(token));
        }
        if (found < piece.values) {
            values.push_back(value);
        }
        ++found;
    }
    if (found != piece.values) {
        wrongValueCount(piece.what, found, piece.values);
    }
    return values;
}

class VtiReader {
public:
    VtiReader(std::string_view file, const ConvertOptions& options, Progress& progress)
        : file_(file), options_(options), progress_(progress) {}

    ConvertedField read() {
        parseXml();
        checkFileAttributes();
        int64_t wholeSizes[3];
        parseExtent(image_.wholeExtent, "the ImageData's WholeExtent", whole_, wholeSizes);
        const uint64_t nodes =
            static_cast<uint64_t>(checkedValueCount(wholeSizes, 3, "the WholeExtent's grid"));
        choose();
        checkPieces(nodes);
        checkAppendedSpans();

        ConvertedField converted;
        converted.keepMissing = options_.keepMissing;
        converted.allocate(wholeSizes[0], wholeSizes[1], wholeSizes[2], choice_.names);
        std::vector<bool> covered(static_cast<size_t>(nodes), false);
        uint64_t coveredNodes = 0;
        for (size_t p = 0; p < pieces_.size(); ++p) {
            fill(p, pieces_[p], converted, covered, coveredNodes);
            progress_.update("reading", static_cast<int64_t>(p + 1),
                             static_cast<int64_t>(pieces_.size()));
        }
        if (coveredNodes < nodes) {
            throw ConvertError(uncovered(coveredNodes, nodes));
        }
        directionWarning(converted);
        return converted;
    }

private:
    void parseXml() {
        // Raw appended data is no XML: expat reads up to the '_' that starts it, then the
        // closing tags.
        size_t xmlEnd = file_.size();
        std::string closing;
        // The XML holds no NUL byte: the AppendedData's tag is looked for before the first
        // (raw appended data may hold them; a file extended sparse is all zeros).
        const size_t appended = file_.substr(0, file_.find('\0')).find("<AppendedData");
        if (appended != std::string_view::npos) {
            const size_t tagEnd = file_.find('>', appended);
            size_t underscore = tagEnd == std::string_view::npos ? file_.size() : tagEnd + 1;
            while (underscore < file_.size() && isFieldSpace(file_[underscore])) {
                ++underscore;
            }
            if (underscore == file_.size()) {
                throw ConvertError("truncated: the file ends before the AppendedData's '_'");
            }
            if (file_[underscore] != '_') {
                throw ConvertError("the AppendedData does not start with '_'");
            }
            xmlEnd = underscore;
            appendedStart_ = underscore + 1;
            // Up to the closing tag, when the file has one.
            const size_t close = file_.rfind("</AppendedData>");
            appendedClosed_ = close != std::string_view::npos && close >= appendedStart_;
            appendedEnd_ = appendedClosed_ ? close : file_.size();
            closing = "</AppendedData></VTKFile>";
        }

        image_.parser = XML_ParserCreate(nullptr);
        if (image_.parser == nullptr) {
            throw std::bad_alloc();
        }
        XML_SetUserData(image_.parser, &image_);
        XML_SetElementHandler(image_.parser, startElement, endElement);
        XML_SetCharacterDataHandler(image_.parser, characters);
        XML_SetStartDoctypeDeclHandler(image_.parser, startDoctype);
        // Fed in slices: expat takes an int length.
        constexpr size_t slice = size_t{1} << 26;
        bool parsed = true;
        for (size_t at = 0; parsed && at < xmlEnd; at += slice) {
            const size_t length = std::min(slice, xmlEnd - at);
            parsed = XML_Parse(image_.parser, file_.data() + at, static_cast<int>(length), 0) ==
                     XML_STATUS_OK;
        }
        if (parsed) {
            parsed = XML_Parse(image_.parser, closing.data(), static_cast<int>(closing.size()),
                               1) == XML_STATUS_OK;
        }
        std::string error;
        if (image_.doctype) {
            error = "a document type declaration, which VTK XML files do not have";
        } else if (!parsed) {
            const XML_Error code = XML_GetErrorCode(image_.parser);
            const std::string where = "line " +
                                      std::to_string(XML_GetCurrentLineNumber(image_.parser)) +
                                      ": " + XML_ErrorString(code);
            // These are the errors of XML that stops short.
            const bool cut = code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                             code == XML_ERROR_PARTIAL_CHAR ||
                             code == XML_ERROR_UNCLOSED_CDATA_SECTION;
            error = cut ? "truncated: the file ends inside the XML (" + where + ")"
                        : "not valid XML at " + where;
        }
        XML_ParserFree(image_.parser);
        image_.parser = nullptr;
        if (!error.empty()) {
            throw ConvertError(error);
        }
    }

    void checkFileAttributes() {
        if (image_.root != "VTKFile") {
            throw ConvertError("not a VTK XML file (its root element is " + quoted(image_.root) +
                               ", not VTKFile)");
        }
        if (image_.type != "ImageData") {
            throw ConvertError("a VTK XML file of type " + quoted(image_.type) +
                               "; only ImageData (.vti)");
        }
        if (image_.haveByteOrder && image_.byteOrder != "LittleEndian" &&
            image_.byteOrder != "BigEndian") {
            throw ConvertError("unknown byte_order " + quoted(image_.byteOrder));
        }
        format_.littleEndian = image_.byteOrder != "BigEndian";
        if (image_.haveHeaderType && image_.headerType != "UInt32" &&
            image_.headerType != "UInt64") {
            throw ConvertError("unsupported header_type " + quoted(image_.headerType) +
                               " (UInt32 or UInt64)");
        }
        format_.headerSize = image_.headerType == "UInt64" ? 8 : 4;
        format_.zlib = image_.compressor == "vtkZLibDataCompressor";
        if (image_.images != 1) {
            throw ConvertError(image_.images == 0 ? "no ImageData element"
                                                  : "more than one ImageData element");
        }
        if (!image_.haveWholeExtent) {
            throw ConvertError("the ImageData has no WholeExtent");
        }
        if (image_.pieces.empty()) {
            throw ConvertError("the ImageData has no Piece");
        }
    }

    // Two point data arrays of one name in a piece: which is meant? VTK takes the last, a
    // reader of the first would take other values; neither is taken.
    void refuseTwins() const {
        const bool several = image_.pieces.size() > 1;
        for (size_t p = 0; p < image_.pieces.size(); ++p) {
            std::unordered_map<std::string_view, int64_t> lines;
            for (const XmlArray& array : image_.pieces[p].arrays) {
                const auto [present, fresh] = lines.emplace(array.name, array.line);
                if (!fresh) {
                    throw ConvertError("two arrays named " + quoted(array.name) + " (lines " +
                                       std::to_string(present->second) + " and " +
                                       std::to_string(array.line) + ")" +
                                       (several ? " in piece " + std::to_string(p) : ""));
                }
            }
        }
    }

    // The components of the field, from the first piece's arrays.
    void choose() {
        refuseTwins();
        const XmlPiece& first = image_.pieces[0];
        std::vector<ArrayInfo> arrays;
        bool vectorsMarked = false;
        for (const XmlArray& array : first.arrays) {
            ArrayInfo info;
            info.name = array.name;
            info.components = components(array);
            info.vectors = !vectorsMarked && !first.vectors.empty() && array.name == first.vectors;
            vectorsMarked = vectorsMarked || info.vectors;
            arrays.push_back(info);
        }
        choice_ = chooseComponents(arrays, options_.vars);
        // The distinct arrays the components come from, in order.
        for (const ComponentSource& source : choice_.sources) {
            const std::string& name = first.arrays[source.array].name;
            size_t a = 0;
            while (a < chosenNames_.size() && chosenNames_[a] != name) {
                ++a;
            }
            if (a == chosenNames_.size()) {
                chosenNames_.push_back(name);
                chosenComponents_.push_back(arrays[source.array].components);
            }
            componentArray_.push_back(a);
            componentIndex_.push_back(source.component);
        }
    }

    static int64_t components(const XmlArray& array) {
        if (!array.haveComponents) {
            return 1;
        }
        return attributeCount(array.components, 1, maxFieldValues,
                              "NumberOfComponents of array " + quoted(array.name));
    }

    void checkPieces(uint64_t nodes) {
        const bool several = image_.pieces.size() > 1;
        uint64_t covered = 0;
        for (size_t p = 0; p < image_.pieces.size(); ++p) {
            const XmlPiece& piece = image_.pieces[p];
            const std::string pieceWhat = "the Extent of piece " + std::to_string(p);
            if (!piece.haveExtent) {
                throw ConvertError("piece " + std::to_string(p) + " has no Extent");
            }
            CheckedPiece checked;
            parseExtent(piece.extent, pieceWhat, checked.extent, checked.sizes);
            for (int axis = 0; axis < 3; ++axis) {
                if (checked.extent[2 * axis] < whole_[2 * axis] ||
                    checked.extent[2 * axis + 1] > whole_[2 * axis + 1]) {
                    throw ConvertError(pieceWhat + " " + quoted(piece.extent) +
                                       " lies outside the WholeExtent " +
                                       quoted(image_.wholeExtent));
                }
            }
            // Inside the WholeExtent, so within the cap.
            checked.tuples = static_cast<uint64_t>(checked.sizes[0]) *
                             static_cast<uint64_t>(checked.sizes[1]) *
                             static_cast<uint64_t>(checked.sizes[2]);
            covered = checkedAdd(covered, checked.tuples, "the pieces' nodes");
            for (size_t a = 0; a < chosenNames_.size(); ++a) {
                checked.arrays.push_back(locate(piece, p, several, chosenNames_[a],
                                                chosenComponents_[a], checked.tuples));
            }
            pieces_.push_back(std::move(checked));
        }
        // Fewer nodes than the grid's cannot cover it: refused before the field is made.
        if (covered < nodes) {
            throw ConvertError(uncovered(covered, nodes));
        }
        if (image_.haveAppended && !appendedClosed_) {
            throw ConvertError("truncated: the file ends inside the AppendedData");
        }
    }

    static std::string uncovered(uint64_t covered, uint64_t nodes) {
        return "the pieces cover only " + std::to_string(covered) + " of the " +
               std::to_string(nodes) + " nodes of the WholeExtent";
    }

    // Array `name` of piece `p`, checked against what its piece needs and its bytes hold;
    // a binary array's header is read.
    PieceArray locate(const XmlPiece& piece, size_t p, bool several, const std::string& name,
                      int64_t wantedComponents, uint64_t tuples) {
        PieceArray located;
        for (const XmlArray& array : piece.arrays) {
            if (array.name == name) {
                located.array = &array;
                break;
            }
        }
        if (located.array == nullptr) {
            throw ConvertError("piece " + std::to_string(p) + " has no point data array " +
                               quoted(name));
        }
        const XmlArray& array = *located.array;
        located.what = "array " + quoted(name) + (several ? " of piece " + std::to_string(p) : "");
        located.components = components(array);
        if (located.components != wantedComponents) {
            throw ConvertError("array " + quoted(name) + " has " +
                               std::to_string(wantedComponents) + " components in piece 0, " +
                               std::to_string(located.components) + " in piece " +
                               std::to_string(p));
        }
        located.type = elementType(array.type);
        const int64_t shape[2] = {static_cast<int64_t>(tuples), located.components};
        located.values = static_cast<uint64_t>(checkedValueCount(shape, 2, located.what));
        const uint64_t size = static_cast<uint64_t>(elementSize(located.type));

        if (array.format == "ascii") {
            requireInputHolds(located.values, minTextValueBytes, array.text.size() + 1,
                              located.what);
            return located;
        }
        located.binary = true;
        if (!image_.compressor.empty() && !format_.zlib) {
            throw ConvertError("compressor " + quoted(image_.compressor) +
                               " is not supported (only vtkZLibDataCompressor, zlib)");
        }
        bool appended = false;
        if (array.format == "binary") {
            located.source = BlockSource::base64(array.text);
        } else if (array.format == "appended") {
            appended = true;
            if (!image_.haveAppended) {
                throw ConvertError(located.what + " is appended, but the file has no AppendedData");
            }
            if (!array.haveOffset) {
                throw ConvertError(located.what + " is appended, but has no offset");
            }
            const uint64_t appendedSize = appendedEnd_ - appendedStart_;
            const uint64_t offset = static_cast<uint64_t>(
                attributeCount(array.offset, 0, std::numeric_limits<int64_t>::max(),
                               "the offset of " + located.what));
            if (offset > appendedSize) {
                throw ConvertError("truncated: the file ends before " + located.what + " (offset " +
                                   std::to_string(offset) + " of " + std::to_string(appendedSize) +
                                   " bytes of AppendedData)");
            }
            located.offset = offset;
            const std::string_view bytes =
                file_.substr(appendedStart_ + static_cast<size_t>(offset), appendedSize - offset);
            if (image_.appendedEncoding == "raw") {
                located.source = BlockSource::raw(bytes);
            } else if (image_.appendedEncoding == "base64") {
                located.source = BlockSource::base64(bytes);
            } else {
                throw ConvertError("unknown AppendedData encoding " +
                                   quoted(image_.appendedEncoding));
            }
        } else {
            throw ConvertError(located.what + " has an unknown format " + quoted(array.format));
        }
        const uint64_t stored = located.source.bytesLeft();
        requireInputHolds(located.values, size, format_.zlib ? inflateBound(stored) : stored,
                          located.what);

        located.header = readBlockHeader(located.source, format_, located.what);
        const uint64_t expected = located.values * size;
        const uint64_t held = located.header.dataBytes;
        if (held % size != 0) {
            throw ConvertError(located.what + " holds " + std::to_string(held) +
                               " bytes, not a whole number of " + std::to_string(size) +
                               "-byte values");
        }
        if (held != expected) {
            wrongValueCount(located.what, held / size, located.values);
        }
        if (appended) {
            // Its fewest bytes: the header as read, and its data, which base64 holds in at
            // least 4 characters for every 3 bytes.
            const uint64_t data = located.header.storedDataBytes();
            const uint64_t length = located.source.consumed() +
                                    (image_.appendedEncoding == "base64" ? data / 3 * 4 : data);
            spans_.push_back({located.offset, located.offset + length});
        }
        return located;
    }

    // No two appended arrays share bytes: each holds its own values.
    void checkAppendedSpans() {
        std::sort(spans_.begin(), spans_.end(),
                  [](const Span& a, const Span& b) { return a.begin < b.begin; });
        for (size_t n = 1; n < spans_.size(); ++n) {
            if (spans_[n].begin < spans_[n - 1].end) {
                throw ConvertError("two arrays share the bytes of the AppendedData at offset " +
                                   std::to_string(spans_[n].begin));
            }
        }
    }

    // Fills the field from the piece's arrays. VTK's pieces share the nodes on their common
    // faces, so a node may come from several pieces, but they must agree on its value.
    void fill(size_t p, CheckedPiece& piece, ConvertedField& converted, std::vector<bool>& covered,
              uint64_t& coveredNodes) const {
        std::vector<std::vector<double>> text(piece.arrays.size());
        std::vector<std::vector<unsigned char>> bytes(piece.arrays.size());
        for (size_t a = 0; a < piece.arrays.size(); ++a) {
            PieceArray& array = piece.arrays[a];
            if (!array.binary) {
                text[a] = textValues(array);
                continue;
            }
            bytes[a] = readBlockData(array.source, array.header, format_, array.what);
            if (array.array->format == "binary" && !array.source.atEnd()) {
                throw ConvertError(array.what + " holds more data than its header declares");
            }
        }
        const int64_t U = converted.field.U;
        const int64_t V = converted.field.V;
        const int64_t components = converted.field.components;
        const int64_t* e = piece.extent;
        int64_t tuple = 0;
        for (int64_t k = 0; k < piece.sizes[2]; ++k) {
            for (int64_t j = 0; j < piece.sizes[1]; ++j) {
                for (int64_t i = 0; i < piece.sizes[0]; ++i, ++tuple) {
                    const int64_t I = e[0] - whole_[0] + i;
                    const int64_t J = e[2] - whole_[2] + j;
                    const int64_t K = e[4] - whole_[4] + k;
                    const int64_t node = nodeIndex(I, J, K, U, V);
                    const bool seen = covered[static_cast<size_t>(node)];
                    for (int64_t c = 0; c < components; ++c) {
                        const size_t a = componentArray_[static_cast<size_t>(c)];
                        const PieceArray& array = piece.arrays[a];
                        const int64_t at =
                            tuple * array.components + componentIndex_[static_cast<size_t>(c)];
                        const double value =
                            array.binary
                                ? readElement(bytes[a].data() + at * elementSize(array.type),
                                              array.type, format_.littleEndian)
                                : text[a][static_cast<size_t>(at)];
                        const int64_t index = node * components + c;
                        if (!seen) {
                            converted.store(index, value);
                        } else if (!converted.holds(index, value)) {
                            throw ConvertError(
                                "piece " + std::to_string(p) +
                                " overlaps an earlier piece with a different value at node (" +
                                std::to_string(I) + ", " + std::to_string(J) + ", " +
                                std::to_string(K) + ")");
                        }
                    }
                    if (!seen) {
                        covered[static_cast<size_t>(node)] = true;
                        ++coveredNodes;
                    }
                }
            }
        }
    }

    void directionWarning(ConvertedField& converted) const {
        if (image_.direction.empty()) {
            return;
        }
        TextCursor cursor(image_.direction);
        bool identity = true;
        for (int n = 0; n < 9; ++n) {
            double value = 0.0;
            if (!readNumber(cursor.token(), value) || value != (n % 4 == 0 ? 1.0 : 0.0)) {
                identity = false;
            }
        }
        if (!identity || !cursor.atEnd()) {
            converted.warnings.push_back(
                "the grid's Direction is not the identity; converted in index order, as if it "
                "were");
        }
    }

    std::string_view file_;
    const ConvertOptions& options_;
    Progress& progress_;
    XmlImage image_;
    BlockFormat format_;
    size_t appendedStart_ = 0;
    size_t appendedEnd_ = 0;
    bool appendedClosed_ = false;
    int64_t whole_[6] = {0, 0, 0, 0, 0, 0};
    ComponentChoice choice_;
    std::vector<std::string> chosenNames_;   // the distinct arrays of the field
    std::vector<int64_t> chosenComponents_;  // their components in the first piece
    std::vector<size_t> componentArray_;     // per field component: index into chosenNames_
    std::vector<int64_t> componentIndex_;    // per field component: its array's component
    std::vector<CheckedPiece> pieces_;
    std::vector<Span> spans_;
};

}  // namespace

ConvertedField readVtiField(std::string_view bytes, const ConvertOptions& options,
                            Progress& progress) {
    return VtiReader(bytes, options, progress).read();
}
