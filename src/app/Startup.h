// Start-up, the frame loop and the replacement and release of what AppState owns.
#pragma once

// Steps 1 to 11 of start-up: window, GL state, trackers, callbacks, camera, help,
// particle system, first field. Returns with the event loop not yet entered.
void startUp(int argc, char** argv);
void initGraphics();
void recreateParticleSystem();
void releaseResources();
void changeVectorField();
void resetTrackers();
void onDisplay();
void onIdle();
