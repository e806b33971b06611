// Start-up, the frame loop and the replacement and release of what AppState owns.
#pragma once

// Steps 1 to 11 of start-up: window, GL state, trackers, callbacks, camera, help,
// particle system, first field. Returns with the event loop not yet entered.
void startUp(int argc, char** argv);
// Steps 2 to 4: the double-buffered RGB window with depth, the build mode's hook, and the
// GL state and capability check of initGraphics. The toolkit must be initialised.
void openWindow(const char* title, int width, int height);
void initGraphics();
void recreateParticleSystem();
void releaseResources();
void changeVectorField();
void resetTrackers();
// The scene of one frame, under the camera: clear to white, the particle pass, then the
// boxes and axes as AppState's flags say. No step, no status line, no swap; the frame
// loop and flowmote-record both draw through it.
void drawScene();
// One simulation step of the particle system through the current field.
void stepSimulation();
void onDisplay();
void onIdle();
