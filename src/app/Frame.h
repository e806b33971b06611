// The frame loop: the display and idle callbacks, and the scene and step they run, which
// flowmote-record draws and steps through too. Every frame first takes its inputs
// (takeFrameInputs), then draws and steps from them.
#pragma once

#include "app/FrameInputs.h"
#include "sim/Step.h"

// The inputs of the window's frame (onDisplay): takeFrameInputs with the caption and colours
// of the last step that ran without --underlay, of the step about to run with it.
FrameInputs takeWindowFrameInputs();
// The scene of one frame, under the camera: clear to the background (white unless given),
// the particle pass with the map's layers, then the boxes and axes as AppState's flags say.
// No step, no status line, no swap; the frame loop and flowmote-record both draw through it.
void drawScene(const FrameInputs& frame);
// One simulation step of the particle system with `inputs` (a frame's), counted as a
// played step while a series plays and the frame is not paused.
void stepSimulation(const StepInputs& inputs);
// One step with the inputs of the step about to run, taken now (takeStepInputs).
void stepSimulation();
void onDisplay();
void onIdle();
