// Units as CF files spell them; see CfUnits.h.
#include "geo/CfUnits.h"

#include <udunits2.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace {

// The process's UDUNITS-2 unit system, loaded at first use (its messages silenced) and freed
// at exit, with the units the file's are converted to. UDUNITS' parser keeps its state in
// globals: one caller at a time holds `lock`.
class UnitSystem {
public:
    UnitSystem() {
        // The handler is set before the database is read, so that a missing database prints
        // nothing either.
        ut_set_error_message_handler(ut_ignore);
        system_ = ut_read_xml(nullptr);
        if (system_ == nullptr) {
            return;  // no unit database: the tables alone
        }
        metresPerSecond = ut_parse(system_, "m/s", UT_ASCII);
        metre = ut_parse(system_, "m", UT_ASCII);
        second = ut_parse(system_, "s", UT_ASCII);
        month = ut_parse(system_, "month", UT_ASCII);
        one = ut_parse(system_, "1", UT_ASCII);
        // Time origins are measured against this instant because ut_decode_time, used in
        // standardDateOf, counts its seconds from it.
        secondsSince2001 = ut_parse(system_, "s since 2001-01-01 00:00:00", UT_ASCII);
        // It is all or nothing: if one unit fails to parse, the system is released too, and
        // `answer` then sees a null system and gives no result. Code holding a non-null system can
        // therefore use these units without testing them.
        if (metresPerSecond == nullptr || metre == nullptr || second == nullptr ||
            month == nullptr || one == nullptr || secondsSince2001 == nullptr) {
            release();
        }
    }
    ~UnitSystem() { release(); }
    UnitSystem(const UnitSystem&) = delete;
    UnitSystem& operator=(const UnitSystem&) = delete;

    ut_system* system() const { return system_; }

    // Guards `answers` as well as the parser, and is held by `answer` for the whole of a question.
    std::mutex lock;
    // What UDUNITS made of each text it was given, by question (a speed, a length, a
    // duration, a time origin), for the first 4096 texts: its lexer leaks a few bytes of a
    // text it refuses, and a file read again asks the same again.
    std::map<std::pair<int, std::string>, std::optional<double>> answers;
    ut_unit* metresPerSecond = nullptr;
    ut_unit* metre = nullptr;
    ut_unit* second = nullptr;
    ut_unit* month = nullptr;
    ut_unit* one = nullptr;
    ut_unit* secondsSince2001 = nullptr;

private:
    // Runs from the constructor on failure and again from the destructor; setting the pointers to
    // null keeps anything from being freed twice. The units go before the system they belong to.
    void release() {
        for (ut_unit** unit :
             {&metresPerSecond, &metre, &second, &month, &one, &secondsSince2001}) {
            ut_free(*unit);
            *unit = nullptr;
        }
        ut_free_system(system_);
        system_ = nullptr;
    }

    ut_system* system_ = nullptr;
};

UnitSystem& unitSystem() {
    // A function's static is built once, at the first call, even when several threads arrive
    // together.
    static UnitSystem units;
    return units;
}

// `units` as UDUNITS-2 may be given them: without surrounding blanks, at most 256 bytes, of
// printable ASCII and tabs (made spaces) alone. Nothing otherwise.
std::optional<std::string> forUdunits(std::string_view units) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!units.empty() && blank(units.front())) {
        units.remove_prefix(1);
    }
    while (!units.empty() && blank(units.back())) {
        units.remove_suffix(1);
    }
    // The length is measured after trimming, so surrounding blanks do not count towards the 256
    // bytes.
    if (units.empty() || units.size() > 256) {
        return std::nullopt;
    }
    std::string text(units);
    for (char& c : text) {
        c = c == '\t' ? ' ' : c;  // a tab is a blank, as in time units
        // Bytes from 0x80 up are refused whether char is signed (they are negative) or unsigned
        // (they exceed 0x7e). A line feed inside the text is refused as well, though one at either
        // end was trimmed above.
        if (c < 0x20 || c > 0x7e) {
            return std::nullopt;
        }
    }
    return text;
}

// A unit owned here, freed with the scope.
struct OwnedUnit {
    ut_unit* unit;
    ~OwnedUnit() { ut_free(unit); }
};

// What one unit of `units` is in `target` units, when UDUNITS-2 reads them as a multiple of
// `target` (no offset, no reciprocal: a pace is no speed) from 10^-15 to 10^15 times.
// `units` is given for UDUNITS; the caller holds the lock.
std::optional<double> factorTo(UnitSystem& system, const std::string& units, ut_unit* target) {
    const OwnedUnit unit{ut_parse(system.system(), units.c_str(), UT_ASCII)};
    if (unit.unit == nullptr) {
        return std::nullopt;
    }
    // UDUNITS-2 counts reciprocal units as convertible, so asking about the unit and target
    // directly would let s/m pass as a speed. Their ratio must be dimensionless instead: s/m over
    // m/s is s2/m2, which is not convertible to 1.
    const OwnedUnit ratio{ut_divide(unit.unit, target)};
    if (ratio.unit == nullptr || ut_are_convertible(ratio.unit, system.one) == 0) {
        return std::nullopt;
    }
    cv_converter* converter = ut_get_converter(unit.unit, target);
    if (converter == nullptr) {
        return std::nullopt;
    }
    // Two points determine the conversion: the value at 1 is the factor, provided that 0 maps to
    // 0. A scale with an offset, as degC has against K, fails the second condition.
    const double factor = cv_convert_double(converter, 1.0);
    const double zero = cv_convert_double(converter, 0.0);
    cv_free(converter);
    // Written as a negated range so that a NaN is refused along with zero and negative factors.
    if (zero != 0.0 || !(factor >= 1e-15 && factor <= 1e15)) {
        return std::nullopt;
    }
    return factor;
}

enum class Quantity { speed, length, duration, origin };

// UDUNITS-2's answer to `ask` for `text`, by the lock, once for each of the first 4096 texts.
template <typename Ask>
std::optional<double> answer(std::string_view text, Quantity quantity, Ask ask) {
    // The text is cleaned before the lock is taken, so unusable texts cost no waiting and take no
    // place in the map.
    const std::optional<std::string> units = forUdunits(text);
    if (!units) {
        return std::nullopt;
    }
    UnitSystem& system = unitSystem();
    const std::lock_guard<std::mutex> hold(system.lock);
    if (system.system() == nullptr) {
        return std::nullopt;
    }
    // The question is part of the key because one text can have different answers: "m" is a length
    // but no speed.
    std::pair<int, std::string> key(static_cast<int>(quantity), *units);
    const auto known = system.answers.find(key);
    // Refusals are stored as empty results and returned from here too, so a refused text that was
    // remembered is not parsed again.
    if (known != system.answers.end()) {
        return known->second;
    }
    // `ask` runs with the lock held and must not call `answer` itself, because std::mutex cannot
    // be locked twice by one thread.
    const std::optional<double> result = ask(system, *units);
    // Once the map is full, nothing is evicted; further texts are still answered but parsed each
    // time.
    if (system.answers.size() < 4096) {
        system.answers.emplace(std::move(key), result);
    }
    return result;
}

std::optional<double> factorOf(UnitSystem& system, const std::string& units, Quantity quantity) {
    // Origins have no factor and go through secondsOfOrigin instead; `quantity` here is a speed, a
    // length or a duration.
    ut_unit* const target = quantity == Quantity::speed    ? system.metresPerSecond
                            : quantity == Quantity::length ? system.metre
                                                           : system.second;
    const std::optional<double> factor = factorTo(system, units, target);
    if (factor && quantity == Quantity::duration) {
        // A month, a year, a decade: whole months, which a calendar counts in days of its own.
        const std::optional<double> months = factorTo(system, units, system.month);
        // UDUNITS-2 takes a month as a twelfth of a year of about 365.2422 days. A year is thus 12
        // months and is refused, while a unit of 365 days is about 11.992 months and stays, as
        // does a day, which is less than one month. The tolerance is relative, to absorb rounding
        // in the two conversions.
        if (months && *months >= 1.0 - 1e-9 &&
            std::fabs(*months - std::round(*months)) <= 1e-9 * *months) {
            return std::nullopt;
        }
    }
    return factor;
}

std::optional<double> udunitsFactor(std::string_view text, Quantity quantity) {
    return answer(text, quantity, [quantity](UnitSystem& system, const std::string& units) {
        return factorOf(system, units, quantity);
    });
}

// `units` without surrounding blanks, in lower case, with runs of blanks made one space.
std::string normalised(std::string_view units) {
    std::string text;
    bool blank = false;
    for (const char c : units) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // A blank is only noted here and written when another character follows, so leading
            // and trailing ones vanish: "  M   S-1 " becomes "m s-1".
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
    return oneOf(rest, {" s-1", "/s", " s**-1", ".s-1", " s^-1", "/sec", "/second", " per second",
                        "s-1", " sec-1"});
}

}  // namespace

std::optional<double> metresPerSecond(std::string_view units) {
    // The tables are tried first on the normalised text, so the common spellings match in any case
    // and work without a unit database.
    const std::string text = normalised(units);
    if (oneOf(text, {"kt", "kts", "knot", "knots"})) {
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
    // The rest after the name must be a whole "per second" spelling, so the order of the names
    // does not matter: "metres per second" tried with "m" leaves "etres per second" and goes on.
    // "cm s-1" gives 0.01, and "ms-1" splits into "m" and "s-1" and gives 1.
    for (const Length& length : lengths) {
        if (text.size() > length.name.size() &&
            text.compare(0, length.name.size(), length.name) == 0 &&
            perSecond(text.substr(length.name.size()))) {
            return length.metres;
        }
    }
    // UDUNITS-2 gets the original text, not the lower-case one, because case carries meaning
    // there: Mm is a megametre and mm a millimetre.
    return udunitsFactor(units, Quantity::speed);
}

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
        // The comparison is exact. The factors from metresPerSecond's tables match because both
        // places write the same expressions, such as 1852.0 / 3600.0; a factor computed by
        // UDUNITS-2 has to equal one of these to the last bit, or no name is given.
        if (*factor == spelling.metresPerSecond) {
            return std::string(spelling.name);
        }
    }
    return std::nullopt;
}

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
    // The standard name counts only when the units are empty. A variable named longitude with
    // other units, such as plain "degrees", is no geographic axis here.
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
    // As for speeds, the table works without the database, and other spellings go to UDUNITS-2
    // with their case kept.
    if (oneOf(text, {"m", "metre", "metres", "meter", "meters"})) {
        return 1.0;
    }
    if (oneOf(text, {"km", "kilometre", "kilometres", "kilometer", "kilometers"})) {
        return 1000.0;
    }
    return udunitsFactor(units, Quantity::length);
}

namespace {

// The first four entries must stay d, h, min, s in this order: stepDurationUnits takes them by
// position, and durationText tries them from the longest to the shortest.
constexpr DurationUnit durations[] = {
    {"d", 86400.0},    {"h", 3600.0},     {"min", 60.0},     {"s", 1.0},      {"day", 86400.0},
    {"days", 86400.0}, {"hour", 3600.0},  {"hours", 3600.0}, {"hr", 3600.0},  {"hrs", 3600.0},
    {"minute", 60.0},  {"minutes", 60.0}, {"mins", 60.0},    {"second", 1.0}, {"seconds", 1.0},
    {"sec", 1.0},      {"secs", 1.0},
};

bool blankOrTab(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::span<const DurationUnit> durationUnits() {
    return durations;
}

std::span<const DurationUnit> stepDurationUnits() {
    return std::span<const DurationUnit>(durations).first(4);
}

std::optional<double> secondsPerDurationUnit(std::string_view unit) {
    const std::string text = normalised(unit);
    for (const DurationUnit& known : durations) {
        if (text == known.name) {
            return known.seconds;
        }
    }
    // "month" and "year" are not in the table and reach factorOf, which refuses them.
    return udunitsFactor(unit, Quantity::duration);
}

std::optional<TimeUnitsText> timeUnitsText(std::string_view units) {
    size_t at = 0;
    const auto skipBlanks = [&] {
        while (at < units.size() && blankOrTab(units[at])) {
            ++at;
        }
    };
    skipBlanks();
    // The unit is a single word. In "10 days since 1990-01-01" it would be "10", and the next word
    // is not "since", so the text is refused.
    const size_t unitStart = at;
    while (at < units.size() && !blankOrTab(units[at])) {
        ++at;
    }
    TimeUnitsText parts;
    parts.unit = std::string(units.substr(unitStart, at - unitStart));
    const size_t unitEnd = at;
    skipBlanks();
    // `at` is at most the text's size here, so substr cannot throw; near the end it returns fewer
    // than five characters, which then differ from "since".
    std::string since(units.substr(at, 5));
    for (char& c : since) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The size test comes before the byte after "since" is read, and that byte must be blank, so
    // "since1990-01-01" is refused. For "days since 1990-01-01", `at` is 5 and the byte tested is
    // at 10.
    if (parts.unit.empty() || at == unitEnd || since != "since" || at + 5 >= units.size() ||
        !blankOrTab(units[at + 5])) {
        return std::nullopt;
    }
    at += 5;
    skipBlanks();
    size_t end = units.size();
    // Only the end is trimmed; the blank between a date and its time stays for parseDate.
    while (end > at && blankOrTab(units[end - 1])) {
        --end;
    }
    if (end == at) {
        return std::nullopt;  // no date
    }
    parts.date = std::string(units.substr(at, end - at));
    return parts;
}

double secondsPerTimeUnit(const std::string& units) {
    const std::optional<TimeUnitsText> parts = timeUnitsText(units);
    if (!parts) {
        return 0.0;
    }
    // Zero stands for failure of either step, and timeUnits tests for it.
    return secondsPerDurationUnit(parts->unit).value_or(0.0);
}

namespace {

std::optional<double> secondsOfOrigin(UnitSystem& system, const std::string& units) {
    const OwnedUnit unit{ut_parse(system.system(), units.c_str(), UT_ASCII)};
    if (unit.unit == nullptr || ut_are_convertible(unit.unit, system.secondsSince2001) == 0) {
        return std::nullopt;
    }
    cv_converter* converter = ut_get_converter(unit.unit, system.secondsSince2001);
    if (converter == nullptr) {
        return std::nullopt;
    }
    // Value 0 in these units is the origin itself, so converting it gives the origin's distance
    // from 2001-01-01: "days since 2001-01-02" gives 86400, and an earlier origin gives a negative
    // number.
    const double seconds = cv_convert_double(converter, 0.0);
    cv_free(converter);
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

std::optional<double> standardSecondsOfOrigin(std::string_view text) {
    return answer(text, Quantity::origin, [](UnitSystem& system, const std::string& units) {
        return secondsOfOrigin(system, units);
    });
}

// The seconds are left as ut_decode_time returns them; timeUnits and dateAt pass the result
// through afterMicroseconds, which rounds them and carries a full minute.
CalendarDate standardDateOf(double seconds) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    double second = 0.0;
    double resolution = 0.0;
    ut_decode_time(seconds, &year, &month, &day, &hour, &minute, &second, &resolution);
    CalendarDate date;
    date.year = year;
    date.month = month;
    date.day = day;
    date.hour = hour;
    date.minute = minute;
    date.second = second;
    return date;
}

std::optional<Problem> durationSeconds(std::string_view text, double& seconds) {
    const std::string whole(text);
    size_t end = 0;
    // Only digits and points are gathered, so signs, exponents and words such as inf end up in the
    // unit and are refused there or as a missing number.
    while (end < whole.size() &&
           (std::isdigit(static_cast<unsigned char>(whole[end])) != 0 || whole[end] == '.')) {
        ++end;
    }
    const std::string number = whole.substr(0, end);
    const std::string unit = whole.substr(end);
    char* stop = nullptr;
    const double value = number.empty() ? 0.0 : std::strtod(number.c_str(), &stop);
    // The empty test comes first because front and back need a character. strtod stops early on
    // "1.2.3", which the pointer comparison catches; ".5" and "5." are refused by the last two
    // tests.
    if (number.empty() || stop != number.c_str() + number.size() || number.front() == '.' ||
        number.back() == '.') {
        return misuse("a duration is a number with s, min, h or d (900, 15min, 1.5h, 6h, 1d)");
    }
    // A bare number is in seconds, and 0 marks a unit not found. The match is exact, so "6H" and
    // "6 h" (whose unit begins with a blank) are refused.
    double scale = unit.empty() ? 1.0 : 0.0;
    for (const DurationUnit& known : stepDurationUnits()) {
        if (unit == known.name) {
            scale = known.seconds;
        }
    }
    if (scale == 0.0) {
        return misuse("a duration's unit is s, min, h or d");
    }
    // "1.5h" gives 1.5 * 3600 = 5400. A very long number can become infinite in strtod, which the
    // test below refuses; `seconds` is written only after it passes.
    const double product = value * scale;
    if (!(product > 0.0) || !std::isfinite(product) || product > 1e12) {
        return misuse("a duration is more than 0 s and at most 10^12 s");
    }
    seconds = product;
    return std::nullopt;
}

std::string durationText(double seconds) {
    const std::span<const DurationUnit> units = stepDurationUnits();
    for (const DurationUnit& unit : units) {
        const double count = seconds / unit.seconds;
        // Takes the longest unit that divides the duration exactly: 5400 s is 0.0625 d and 1.5 h,
        // but 90 min, so "90 min".
        if (count >= 1.0 && count == std::floor(count)) {
            char text[64];
            std::snprintf(text, sizeof text, "%.0f %s", count, std::string(unit.name).c_str());
            return text;
        }
    }
    for (const DurationUnit& unit : units) {
        // Reached when not even seconds give a whole count of at least 1. The longest unit that
        // fits is then used with three significant digits: 90.5 s becomes "1.51 min".
        if (seconds >= unit.seconds) {
            char text[64];
            std::snprintf(text, sizeof text, "%.3g %s", seconds / unit.seconds,
                          std::string(unit.name).c_str());
            return text;
        }
    }
    char text[64];
    // Durations below one second end here, such as "0.25 s".
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}
