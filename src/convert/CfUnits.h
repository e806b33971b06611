// The units a field file states, as CF files spell them: speeds (a velocity in the file's
// units times a duration is a distance in metres), geographic axes, lengths, and the
// durations of a step given on a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Metres a second in one unit of `units` when they are a speed: m/s in its spellings
// ("m s-1", "m/s", "M/S", "m s**-1", "m.s-1", "meter/second", "metres per second"), cm/s,
// km/h, knots ("kt", "kts", "knot", "knots"). Nothing for any other text ("degC", "Pa", "").
std::optional<double> metresPerSecond(std::string_view units);

// A speed unit in its one standard spelling, whatever the file's: "m/s", "cm/s", "mm/s",
// "km/h" or "kn"; nothing for a text that is no speed.
std::optional<std::string> standardSpeedUnit(std::string_view units);

// What a coordinate variable says of its axis: longitude, latitude, or neither. Its units
// in the CF spellings (degrees_east, degree_east, degree_E, degrees_E, degreeE, degreesE,
// and _north, _N, N likewise, in any case), else its standard_name ("longitude",
// "latitude"). An axis attribute alone ("X") says nothing: a projection's x is no longitude.
enum class GeographicAxis { none, longitude, latitude };
GeographicAxis geographicAxisOf(std::string_view units, std::string_view standardName = {});

// Metres in one unit of `units` when they are a length ("m", "metre(s)", "meter(s)", "km",
// "kilometre(s)", "kilometer(s)"), else nothing.
std::optional<double> metresPerUnit(std::string_view units);

// A step's duration as a command line gives it: a positive decimal number followed by "s",
// "min", "h" or "d", or bare (seconds): "900", "15min", "1.5h", "6h", "1d". Seconds, or
// nothing with the reason in `error` (the text as given is not repeated there).
std::optional<double> durationSeconds(std::string_view text, std::string& error);

// A duration for the status line, in the largest unit it fills a whole number of times:
// "6 h", "15 min", "1 d", "5430 s"; else in the largest unit it fills, with at most three
// significant digits ("1.5 s", "1.5 h" for 5400.5 s).
std::string durationText(double seconds);
