// Start-up and the replacement and release of what AppState owns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/ExitStatus.h"
#include "series/FieldSeries.h"

struct AppState;
struct PreparedScene;
struct StartScene;

// The start scene's values into `state`: where particles are born, the settings (the step's
// duration among them), the first look, count and trackers, the view, the colours, the step's
// method, threads and lifetimes, and the map's layers.
void applySceneValues(const StartScene& scene, AppState& state);
// A prepared scene into `state`: its values, and the field files, how they are read, the
// first file's load or series and the map's lines, for the first changeVectorField to show.
void applyScene(PreparedScene&& prepared, AppState& state);

// Start-up ended before the window: the lines to print (the usage or version asked, or a
// problem) and the status to exit with.
struct StartEnd {
    std::vector<std::string> lines;
    ExitStatus status = ExitStatus::ok;
};

// Steps 1 to 11 of start-up: window, GL state, trackers, callbacks, camera, help,
// particle system, first field. Returns with the event loop not yet entered, or, when the
// command line ends the program before any window, what main prints and exits with.
std::optional<StartEnd> startUp(int argc, char** argv);
// Steps 2 to 4: the double-buffered RGB window with depth, the build mode's hook, and the
// GL state and capability check of initGraphics. The toolkit must be initialised. A driver
// without OpenGL 2.0 and GL_ARB_fragment_program ends the start: what to print, and the
// status.
std::optional<StartEnd> openWindow(const char* title, int width, int height);
std::optional<StartEnd> initGraphics();
void recreateParticleSystem();
void releaseResources();
// What AppState holds of GL let go of without a GL call, once the context has gone with its
// window: the map layers' objects and the particle system's program. releaseResources then
// calls no GL either.
void abandonGlResources();
void changeVectorField();
// The speed range of the colour map from AppState's colouring and current field; with
// --underlay, the first time it runs, the underlay's range too.
void updateSpeedRange();

// The particles of the system that stand on missing data of the shown field drawn again,
// as their rebirth would place them (nothing without missing data).
void redrawSystemOnMissing();

void resetTrackers();
