// The shorelines over a map; see MapLayers.h.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "app/AppState.h"
#include "app/MapLayers.h"

namespace {

// The lines placed on the shown field's grid: placed again only when the grid (or the lines
// read) change.
struct PlacedLines {
    bool placed = false;
    Projection frame;
    const GeoLine* read[3] = {nullptr, nullptr, nullptr};
    size_t readCount[3] = {0, 0, 0};
    SceneLines crude, low, file;
};

const PlacedLines& placedLines(const Projection& frame) {
    static PlacedLines cache;
    const GeoLines* read[3] = {&appState.mapLines.crude, &appState.mapLines.low,
                               &appState.mapLines.file};
    bool same = cache.placed && cache.frame == frame;
    for (int k = 0; k < 3; ++k) {
        same = same && cache.read[k] == read[k]->data() && cache.readCount[k] == read[k]->size();
    }
    if (!same) {
        cache.placed = true;
        cache.frame = frame;
        for (int k = 0; k < 3; ++k) {
            cache.read[k] = read[k]->data();
            cache.readCount[k] = read[k]->size();
        }
        cache.crude = placeLines(appState.mapLines.crude, frame);
        cache.low = placeLines(appState.mapLines.low, frame);
        cache.file = placeLines(appState.mapLines.file, frame);
    }
    return cache;
}

// The pixels from the map's west edge to its east edge on screen (at y = 0, z = 0), through
// the current transforms and viewport; 0 when either edge is behind the eye.
double mapWidthOnScreen() {
    GLdouble modelview[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double window[2][2];
    for (int edge = 0; edge < 2; ++edge) {
        const double point[4] = {edge == 0 ? -1.0 : 1.0, 0.0, 0.0, 1.0};
        double eye[4], clip[4];
        for (int row = 0; row < 4; ++row) {
            eye[row] = 0.0;
            for (int k = 0; k < 4; ++k) {
                eye[row] += modelview[k * 4 + row] * point[k];
            }
        }
        for (int row = 0; row < 4; ++row) {
            clip[row] = 0.0;
            for (int k = 0; k < 4; ++k) {
                clip[row] += projection[k * 4 + row] * eye[k];
            }
        }
        if (!(clip[3] > 0.0)) {
            return 0.0;
        }
        window[edge][0] = (clip[0] / clip[3] + 1.0) * 0.5 * viewport[2];
        window[edge][1] = (clip[1] / clip[3] + 1.0) * 0.5 * viewport[3];
    }
    return std::hypot(window[1][0] - window[0][0], window[1][1] - window[0][1]);
}

void drawStrips(const SceneLines& lines) {
    if (lines.first.empty()) {
        return;
    }
    glVertexPointer(2, GL_FLOAT, 0, lines.xy.data());
    glMultiDrawArrays(GL_LINE_STRIP, lines.first.data(), lines.count.data(),
                      static_cast<GLsizei>(lines.first.size()));
}

}  // namespace

void drawCoastlines() {
    const MapLayers& layers = appState.layers;
    const FieldPlace& place = appState.fieldPlace;
    if ((!layers.coastlines && layers.coastlinesFile.empty()) ||
        !place.geometry.longitudeLatitude) {
        return;
    }
    const PlacedLines& lines = placedLines(projectionOf(place));
    // GSHHG's crude lines are finer than a pixel until the map is about 1,000 pixels wide.
    const SceneLines& shorelines = mapWidthOnScreen() <= 1000.0 ? lines.crude : lines.low;

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLint program = 0;
    GLint arrayBuffer = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT |
                 GL_DEPTH_BUFFER_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    // About a pixel for every 540 of the frame's height, so that a large frame's lines read
    // as a small one's.
    glLineWidth(static_cast<GLfloat>(std::max(1L, std::lround(viewport[3] / 540.0))));
    // Black on a light background and white on a dark one, as the box and the axes; over the
    // speed beneath, white: the viridis colours are dark (purple, blue, teal) over most of
    // their range, where slow winds and the land are, and only the fastest are light.
    const SceneColor color =
        layers.underlay ? SceneColor{1.0f, 1.0f, 1.0f} : decorationColor(appState.background);
    glColor3f(color.r, color.g, color.b);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (layers.coastlines) {
        drawStrips(shorelines);
    }
    drawStrips(lines.file);
    glPopClientAttrib();
    glPopAttrib();
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glUseProgram(static_cast<GLuint>(program));
}
