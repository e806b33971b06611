// The frame-rate meter as the frame loop runs it, the font display lists, and the status
// line drawn in window pixels over the scene.
#include "app/Overlay.h"

#include <GL/glew.h>
#include <GL/glut.h>

#include <cstring>
#include <string>

#include "app/AppState.h"
#include "app/FrameRateMeter.h"
#include "app/StatusText.h"
#include "field/FieldCatalogue.h"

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
    const std::string text = statusText(count, appState.currentFieldName, appState.fps,
                                        fieldNameSuffix(appState.fieldFiles));
    drawOverlayText(text.c_str());
}

void drawOverlayText(const char* text) {
    // One unit is one pixel, origin at the bottom left corner of the window.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, appState.windowWidth, 0.0, appState.windowHeight, 0.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // The raster position takes its colour from the current colour, so black comes first.
    glColor3f(0.0f, 0.0f, 0.0f);
    char buffer[overlayTextCapacity];
    const std::string glyphs = overlayGlyphs(text);
    std::memcpy(buffer, glyphs.c_str(), glyphs.size() + 1);
    // Baseline 20 pixels below the top edge, 10 pixels from the left.
    glRasterPos2f(10.0f, static_cast<float>(appState.windowHeight - 20.0));
    glCallLists(static_cast<GLsizei>(std::strlen(buffer)), GL_UNSIGNED_BYTE, buffer);
    glBindTexture(GL_TEXTURE_2D, 0);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
