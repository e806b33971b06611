// PLACEHOLDER: replaced by the view module.
#include "view/ViewCallbacks.h"
#include <GL/glu.h>
#include "app/AppState.h"
// Fits the viewport and a 60 degree perspective to the window, stores its size in the shared state
// and supplies a fixed camera transform.
void onReshape(int w, int h) {
    if (h == 0) h = 1;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION); glLoadIdentity(); gluPerspective(60.0, double(w) / h, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW); glLoadIdentity();
    appState.windowWidth = w; appState.windowHeight = h;
    if (appState.particleSystem) { appState.particleSystem->windowWidth = w; appState.particleSystem->windowHeight = h; }
}
void onMouse(int, int, int, int) {}
void onMotion(int, int) {}
// GL applies the later call first, so the half turn is about the scene's own origin.
void applyCameraTransform() { glTranslatef(0, 0, -3); glRotatef(180, 0, 1, 0); }
void configureCamera() {}
