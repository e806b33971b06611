// Helpers for tests in the real window.
#include "GlTestSupport.h"

#include <GL/glu.h>
#include <GL/glut.h>

#include "app/AppState.h"
#include "app/Frame.h"
#include "app/MapLayers.h"
#include "app/Startup.h"
#include "app/ViewCallbacks.h"

// glFinish waits until the frame is fully drawn, so that pixels read next are complete.
void renderFrame() {
    onDisplay();
    glFinish();
}

std::vector<Rgb> readWindowPixels() {
    const int w = appState.windowWidth;
    const int h = appState.windowHeight;
    std::vector<Rgb> bottomUp(static_cast<size_t>(w) * h);
    // Rgb rows are packed without padding. Under GL's default alignment of 4, a row 401 pixels
    // wide would take 1204 bytes instead of 1203 and the read would run past the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<Rgb> topDown(bottomUp.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // GL's row 0 is the bottom one: with h = 512, the top row y = 0 comes from row 511.
            topDown[static_cast<size_t>(y) * w + x] =
                bottomUp[static_cast<size_t>(h - 1 - y) * w + x];
        }
    }
    return topDown;
}

// There is no bounds check, and the pixels must have been read at the current window width.
Rgb pixelAt(const std::vector<Rgb>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y) * appState.windowWidth + x];
}

bool projectToWindow(double x, double y, double z, double& windowX, double& windowY) {
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4];
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    applyCameraTransform();
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glPopMatrix();
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLdouble wx, wy, wz;
    if (gluProject(x, y, z, modelView, projection, viewport, &wx, &wy, &wz) != GL_TRUE) {
        return false;
    }
    windowX = wx;
    // gluProject measures y upward from the bottom edge.
    windowY = appState.windowHeight - wy;
    // Depth 0 is the near plane and 1 the far one, so a point beyond either also gives false, with
    // its coordinates already written.
    return wz > 0.0 && wz < 1.0;
}

bool noGlError() {
    bool clean = true;
    while (glGetError() != GL_NO_ERROR) {
        clean = false;
    }
    return clean;
}

void drawUnderlay() {
    drawUnderlay(takeFrameInputs(ShownTime::nextStep));
}

void drawParticlePass() {
    drawParticlePass(takeFrameInputs(ShownTime::nextStep));
}

void drawCoastlines() {
    drawCoastlines(takeFrameInputs(ShownTime::nextStep));
}
