// Start-up and the replacement and release of what AppState owns.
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
// The speed range of the colour map from AppState's colouring and current field.
void updateSpeedRange();
void resetTrackers();
