// libFuzzer target of the units a file states: each input is one units text (NUL bytes and
// all) read as a speed, a length, a duration and the time units of every calendar, and the
// dates of a few values in those. Besides crashes, leaks, undefined behaviour and timeouts,
// it traps on a broken promise: a factor is finite and positive, and a date is a day of its
// calendar.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geo/CfCalendar.h"
#include "geo/CfUnits.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        __builtin_trap();
    }
}

void requireFactor(const std::optional<double>& factor, const char* what) {
    require(!factor || (std::isfinite(*factor) && *factor > 0.0), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string units(reinterpret_cast<const char*>(data), size);
    requireFactor(metresPerSecond(units), "a speed's factor is finite and positive");
    requireFactor(metresPerUnit(units), "a length's factor is finite and positive");
    requireFactor(secondsPerDurationUnit(units), "a duration's factor is finite and positive");
    const double seconds = secondsPerTimeUnit(units);
    require(seconds == 0.0 || (std::isfinite(seconds) && seconds > 0.0),
            "a time unit's seconds are finite and positive");
    if (const std::optional<std::string> standard = standardSpeedUnit(units)) {
        require(metresPerSecond(units).has_value(), "a standard spelling is of a speed");
    }
    for (const Calendar calendar :
         {Calendar::standard, Calendar::proleptic_gregorian, Calendar::julian, Calendar::noleap,
          Calendar::all_leap, Calendar::day360}) {
        const std::optional<TimeUnits> time = timeUnits(units, calendar);
        if (!time) {
            continue;
        }
        require(dateExists(calendar, time->origin), "the origin is a day of the calendar");
        for (const double value : {0.0, 1.0, -1.0, 59.5, 1e6, -1e6, 1e300}) {
            if (const std::optional<CalendarDate> date = dateAt(*time, value)) {
                require(dateExists(calendar, *date), "a date is a day of the calendar");
            }
        }
    }
    return 0;
}
