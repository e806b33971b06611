// Text of the status line, and the glyph codes the overlay draws for a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "CPU mode - <count> particles - <field><suffix> (<fps with two decimals> fps)"; the
// suffix is ".gslib" after a catalogue name, "" after a field file's own name.
std::string statusText(int32_t particleCount, std::string_view fieldName, float fps,
                       std::string_view suffix = ".gslib");

// The field's name with the time shown of a field played in time: "winds.cdf t 17/132"
// for index 16 of 132 times (the number counts from 1).
std::string timedFieldName(std::string_view fieldName, int64_t timeIndex, int64_t timeCount);

// The field's name with a step of a given duration: "winds.cdf 1982-06-01, 1 step = 6 h"
// with the label of the time in use, "box.nc, 1 step = 15 min" without one (durationText).
std::string steppedFieldName(std::string_view fieldName, std::string_view timeLabel,
                             double stepSeconds);

// The overlay's text buffer holds 260 characters with the terminating zero.
constexpr std::size_t overlayTextCapacity = 260;

// The character codes the overlay draws for `text`: at most overlayTextCapacity − 1 of
// its characters, in order, leaving out codes above 127 (there is no glyph list for them).
std::string overlayGlyphs(std::string_view text);

// What the colour bar shows: "speed" and the unit of the horizontal components (the first
// two) when they share one: a speed in its standard spelling ("M/S" gives "speed, m/s";
// cm/s, km/h, kn likewise), any other unit as written, its control bytes escaped. Just
// "speed" without units or with two different ones.
std::string speedLegend(const std::vector<std::string>& componentUnits);

// The height in pixels of the text of captions and the colour bar in a frame `height`
// pixels high: the window font's 12 up to 720 pixels, a 40th of the height above, so that a
// 1920x1080 frame reads from the back of a room.
int overlayTextPixels(int height);
