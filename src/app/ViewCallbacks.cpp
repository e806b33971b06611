// Reshape, mouse and drag callbacks, the projection, and the camera's start-up settings.
#include "app/ViewCallbacks.h"

#include <GL/glu.h>

#include "app/AppState.h"

void onReshape(int width, int height) {
    if (height == 0) {
        height = 1;  // keeps the aspect ratio finite
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(width) / static_cast<double>(height), 0.1, 100.0);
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
    camera.zoomOffset.z = -3.0f;  // the scene's origin 3 units in front of the eye
}
