// What flowmote-field check reports about a read: the observer that collects the reader's
// notes, a few of each kind with their lines, and the counts behind the verdict.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "field/GslibReadObserver.h"
#include "field/VectorField.h"

// Lines of one kind that a read came across: how many, and the first few of them.
struct CheckNotes {
    struct Note {
        int64_t line = 0;    // 1-based line number in the file
        std::string detail;  // what was found there, e.g. the token
    };
    static constexpr size_t kept = 20;
    int64_t count = 0;
    std::vector<Note> first;  // the first `kept` notes, in file order

    // Counts a note; its text is only composed for the first few, which are kept.
    template <class MakeDetail>
    void add(int64_t line, MakeDetail makeDetail) {
        ++count;
        if (first.size() < kept) {
            first.push_back(Note{line, makeDetail()});
        }
    }
};

// What a read found that the program tolerates silently, or why it rejected the file.
class CheckReport final : public GslibReadObserver {
public:
    bool rejected = false;     // no samples were returned
    int64_t rejectedLine = 0;  // the line at fault; 0 when the file could not be read
    std::string rejection;     // the message that was printed

    int64_t firstDataLine = 0;  // line of data row 0
    int64_t expectedRows = 0;   // U*V*W
    int64_t presentRows = 0;    // data rows that the file holds before it ends
    int64_t missingValues = 0;  // floats left at 0.0: short rows, missing rows, no-value tokens

    CheckNotes shortRows;        // present data rows with fewer tokens than components
    CheckNotes noValueTokens;    // tokens that supply no value (read as 0.0)
    CheckNotes infiniteValues;   // values beyond the float range, stored as an infinity
    CheckNotes partialTokens;    // tokens of which only a prefix was read ("1,5" reads 1)
    CheckNotes extraTokenRows;   // data rows with more tokens than components (ignored)
    int64_t linesAfterData = 0;  // lines after the last data row (never read)
    int64_t firstLineAfterData = 0;

    // Per component, over the loaded samples (missing values count as 0.0); see measure().
    std::vector<float> minimum;
    std::vector<float> maximum;

    // After a read that succeeded: counts the values of the rows the file did not hold and
    // fills minimum and maximum from the samples.
    void finish(const float* samples, const VectorField& field);

    void fileRejected(int64_t line, const std::string& message) override;
    void partialToken(int64_t line, GslibTokenRole role, int32_t index, const GslibToken& token,
                      int64_t prefixLength) override;
    void dataRows(int64_t firstLine, int64_t rows) override;
    void noValue(int64_t line, int32_t component, const GslibToken& token) override;
    void infiniteValue(int64_t line, int32_t component, const GslibToken& token) override;
    void shortRow(int64_t line, int32_t values, int32_t components) override;
    void extraTokens(int64_t line, const GslibToken& first) override;
    void dataEnd(int64_t present) override;
    void trailingLines(int64_t firstLine, int64_t count) override;
};

class GslibByteSource;

// The reader with a report of everything it noticed on the way: same messages, same result.
// `report` starts afresh.
std::unique_ptr<float[]> readWithReport(GslibByteSource& source, VectorField& field,
                                        std::vector<std::string>& variableNames,
                                        CheckReport& report);
std::unique_ptr<float[]> readWithReport(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames,
                                        CheckReport& report);
