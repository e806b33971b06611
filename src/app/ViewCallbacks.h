// Reshape, mouse and drag callbacks, and the camera transform of the frame.
#pragma once

void onReshape(int width, int height);
void onMouse(int button, int state, int x, int y);
void onMotion(int x, int y);
// Multiplies the current GL matrix by the camera transform.
void applyCameraTransform();
// Start-up settings: zoom on the right button, move on the middle one, the scene 3 units
// away, or as AppState's start view places it.
void configureCamera();
// In the map view, sets the orthographic projection for the window's size, the domain as
// drawn (filling the window at the start distance) and the camera's current distance, so
// that zooming with the mouse scales the map; otherwise does nothing.
void applyTopProjection();
// Multiplies the current GL matrix by the scene's transform: the camera's, then with
// --aspect grid the scale that draws the cube with its sides in proportion to the field's
// node counts (the longest 2 units). The frame draws and the key s sorts under it.
void applySceneTransform();
