// Calendars and dates of CF time coordinates; see CfCalendar.h.
#include "geo/CfCalendar.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "geo/CfUnits.h"

namespace {

// The same limit bounds the year of a parsed date, the distance from an origin and the resulting
// year. 100000 years * 366 days * 86400 s * 10^6 is about 3.2 * 10^18, below the 64-bit limit of
// 9.2 * 10^18, so the sums in afterMicroseconds cannot overflow for dates that passed these
// checks.
constexpr int64_t mostYears = 100000;  // microseconds of 10^5 years fit 64 bits
constexpr int64_t microsecondsPerDay = 86400LL * 1000000LL;

// C++ division rounds towards zero, so one is taken off when a remainder is left and the signs
// differ: -1 / 4 gives 0 and becomes -1. Dates before an epoch depend on this.
int64_t floorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Years as counted with a year 0 (astronomical) from a calendar's own, and back.
bool hasYearZero(Calendar calendar) {
    return calendar != Calendar::standard && calendar != Calendar::julian;
}
// Without a year 0, negative years move up by one (-1 becomes 0, -5 becomes -4), so that leap
// years fall on multiples of four. Year 0 would coincide with -1 here; dateExists refuses it in
// these calendars.
int64_t astronomicalYear(Calendar calendar, int64_t year) {
    return !hasYearZero(calendar) && year < 0 ? year + 1 : year;
}
int64_t calendarYear(Calendar calendar, int64_t year) {
    return !hasYearZero(calendar) && year <= 0 ? year - 1 : year;
}

// Days before each month of a year of 365 days, and of 366.
constexpr int daysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                   {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Day numbers: the Julian day number of a date (JDN 2299161 is 1582-10-15 of the Gregorian
// calendar) for the real-world calendars, and days from 0000-01-01 for the idealised ones.
// `year` is astronomical.
int64_t gregorianDay(int64_t year, int month, int day) {
    // January and February count as months 10 and 11 of the year before (a = 1), so the year
    // starts in March and a leap day falls at its end.
    const int64_t a = (14 - month) / 12;
    const int64_t y = year + 4800 - a;
    const int64_t m = month + 12 * a - 3;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 and
    // so on. For 1582-10-15, y = 6382 and m = 7: 15 + 214 + 2329430 + 1595 - 63 + 15 - 32045 =
    // 2299161.
    return day + (153 * m + 2) / 5 + 365 * y + floorDivide(y, 4) - floorDivide(y, 100) +
           floorDivide(y, 400) - 32045;
}
int64_t julianDay(int64_t year, int month, int day) {
    const int64_t a = (14 - month) / 12;
    const int64_t y = year + 4800 - a;
    const int64_t m = month + 12 * a - 3;
    // Every fourth year is a leap year, without the century terms, hence the different constant.
    // 1582-10-04 gives 2299160, the day just before firstGregorianDay.
    return day + (153 * m + 2) / 5 + 365 * y + floorDivide(y, 4) - 32083;
}
constexpr int64_t firstGregorianDay = 2299161;  // 1582-10-15

void gregorianDate(int64_t jdn, int64_t& year, int& month, int& day) {
    const int64_t a = jdn + 32044;
    // Peels off centuries (146097 days in 400 years), then years (1461 days in 4), then
    // March-based months. For 2299161: b = 63, d = 82, e = 228 and m = 7, which is day 15, month
    // 10, year 6300 + 82 - 4800 = 1582.
    const int64_t b = floorDivide(4 * a + 3, 146097);
    const int64_t c = a - floorDivide(146097 * b, 4);
    const int64_t d = floorDivide(4 * c + 3, 1461);
    const int64_t e = c - floorDivide(1461 * d, 4);
    const int64_t m = (5 * e + 2) / 153;
    day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    month = static_cast<int>(m + 3 - 12 * (m / 10));
    year = 100 * b + d - 4800 + m / 10;
}
void julianDate(int64_t jdn, int64_t& year, int& month, int& day) {
    const int64_t c = jdn + 32082;
    const int64_t d = floorDivide(4 * c + 3, 1461);
    const int64_t e = c - floorDivide(1461 * d, 4);
    const int64_t m = (5 * e + 2) / 153;
    day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    month = static_cast<int>(m + 3 - 12 * (m / 10));
    year = d - 4800 + m / 10;
}

int64_t dayNumber(Calendar calendar, int64_t year, int month, int day) {
    const int64_t y = astronomicalYear(calendar, year);
    switch (calendar) {
    case Calendar::proleptic_gregorian:
        return gregorianDay(y, month, day);
    case Calendar::julian:
        return julianDay(y, month, day);
    case Calendar::standard: {
        // The Gregorian count decides which rules apply. Days left out in October 1582 would fall
        // to the Julian rules and land on later dates, so callers check dateExists first.
        const int64_t gregorian = gregorianDay(y, month, day);
        return gregorian >= firstGregorianDay ? gregorian : julianDay(y, month, day);
    }
    case Calendar::noleap:
        return 365 * y + daysBefore[0][month - 1] + day - 1;
    case Calendar::all_leap:
        return 366 * y + daysBefore[1][month - 1] + day - 1;
    case Calendar::day360:
        return 360 * y + 30 * (month - 1) + day - 1;
    }
    return 0;
}

void dateOfDay(Calendar calendar, int64_t number, CalendarDate& date) {
    int64_t y = 0;
    int m = 1;
    int d = 1;
    // Splits a day number by a fixed year length; the floor keeps `into` within the year, so day
    // -1 is the last day of year -1.
    const auto inYear = [&](int64_t length, const int* before) {
        y = floorDivide(number, length);
        int64_t into = number - y * length;
        m = 1;
        // In noleap, day 59 passes 31 and 59 and stops at 90, so m = 3 and d = 59 - 59 + 1: March
        // 1.
        while (m < 12 && into >= before[m]) {
            ++m;
        }
        d = static_cast<int>(into - before[m - 1] + 1);
    };
    static constexpr int before360[13] = {0,   30,  60,  90,  120, 150, 180,
                                          210, 240, 270, 300, 330, 360};
    switch (calendar) {
    case Calendar::proleptic_gregorian:
        gregorianDate(number, y, m, d);
        break;
    case Calendar::julian:
        julianDate(number, y, m, d);
        break;
    case Calendar::standard:
        if (number >= firstGregorianDay) {
            gregorianDate(number, y, m, d);
        } else {
            julianDate(number, y, m, d);
        }
        break;
    case Calendar::noleap:
        inYear(365, daysBefore[0]);
        break;
    case Calendar::all_leap:
        inYear(366, daysBefore[1]);
        break;
    case Calendar::day360:
        inYear(360, before360);
        break;
    }
    // The time of day in `date` is left as it was; the caller fills it in.
    date.year = calendarYear(calendar, y);
    date.month = m;
    date.day = d;
}

int daysInMonth(Calendar calendar, int64_t year, int month) {
    const int64_t y = astronomicalYear(calendar, year);
    // Multiplying the floored quotient back tests divisibility by four for negative years too.
    const bool julianLeap = floorDivide(y, 4) * 4 == y;
    const bool gregorianLeap = julianLeap && (y % 100 != 0 || y % 400 == 0);
    bool leap = false;
    switch (calendar) {
    case Calendar::day360:
        return 30;
    case Calendar::noleap:
        leap = false;
        break;
    case Calendar::all_leap:
        leap = true;
        break;
    case Calendar::julian:
        leap = julianLeap;
        break;
    case Calendar::proleptic_gregorian:
        leap = gregorianLeap;
        break;
    case Calendar::standard:
        // 1582 is a leap year under neither rule, so the year alone can choose: February 1500 has
        // 29 days here and 28 in proleptic_gregorian.
        leap = y < 1582 ? julianLeap : gregorianLeap;
        break;
    }
    // `month` must be 1 to 12, since it indexes the table directly; dateExists tests that before
    // calling.
    return daysBefore[leap ? 1 : 0][month] - daysBefore[leap ? 1 : 0][month - 1];
}

// A whole number at text[at...], advancing `at`; a sign only where `sign` allows it.
bool takeNumber(std::string_view text, size_t& at, int64_t& value, bool sign = false) {
    const char* begin = text.data() + at;
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+' && sign) {
        ++begin;
    }
    if (begin == end || (*begin == '-' && !sign) ||
        (begin + 1 < end && *begin == '-' && begin[1] == '+')) {
        return false;
    }
    // A number too large for 64 bits is an error here, and `at` moves only on success.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr == begin) {
        return false;
    }
    at = static_cast<size_t>(result.ptr - text.data());
    return true;
}

// "Y-M-D[( |T)h[:m[:s[.f]]]][Z| UTC]", nothing else.
std::optional<CalendarDate> parseDate(std::string_view text) {
    CalendarDate date;
    size_t at = 0;
    int64_t parts[5] = {0, 0, 0, 0, 0};
    if (!takeNumber(text, at, parts[0], true)) {
        return std::nullopt;
    }
    for (int p = 1; p < 3; ++p) {
        // The separator is stepped over before the number is read, and no sign is allowed there,
        // so "1990--1-1" is refused.
        if (at >= text.size() || text[at] != '-' || !takeNumber(text, ++at, parts[p])) {
            return std::nullopt;
        }
    }
    // A blank or T opens a time only when a digit follows; otherwise it is left for the suffix
    // test below, which takes " UTC" and " Z".
    if (at < text.size() && (text[at] == ' ' || text[at] == 'T') && at + 1 < text.size() &&
        std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0) {
        if (!takeNumber(text, ++at, parts[3])) {
            return std::nullopt;
        }
        if (at < text.size() && text[at] == ':') {
            if (!takeNumber(text, ++at, parts[4])) {
                return std::nullopt;
            }
            if (at < text.size() && text[at] == ':') {
                const char* begin = text.data() + at + 1;
                const char* end = text.data() + text.size();
                double second = 0.0;
                // The fixed format leaves an exponent unread, so "5e1" fails on its rest. Testing
                // the error first keeps *begin from being read at the end of the text, and the
                // negated comparison also refuses a NaN.
                const std::from_chars_result result =
                    std::from_chars(begin, end, second, std::chars_format::fixed);
                if (result.ec != std::errc() || result.ptr == begin || *begin == '-' ||
                    !(second < 60.0)) {
                    return std::nullopt;
                }
                date.second = second;
                at = static_cast<size_t>(result.ptr - text.data());
            }
        }
    }
    const std::string_view rest = text.substr(at);
    if (!rest.empty() && rest != "Z" && rest != " UTC" && rest != " Z") {
        return std::nullopt;
    }
    // Ranges are tested while the parts are 64 bits wide, before they narrow to int. The month's
    // real length depends on the calendar and is left to dateExists.
    if (parts[0] > mostYears || parts[0] < -mostYears || parts[1] < 1 || parts[1] > 12 ||
        parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59) {
        return std::nullopt;
    }
    date.year = parts[0];
    date.month = static_cast<int>(parts[1]);
    date.day = static_cast<int>(parts[2]);
    date.hour = static_cast<int>(parts[3]);
    date.minute = static_cast<int>(parts[4]);
    return date;
}

// `date`'s time of day plus `microseconds`, carried into its days.
CalendarDate afterMicroseconds(Calendar calendar, const CalendarDate& date, int64_t microseconds) {
    const int64_t ofDay = (static_cast<int64_t>(date.hour) * 3600 + date.minute * 60) * 1000000 +
                          std::llround(date.second * 1e6) + microseconds;
    // The sum may be negative or exceed a day. One second before 00:00:00 is -1000000, giving -1
    // day and a rest of 86399000000, which reads 23:59:59; 23:59:59.9999997 rounds up to the next
    // day's 00:00:00.
    const int64_t days = floorDivide(ofDay, microsecondsPerDay);
    const int64_t rest = ofDay - days * microsecondsPerDay;
    CalendarDate out;
    dateOfDay(calendar, dayNumber(calendar, date.year, date.month, date.day) + days, out);
    out.hour = static_cast<int>(rest / 3600000000LL);
    out.minute = static_cast<int>(rest / 60000000LL % 60);
    out.second = static_cast<double>(rest % 60000000LL) / 1e6;
    return out;
}

}  // namespace

std::optional<Calendar> calendarNamed(std::string_view name) {
    std::string text;
    for (const char c : name) {
        // The cast matters because std::tolower is undefined for negative char values.
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (text.empty() || text == "standard" || text == "gregorian") {
        return Calendar::standard;
    }
    if (text == "proleptic_gregorian") {
        return Calendar::proleptic_gregorian;
    }
    if (text == "julian") {
        return Calendar::julian;
    }
    if (text == "noleap" || text == "365_day") {
        return Calendar::noleap;
    }
    if (text == "all_leap" || text == "366_day") {
        return Calendar::all_leap;
    }
    if (text == "360_day") {
        return Calendar::day360;
    }
    return std::nullopt;
}

bool dateExists(Calendar calendar, const CalendarDate& date) {
    // The month is tested before daysInMonth uses it as an index, and the negated range test on
    // the seconds refuses a NaN.
    if (date.year > mostYears || date.year < -mostYears ||
        (date.year == 0 && !hasYearZero(calendar)) || date.month < 1 || date.month > 12 ||
        date.day < 1 || date.day > daysInMonth(calendar, date.year, date.month) || date.hour < 0 ||
        date.hour > 23 || date.minute < 0 || date.minute > 59 ||
        !(date.second >= 0.0 && date.second < 60.0)) {
        return false;
    }
    return calendar != Calendar::standard || date.year != 1582 || date.month != 10 ||
           date.day < 5 || date.day > 14;
}

std::optional<TimeUnits> timeUnits(std::string_view units, Calendar calendar) {
    const std::optional<TimeUnitsText> parts = timeUnitsText(units);
    if (!parts) {
        return std::nullopt;
    }
    TimeUnits out;
    out.calendar = calendar;
    // Zero marks units that could not be read as a fixed duration.
    out.secondsPerUnit = secondsPerTimeUnit(std::string(units));
    const std::optional<CalendarDate> origin = parseDate(parts->date);
    if (out.secondsPerUnit == 0.0 || !origin || !dateExists(calendar, *origin)) {
        return std::nullopt;
    }
    out.origin = *origin;
    if (calendar == Calendar::standard) {
        // UDUNITS-2 reads the units, and must read the same date (it takes 1990-02-30 for
        // 1990-03-02, year 0 for year 1).
        const std::optional<double> at = standardSecondsOfOrigin(units);
        // Both dates pass through afterMicroseconds with nothing added, so rounding and carries
        // agree before they are compared exactly.
        if (!at || afterMicroseconds(calendar, standardDateOf(*at), 0) !=
                       afterMicroseconds(calendar, *origin, 0)) {
            return std::nullopt;
        }
        out.standardOrigin = *at;
    }
    return out;
}

std::optional<CalendarDate> dateAt(const TimeUnits& units, double value) {
    const double seconds = value * units.secondsPerUnit;
    // This test must come before std::llround, whose result is unspecified when the microseconds
    // do not fit 64 bits.
    if (!std::isfinite(seconds) ||
        std::fabs(seconds) > 86400.0 * 366.0 * static_cast<double>(mostYears)) {
        return std::nullopt;
    }
    CalendarDate date;
    if (units.calendar == Calendar::standard) {
        // As UDUNITS-2 decodes the time, to the microsecond (carried into the next minute or
        // day when it rounds up).
        date = afterMicroseconds(units.calendar, standardDateOf(units.standardOrigin + seconds), 0);
    } else {
        // In noleap, 1.5 days after 2001-02-28 is 129600 * 10^6 microseconds: one day carried and
        // 12 hours left, so 2001-03-01 12:00.
        date = afterMicroseconds(units.calendar, units.origin, std::llround(seconds * 1e6));
    }
    // An origin far from year 1 plus an accepted distance can still pass the year limit.
    if (!dateExists(units.calendar, date)) {
        return std::nullopt;
    }
    return date;
}
