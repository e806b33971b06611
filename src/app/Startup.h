// Start-up and the replacement and release of what AppState owns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/ExitStatus.h"
#include "series/FieldSeries.h"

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
// GL state and capability check of initGraphics. The toolkit must be initialised.
void openWindow(const char* title, int width, int height);
void initGraphics();
void recreateParticleSystem();
void releaseResources();
void changeVectorField();
// The speed range of the colour map from AppState's colouring and current field; with
// --underlay, the first time it runs, the underlay's range too.
void updateSpeedRange();

// Plays the times of `path` that `options` name (--time all or A:B): reads the first into
// appState.series, for the next changeVectorField to show, and leaves the other files to
// be read at time A. When the series does not open, the problem says why: a misuse (no
// time dimension, times beyond the file's) or a file that cannot be read.
// What the step takes of where the shown field lies, with the step's duration: again after
// each change of either.
void updateStepEarth();

// The particles of the system that stand on missing data of the shown field drawn again,
// as their rebirth would place them (nothing without missing data).
void redrawSystemOnMissing();

std::optional<Problem> openPlayback(const std::string& path, const ConvertOptions& options,
                                    const std::optional<double>& stepSeconds = std::nullopt);
void resetTrackers();
