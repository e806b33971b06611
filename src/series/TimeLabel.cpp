// The text of a time; see TimeLabel.h.
#include "series/TimeLabel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/PrintableText.h"
#include "geo/CfUnits.h"

namespace {

// A whole number from 0 at text[at...], advancing `at`; false when there is none.
bool takeNumber(const std::string& text, size_t& at, int64_t& value) {
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin || value < 0) {
        return false;
    }
    at = static_cast<size_t>(result.ptr - text.data());
    return true;
}

// Days from 1970-01-01 of a date of the Gregorian calendar.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Minutes in one unit of time units a date is read from, days or hours since a date; 0 for
// other units.
double minutesPerDateUnit(const std::string& units) {
    const double seconds = secondsPerTimeUnit(units);
    return seconds == 86400.0 || seconds == 3600.0 ? seconds / 60.0 : 0.0;
}

// VALUE in "days since Y-M-D[ hh:mm[:ss]]" (or hours) as "YYYY-MM-DD[ hh:mm]"; "" when it
// does not decode.
std::string decodedDate(double value, const std::string& units) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9) {
        return "";
    }
    const double minutesPerUnit = minutesPerDateUnit(units);
    const std::optional<TimeUnitsText> parts = timeUnitsText(units);
    if (minutesPerUnit == 0.0 || !parts) {
        return "";
    }
    const std::string& date = parts->date;
    size_t at = 0;
    int64_t fields[5] = {0, 0, 0, 0, 0};  // year, month, day, hour, minute
    const char separators[5] = {'\0', '-', '-', ' ', ':'};
    for (int p = 0; p < 5; ++p) {
        if (p > 0) {
            const bool last = at >= date.size();
            if (p >= 3 && last) {
                break;
            }
            const char c = last ? '\0' : date[at];
            if (c != separators[p] && !(p == 3 && c == 'T')) {
                return "";
            }
            ++at;
        }
        if (!takeNumber(date, at, fields[p])) {
            return "";
        }
    }
    if (fields[0] < 1583 || fields[0] > 9999 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 ||
        fields[2] > 31 || fields[3] > 23 || fields[4] > 59) {
        return "";
    }
    const int64_t minutes = daysFromCivil(fields[0], fields[1], fields[2]) * 1440 + fields[3] * 60 +
                            fields[4] + static_cast<int64_t>(std::llround(value * minutesPerUnit));
    const int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const int64_t ofDay = minutes - days * 1440;
    int64_t y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    if (y < 0 || y > 9999) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                  static_cast<int>(d));
    std::string label = text;
    if (ofDay != 0) {
        std::snprintf(text, sizeof text, " %02d:%02d", static_cast<int>(ofDay / 60),
                      static_cast<int>(ofDay % 60));
        label += text;
    }
    return label;
}

// Whether dates in `calendar` are those of the Gregorian calendar.
bool gregorian(std::string calendar) {
    std::transform(calendar.begin(), calendar.end(), calendar.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return calendar.empty() || calendar == "standard" || calendar == "gregorian" ||
           calendar == "proleptic_gregorian";
}

// How much of a date the axis' own step calls for: 7 characters (the month) when its times
// lie 28 days or more apart, each in a month of its own; 10 (the day) when they lie whole
// days apart; else all of it.
// `units` as timeLabel gives them, in days or hours.
size_t dateLength(const TimeAxis& axis, const std::string& units) {
    const double daysPerUnit = minutesPerDateUnit(units) / 1440.0;
    double smallest = 0.0;
    bool wholeDays = true;
    for (size_t n = 1; n < axis.values.size(); ++n) {
        const double days = (axis.values[n] - axis.values[n - 1]) * daysPerUnit;
        if (!(days > 0.0) || !std::isfinite(days)) {
            continue;
        }
        smallest = smallest == 0.0 || days < smallest ? days : smallest;
        wholeDays = wholeDays && std::fabs(days - std::round(days)) * 1440.0 < 0.5;
    }
    if (smallest >= 28.0) {
        // The month, when no two times fall in one (times 30 days apart from the 1st do).
        bool distinct = true;
        std::string before = decodedDate(axis.values.empty() ? 0.0 : axis.values[0], units);
        for (size_t n = 1; distinct && n < axis.values.size() && n < 100000; ++n) {
            const std::string date = decodedDate(axis.values[n], units);
            distinct = date.substr(0, 7) != before.substr(0, 7);
            before = date;
        }
        if (distinct) {
            return 7;
        }
    }
    return smallest >= 1.0 && wholeDays ? 10 : std::string::npos;
}

}  // namespace

std::string shortNumber(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string timeLabel(const TimeAxis& axis, int64_t index) {
    const std::string plain = "time " + std::to_string(index);
    if (index < 0 || index >= axis.count || static_cast<size_t>(index) >= axis.values.size()) {
        return plain;
    }
    const double value = axis.values[static_cast<size_t>(index)];
    if (!std::isfinite(value)) {
        return plain;
    }
    const std::string units = axis.units.empty() ? "" : " " + printableText(axis.units);
    if (gregorian(axis.calendar)) {
        const std::string date = decodedDate(value, units);
        if (!date.empty()) {
            // Written to the axis' own step: the month of monthly data, the day of daily.
            return date.substr(0, dateLength(axis, units));
        }
    }
    return printableText(axis.name) + " = " + shortNumber(value) + units;
}

std::string hourLabel(const TimeAxis& axis, double value) {
    const std::string units = axis.units.empty() ? "" : " " + printableText(axis.units);
    // Hours in one unit of the axis, for the units a date is read from.
    const double hours = minutesPerDateUnit(units) / 60.0;
    if (hours > 0.0 && std::isfinite(value)) {
        value = std::round(value * hours) / hours;
    }
    if (gregorian(axis.calendar)) {
        const std::string date = decodedDate(value, units);
        if (!date.empty()) {
            return date.size() > 10 ? date : date + " 00:00";
        }
    }
    return printableText(axis.name) + " = " + shortNumber(value) + units;
}
