// The frame-rate meter as the frame loop runs it, the font display lists, and the status
// line drawn in window pixels over the scene.
#include "app/Overlay.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/AppState.h"
#include "app/FrameRateMeter.h"
#include "app/StatusText.h"
#include "common/PrintableText.h"
#include "field/FieldCatalogue.h"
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

// `text` in the font with its right end at window pixel `right`, baseline at `baseline`.
void drawLabel(const std::string& text, float right, float baseline) {
    const unsigned char* glyphs = reinterpret_cast<const unsigned char*>(text.c_str());
    const int width = glutBitmapLength(GLUT_BITMAP_HELVETICA_12, glyphs);
    glRasterPos2f(right - static_cast<float>(width), baseline);
    glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.c_str());
}

}  // namespace

void drawSpeedColorBar() {
    const float width = static_cast<float>(appState.windowWidth);
    const float height = static_cast<float>(appState.windowHeight);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_DEPTH_TEST);

    // 16 pixels wide, 14 from the right edge, over the middle 60% of the height: one band
    // per entry of the map, the lowest speed at the bottom.
    const float right = width - 14.0f;
    const float left = right - 16.0f;
    const float bottom = height * 0.2f;
    const float top = height * 0.8f;
    const auto& table = viridisTable();
    glBegin(GL_QUADS);
    for (int i = 0; i < viridisSize; ++i) {
        const float y0 = bottom + (top - bottom) * static_cast<float>(i) / viridisSize;
        const float y1 = bottom + (top - bottom) * static_cast<float>(i + 1) / viridisSize;
        glColor3ub(table[i][0], table[i][1], table[i][2]);
        glVertex2f(left, y0);
        glVertex2f(right, y0);
        glVertex2f(right, y1);
        glVertex2f(left, y1);
    }
    glEnd();

    const SceneColor color = decorationColor(appState.background);
    glColor3f(color.r, color.g, color.b);
    glLineWidth(1.0f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(left - 0.5f, bottom - 0.5f);
    glVertex2f(right + 0.5f, bottom - 0.5f);
    glVertex2f(right + 0.5f, top + 0.5f);
    glVertex2f(left - 0.5f, top + 0.5f);
    glEnd();
    // The greatest speed above the bar, the least below it.
    drawLabel(speedLabel(appState.speedHigh), right, top + 6.0f);
    drawLabel(speedLabel(appState.speedLow), right, bottom - 16.0f);

    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
