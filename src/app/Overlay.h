// The frame-rate meter, the font display lists and the status line drawn over the scene.
#pragma once

#include <string>
#include <vector>

void startFrameRateMeter();
void createFontLists();
void countFrame();
void drawStatusLine();
void drawOverlayText(const char* text, int line = 0);
// The colour map's bar at the right edge of the window with the speeds at its two ends
// (the underlay's range when it is drawn, else AppState's speed range) and what they
// measure (colorBarLegend) above it, in the colour of the decorations, its size following
// the text's (overlayTextPixels); from the colour map's low end (colorMapLowEnd).
void drawSpeedColorBar();
// Whether the frame shows the colour bar: with --color speed or --underlay speed.
bool showsColorBar();
// The colour bar's title: the quantity and the unit of the shown field (speedLegend).
std::string colorBarLegend();
// Where on the colour map the lowest speed lies: 0, its darkest, except for particles on a
// dark background, where viridis' darkest would vanish.
double colorMapLowEnd();
inline constexpr double darkBackgroundLowEnd = 0.3;

// The caption of the frame: the title (--title), then while a series plays the time of the
// step about to run: with --dt the model time to the hour, else the time in use, written to
// the time axis' own step.
std::vector<std::string> frameCaption();
// `lines` at the top left in the colour of the decorations, at the size overlayTextPixels
// gives; below the status line with `underStatusLine` (the window), else from the top.
void drawCaption(const std::vector<std::string>& lines, bool underStatusLine);

// What the scene leaves free at the frame's edges for the caption (top) and the colour bar
// (right), in pixels, so that neither overlaps the map: none without them. At most half the
// frame each.
struct SceneInsets {
    int right = 0;
    int top = 0;

    bool operator==(const SceneInsets&) const = default;
};
SceneInsets sceneInsets(int width, int height, bool underStatusLine);
