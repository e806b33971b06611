// Reshape, mouse and drag callbacks, the projection, and the camera's start-up settings.
#include "app/ViewCallbacks.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "app/AppState.h"
#include "app/FrameInputs.h"
#include "app/Overlay.h"

namespace {

// The domain's half sides as drawn: the cube's 1, or with --aspect grid the sides in
// proportion to the field's node counts, the longest 1. False when they are the cube's.
bool drawnHalfSides(double half[3]) {
    half[0] = half[1] = half[2] = 1.0;
    const VectorField& field = shownField();
    if (!appState.view.gridAspect || field.U <= 0 || field.V <= 0 || field.W <= 0) {
        return false;
    }
    const double longest = std::max({field.U, field.V, field.W});
    half[0] = field.U / longest;
    half[1] = field.V / longest;
    half[2] = field.W / longest;
    return true;
}

// The map view's projection: orthographic, the drawn domain filling the window with a
// margin of 5% at the start distance of 3 (the mouse zoom scales it from there), and scaled
// by `distance` as a whole, which leaves every point where it is but makes its clip w the
// distance: the particle shader sizes points by w, so they keep the size they have at the
// origin in the perspective view at that distance.
// Outside `insets`, the frame's edges the overlay keeps (the colour bar, the caption), the
// domain fills the rest of the frame in the same way, centred there.
void topProjection(int width, int height, double distance, const SceneInsets& insets) {
    const double freeWidth = width - insets.right;
    const double freeHeight = height - insets.top;
    const double aspect = freeWidth / freeHeight;
    double half[3];
    drawnHalfSides(half);
    const double halfHeight = 1.05 * std::max(half[1], half[0] / aspect) * distance / 3.0;
    if (insets == SceneInsets{}) {
        glOrtho(-halfHeight * aspect, halfHeight * aspect, -halfHeight, halfHeight, -100.0, 100.0);
    } else {
        // Units per pixel, and the free part's centre in pixels from the bottom left.
        const double unit = 2.0 * halfHeight / freeHeight;
        const double centreX = 0.5 * freeWidth;
        const double centreY = 0.5 * freeHeight;
        glOrtho(-centreX * unit, (width - centreX) * unit, -centreY * unit,
                (height - centreY) * unit, -100.0, 100.0);
    }
    const double scale[16] = {distance, 0.0, 0.0,      0.0, 0.0, distance, 0.0, 0.0,
                              0.0,      0.0, distance, 0.0, 0.0, 0.0,      0.0, distance};
    glMultMatrixd(scale);
}

}  // namespace

void onReshape(int width, int height) {
    if (height == 0) {
        height = 1;  // keeps the aspect ratio finite
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const SceneInsets insets = sceneInsets(width, height, appState.statusLine);
    if (appState.view.top) {
        topProjection(width, height, -appState.camera.manipulator().zoomOffset.z, insets);
    } else if (insets == SceneInsets{}) {
        gluPerspective(60.0, static_cast<double>(width) / static_cast<double>(height), 0.1, 100.0);
    } else {
        // The view drawn into the frame's free part: squeezed and moved there in clip space.
        const double freeWidth = width - insets.right;
        const double freeHeight = height - insets.top;
        glTranslated(freeWidth / width - 1.0, freeHeight / height - 1.0, 0.0);
        glScaled(freeWidth / width, freeHeight / height, 1.0);
        gluPerspective(60.0, freeWidth / freeHeight, 0.1, 100.0);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    appState.camera.setViewportSize(width, height);
    appState.windowWidth = width;
    appState.windowHeight = height;
    if (appState.particleSystem) {
        appState.particleSystem->windowWidth = width;
        appState.particleSystem->windowHeight = height;
    }
}

void onMouse(int button, int state, int x, int y) {
    appState.camera.mouseButton(button, state, x, y);
}

void onMotion(int x, int y) {
    appState.camera.mouseDrag(x, y);
}

void applyCameraTransform() {
    appState.camera.applyTransform();
}

void configureCamera() {
    ExamineManipulator& camera = appState.camera.manipulator();
    camera.zoomBinding = {MouseButton::Right, ModifierNone};
    camera.moveBinding = {MouseButton::Middle, ModifierNone};
    // The scene's origin 3 units in front of the eye, unless the start view says otherwise.
    const StartView& view = appState.view;
    camera.zoomOffset.z = -static_cast<float>(view.distance);
    if (view.top) {
        camera.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);  // +x right, +y up, down -z
    } else if (view.azimuth != 0.0 || view.elevation != 0.0) {
        camera.rotation = turnedStartRotation(view.azimuth, view.elevation);
    }
}

void applyTopProjection() {
    if (!appState.view.top) {
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const int height = std::max(appState.windowHeight, 1);
    topProjection(appState.windowWidth, height, -appState.camera.manipulator().zoomOffset.z,
                  sceneInsets(appState.windowWidth, height, appState.statusLine));
    glMatrixMode(GL_MODELVIEW);
}

void applySceneTransform() {
    applyCameraTransform();
    double half[3];
    if (drawnHalfSides(half)) {
        glScalef(static_cast<float>(half[0]), static_cast<float>(half[1]),
                 static_cast<float>(half[2]));
    }
}
