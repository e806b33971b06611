/*
 * Collects what the Gslib reader tells about a file while reading it, and adds the range of each
 * component afterwards. readWithReport starts from an empty report, passes it to the reader, which
 * calls back into it, and runs finish only when samples came back. finish relies on the row counts
 * left by dataRows and dataEnd. The total of missing values is built up across noValue, shortRow
 * and finish, each adding a different kind of gap.
 */
#include "CheckReport.h"

#include <algorithm>

#include "common/Console.h"
#include "common/PrintableText.h"
#include "field/GslibByteSource.h"
#include "field/GslibReader.h"

namespace {

std::string shown(const GslibToken& token) {
    return printableText(token.head, token.length);
}

// The first `length` bytes of the token, as shown.
std::string shownPrefix(const GslibToken& token, int64_t length) {
    // The token's head may hold fewer bytes than the prefix is long, so the cut is limited to what
    // is there, while printableText still gets the full length.
    const size_t kept =
        static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(token.head.size())));
    return printableText(token.head.substr(0, kept), length);
}

std::string valueText(int32_t component, const GslibToken& token) {
    // Components count from 0 and the text from 1; widening first keeps the addition from
    // overflowing.
    return "value " + std::to_string(int64_t{component} + 1) + " \"" + shown(token) + "\"";
}

}  // namespace

void CheckReport::finish(const float* samples, const VectorField& field) {
    const int32_t components = field.components;
    // Rows absent from the file lack all their values: 190 of 192 rows with 3 components add 6.
    // This adds to the total, so finish must run once per read.
    missingValues += (expectedRows - presentRows) * components;
    const int64_t count = int64_t{field.U} * field.V * field.W * components;
    minimum.assign(static_cast<size_t>(components), 0.0f);
    maximum.assign(static_cast<size_t>(components), 0.0f);
    for (int64_t n = 0; n < count; n += components) {
        for (int32_t c = 0; c < components; ++c) {
            const float value = samples[n + c];
            float& low = minimum[static_cast<size_t>(c)];
            float& high = maximum[static_cast<size_t>(c)];
            // The first node replaces the initial 0, which would otherwise be a false minimum for
            // a component that is positive throughout.
            low = n == 0 ? value : std::min(low, value);
            high = n == 0 ? value : std::max(high, value);
        }
    }
}

void CheckReport::fileRejected(int64_t line, const std::string& message) {
    // Shown as the program shows it.
    printLine(message);
    rejected = true;
    rejectedLine = line;
    rejection = message;
}

void CheckReport::partialToken(int64_t line, GslibTokenRole role, int32_t index,
                               const GslibToken& token, int64_t prefixLength) {
    // The lambda refers to this call's parameters, so it may be run only during add and not
    // stored.
    partialTokens.add(line, [&] {
        const std::string what = role == GslibTokenRole::size    ? "size \"" + shown(token) + "\""
                                 : role == GslibTokenRole::count ? "count \"" + shown(token) + "\""
                                                                 : valueText(index, token);
        return what + " read as \"" + shownPrefix(token, prefixLength) + "\"";
    });
}

void CheckReport::dataRows(int64_t firstLine, int64_t rows) {
    firstDataLine = firstLine;
    expectedRows = rows;
}

void CheckReport::noValue(int64_t line, int32_t component, const GslibToken& token) {
    noValueTokens.add(line, [&] { return valueText(component, token); });
    ++missingValues;
}

void CheckReport::infiniteValue(int64_t line, int32_t component, const GslibToken& token) {
    infiniteValues.add(line, [&] { return valueText(component, token); });
}

void CheckReport::shortRow(int64_t line, int32_t values, int32_t components) {
    shortRows.add(line, [&] {
        return std::to_string(values) + " of " + std::to_string(components) + " values";
    });
    // A row with 2 of 3 values adds 1.
    missingValues += components - values;
}

void CheckReport::extraTokens(int64_t line, const GslibToken& first) {
    extraTokenRows.add(line, [&] { return "ignored from \"" + shown(first) + "\" on"; });
}

void CheckReport::dataEnd(int64_t present) {
    presentRows = present;
}

void CheckReport::trailingLines(int64_t firstLine, int64_t count) {
    firstLineAfterData = firstLine;
    linesAfterData = count;
}

std::unique_ptr<float[]> readWithReport(GslibByteSource& source, VectorField& field,
                                        std::vector<std::string>& variableNames,
                                        CheckReport& report) {
    // The counts are added to, so a report used before would carry its old totals into this read.
    report = CheckReport{};
    std::unique_ptr<float[]> samples = readGslibFieldFrom(source, field, variableNames, &report);
    // Without samples there is nothing to scan, and minimum and maximum stay empty.
    if (samples) {
        report.finish(samples.get(), field);
    }
    return samples;
}

std::unique_ptr<float[]> readWithReport(const std::string& path, VectorField& field,
                                        std::vector<std::string>& variableNames,
                                        CheckReport& report) {
    GslibFileSource source(path);
    return readWithReport(source, field, variableNames, report);
}
