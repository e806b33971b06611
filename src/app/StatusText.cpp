// Composition of the status line and of the overlay's glyph sequence.
#include "app/StatusText.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "common/PrintableText.h"
#include "geo/CfUnits.h"

// Builds display strings from the values passed in, keeping no state between calls and drawing
// nothing. timedFieldName and steppedFieldName extend a field's name, and statusText puts whatever
// name it is given into the full line. overlayGlyphs then works on any finished text, byte by
// byte.
std::string statusText(int32_t particleCount, std::string_view fieldName, float fps,
                       std::string_view suffix) {
    // The largest float prints as 39 digits, a point and two decimals, so 64 bytes hold any rate.
    char rate[64];
    std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(fps));
    std::string text = "CPU mode - ";
    text += std::to_string(particleCount);
    text += " particles - ";
    text += fieldName;
    text += suffix;
    text += " (";
    text += rate;
    text += " fps)";
    return text;
}

std::string timedFieldName(std::string_view fieldName, int64_t timeIndex, int64_t timeCount) {
    std::string text(fieldName);
    text += " t ";
    text += std::to_string(timeIndex + 1);
    text += "/";
    text += std::to_string(timeCount);
    return text;
}

std::string steppedFieldName(std::string_view fieldName, std::string_view timeLabel,
                             double stepSeconds) {
    std::string text(fieldName);
    if (!timeLabel.empty()) {
        text += " ";
        text += timeLabel;
    }
    text += ", 1 step = ";
    text += durationText(stepSeconds);
    return text;
}

std::string overlayGlyphs(std::string_view text) {
    // The cut comes before the filter, so bytes dropped below still count: 300 bytes with 10 above
    // 127 among the first 259 give 249 glyphs.
    if (text.size() > overlayTextCapacity - 1) {
        text = text.substr(0, overlayTextCapacity - 1);
    }
    std::string glyphs;
    glyphs.reserve(text.size());
    for (char c : text) {
        // Where char is signed, a byte above 127 is negative and would pass the test without the
        // cast.
        if (static_cast<unsigned char>(c) <= 127) {
            glyphs += c;
        }
    }
    return glyphs;
}

std::string speedLegend(const std::vector<std::string>& componentUnits) {
    if (componentUnits.size() < 2 || componentUnits[0].empty() ||
        componentUnits[0] != componentUnits[1]) {
        // With fewer than two units `first` stays empty, and the test below returns before reading
        // componentUnits[1].
        const std::optional<std::string> first =
            componentUnits.size() < 2 ? std::nullopt : standardSpeedUnit(componentUnits[0]);
        // Two spellings of one speed ("m s-1" and "m/s") are one unit.
        if (!first || standardSpeedUnit(componentUnits[1]) != first) {
            return "speed";
        }
        return "speed, " + *first;
    }
    const std::optional<std::string> standard = standardSpeedUnit(componentUnits[0]);
    return "speed, " + (standard ? *standard : printableText(componentUnits[0]));
}

int overlayTextPixels(int height) {
    // 1080 gives 27; just past the limit the size jumps, 721 giving 18.
    return height <= 720 ? 12 : static_cast<int>(std::lround(height / 40.0));
}
