// Units as CF files spell them; see CfUnits.h.
#include "CfUnits.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// `units` without surrounding blanks, in lower case, with runs of blanks made one space.
std::string normalised(std::string_view units) {
    std::string text;
    // A blank is only noted here and written once another character follows, so trailing blanks
    // are dropped and a run of them becomes one space: " M  S-1 " gives "m s-1".
    bool blank = false;
    for (const char c : units) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // Stays false while nothing has been written, which drops the leading blanks.
            blank = !text.empty();
            continue;
        }
        if (blank) {
            text += ' ';
            blank = false;
        }
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Compares whole texts exactly, so `text` must come from normalised() and each spelling in the
// lists must be in lower case with single spaces.
bool oneOf(const std::string& text, std::initializer_list<std::string_view> spellings) {
    for (const std::string_view spelling : spellings) {
        if (text == spelling) {
            return true;
        }
    }
    return false;
}

// The spellings of "per second" after a length, and of "per hour".
bool perSecond(const std::string& rest) {
    // The rest keeps the separator that followed the length, hence the leading blanks, points and
    // slashes here; "s-1" without one serves "ms-1".
    return oneOf(rest, {" s-1", "/s", " s**-1", ".s-1", " s^-1", "/sec", "/second", " per second",
                        "s-1", " sec-1"});
}

}  // namespace

// Knots and km/h are matched as whole texts; the other speeds are split into a length and a "per
// second" ending, so each length works with each ending.
std::optional<double> metresPerSecond(std::string_view units) {
    const std::string text = normalised(units);
    if (oneOf(text, {"kt", "kts", "knot", "knots"})) {
        // A knot is 1852 m an hour, about 0.5144 m/s.
        return 1852.0 / 3600.0;
    }
    if (oneOf(text, {"km/h", "km h-1", "km/hr", "kmh", "km h**-1", "km.h-1", "kph"})) {
        return 1000.0 / 3600.0;
    }
    struct Length {
        std::string_view name;
        double metres;
    };
    static const Length lengths[] = {
        {"metres", 1.0}, {"meters", 1.0}, {"metre", 1.0}, {"meter", 1.0},
        {"m", 1.0},      {"cm", 0.01},    {"mm", 0.001},
    };
    // The order of the names does not matter: for "mm/s" the name "m" leaves "m/s", which is no
    // ending, so the loop goes on to "mm", which leaves "/s" and gives 0.001.
    for (const Length& length : lengths) {
        if (text.size() > length.name.size() &&
            text.compare(0, length.name.size(), length.name) == 0 &&
            perSecond(text.substr(length.name.size()))) {
            return length.metres;
        }
    }
    return std::nullopt;
}

// Goes by the factor rather than the text, so all spellings of a speed end in one: "KTS" and
// "knots" both give 1852/3600 and so "kn".
std::optional<std::string> standardSpeedUnit(std::string_view units) {
    const std::optional<double> factor = metresPerSecond(units);
    if (!factor) {
        return std::nullopt;
    }
    static const struct {
        double metresPerSecond;
        const char* name;
    } spellings[] = {
        {1.0, "m/s"},
        {0.01, "cm/s"},
        {0.001, "mm/s"},
        {1000.0 / 3600.0, "km/h"},
        {1852.0 / 3600.0, "kn"},
    };
    for (const auto& spelling : spellings) {
        // Exact equality of doubles works because both sides come from the same constant
        // expressions. A factor changed or added in metresPerSecond needs the same expression in
        // this table, or the speed gets no standard name.
        if (*factor == spelling.metresPerSecond) {
            return std::string(spelling.name);
        }
    }
    return std::nullopt;
}

// The units decide first; the standard name is asked only when the units are empty or blank. Units
// of "m" therefore give none even beside the standard name "longitude".
GeographicAxis geographicAxisOf(std::string_view units, std::string_view standardName) {
    const std::string text = normalised(units);
    if (oneOf(text,
              {"degrees_east", "degree_east", "degree_e", "degrees_e", "degreee", "degreese"})) {
        return GeographicAxis::longitude;
    }
    if (oneOf(text,
              {"degrees_north", "degree_north", "degree_n", "degrees_n", "degreen", "degreesn"})) {
        return GeographicAxis::latitude;
    }
    const std::string standard = normalised(standardName);
    if (text.empty() && standard == "longitude") {
        return GeographicAxis::longitude;
    }
    if (text.empty() && standard == "latitude") {
        return GeographicAxis::latitude;
    }
    return GeographicAxis::none;
}

std::optional<double> metresPerUnit(std::string_view units) {
    const std::string text = normalised(units);
    if (oneOf(text, {"m", "metre", "metres", "meter", "meters"})) {
        return 1.0;
    }
    if (oneOf(text, {"km", "kilometre", "kilometres", "kilometer", "kilometers"})) {
        return 1000.0;
    }
    return std::nullopt;
}

// Splits the text at the first character that is neither a digit nor a point: "1.5h" becomes "1.5"
// and "h", then 1.5 * 3600 = 5400. A sign, blank or exponent is not part of the number, so "-5"
// has no number and "1e3" has the unknown unit "e3".
std::optional<double> durationSeconds(std::string_view text, std::string& error) {
    const std::string whole(text);
    size_t end = 0;
    while (end < whole.size() &&
           (std::isdigit(static_cast<unsigned char>(whole[end])) != 0 || whole[end] == '.')) {
        ++end;
    }
    const std::string number = whole.substr(0, end);
    const std::string unit = whole.substr(end);
    char* stop = nullptr;
    const double value = number.empty() ? 0.0 : std::strtod(number.c_str(), &stop);
    // The `stop` test catches a second point ("1.2.3" stops after "1.2"); the others refuse ".5"
    // and "5.". An empty number is tested first, as `stop` is still null then.
    if (number.empty() || stop != number.c_str() + number.size() || number.front() == '.' ||
        number.back() == '.') {
        error = "a duration is a number with s, min, h or d (900, 15min, 1.5h, 6h, 1d)";
        return std::nullopt;
    }
    double scale = 0.0;
    if (unit.empty() || unit == "s") {
        scale = 1.0;
    } else if (unit == "min") {
        scale = 60.0;
    } else if (unit == "h") {
        scale = 3600.0;
    } else if (unit == "d") {
        scale = 86400.0;
    } else {
        error = "a duration's unit is s, min, h or d";
        return std::nullopt;
    }
    const double seconds = value * scale;
    // Written as !(seconds > 0.0) so that a NaN would be refused along with zero. A number too
    // large for a double becomes infinite and is refused too.
    if (!(seconds > 0.0) || !std::isfinite(seconds) || seconds > 1e12) {
        error = "a duration is more than 0 s and at most 10^12 s";
        return std::nullopt;
    }
    error.clear();
    return seconds;
}

std::string durationText(double seconds) {
    struct Unit {
        const char* name;
        double seconds;
    };
    // Largest unit first: both loops below take the first unit that fits and rely on this order.
    static const Unit units[] = {{"d", 86400.0}, {"h", 3600.0}, {"min", 60.0}, {"s", 1.0}};
    for (const Unit& unit : units) {
        const double count = seconds / unit.seconds;
        // Without the test for at least 1, a duration of 0 would pass as a whole number of days.
        // For 5400 s the hours give 1.5 and are passed over, then the minutes give "90 min".
        if (count >= 1.0 && count == std::floor(count)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.0f %s", count, unit.name);
            return text;
        }
    }
    for (const Unit& unit : units) {
        if (seconds >= unit.seconds) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3g %s", seconds / unit.seconds, unit.name);
            return text;
        }
    }
    // Reached only when not even one second is filled: 0.25 gives "0.25 s".
    char text[64];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}
