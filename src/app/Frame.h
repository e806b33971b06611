// The frame loop: the display and idle callbacks, and the scene and step they run, which
// flowmote-record draws and steps through too.
#pragma once

#include "field/VectorField.h"

// The scene of one frame, under the camera: clear to the background (white unless given),
// the particle pass (by speed when AppState's colouring says so), then the boxes and axes
// as AppState's flags say. No step, no status line, no swap; the frame
// loop and flowmote-record both draw through it.
void drawScene();
// The field the frame shows and steps through: the played time's slice while a series
// plays (--time all or A:B), else the current field.
const VectorField& shownField();
// One simulation step of the particle system through the current field.
void stepSimulation();
void onDisplay();
void onIdle();
