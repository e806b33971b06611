// The calendars of CF time coordinates and the dates their values stand for: "UNIT since
// DATE" read in a calendar, and the date at a value. The standard calendar (the Julian one
// up to 1582-10-04, the Gregorian one from 1582-10-15 on) is converted by UDUNITS-2; the
// others are counted here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class Calendar {
    standard,             // "standard", "gregorian", or none given
    proleptic_gregorian,  // the Gregorian rules back to any year, with a year 0
    julian,               // a leap year every fourth year, no year 0
    noleap,               // "noleap", "365_day": no leap years, with a year 0
    all_leap,             // "all_leap", "366_day": every year a leap year, with a year 0
    day360,               // "360_day": twelve months of 30 days, with a year 0
};

// The calendar a `calendar` attribute names, in any case; "" is the standard one. Nothing
// for another name ("none", a misspelling).
std::optional<Calendar> calendarNamed(std::string_view name);

// A date and time of day; years as the calendar numbers them (standard and julian have no
// year 0: the year before 1 is -1).
struct CalendarDate {
    int64_t year = 1;
    int month = 1;  // 1 .. 12
    int day = 1;
    int hour = 0;
    int minute = 0;
    double second = 0.0;  // 0 <= second < 60, to the microsecond

    bool operator==(const CalendarDate&) const = default;
};

// Whether `date` is a day of `calendar`: its month has that day, its year exists (no year 0
// in standard and julian), it is not one of the ten days the standard calendar leaves out
// (1582-10-05 .. 1582-10-14), and its time is within a day. Years beyond +-10^5 are none.
bool dateExists(Calendar calendar, const CalendarDate& date);

// The units of a time coordinate in one calendar: seconds in a unit and the date of 0.
struct TimeUnits {
    Calendar calendar = Calendar::standard;
    double secondsPerUnit = 0.0;
    CalendarDate origin;
    double standardOrigin = 0.0;  // standard calendar: the origin in UDUNITS-2's seconds
};

// "UNIT since DATE" in `calendar`: UNIT a duration (secondsPerTimeUnit's; never months or
// years, which are no fixed duration), DATE "Y-M-D" with an optional time "h:m[:s]" after a
// blank or "T", and an optional "Z" or " UTC". Nothing when the text is not such units or the
// date is no day of the calendar.
std::optional<TimeUnits> timeUnits(std::string_view units, Calendar calendar);

// The date `value` units after the origin, to the microsecond; nothing when the value is not
// finite or the date lies beyond +-10^5 years.
std::optional<CalendarDate> dateAt(const TimeUnits& units, double value);
