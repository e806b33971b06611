// The lines over a map; see CoastlineLayer.h.
#include "render/CoastlineLayer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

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

void drawStrips(const LineStrips& lines) {
    if (lines.first == nullptr || lines.first->empty()) {
        return;
    }
    glVertexPointer(2, GL_FLOAT, 0, lines.xy->data());
    glMultiDrawArrays(GL_LINE_STRIP, lines.first->data(), lines.count->data(),
                      static_cast<GLsizei>(lines.first->size()));
}

}  // namespace

void CoastlineLayer::draw(const MapLineStrips& lines) const {
    if (!lines.shown) {
        return;
    }
    // GSHHG's crude lines are finer than a pixel until the map is about 1,000 pixels wide.
    const LineStrips& shorelines = mapWidthOnScreen() <= 1000.0 ? lines.crude : lines.low;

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
    glColor3f(lines.color[0], lines.color[1], lines.color[2]);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (lines.shorelines) {
        drawStrips(shorelines);
    }
    drawStrips(lines.file);
    glPopClientAttrib();
    glPopAttrib();
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
    glUseProgram(static_cast<GLuint>(program));
}
