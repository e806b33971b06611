// The units a field file states, as CF files spell them: speeds (a velocity in the file's
// units times a duration is a distance in metres), geographic axes, lengths, the units of a
// time axis, and the durations of a step given on a command line.
//
// A file's units are read by UDUNITS-2 (one unit system for the process, loaded at first
// use), after a table of the spellings files in the wild use, some of which UDUNITS reads
// otherwise or not at all ("M/S", "ms-1", "kph", "hrs"): the table's spellings keep its
// constants to the bit. A text longer than 256 bytes, or with a byte that is not printable
// ASCII (a NUL, a control, UTF-8), is none UDUNITS is asked about.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/Problem.h"
#include "geo/CfCalendar.h"

// Metres a second in one unit of `units` when they are a speed: the table's m/s ("m s-1",
// "m/s", "M/S", "m s**-1", "m.s-1", "ms-1", "meter/second", "metres per second"), cm/s,
// mm/s, km/h ("kph", "kmh"), knots ("kt", "kts", "knot", "knots"), in any case; else any
// unit UDUNITS-2 converts to m/s ("meter second-1", "ft/s", "mm/day") with a factor from
// 10^-15 to 10^15. Nothing for any other text ("degC", "Pa", "s m-1", "").
std::optional<double> metresPerSecond(std::string_view units);

// A speed unit in its one standard spelling, whatever the file's: "m/s", "cm/s", "mm/s",
// "km/h" or "kn"; nothing for a text that is no speed, or a speed of none of these.
std::optional<std::string> standardSpeedUnit(std::string_view units);

// What a coordinate variable says of its axis: longitude, latitude, or neither. Its units
// in the CF spellings (degrees_east, degree_east, degree_E, degrees_E, degreeE, degreesE,
// and _north, _N, N likewise, in any case), else its standard_name ("longitude",
// "latitude"). An axis attribute alone ("X") says nothing: a projection's x is no longitude.
enum class GeographicAxis { none, longitude, latitude };
GeographicAxis geographicAxisOf(std::string_view units, std::string_view standardName = {});

// Metres in one unit of `units` when they are a length ("m", "metre(s)", "meter(s)", "km",
// "kilometre(s)", "kilometer(s)", in any case; else what UDUNITS-2 converts to metres, as
// "ft" or "cm"), else nothing.
std::optional<double> metresPerUnit(std::string_view units);

// A unit of duration and its seconds. The one table of them: the short names a command line
// gives ("d", "h", "min", "s"; largest first), then the longer ones files use.
struct DurationUnit {
    std::string_view name;
    double seconds;
};
std::span<const DurationUnit> durationUnits();
// The short names alone, largest first.
std::span<const DurationUnit> stepDurationUnits();

// Seconds in one `unit` of duration: the table's names in any case, else what UDUNITS-2
// converts to seconds ("week", "ms"), but never a month or a year (or a multiple of them):
// those are no fixed duration in a calendar. Nothing otherwise.
std::optional<double> secondsPerDurationUnit(std::string_view unit);

// The two parts of a time axis' units "UNIT since DATE": one word, "since" in any case,
// blanks (spaces, tabs) around them, and a date that is not blank (its trailing blanks left
// out). Nothing for other text.
struct TimeUnitsText {
    std::string unit;
    std::string date;
};
std::optional<TimeUnitsText> timeUnitsText(std::string_view units);

// Seconds in one unit of a time axis whose units are "UNIT since DATE", UNIT a duration
// (secondsPerDurationUnit); 0 for other units.
double secondsPerTimeUnit(const std::string& units);

// UDUNITS-2's reading of time units in the standard calendar: the seconds from 2001-01-01
// 00:00 UTC of their origin (nothing when UDUNITS reads no time units there), and the date of
// such seconds.
std::optional<double> standardSecondsOfOrigin(std::string_view units);
CalendarDate standardDateOf(double seconds);

// A step's duration as a command line gives it: a positive decimal number followed by "s",
// "min", "h" or "d", or bare (seconds): "900", "15min", "1.5h", "6h", "1d". The seconds go
// into `seconds`; a refusal says why (a misuse; the text as given is not repeated in it),
// `seconds` then untouched.
std::optional<Problem> durationSeconds(std::string_view text, double& seconds);

// A duration for the status line, in the largest unit it fills a whole number of times:
// "6 h", "15 min", "1 d", "5430 s"; else in the largest unit it fills, with at most three
// significant digits ("1.5 s", "1.5 h" for 5400.5 s).
std::string durationText(double seconds);
