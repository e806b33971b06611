// The frame-rate meter as the frame loop runs it, the font display lists, and the status
// line drawn in window pixels over the scene.
#include "app/Overlay.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/FrameRateMeter.h"
#include "app/StatusText.h"
#include "common/PrintableText.h"
#include "field/FieldCatalogue.h"
#include "series/TimeLabel.h"
#include "sim/SpeedColors.h"

namespace {

constexpr int fontGlyphCount = 128;  // one display list per code 0..127

}  // namespace

void startFrameRateMeter() {
    appState.fpsWindowStart = counterTicks();
    appState.timerFrequency = counterFrequency();
}

void countFrame() {
    FrameRateWindow meter{appState.timerFrequency, appState.fpsWindowStart, appState.frameCount,
                          appState.fps};
    countFrameAt(meter, counterTicks());
    appState.fpsWindowStart = meter.windowStart;
    appState.frameCount = meter.frameCount;
    appState.fps = meter.fps;
}

void createFontLists() {
    appState.fontListBase = glGenLists(fontGlyphCount);
    for (int i = 0; i < fontGlyphCount; ++i) {
        glNewList(appState.fontListBase + i, GL_COMPILE);
        glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, i);
        glEndList();
    }
    // Nothing else uses display lists, so this base stays in force for every frame.
    glListBase(appState.fontListBase);
}

void drawStatusLine() {
    const int32_t count = appState.particleSystem ? appState.particleSystem->count : 0;
    // A file's name as given: its control bytes shown as escapes, not drawn as glyphs.
    const std::string shownName = printableText(appState.currentFieldName);
    const std::optional<double>& stepSeconds = appState.settings.stepSeconds;
    const std::string name =
        stepSeconds
            ? steppedFieldName(shownName, appState.playing ? appState.series->current().label : "",
                               *stepSeconds)
        : appState.playing ? timedFieldName(shownName, appState.series->current().time,
                                            appState.series->timeCount())
                           : shownName;
    const std::string text =
        statusText(count, name, appState.fps, fieldNameSuffix(appState.fieldFiles));
    drawOverlayText(text.c_str());
}

void drawOverlayText(const char* text, int line) {
    // One unit is one pixel, origin at the bottom left corner of the window.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, appState.windowWidth, 0.0, appState.windowHeight, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // The raster position takes its colour from the current colour, so that comes first:
    // black on the default white background.
    const SceneColor color = decorationColor(appState.background);
    glColor3f(color.r, color.g, color.b);
    char buffer[overlayTextCapacity];
    const std::string glyphs = overlayGlyphs(text);
    std::memcpy(buffer, glyphs.c_str(), glyphs.size() + 1);
    // Baseline 20 pixels below the top edge, 10 pixels from the left; each further line
    // 16 pixels lower.
    glRasterPos2f(10.0f, static_cast<float>(appState.windowHeight - 20.0 - 16.0 * line));
    glCallLists(static_cast<GLsizei>(std::strlen(buffer)), GL_UNSIGNED_BYTE, buffer);
    glBindTexture(GL_TEXTURE_2D, 0);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

namespace {

// A speed as the colour bar labels it: three significant digits.
std::string speedLabel(double speed) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", speed);
    return text;
}

// The overlay's text at `pixels` high: the window font at 12, else the toolkit's stroke font
// scaled to it, its capitals about 0.7 of the height.
constexpr double strokeCapital = 100.0;  // the stroke font's capitals, in its units
double strokeScale(int pixels) {
    return 0.7 * pixels / strokeCapital;
}

// The width in pixels of `text` drawn at `pixels`.
float textWidth(const std::string& text, int pixels) {
    const unsigned char* glyphs = reinterpret_cast<const unsigned char*>(text.c_str());
    if (pixels <= 12) {
        return static_cast<float>(glutBitmapLength(GLUT_BITMAP_HELVETICA_12, glyphs));
    }
    return static_cast<float>(glutStrokeLength(GLUT_STROKE_ROMAN, glyphs) * strokeScale(pixels));
}

// `text` at `pixels` high, its left end at window pixel `left`, its baseline at `baseline`,
// in the current colour, under the window's pixel projection.
void drawText(const std::string& text, float left, float baseline, int pixels) {
    const std::string glyphs = overlayGlyphs(text);
    if (pixels <= 12) {
        glRasterPos2f(left, baseline);
        glCallLists(static_cast<GLsizei>(glyphs.size()), GL_UNSIGNED_BYTE, glyphs.c_str());
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(std::max(1.0f, static_cast<float>(pixels) / 12.0f));
    glPushMatrix();
    glTranslatef(left, baseline, 0.0f);
    const float scale = static_cast<float>(strokeScale(pixels));
    glScalef(scale, scale, 1.0f);
    for (const char c : glyphs) {
        glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(c));
    }
    glPopMatrix();
    glPopAttrib();
}

// `text` with its right end at window pixel `right`.
void drawLabel(const std::string& text, float right, float baseline, int pixels) {
    drawText(text, right - textWidth(text, pixels), baseline, pixels);
}

// One unit one pixel, origin at the window's bottom left; undone by endPixelDrawing.
void beginPixelDrawing() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, appState.windowWidth, 0.0, appState.windowHeight, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void endPixelDrawing() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The colour bar's speeds: the underlay's range when it is drawn, else the particles'.
double barLow() {
    return appState.layers.underlay ? appState.underlayLow : appState.speedLow;
}
double barHigh() {
    return appState.layers.underlay ? appState.underlayHigh : appState.speedHigh;
}

// The pixels above the caption's first line: the status line's in the window.
int captionTop(bool underStatusLine) {
    return underStatusLine ? 24 : 0;
}

}  // namespace

bool showsColorBar() {
    return appState.coloring.bySpeed || appState.layers.underlay;
}

double colorMapLowEnd() {
    // The underlay is the background the particles are seen on: then they are white, or
    // the map's own colours over it.
    if (appState.layers.underlay) {
        return 0.0;
    }
    const SceneColor lines = decorationColor(appState.background);
    return lines.r > 0.5f ? darkBackgroundLowEnd : 0.0;
}

SceneInsets sceneInsets(int width, int height, bool underStatusLine) {
    SceneInsets insets;
    const int pixels = overlayTextPixels(height);
    const float k = static_cast<float>(pixels) / 12.0f;
    const std::vector<std::string> caption = frameCaption();
    if (!caption.empty()) {
        insets.top = captionTop(underStatusLine) +
                     static_cast<int>(std::ceil(k * (26.0f + 16.0f * (caption.size() - 1))));
    }
    if (showsColorBar()) {
        const float widest = std::max({16.0f * k, textWidth(speedLabel(barHigh()), pixels),
                                       textWidth(speedLabel(barLow()), pixels),
                                       textWidth(colorBarLegend(), pixels)});
        insets.right = static_cast<int>(std::ceil(22.0f * k + widest));
    }
    insets.right = std::min(insets.right, width / 2);
    insets.top = std::min(insets.top, height / 2);
    return insets;
}

std::string colorBarLegend() {
    return speedLegend(appState.fieldPlace.units);
}

std::vector<std::string> frameCaption() {
    std::vector<std::string> caption;
    if (!appState.title.empty()) {
        caption.push_back(appState.title);
    }
    if (!appState.playing || !appState.series) {
        return caption;
    }
    // With a step duration, the model time to the hour; else the time in use.
    const FieldSeries& series = *appState.series;
    caption.push_back(appState.settings.stepSeconds
                          ? hourLabel(series.timeAxis(), series.modelTime(appState.playedSteps))
                          : series.current().label);
    return caption;
}

void drawCaption(const std::vector<std::string>& lines, bool underStatusLine) {
    if (lines.empty()) {
        return;
    }
    beginPixelDrawing();
    const SceneColor color = decorationColor(appState.background);
    glColor3f(color.r, color.g, color.b);
    const int pixels = overlayTextPixels(appState.windowHeight);
    const float k = static_cast<float>(pixels) / 12.0f;
    const float top =
        static_cast<float>(appState.windowHeight - captionTop(underStatusLine)) - 20.0f * k;
    for (size_t line = 0; line < lines.size(); ++line) {
        drawText(printableText(lines[line]), 10.0f * k, top - 16.0f * k * static_cast<float>(line),
                 pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    endPixelDrawing();
}

void drawSpeedColorBar() {
    const float width = static_cast<float>(appState.windowWidth);
    const float height = static_cast<float>(appState.windowHeight);
    beginPixelDrawing();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);

    // 16 pixels wide, 14 from the right edge, over the middle 60% of the height: one band
    // per entry of the map, the lowest speed at the bottom (scaled with the text).
    const int pixels = overlayTextPixels(appState.windowHeight);
    const float k = static_cast<float>(pixels) / 12.0f;
    const float right = width - 14.0f * k;
    const float left = right - 16.0f * k;
    const float bottom = height * 0.2f;
    const float top = height * 0.8f;
    const auto& table = viridisTable();
    const int first = static_cast<int>(std::lround(colorMapLowEnd() * (viridisSize - 1)));
    const int bands = viridisSize - first;
    glBegin(GL_QUADS);
    for (int i = 0; i < bands; ++i) {
        const float y0 = bottom + (top - bottom) * static_cast<float>(i) / bands;
        const float y1 = bottom + (top - bottom) * static_cast<float>(i + 1) / bands;
        const auto& entry = table[first + i];
        glColor3ub(entry[0], entry[1], entry[2]);
        glVertex2f(left, y0);
        glVertex2f(right, y0);
        glVertex2f(right, y1);
        glVertex2f(left, y1);
    }
    glEnd();

    const SceneColor color = decorationColor(appState.background);
    glColor3f(color.r, color.g, color.b);
    glLineWidth(std::max(1.0f, std::floor(k)));
    glBegin(GL_LINE_LOOP);
    glVertex2f(left - 0.5f, bottom - 0.5f);
    glVertex2f(right + 0.5f, bottom - 0.5f);
    glVertex2f(right + 0.5f, top + 0.5f);
    glVertex2f(left - 0.5f, top + 0.5f);
    glEnd();
    // What the bar measures and the greatest speed above the bar, the least below it.
    drawLabel(colorBarLegend(), right, top + 22.0f * k, pixels);
    drawLabel(speedLabel(barHigh()), right, top + 6.0f * k, pixels);
    drawLabel(speedLabel(barLow()), right, bottom - 16.0f * k, pixels);

    glPopAttrib();
    endPixelDrawing();
}
