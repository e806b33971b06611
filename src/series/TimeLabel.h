// The short text of one time of a file's time axis, as the player shows it.
#pragma once

#include <cstdint>
#include <string>

#include "readers/FieldSource.h"

// The text of time `index` of `axis`: the date "1990-05-01" (with " 06:00" when not at
// midnight) when the units are days or hours since a date of the Gregorian calendar (year
// 1583 on) and the calendar is that one, written to the axis' own step: "1990-05" when its
// times lie 28 days or more apart, each in a month of its own, the day alone when they lie
// whole days apart; else the coordinate as "TIME = 17533 hours since
// 1-1-1 00:00:00" (name and units as the file gives them, in printable form); else, where the
// file gives no value at that time, "time 3".
std::string timeLabel(const TimeAxis& axis, int64_t index);

// The text of a model time `value` on `axis` (between its times, say), to the hour:
// "1990-03-02 19:00" for a date, else as timeLabel writes a coordinate.
std::string hourLabel(const TimeAxis& axis, double value);

// A number as short as it reads back exactly: 8760, 0.25, 1e+20.
std::string shortNumber(double value);
