// The frame loop: the display and idle callbacks, and the scene and step they run, which
// flowmote-record draws and steps through too.
#pragma once

#include "field/VectorField.h"
#include "sim/Step.h"

// The scene of one frame, under the camera: clear to the background (white unless given),
// the particle pass (by speed when AppState's colouring says so), then the boxes and axes
// as AppState's flags say. No step, no status line, no swap; the frame
// loop and flowmote-record both draw through it.
void drawScene();
// The colours the particle pass is to send in place of the particles' own, filled from
// what the frame shows: the particles as the last step (or key) left them, the shown field
// sampled as the step samples it, the colour map's range and the highlighting. Filled
// afresh for every frame that draws them, so no change of field, particles or look (a
// step, a played time, the keys f, n, s and t) can leave a frame with stale colours.
// With --underlay and no --color, every particle white (a tracker's colour kept while
// highlighting is on). False, with nothing filled, while the particles show their own
// colours (neither --color speed nor --underlay, or a field without samples).
bool fillParticleColors();
// The field the frame shows and steps through: the played time's slice while a series
// plays (--time all or A:B), else the current field.
const VectorField& shownField();
// One simulation step of the particle system through the current field.
void stepSimulation();
// What a step of the program takes through `field`: the settings, the trackers, the method,
// where the field lies (the wrap, the polar cells, a step of a given duration) and whether
// it may miss values.
StepInputs frameStepInputs(const VectorField& field);
void onDisplay();
void onIdle();
