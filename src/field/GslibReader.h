// Reader of GSLIB-style vector-field files.
//
// Layout: line 1 "U V W", line 2 the component count, one name line per component, then one
// data row per node with x slowest and z fastest (the reverse of the memory order, so the
// reader transposes). Values the file does not supply read as 0.0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "field/VectorField.h"

// Reads the file at `path`. On success writes U, V, W and components into `field`, appends
// the first token of each name line to `variableNames`, and returns the U*V*W*components
// samples. When the file is rejected it prints one line and returns nothing, and the four
// integers of `field` keep their values.
std::unique_ptr<float[]> readGslibField(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames);

// `text` (a token or a name from a file) as the report of flowmote-field check shows it:
// control characters and backslashes as \xNN, so that no byte of a hostile file reaches
// the terminal raw, and only the first 64 bytes, then "...". Bytes from 0x80 up are kept,
// since names may be UTF-8.
std::string printableText(std::string_view text);

// Lines of one kind that a read came across: how many, and the first few of them.
struct GslibLineNotes {
    struct Note {
        int64_t line = 0;    // 1-based line number in the file
        std::string detail;  // what was found there, e.g. the token
    };
    static constexpr size_t kept = 20;
    int64_t count = 0;
    std::vector<Note> first;  // the first `kept` notes, in file order

    void add(int64_t line, std::string detail);
};

// What a read found that the program tolerates silently, or why it rejected the file.
// Filled by readGslibFieldWithReport, which reads exactly as readGslibField does.
struct GslibReadReport {
    bool rejected = false;       // no samples were returned
    int64_t rejectedLine = 0;    // the line at fault; 0 when the file could not be read
    std::string rejection;       // the message that was printed

    int64_t firstDataLine = 0;   // line of data row 0
    int64_t expectedRows = 0;    // U*V*W
    int64_t presentRows = 0;     // data rows that the file holds before it ends
    int64_t missingValues = 0;   // floats left at 0.0: short rows, missing rows, no-value tokens

    GslibLineNotes shortRows;       // present data rows with fewer tokens than components
    GslibLineNotes noValueTokens;   // tokens that supply no value (read as 0.0)
    GslibLineNotes infiniteValues;  // values beyond the float range, stored as an infinity
    GslibLineNotes partialTokens;   // tokens of which only a prefix was read ("1,5" reads 1)
    GslibLineNotes extraTokenRows;  // data rows with more tokens than components (ignored)
    int64_t linesAfterData = 0;     // lines after the last data row (never read)
    int64_t firstLineAfterData = 0;

    // Per component, over the loaded samples (missing values count as 0.0).
    std::vector<float> minimum;
    std::vector<float> maximum;
};

// readGslibField with a report of everything it noticed on the way. Same messages, same
// result; only slower, by the bookkeeping.
std::unique_ptr<float[]> readGslibFieldWithReport(const std::string& path, VectorField& field,
                                                  std::vector<std::string>& variableNames,
                                                  GslibReadReport& report);
